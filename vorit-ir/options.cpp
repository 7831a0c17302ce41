// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's options, by getopt_long: "--opt value" and "--opt=value", "--"
// ends them, and each command takes only its own.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <string.h>
#include <unistd.h>

#include "cli.h"
#include "number.h"

namespace vir {

namespace {

enum option_id : int {
  kOptDecode = 256,
  kOptRaw,
  kOptTimeout,
  kOptProtocol,
  kOptScancode,
  kOptRepeat,
  kOptToggle,
  kOptCodes,
  kOptHelp,
  kOptVersion,
};

const option kLongOptions[] = {
    {"decode", no_argument, nullptr, kOptDecode},
    {"raw", no_argument, nullptr, kOptRaw},
    {"timeout", required_argument, nullptr, kOptTimeout},
    {"protocol", required_argument, nullptr, kOptProtocol},
    {"scancode", required_argument, nullptr, kOptScancode},
    {"repeat", required_argument, nullptr, kOptRepeat},
    {"toggle", no_argument, nullptr, kOptToggle},
    {"codes", no_argument, nullptr, kOptCodes},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

// The commands that take each option, in kLongOptions' order.
const unsigned kOptionCommands[] = {
    kReceive, kReceive, kReceive | kWatch, kSend, kSend, kSend, kSend, kSend,
    ~0U,      ~0U,
};
static_assert(sizeof kOptionCommands / sizeof kOptionCommands[0] ==
              sizeof kLongOptions / sizeof kLongOptions[0] - 1);

bool takes_no_value(const char *arg) {
  const char *eq = strchr(arg, '=');
  if (arg[0] != '-' || arg[1] != '-' || eq == nullptr) return false;
  size_t len = static_cast<size_t>(eq - arg - 2);
  for (const option &o : kLongOptions) {
    if (o.name != nullptr && o.has_arg == no_argument &&
        strlen(o.name) == len && strncmp(arg + 2, o.name, len) == 0)
      return true;
  }
  return false;
}

}  // namespace

int parse_options(int argc, char **argv, unsigned command, options *o,
                  bool *help, bool *version, const cli_io *io) {
  *o = options{};
  // The command's own arguments: argv[1] is its name.
  int n = argc - 1;
  char **args = argv + 1;
  opterr = 0;
  optind = 0;  // a full restart, for a second call in one process
  int index;
  int c;
  while ((c = getopt_long(n, args, ":h", kLongOptions, &index)) != -1) {
    const char *arg = args[optind - 1];
    if (c == '?') {
      if (takes_no_value(arg))
        return usage_error(io, "option takes no value", arg);
      return usage_error(io, "unknown option", arg);
    }
    if (c == ':') return usage_error(io, "option needs a value", arg);
    if (c == 'h' || c == kOptHelp) {
      *help = true;
      return 0;
    }
    if (c == kOptVersion) {
      *version = true;
      return 0;
    }
    if ((kOptionCommands[c - kOptDecode] & command) == 0) {
      char name[32];
      snprintf(name, sizeof name, "--%s", kLongOptions[index].name);
      return usage_error(io, "unknown option", name);
    }
    switch (c) {
      case kOptDecode:
        o->decode = true;
        break;
      case kOptRaw:
        o->raw = true;
        break;
      case kOptTimeout:
        o->timeout = optarg;
        break;
      case kOptProtocol:
        o->protocol = optarg;
        break;
      case kOptScancode:
        o->scancode = optarg;
        break;
      case kOptRepeat:
        o->repeat = optarg;
        break;
      case kOptToggle:
        o->toggle = true;
        break;
      case kOptCodes:
        o->codes = true;
        break;
    }
  }
  for (int i = optind; i < n; ++i) {
    if (o->file_count == 2)
      return usage_error(io, "too many arguments", args[i]);
    o->files[o->file_count++] = args[i];
  }
  return 0;
}

bool parse_timeout(const char *text, int *out) {
  uint32_t ms;
  if (text == nullptr) {
    *out = -1;
    return true;
  }
  if (parse_number(&ms, text) != 0 || ms > kMaxTimeoutMs) return false;
  *out = static_cast<int>(ms);
  return true;
}

int open_input(const char *path, const cli_io *io, const char **name) {
  if (path == nullptr || strcmp(path, "-") == 0) {
    *name = "stdin";
    return fileno(io->in);
  }
  *name = path;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) report_errno(io, path, errno, nullptr);
  return fd;
}

int open_only_input(const options &o, const char *command, const cli_io *io,
                    const char **name, int *status) {
  if (o.file_count > 1) {
    char what[32];
    snprintf(what, sizeof what, "%s takes one file", command);
    *status = usage_error(io, what, o.files[1]);
    return -1;
  }
  *status = 1;
  return open_input(o.files[0], io, name);
}

void close_input(int fd, const cli_io *io) {
  if (fd != fileno(io->in)) close(fd);
}

void line_buffer_pipe(FILE *out) {
  // Only pipes and sockets (and terminals, line-buffered anyway) cannot
  // seek.
  if (lseek(fileno(out), 0, SEEK_CUR) < 0 && errno == ESPIPE)
    setvbuf(out, nullptr, _IOLBF, 0);
}

}  // namespace vir
