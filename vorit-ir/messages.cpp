// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's messages of failure: usage errors, the system's refusals, and
// the devices' opens with what to do about them.
#include <errno.h>
#include <string.h>

#include "cli.h"

namespace vir {

int usage_error(const CliIo *io, const char *what, const char *arg) {
  fmt_fprintf(io->err, "vorit-ir: %s", what);
  if (arg != nullptr) {
    fputc(' ', io->err);
    put_quoted(io->err, arg, strlen(arg));
  }
  fputs("\nTry 'vorit-ir --help'.\n", io->err);
  return 2;
}

void report_errno(const CliIo *io, const char *path, int err,
                  const char *advice) {
  fmt_fprintf(io->err, "vorit-ir: %s: %s", path, strerror(err));
  if (advice != nullptr) fmt_fprintf(io->err, ": %s", advice);
  fputc('\n', io->err);
}

int open_device(const CliIo *io, const char *path, int flags) {
  int fd = io->dev->open(path, flags);
  if (fd < 0) {
    int e = errno;
    report_errno(io, path, e, open_advice(path, e));
  }
  return fd;
}

}  // namespace vir
