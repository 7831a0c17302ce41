/* SPDX-License-Identifier: GPL-2.0-only */
// The map of vorit-ir watch: one line per button,
//   PROTOCOL SCANCODE COMMAND [ARGUMENT...]
// e.g. "nec 0x0408 mpc toggle". The command is run directly with these
// arguments, found on PATH; a line that wants a shell names one:
// "rc-5 0x1e10 sh -c 'amixer set Master 5%+ | logger'". Words are
// separated by blanks; '...' keeps everything in it, "..." everything but
// \" and \\, and a backslash outside quotes keeps the next character.
// Blank lines and lines starting with '#' are left out.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "protocol.h"

namespace vir {

constexpr size_t kMaxMapEntries = 256;
constexpr size_t kMaxArgs = 32;
constexpr size_t kMapText = 65536;

struct map_entry {
  ir::Protocol protocol;
  uint32_t scancode;
  unsigned line;
  char *argv[kMaxArgs + 1];  // null-terminated
};

struct keymap {
  map_entry entries[kMaxMapEntries];
  size_t count;
  char text[kMapText];  // the words of every entry
  size_t used;
};

// Reads a whole map; on a bad line prints "NAME:LINE: why" on err and
// returns false.
bool keymap_load(keymap *m, FILE *in, const char *name, FILE *err);
// The entry of a button, or null.
const map_entry *keymap_find(const keymap *m, ir::Protocol p,
                             uint32_t scancode);
// Starts the entry's command in a child process, its standard input
// closed. The child's pid, or -1 when none could be made (reported on err).
pid_t keymap_run(const map_entry *e, FILE *err);

}  // namespace vir
