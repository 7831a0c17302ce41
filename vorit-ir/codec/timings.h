/* SPDX-License-Identifier: GPL-2.0-only */
// Internal to the codec, not for its users (they include protocol.h): the
// protocols' timings for the engines, their encoders, how each turns an
// engine's raw symbols into a scancode, and the table of protocol_list.h's
// rows that the encoding and the decoder share.
#pragma once

#include "engines.h"
#include "protocol_list.h"

namespace ir::codec {

// The frame's memory: what a protocol keeps between frames. Sharp (and
// Denon) send a frame, then the same with its command inverted, and only the
// pair is one press.
struct SharpHalf {
  bool held;
  Protocol protocol;  // sharp or denon
  uint32_t scancode;
  uint64_t start;
};
struct FrameMemory {
  SharpHalf sharp;
};
using CandidateOf = bool (*)(const Raw &raw, FrameMemory *m, Candidate *out);

// Encoders: play the frame (repeat: what a held button sends after it) of
// the protocol's scancode, which has no bit outside its row's mask (encode
// refuses those first); false when it still does not fit the protocol.
// toggle only counts where the protocol has a toggle bit.
using Encoder = bool (*)(Protocol p, uint32_t scancode, bool toggle,
                         bool repeat, DurationWriter *w);
#define VORIT_IR_DECLARE_ENCODER(id, name, mask, group, encoder, ...)   \
  bool encoder(Protocol p, uint32_t scancode, bool toggle, bool repeat, \
               DurationWriter *w);
VORIT_IR_PROTOCOLS(VORIT_IR_DECLARE_ENCODER)
#undef VORIT_IR_DECLARE_ENCODER

// Whether a scancode's frame has a toggle bit: RC-5's and RC-6's always;
// RC-MM-32's unless bits 18 and 19 are both set (then it is bit 15).
bool always_toggles(uint32_t scancode);
bool rcmm32_toggles(uint32_t scancode);

// Decoders: an engine's timings and what its frames mean.
// NEC's timing, which Sanyo shares.
inline constexpr PulseDistanceTiming kNecTiming = {
    .header_pulse = 9000,
    .header_space = 4500,
    .repeat_space = 2250,
    .pulse = 563,
    .space = 0,
    .symbol = {563, 1688},
    .symbols = 2,
    .symbol_bits = 1,
    .width = false,
    .msb_first = false,
    .close = false,
    .counts = uint64_t{1} << 32,
    .min_lead = 3000,
    .end_space = 3000,
    // Samsung's 4.5 ms header, 40 % long, is no NEC header.
    .header_pulse_lo = 72,
};
// One engine reads NEC's 32 bits and Sanyo's 42 on NEC's timing: they
// start alike (sanyo.cpp).
bool nec_frame(const Raw &raw, FrameMemory *m, Candidate *out);
bool sanyo_frame(const Raw &raw, FrameMemory *m, Candidate *out);
// JVC's, whose header the frame period leaves out.
inline constexpr PulseDistanceTiming kJvcTiming = {
    .header_pulse = 8400,
    .header_space = 4200,
    .repeat_space = 0,
    .pulse = 526,
    .space = 0,
    .symbol = {526, 1574},
    .symbols = 2,
    .symbol_bits = 1,
    .width = false,
    .msb_first = false,
    .close = false,
    .counts = uint64_t{1} << 16,
    .min_lead = 3000,
    .end_space = 3000,
};
#define VORIT_IR_DECLARE_PD_READER(timing, frame) \
  extern const PulseDistanceTiming timing;        \
  bool frame(const Raw &raw, FrameMemory *m, Candidate *out);
#define VORIT_IR_DECLARE_M_READER(timing, frame) \
  extern const ManchesterTiming timing;          \
  bool frame(const Raw &raw, FrameMemory *m, Candidate *out);
VORIT_IR_PULSE_DISTANCE_READERS(VORIT_IR_DECLARE_PD_READER)
VORIT_IR_MANCHESTER_READERS(VORIT_IR_DECLARE_M_READER)
#undef VORIT_IR_DECLARE_PD_READER
#undef VORIT_IR_DECLARE_M_READER

// A frame of the protocol read from raw.
inline bool candidate_of(Protocol p, uint32_t scancode, bool toggle,
                         const Raw &raw, Candidate *out,
                         Kind kind = Kind::kFull) {
  *out = Candidate{p, kind, toggle, scancode, raw.start, raw.error};
  return true;
}

// Which protocols a repeat code may continue.
enum class RepeatGroup : uint8_t {
  nec,
  rc5,
  rc6,
  sony,
  jvc,
  sharp,
  rcmm,
  samsung,
  kaseikyo,
  rca,
  mcir2
};

// A protocol's row, as protocol_list.h describes its columns; the engines'
// timings are the readers' rows.
struct ProtocolRow {
  const char *name;
  uint32_t mask;
  RepeatGroup group;
  Encoder encode;
  bool (*toggles)(uint32_t scancode);
  uint32_t gap_us;
  uint32_t period_us;
  uint32_t header_us;
  uint32_t carrier_hz;
};
#define VORIT_IR_ROW(id, name, mask, group, encoder, toggles, gap_us, \
                     period_us, header_us, carrier_hz)                \
  {name,   mask,      RepeatGroup::group, encoder,   toggles,         \
   gap_us, period_us, header_us,          carrier_hz},
// Indexed by Protocol, as the enumeration comes from the same rows.
inline constexpr ProtocolRow kProtocolRows[] = {
    VORIT_IR_PROTOCOLS(VORIT_IR_ROW)};
#undef VORIT_IR_ROW
inline const ProtocolRow &row(Protocol p) { return kProtocolRows[size_t(p)]; }

}  // namespace ir::codec
