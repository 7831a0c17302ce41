// SPDX-License-Identifier: GPL-2.0-only
// JVC: an 8.4 ms pulse and 4.2 ms space, then 8 address and 8 command bits,
// least significant first, each a 526 us pulse and a space of one (0) or
// three (1) units, and a closing pulse. A held button repeats the frame
// without its header, every 55 ms counted from the first data bit (the
// published period is 50-60 ms), so that the silence after a frame is
// never shorter than about 20 ms, which decoders wait for.
#include "timings.h"

namespace ir::codec {

// The headerless repeat: it must follow a silence, as no header marks it,
// and ends as the headerless frames of Sharp's engine do, so that a frame
// both read completes for both at once and the better fit is the frame.
constexpr PulseDistanceTiming kJvcRepeatTiming = [] {
  PulseDistanceTiming s = kJvcTiming;
  s.header_pulse = 0;
  s.header_space = 0;
  s.min_lead = 8000;
  s.end_space = 5000;
  return s;
}();

// The scancode holds the address (sent first) in bits 15-8 and the command
// in bits 7-0, as the kernel's jvc encoder and decoder do.
static uint32_t swap_bytes(uint32_t v) { return (v & 0xFF) << 8 | v >> 8; }

bool jvc_encode(Protocol, uint32_t scancode, bool, bool repeat,
                DurationWriter *w) {
  pulse_distance_encode(repeat ? kJvcRepeatTiming : kJvcTiming,
                        swap_bytes(scancode), 16, w);
  return true;
}

bool jvc_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  return candidate_of(Protocol::jvc, swap_bytes(uint32_t(raw.bits)), false, raw,
                      out);
}

bool jvc_repeat_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  return candidate_of(Protocol::jvc, swap_bytes(uint32_t(raw.bits)), false, raw,
                      out, Kind::kRepeatFrame);
}

}  // namespace ir::codec
