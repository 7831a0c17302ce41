/* SPDX-License-Identifier: GPL-2.0-only */
// Button presses out of a stream of intervals, as learn and the remote-file
// and Pronto forms of receive and decode keep them: the frames of one press
// (until a silence of kPressGapUs, or the caller's end), with the held
// button's repeats and short noise left out, and the press's code where a
// frame decodes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "protocol.h"
#include "remote.h"

namespace vir {

// A silence at least this long ends a press: longer than any protocol's
// repetition period, so that a held button's frames stay one press.
constexpr uint32_t kPressGapUs = 200000;
// An undecoded frame of fewer durations is noise.
constexpr size_t kNoiseDurations = 7;

struct Press {
  // The first frame that decoded to a code, not as a repeat.
  bool decoded;
  ir::Decoded code;
  // The frames kept, with the silences between them: pulse first and
  // last. At most kMaxRawDurations: frames beyond are left out, and so is
  // the end of a longer frame.
  const uint32_t *us;
  size_t count;
  // The first frame that repeated them (a repeat code, or a kept frame
  // again), or none.
  const uint32_t *repeat;
  size_t repeat_count;
  // The silence seen after the kept frames (0: the press ended first).
  uint32_t gap_us;
};

struct Presses {
  ir::DecoderStorage storage;
  ir::Decoder *decoder;
  // The frame coming in: pulse first; odd while it ends with a pulse.
  uint32_t frame[kMaxRawDurations];
  size_t frame_count;
  // What the decoder made of it: a code, or a repeat.
  bool frame_decoded, frame_repeat;
  // The press so far.
  uint32_t kept[kMaxRawDurations];
  size_t kept_count;
  uint32_t repeat[kMaxRawDurations];
  size_t repeat_count;
  uint32_t gap_us;
  bool done;  // a repeat came: the rest of the press is left out
  bool decoded;
  ir::Decoded code;
};

void presses_init(Presses *p);
// Feeds one interval. True when its silence ended a press that held a
// frame worth keeping, which *out then describes until the next call.
bool presses_put(Presses *p, ir::Interval iv, Press *out);
// The input paused or ended: ends the press in progress, as presses_put.
bool presses_end(Presses *p, Press *out);

// The carrier a press was most likely sent at: its protocol's, else the
// common 38 kHz (a receiver's output does not carry it).
uint32_t press_carrier_hz(const Press &p);
// The press as a remote file's button: parsed where its code has a
// protocol of the format, raw otherwise (duty cycle 0.33, the format's
// usual).
void press_write_button(TextOut out, const char *name, const Press &p);
// The press as a Pronto learned code: the kept frames once, the repeat
// frame as the repeat sequence.
void press_write_pronto(FILE *out, const Press &p);

}  // namespace vir
