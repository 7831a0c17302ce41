// SPDX-License-Identifier: GPL-2.0-only
#include "ir_test_support.h"

#include <algorithm>
#include <cmath>

#include "noise_filter.h"

namespace irtest {

namespace {

// Byte 0 is the lowest: byte(0x123456, 1) is 0x34.
uint32_t byte(uint32_t v, int n) { return (v >> (8 * n)) & 0xFF; }
// Holds only for values of one byte each, as byte() returns them: 0x04 and 0xFB differ in all
// eight bits, so their XOR is 0xFF.
bool inverse(uint32_t a, uint32_t b) { return (a ^ b) == 0xFF; }

bool never(uint32_t) { return false; }
bool always(uint32_t) { return true; }
// Bits 18 and 19 both set: no toggle; else bit 15, which the scancode then
// leaves clear.
bool rcmm32_toggle(uint32_t s) { return (s & 0xC0000) != 0xC0000; }
// The customers of MCE remotes.
bool mce(uint32_t s) { return s >> 16 == 0x800F || s >> 16 == 0x8034; }

}  // namespace

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. Its rows must follow the order of ir::Protocol, because layout() finds a row by
// position.
const std::vector<Layout> &layouts() {
  using P = ir::Protocol;
  // The address bytes of NEC-X must not invert each other (that is plain
  // NEC), nor the command bytes of NEC-32 (NEC or NEC-X). RC-6-MCE's and
  // RC-MM-32's bit 15 is the toggle, given apart from the scancode.
  // clang-format off
  static const std::vector<Layout> rows = {
      {P::nec,        [](uint32_t s) { return s <= 0xFFFF; },                                  never},
      {P::nec_x,      [](uint32_t s) { return s <= 0xFFFFFF && !inverse(byte(s, 2), byte(s, 1)); }, never},
      {P::nec_32,     [](uint32_t s) { return !inverse(byte(s, 0), byte(s, 1)); },             never},
      {P::rc_5,       [](uint32_t s) { return (s & ~0x1F7Fu) == 0; },                          always},
      {P::rc_5x_20,   [](uint32_t s) { return (s & ~0x1F7F3Fu) == 0; },                        always},
      {P::rc_6_0,     [](uint32_t s) { return s <= 0xFFFF; },                                  always},
      {P::rc_6_6a_20, [](uint32_t s) { return s <= 0xFFFFF; },                                 always},
      {P::rc_6_6a_24, [](uint32_t s) { return s <= 0xFFFFFF; },                                always},
      {P::rc_6_6a_32, [](uint32_t s) { return !mce(s); },                                      always},
      {P::rc_6_mce,   [](uint32_t s) { return mce(s) && !(s & 0x8000); },                      always},
      {P::sony_12,    [](uint32_t s) { return (s & ~0x1F007Fu) == 0; },                        never},
      {P::sony_15,    [](uint32_t s) { return (s & ~0xFF007Fu) == 0; },                        never},
      {P::sony_20,    [](uint32_t s) { return (s & ~0x1FFF7Fu) == 0; },                        never},
      {P::jvc,        [](uint32_t s) { return s <= 0xFFFF; },                                  never},
      {P::sanyo,      [](uint32_t s) { return s <= 0x1FFFFF; },                                never},
      {P::sharp,      [](uint32_t s) { return s <= 0x1FFF; },                                  never},
      {P::rc_mm_12,   [](uint32_t s) { return s <= 0xFFF; },                                   never},
      {P::rc_mm_24,   [](uint32_t s) { return s <= 0xFFFFFF; },                                never},
      {P::rc_mm_32,   [](uint32_t s) { return !(rcmm32_toggle(s) && (s & 0x8000)); },          rcmm32_toggle},
      {P::samsung_32, [](uint32_t s) { return s <= 0xFFFFFF; },                                never},
      {P::samsung_36, [](uint32_t s) { return s <= 0xFFFFFFF; },                               never},
      // Three vendors, numbered 0 to 2 in bits 27-24.
      {P::kaseikyo,   [](uint32_t s) { return s < 0x3000000; },                                never},
      {P::denon,      [](uint32_t s) { return s <= 0x1FFF; },                                  never},
      {P::rca,        [](uint32_t s) { return s <= 0xFFF; },                                   never},
      {P::pulse_distance_16, [](uint32_t s) { return s <= 0xFFFF; },                           never},
      {P::rc_5_sz,    [](uint32_t s) { return (s & ~0x2FFFu) == 0; },                          always},
      {P::mcir2_kbd,  [](uint32_t s) { return s <= 0xFFFFFF; },                                never},
      {P::mcir2_mse,  [](uint32_t s) { return s <= 0x1FFFFF; },                                never},
  };
  // clang-format on
  return rows;
}

// The enum value is the index and is not checked: a row out of place would silently give another
// protocol's rules.
const Layout &layout(ir::Protocol p) { return layouts()[size_t(p)]; }

// Draws candidates and keeps those the layout accepts until there are n. It ends only if valid()
// accepts values that can be drawn, so a new layout with very few valid codes needs its own case,
// as RC-6-MCE has.
std::vector<Code> samples(ir::Protocol p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  const Layout &l = layout(p);
  std::vector<Code> out;
  while (out.size() < n) {
    // Random bits under a random width, so that short layouts get hits too.
    uint32_t s = rng() >> (rng() % 32);
    // Few random values carry one of the two MCE customers in the upper half, so one is put there.
    // The mask keeps the low 15 bits and leaves bit 15, the toggle, clear: 0x9234 becomes
    // 0x800F1234 or 0x80341234.
    if (p == ir::Protocol::rc_6_mce)
      s = (rng() & 1 ? 0x800F0000 : 0x80340000) | (s & 0x7FFF);
    // For a code without a toggle the && stops before the draw, so toggle is false and the
    // generator does not advance.
    if (l.valid(s)) out.push_back({p, s, l.toggles(s) && (rng() & 1)});
  }
  return out;
}
// Even positions become pulses, odd ones spaces: {9000, 4500, 560} turns into pulse, space, pulse.
Train alternating(const std::vector<uint32_t> &durations) {
  Train t;
  for (size_t i = 0; i < durations.size(); i++)
    t.push_back({i % 2 == 0, durations[i]});
  return t;
}

// The buffer has room for the longest frame and is then cut to the number of durations the encoder
// returned.
std::vector<uint32_t> encoded(const Code &c, bool repeat) {
  std::vector<uint32_t> d(ir::kMaxFrameDurations);
  size_t n =
      repeat ? ir::encode_repeat(c.protocol, c.scancode, c.toggle, d.data(),
                                 d.size())
             : ir::encode(c.protocol, c.scancode, c.toggle, d.data(), d.size());
  d.resize(n);
  return d;
}

// more must not be *t itself, since inserting can invalidate the iterators being read.
void append(Train *t, const Train &more) {
  t->insert(t->end(), more.begin(), more.end());
}

// With two repeats the train is lead, frame, gap, repeat, gap, repeat. No gap follows the last
// one, so the end of that frame is left to decode()'s flush.
Train press(const Code &c, int repeats, uint32_t lead) {
  Train t = {{false, lead}};
  std::vector<uint32_t> frame = encoded(c);
  append(&t, alternating(frame));
  for (int i = 0; i < repeats; i++) {
    // The gap depends on the durations of the frame just sent, so it has to be worked out before
    // frame is overwritten with the repeat.
    t.push_back(
        {false, ir::gap_after_us(c.protocol, frame.data(), frame.size())});
    frame = encoded(c, true);
    append(&t, alternating(frame));
  }
  return t;
}

// One interval can yield several frames, so after each success decoder_next is called until it has
// no more, before the next interval goes in. The flush at the end does the same for frames that no
// later interval completes.
std::vector<ir::Decoded> decode(const Train &t) {
  ir::DecoderStorage storage;
  ir::Decoder *d = ir::decoder_init(&storage);
  std::vector<ir::Decoded> out;
  ir::Decoded f;
  for (const Interval &i : t)
    if (ir::decoder_feed(d, i.pulse, i.us, &f)) do
        out.push_back(f);
      while (ir::decoder_next(d, &f));
  if (ir::decoder_flush(d, &f)) do
      out.push_back(f);
    while (ir::decoder_next(d, &f));
  return out;
}

namespace {

// Duplicates are kept, so a duration that many frames share is drawn more often by random_train.
// Those of 20 ms and more are left out.
std::vector<uint32_t> nominal_durations() {
  std::vector<uint32_t> all;
  for (const Layout &l : layouts())
    for (const Code &c : samples(l.protocol, 4, 2))
      for (bool repeat : {false, true})
        for (uint32_t us : encoded(c, repeat))
          if (us < 20000) all.push_back(us);
  return all;
}

}  // namespace

Train random_train(std::mt19937 *rng, bool ir_like, int length) {
  // Worked out once, on the first call, whatever the generator passed in.
  static const std::vector<uint32_t> nominal = nominal_durations();
  // Drawing the logarithm evenly makes each doubling equally likely: 50 to 100 us comes up as
  // often as 10 to 20 ms.
  std::uniform_real_distribution<double> log_us(std::log(50.0),
                                                std::log(20000.0));
  // Both bounds are inclusive, hence the - 1; nominal must not be empty or the subtraction would
  // wrap.
  std::uniform_int_distribution<size_t> pick(0, nominal.size() - 1);
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  Train t = {{false, 100000}};
  for (int i = 0; i < length; i++) {
    uint32_t us = ir_like ? uint32_t(nominal[pick(*rng)] * jitter(*rng))
                          : uint32_t(std::exp(log_us(*rng)));
    t.push_back({i % 2 == 0, us});
  }
  return t;
}

// Each interval gets its own factor, the leading silence included. With pct 20 a duration of 1000
// us lands between 800 and 1200, fractions dropped.
Train jittered(const Train &t, double pct, std::mt19937 *rng) {
  std::uniform_real_distribution<double> factor(1 - pct / 100, 1 + pct / 100);
  Train out = t;
  for (Interval &i : out) i.us = static_cast<uint32_t>(i.us * factor(*rng));
  return out;
}

// With pct 25 a pulse of 600 us becomes 750. The spaces keep their length, so the whole train
// grows, unlike in shifted().
Train stretched(const Train &t, double pct) {
  Train out = t;
  for (Interval &i : out)
    if (i.pulse) i.us = static_cast<uint32_t>(i.us * (1 + pct / 100));
  return out;
}

Train shifted(const Train &t, uint32_t us) {
  Train out = t;
  for (size_t i = 0; i < out.size(); i++)
    if (out[i].pulse) {
      out[i].us += us;
      // The subtraction is capped at the space's own length, so it stops at 0 instead of wrapping:
      // with us = 100, a pulse of 500 and a space of 80 become 600 and 0.
      if (i + 1 < out.size()) out[i + 1].us -= std::min(us, out[i + 1].us);
    }
  return out;
}

std::vector<CorpusCount> jitter_corpus(size_t frames, double pct,
                                       uint32_t seed) {
  std::vector<CorpusCount> counts(ir::kProtocolCount);
  // Frames are dealt out in turn, so any remainder goes to the first protocols: two full rounds
  // and one more frame give protocol 0 three and the others two.
  for (size_t i = 0; i < frames; i++) counts[i % ir::kProtocolCount].frames++;
  std::mt19937 rng(seed);
  for (const Layout &l : layouts()) {
    CorpusCount &n = counts[size_t(l.protocol)];
    // One generator supplies both the seed for each protocol's samples and the jitter, so changing
    // the order or number of draws changes the rest of the corpus.
    for (const Code &c : samples(l.protocol, n.frames, rng())) {
      // press() is called without repeats, so only a single frame with repeat false counts as a
      // decode. The right code with a second frame beside it counts as wrong.
      std::vector<ir::Decoded> got = decode(jittered(press(c), pct, &rng));
      if (got.empty())
        n.misses++;
      else if (got.size() == 1 &&
               got[0] == ir::Decoded{c.protocol, c.scancode, c.toggle, false})
        n.decodes++;
      else
        n.wrong++;
    }
  }
  return counts;
}

// The filter may pass on none or several intervals for one fed in. Nothing is asked of it after
// the last, so a space it still holds then is missing from the result.
Train noise_filtered(const Train &t) {
  Train out;
  NoiseFilter filter;
  for (const Interval &i : t)
    filter.feed(i.pulse, i.us, [&](bool pulse, uint32_t us) {
      out.push_back({pulse, us});
    });
  return out;
}

}  // namespace irtest

namespace ir {

// Defined in namespace ir so that GoogleTest's comparisons find it by argument-dependent lookup,
// as they do PrintTo below.
bool operator==(const Decoded &a, const Decoded &b) {
  return a.protocol == b.protocol && a.scancode == b.scancode &&
         a.toggle == b.toggle && a.repeat == b.repeat;
}

// std::hex stays in force on the stream, so std::dec puts it back for whatever is printed next.
void PrintTo(const Decoded &d, std::ostream *os) {
  *os << protocol_name(d.protocol) << " 0x" << std::hex << d.scancode
      << std::dec << (d.toggle ? " toggle" : "") << (d.repeat ? " repeat" : "");
}

}  // namespace ir
