// SPDX-License-Identifier: GPL-2.0-only
// What the parts of vorit-ir's command line share: the parsed options, the
// messages, the input files and the one set of per-process state.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <stdio.h>

#include "commands.h"
#include "format.h"
#include "keymap.h"
#include "matching.h"
#include "press.h"
#include "protocol.h"
#include "recording.h"
#include "train.h"

namespace vir {

constexpr uint32_t kMaxRepeats = 1000;
// The longest --timeout, in milliseconds: a day.
constexpr uint32_t kMaxTimeoutMs = 86400000;
// Commands of watch that may run at once; a press beyond them runs nothing.
constexpr int kMaxChildren = 8;
// show's widest duration, in columns: a longer one is drawn cut.
constexpr uint32_t kShowMaxColumns = 16;

// Each option as a bit, for the set a command takes.
enum OptionBit : unsigned {
  kOptDecode = 1u << 0,
  kOptRaw = 1u << 1,
  kOptTimeout = 1u << 2,
  kOptProtocol = 1u << 3,
  kOptScancode = 1u << 4,
  kOptRepeat = 1u << 5,
  kOptToggle = 1u << 6,
  kOptCodes = 1u << 7,
  kOptRemote = 1u << 8,
  kOptButton = 1u << 9,
  kOptFormat = 1u << 10,
  kOptPronto = 1u << 11,
  kOptCarrier = 1u << 12,
  kOptDuty = 1u << 13,
  kOptSocket = 1u << 14,
  kOptConfig = 1u << 15,
  // No option: the command takes any number of arguments (else two at
  // most).
  kManyArguments = 1u << 31,
};

struct Options {
  bool help, version;  // --help or -h, --version: the rest is not read
  bool decode, raw, toggle, codes;
  const char *timeout, *protocol, *scancode, *repeat;
  const char *button, *format, *pronto, *carrier, *duty;
  const char *remotes[kMaxRemotes];  // --remote, in the order given
  int remote_count;
  const char *socket, *config;
  // The arguments after the options: the first two, how many there are
  // (more than two only for a command that takes kManyArguments), and all.
  const char *files[2];
  int file_count;
  char *const *args;
};

// ---- Help and version (commands.cpp) ----
void print_usage(FILE *out);
void print_version(FILE *out);

// ---- Messages (messages.cpp) ----
// "vorit-ir: WHAT 'ARG'" and the line that points to --help; returns 2.
int usage_error(const CliIo *io, const char *what, const char *arg);
// "vorit-ir: PATH: the system's reason[: advice]".
void report_errno(const CliIo *io, const char *path, int err,
                  const char *advice);
// The receiver or the transmitter opened through io->dev: its descriptor,
// or -1 after a message that says what to do.
int open_device(const CliIo *io, const char *path, int flags);

// ---- Options (options.cpp) ----
// The options of a command that takes the OptionBits `takes` (--help, -h
// and --version: every command), parsed from argv[2] on. 0, or 2 after a
// usage message.
int parse_options(int argc, char **argv, unsigned takes, Options *o,
                  const CliIo *io);
// --timeout's milliseconds, -1 when not given; false when no such number.
bool parse_timeout(const char *text, int *out);

// ---- Files (files.cpp) ----
// The descriptor of a recording or map argument: the file, or io->in's for
// "-" and none; -1 after a message. *name is the name for messages.
int open_input(const char *path, const CliIo *io, const char **name);
void close_input(int fd, const CliIo *io);
// The one file a command takes (none: standard input), opened: its
// descriptor, or -1 with *status the exit status after a message (2: more
// than one file, 1: it did not open).
int open_only_input(const Options &o, const char *command, const CliIo *io,
                    const char **name, int *status);
// Makes out write each line as it is printed when it is a pipe or socket,
// where another program reads as it happens.
void line_buffer_pipe(FILE *out);

// ---- Signals for a loop's waits (signals.cpp) ----
constexpr int kTakenSignals = 4;
struct TakenSignals {
  const int *signals;
  struct sigaction old[kTakenSignals];
  sigset_t outside;  // the mask before
  sigset_t waiting;  // the mask to wait with: theirs unblocked
};
// Handles each of the signals with its handler, and blocks them (and
// also_block, unless 0) but while waiting with t->waiting.
void take_signals(TakenSignals *t, const int signals[kTakenSignals],
                  void (*const handlers[kTakenSignals])(int), int also_block);
// Puts back the handlers and the mask from before.
void give_back_signals(const TakenSignals *t);

// ---- The commands (receiving.cpp, sending.cpp, watching.cpp, showing.cpp,
// buttons.cpp, learning.cpp) ----
int cmd_receive(const Options &o, const CliIo *io);
int cmd_decode(const Options &o, const CliIo *io);
int cmd_send(const Options &o, const CliIo *io);
int cmd_watch(const Options &o, const CliIo *io);
int cmd_show(const Options &o, const CliIo *io);
int cmd_buttons(const Options &o, const CliIo *io);
int cmd_learn(const Options &o, const CliIo *io);
int cmd_serve(const Options &o, const CliIo *io);

// One command runs per process; what each needs at once shares one
// reservation.
struct Decoding {
  ir::DecoderStorage storage;
  ir::Decoder *decoder;
  FILE *out;
  const Remotes *names;  // the buttons each frame is named by, or null
};
struct Watching {
  Decoding dec;
  Keymap map, next;  // next: a map being reloaded
  const char *map_path;
  pid_t children[kMaxChildren];
  int running;
  FILE *err;
};
// decode and receive with --remote, and with --format.
struct Naming {
  Decoding dec;
  Remotes remotes;
};
struct Converting {
  Presses presses;
  FILE *out;
  bool pronto;
  unsigned written;
};
union CommandState {
  Decoding dec;
  Naming naming;
  Converting convert;
  Watching watch;
  Train send;
  Train show;
  Presses learn;
};
extern CommandState g_state;
// Recordings, map files and --codes lines alike read through this one.
extern RecordingReader g_reader;

}  // namespace vir
