// SPDX-License-Identifier: GPL-2.0-only
// The files a command reads (a recording, a map, code lines) and the stream
// it writes.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "cli.h"

namespace vir {

int open_input(const char *path, const CliIo *io, const char **name) {
  if (path == nullptr || strcmp(path, "-") == 0) {
    *name = "stdin";
    return fileno(io->in);
  }
  *name = path;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) report_errno(io, path, errno, nullptr);
  return fd;
}

int open_only_input(const Options &o, const char *command, const CliIo *io,
                    const char **name, int *status) {
  if (o.file_count > 1) {
    char what[32];
    fmt_snprintf(what, sizeof what, "%s takes one file", command);
    *status = usage_error(io, what, o.files[1]);
    return -1;
  }
  *status = 1;
  return open_input(o.files[0], io, name);
}

void close_input(int fd, const CliIo *io) {
  if (fd != fileno(io->in)) close(fd);
}

void line_buffer_pipe(FILE *out) {
  // Only pipes and sockets (and terminals, line-buffered anyway) cannot
  // seek.
  if (lseek(fileno(out), 0, SEEK_CUR) < 0 && errno == ESPIPE)
    setvbuf(out, nullptr, _IOLBF, 0);
}

}  // namespace vir
