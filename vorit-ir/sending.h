/* SPDX-License-Identifier: GPL-2.0-only */
// What send's forms and serve share: a code with its repeats, and the
// transmitter.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cli.h"
#include "vorit_ir.h"

namespace vir {

// A held button's frames go to the transmitter in trains of about this
// many durations, each split into writes as usual, so that any repeat count
// needs no more memory than this.
constexpr size_t kCodeBatch = 4 * VORIT_SEND_MAX_ENTRIES;

// A code to send: checked, and its frame encoded, before anything goes out.
struct Code {
  ir::Protocol protocol;
  uint32_t scancode;
  uint32_t repeats;
  bool toggle;
  uint32_t frame[ir::kMaxFrameDurations];
  size_t frame_count;
};

// The transmitter opened for writing, or -1 after a message.
int open_sender(const CliIo *io);
// Adds durations that alternate from a pulse.
bool add_frame(Train *t, const uint32_t *us, size_t n, FILE *err);
// The press and its repeats, in trains of about kCodeBatch durations,
// through g_state.send. With io->err null it says nothing on a refusal,
// and errno says why (0: a frame too long for one write).
bool send_code(const Code &c, int fd, const CliIo *io);
// Checks the words of a code (repeats: null for none); null, or what is
// wrong, with *word the word at fault.
const char *check_code(const char *protocol, const char *scancode,
                       const char *repeats, bool toggle, Code *c,
                       const char **word);

}  // namespace vir
