/* SPDX-License-Identifier: GPL-2.0-only */
// Remote-control protocols: their names and scancode layouts as the Linux
// kernel's remote-controller documentation defines them, so that codes are
// interchangeable with the kernel's own tools, and an encoder and a
// streaming decoder for each.
//
// The codec's one public header: the guest's program, the tests and the
// command line include this one only. No C++ runtime: plain records and
// free functions, no heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol_list.h"

// ir: the remote-control codec, free of vorit-ir's command line (namespace
// vir) so that the host tests and the guest's program use it alone.
namespace ir {

// A pulse or a space, in microseconds: what a receiver reports and a
// transmitter plays, one at a time.
struct Interval {
  bool pulse;
  uint32_t us;
};

// The protocols, as protocol_list.h lists them.
#define VORIT_IR_ENUMERATOR(id, ...) id,
enum class Protocol : uint8_t { VORIT_IR_PROTOCOLS(VORIT_IR_ENUMERATOR) };
#undef VORIT_IR_ENUMERATOR
#define VORIT_IR_ONE(...) +1
constexpr size_t kProtocolCount = 0 VORIT_IR_PROTOCOLS(VORIT_IR_ONE);
#undef VORIT_IR_ONE

// "nec", "nec-x", ..., "rc-5-sz": protocol_list.h's names.
const char *protocol_name(Protocol p);
// False when the name is none of them.
bool protocol_from_name(const char *name, Protocol *out);
// Whether the protocol's frame for this scancode has a toggle bit: RC-5's
// and RC-6's always, RC-MM-32's unless bits 18 and 19 are both set; the
// others never.
bool has_toggle(Protocol p, uint32_t scancode);

// One recognised frame.
struct Decoded {
  Protocol protocol;
  uint32_t scancode;
  // The toggle bit of RC-5 and RC-6; for RC-6-MCE, and RC-MM-32 codes that
  // have one, bit 15 of the code, which the scancode then has clear (as
  // encode takes it).
  bool toggle;
  // A repeat code, or the same frame (and toggle) again within the
  // protocol's repetition period.
  bool repeat;
};

// ---- Encoding ----
// Durations in microseconds, alternating pulse and space, pulse first and
// last (an odd count), as the transmitter plays them.
//
// One press of the code: the frame, with toggle set for protocols that carry
// a toggle bit. Returns the number of durations written to out, or 0 when
// the scancode does not fit the protocol's layout or cap is too small.
size_t encode(Protocol p, uint32_t scancode, bool toggle, uint32_t *out,
              size_t cap);
// What a held button sends after the first frame: the protocol's repeat
// code, or the same frame again. Same results as encode.
size_t encode_repeat(Protocol p, uint32_t scancode, bool toggle, uint32_t *out,
                     size_t cap);
// The silence that separates two frames of the protocol, in microseconds,
// measured from the end of one frame's last pulse to the next one's start:
// the shortest the protocol allows.
uint32_t frame_gap_us(Protocol p);
// The silence to leave after this frame (n durations) so that a held button's
// frames follow at the protocol's repetition period (NEC, RC-5, Sony, ...);
// never shorter than frame_gap_us.
uint32_t gap_after_us(Protocol p, const uint32_t *frame, size_t n);
// The carrier frequency the protocol's remotes send at, in Hz (its
// receivers are tuned to it).
uint32_t carrier_hz(Protocol p);
// The longest frame the encoder produces, in durations (for buffers).
constexpr size_t kMaxFrameDurations = 128;

// ---- Decoding ----
// A decoder for every protocol at once, fed one interval at a time, as a
// receiver delivers them. It reports a frame only when the whole frame
// matched one protocol within its tolerances; anything else resets it.
//
// Tolerances: each duration may be off by 20 % (RC-MM and RC-5X-20, whose
// lengths lie closer, about 10 %); pulses may run long and spaces short (a
// transmitter's stretched bursts, a receiver's slow release: RC-6's pulses
// 150 us long and its spaces as much short), and one edge of a Sony frame
// may come half a unit late. Consecutive
// spaces count as one, a pulse of length 0 is ignored, and a space of
// 0x00FFFFFF (the receiver's timeout) ends every frame in progress and
// forgets the last one, so that the next is no repeat.
//
// A frame stands between silences of a few ms. It is reported once the
// silence after it has begun, so that no frame is read out of the start of a
// longer one (Sanyo starts as NEC does, Sony-20 as Sony-12). A receiver holds
// the long space after a frame back until the next pulse: a reader that sees
// no sample for a while (e.g. 100 ms), or reaches the end of its input,
// calls decoder_flush.
struct Decoder;
// Storage for a decoder that callers embed by value.
struct DecoderStorage {
  alignas(8) unsigned char bytes[3072];
};
Decoder *decoder_init(DecoderStorage *storage);
// Forgets any frame in progress and the last one (the next is no repeat).
void decoder_reset(Decoder *d);
// pulse: the interval was a pulse; us: its length. Returns true and fills
// *out when the interval completed a frame.
bool decoder_feed(Decoder *d, bool pulse, uint32_t us, Decoded *out);
// Further frames the same interval completed (rare): call until false after
// decoder_feed or decoder_flush returned true.
bool decoder_next(Decoder *d, Decoded *out);
// The input ended or paused: completes a frame that waits for the silence
// after it. The last frame is remembered, so a frame after the pause can
// still be a repeat. Returns as decoder_feed.
bool decoder_flush(Decoder *d, Decoded *out);

// ---- A frame's parts ----
// Where a code's frame carries what: for pictures of a frame that mark its
// header, its bits and their meaning. Times are in microseconds from the
// start of the train that encode (encode_repeat, for a repeat) gives the
// code, so that a caller maps them onto a received frame duration by
// duration.
enum class FieldKind : uint8_t {
  kHeader,   // a leader, or start and mode bits of fixed value
  kAddress,  // the device (system, customer) bits
  kCommand,  // the button (function) bits
  kCheck,    // an inverted copy of other bits, or a check bit
  kToggle,   // the toggle bit
  kData,     // bits of neither meaning (extension, field bits)
  kTrailer,  // the closing pulse
  kGap,      // a silence inside the press (between Sharp's two frames)
  kRepeat,   // the whole frame, when it is a repeat
};
struct Field {
  FieldKind kind;
  uint8_t bits;    // how many bits it holds; 0 for the kinds that are none
  uint32_t value;  // those bits as sent, read in the protocol's bit order
  uint32_t start_us, end_us;
};
// "header", "address", ..., "repeat".
const char *field_name(FieldKind k);
// The most fields a frame has.
constexpr size_t kMaxFields = 16;
// The parts of the decoded frame d, in the order they are sent (a repeat's
// kRepeat first); the number written, 0 when the code does not encode or
// cap is too small.
size_t frame_fields(const Decoded &d, Field *out, size_t cap);

}  // namespace ir
