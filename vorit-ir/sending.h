/* SPDX-License-Identifier: GPL-2.0-only */
// What send's forms and serve share: a code with its repeats, recorded
// sequences, and the transmitter.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "carrier.h"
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

// The protocol's own carrier.
Carrier protocol_carrier(ir::Protocol p);
// Adds durations that alternate from a pulse.
bool add_frame(Train *t, const uint32_t *us, size_t n, FILE *err);
// The press and its repeats, in trains of about kCodeBatch durations,
// through g_state.send. With io->err null it says nothing on a refusal,
// and errno says why (0: a frame too long for one write).
bool send_code(const Code &c, int fd, const CliIo *io);
// --repeat's count (null: 0); false when it is no count from 0 to 1000.
bool parse_repeats(const char *text, uint32_t *out);
// A parsed button or predefined Pronto code as a code to send; false when
// its scancode does not fit the protocol.
bool code_of(ir::Protocol p, uint32_t scancode, uint32_t repeats, Code *c);
// Checks the words of a code (repeats: null for none); null, or what is
// wrong, with *word the word at fault.
const char *check_code(const char *protocol, const char *scancode,
                       const char *repeats, bool toggle, Code *c,
                       const char **word);

// The silence after a recording that ends with a pulse, before it is
// played again: about what a remote leaves between frames.
constexpr uint32_t kRecordingGapUs = 40000;

// Recorded durations, pulse first: a sequence played once, then one played
// for each repeat (when there is no first, it is played once more). A
// sequence that ends with a space is followed by that silence, one that
// ends with a pulse by gap_us.
struct Recorded {
  const uint32_t *once;
  size_t once_count;
  const uint32_t *again;
  size_t again_count;
  uint32_t gap_us;
};
bool send_recorded(const Recorded &r, uint32_t repeats, int fd,
                   const CliIo *io);
// A recorded code of `once` durations and `again` after them; a code of one
// sequence repeats it.
Recorded recorded_of(const uint32_t *us, size_t once, size_t again);

// Between two buttons of one name (a library's alternatives), so that a
// receiver takes each for a press of its own.
constexpr uint32_t kButtonGapUs = 100000;

// What a remote file's button sends: its code, or its recorded durations
// (played again for each repeat), at its own carrier.
struct ButtonSend {
  bool raw;
  Code code;           // !raw
  const uint32_t *us;  // raw: in the file's data
  size_t count;
  Carrier carrier;
};
// False when a parsed button has no code vorit-ir sends.
bool button_send_of(const RemoteFile &f, const Button &b, uint32_t repeats,
                    ButtonSend *out);

// send --remote FILE --button NAME, and send --pronto CODE|@FILE.
int send_remote(const Options &o, const CliIo *io);
int send_pronto(const Options &o, const CliIo *io);

}  // namespace vir
