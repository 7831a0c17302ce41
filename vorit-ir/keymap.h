/* SPDX-License-Identifier: GPL-2.0-only */
// The map of vorit-ir watch: one line per button,
//   PROTOCOL SCANCODE COMMAND [ARGUMENT...]
// e.g. "nec 0x0408 mpc toggle". The command is run directly with these
// arguments, found on PATH; a line that wants a shell names one:
// "rc-5 0x1e10 sh -c 'amixer set Master 5%+ | logger'". Words are
// separated by blanks; '...' keeps everything in it, "..." everything but
// \" and \\, and a backslash outside quotes keeps the next character.
// Blank lines and lines starting with '#' are left out. Scancodes are
// decimal, or hexadecimal after 0x. A line
//   button FILE NAME COMMAND [ARGUMENT...]
// maps the codes of the buttons named NAME in the remote file FILE (a path
// relative to the map's folder), read when the map is.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "growable.h"
#include "lines.h"
#include "protocol.h"

namespace vir {

// The limits of a map: lines, a command's words (with its arguments), and
// the bytes of all words, each with a terminating NUL.
constexpr size_t kMaxMapEntries = 256;
constexpr size_t kMaxArgs = 32;
constexpr size_t kMapText = 65536;

struct MapEntry {
  ir::Protocol protocol;
  uint8_t argc;
  uint32_t scancode;
  unsigned line;
  uint32_t argv;  // where in the text the first of argc words starts
};

struct Keymap {
  MapEntry entries[kMaxMapEntries];
  size_t count;
  // The words of every entry, NUL-terminated, in memory as large as the
  // map needs, up to kMapText.
  Growable store;
  char *text;  // store's data
  size_t used;
};

// Reads a whole map from fd into map (zeroed, or a map to replace) through
// the reader lines; on a bad line prints "NAME:LINE: why" on err and
// returns false, leaving map empty.
bool keymap_load(Keymap *map, LineReader *lines, int fd, const char *name,
                 FILE *err);
// Frees the text of a map.
void keymap_free(Keymap *map);
// The entry of a button, or null.
const MapEntry *keymap_find(const Keymap *map, ir::Protocol p,
                            uint32_t scancode);
// The entry's command and arguments into argv, null-terminated.
void keymap_argv(const Keymap *map, const MapEntry *e,
                 char *argv[kMaxArgs + 1]);
// Starts the entry's command in a child process, its standard input
// /dev/null, no other descriptor than the standard three open, signals
// unblocked. The child's pid, or -1 when none could be made (reported on
// err).
pid_t keymap_run(const Keymap *map, const MapEntry *e, FILE *err);

}  // namespace vir
