// SPDX-License-Identifier: GPL-2.0-only
#include "commands.h"

#include <string.h>

#include "cli.h"

namespace vir {

namespace {

struct command {
  const char *name;
  unsigned bit;
  int (*run)(const options &o, const cli_io *io);
};

const command kCommands[] = {
    {"receive", kReceive, cmd_receive},
    {"decode", kDecode, cmd_decode},
    {"send", kSend, cmd_send},
    {"watch", kWatch, cmd_watch},
};

}  // namespace

int vorit_ir_main(int argc, char **argv, const cli_io *io) {
  if (argc < 2) return usage_error(io, "no command given", nullptr);
  const char *name = argv[1];
  if (strcmp(name, "help") == 0 || strcmp(name, "--help") == 0 ||
      strcmp(name, "-h") == 0) {
    print_usage(io->out);
    return 0;
  }
  if (strcmp(name, "--version") == 0) {
    print_version(io->out);
    return 0;
  }
  for (const command &c : kCommands) {
    if (strcmp(name, c.name) != 0) continue;
    options o;
    bool help = false, version = false;
    int status = parse_options(argc, argv, c.bit, &o, &help, &version, io);
    if (status != 0) return status;
    if (help) print_usage(io->out);
    if (version) print_version(io->out);
    return help || version ? 0 : c.run(o, io);
  }
  return usage_error(io, "unknown command", name);
}

}  // namespace vir
