// SPDX-License-Identifier: GPL-2.0-only
// What the parts of vorit-ir's command line share: the parsed options, the
// messages, the input files and the one set of per-process state.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <stdio.h>

#include "commands.h"
#include "keymap.h"
#include "protocol.h"
#include "recording.h"
#include "train.h"

namespace vir {

constexpr uint32_t kMaxRepeats = 1000;
// The longest --timeout, in milliseconds: a day.
constexpr uint32_t kMaxTimeoutMs = 86400000;
// Commands of watch that may run at once; a press beyond them runs nothing.
constexpr int kMaxChildren = 8;

enum command_bit : unsigned {
  kReceive = 1,
  kDecode = 2,
  kSend = 4,
  kWatch = 8,
};

struct options {
  bool decode, raw, toggle, codes;
  const char *timeout, *protocol, *scancode, *repeat;
  const char *files[2];
  int file_count;
};

// ---- Usage text and messages (usage.cpp) ----
void print_usage(FILE *out);
void print_version(FILE *out);
// "vorit-ir: WHAT 'ARG'" and the line that points to --help; returns 2.
int usage_error(const cli_io *io, const char *what, const char *arg);
// "vorit-ir: PATH: the system's reason[: advice]".
void report_errno(const cli_io *io, const char *path, int err,
                  const char *advice);
void print_decoded(FILE *out, const ir::Decoded &d);
// The receiver or the transmitter opened through io->dev: its descriptor,
// or -1 after a message that says what to do.
int open_device(const cli_io *io, const char *path, int flags);

// ---- Options (options.cpp) ----
// 0, or 2 after a usage message. Sets *help for --help or -h, *version for
// --version.
int parse_options(int argc, char **argv, unsigned command, options *o,
                  bool *help, bool *version, const cli_io *io);
// --timeout's milliseconds, -1 when not given; false when no such number.
bool parse_timeout(const char *text, int *out);

// ---- Files ----
// The descriptor of a recording or map argument: the file, or io->in's for
// "-" and none; -1 after a message. *name is the name for messages.
int open_input(const char *path, const cli_io *io, const char **name);
void close_input(int fd, const cli_io *io);
// The one file a command takes (none: standard input), opened: its
// descriptor, or -1 with *status the exit status after a message (2: more
// than one file, 1: it did not open).
int open_only_input(const options &o, const char *command, const cli_io *io,
                    const char **name, int *status);
// Makes out write each line as it is printed when it is a pipe or socket,
// where another program reads as it happens.
void line_buffer_pipe(FILE *out);

// ---- The commands (receiving.cpp, sending.cpp) ----
int cmd_receive(const options &o, const cli_io *io);
int cmd_decode(const options &o, const cli_io *io);
int cmd_watch(const options &o, const cli_io *io);
int cmd_send(const options &o, const cli_io *io);

// One command runs per process; what each needs at once shares one
// reservation.
struct decoding {
  ir::DecoderStorage storage;
  ir::Decoder *decoder;
  FILE *out;
};
struct watching {
  decoding dec;
  keymap map, next;  // next: a map being reloaded
  const char *map_path;
  pid_t children[kMaxChildren];
  int running;
  FILE *err;
};
union command_state {
  decoding dec;
  watching watch;
  train send;
};
extern command_state g_state;
// Recordings, map files and --codes lines alike read through this one.
extern recording_reader g_reader;

}  // namespace vir
