/* SPDX-License-Identifier: GPL-2.0-only */
// Trains of intervals for the codec's tests: encoding into them, shaping
// them as transmitters and receivers do, and decoding them whole.
#pragma once

#include <stdint.h>

#include <ostream>
#include <random>
#include <vector>

#include "protocol.h"

// irtest: the codec's test helpers, apart from the codec (namespace ir) they
// exercise.
namespace irtest {

using ir::Interval;
using Train = std::vector<Interval>;

// One code as the tests name it.
struct Code {
  ir::Protocol protocol;
  uint32_t scancode;
  bool toggle = false;
};

// The scancodes a protocol takes, as the kernel lays them out, and which of
// them carry a toggle bit.
struct Layout {
  ir::Protocol protocol;
  bool (*valid)(uint32_t scancode);
  bool (*toggles)(uint32_t scancode);
};
const std::vector<Layout> &layouts();
const Layout &layout(ir::Protocol p);
// n valid codes of the protocol, random toggles where it has one.
std::vector<Code> samples(ir::Protocol p, size_t n, uint32_t seed);

// Alternating durations, pulse first.
Train alternating(const std::vector<uint32_t> &durations);
std::vector<uint32_t> encoded(const Code &c, bool repeat = false);
// A press: silence, the frame, then repeats, each after the protocol's gap.
Train press(const Code &c, int repeats = 0, uint32_t lead = 100000);
void append(Train *t, const Train &more);

// Every frame the decoder reports for the train, then for the end of input.
std::vector<ir::Decoded> decode(const Train &t);

// Each duration scaled by a factor drawn from [1 - pct %, 1 + pct %].
Train jittered(const Train &t, double pct, std::mt19937 *rng);
// Pulses lengthened by pct % of themselves, spaces as they were (a
// transmitter whose bursts run long).
Train stretched(const Train &t, double pct);
// Pulses lengthened by us, the following spaces shortened by as much (a
// receiver that releases late), the last pulse too.
Train shifted(const Train &t, uint32_t us);
// A random train of length intervals after a silence, pulse first: from any
// lengths (50 us to 20 ms, evenly on a log scale) or, ir_like, from the
// durations the protocols use, each off by up to 20 %.
Train random_train(std::mt19937 *rng, bool ir_like, int length);

// What the decoder made of a corpus of one protocol's frames: the code sent
// (decodes), nothing (misses), or anything else (wrong).
struct CorpusCount {
  size_t frames, decodes, misses, wrong;
};
// The false-decode corpus: frames frames of all protocols in turn, random
// codes, every duration of each off by up to pct % (seeded), each decoded
// alone. Indexed by protocol.
std::vector<CorpusCount> jitter_corpus(size_t frames, double pct,
                                       uint32_t seed);
// The corpus the tolerance program reports and the tests bound: 16 frames
// of each protocol.
constexpr size_t kCorpusFrames = 16 * ir::kProtocolCount;
constexpr uint32_t kCorpusSeed = 20;

// The receiver's noise filter: a space over 20000 us is held back until more
// than 250 us of pulse follow it or a short space arrives; shorter pulses
// before the next long space fold into the held space.
Train noise_filtered(const Train &t);

}  // namespace irtest

namespace ir {
bool operator==(const Decoded &a, const Decoded &b);
void PrintTo(const Decoded &d, std::ostream *os);
}  // namespace ir
