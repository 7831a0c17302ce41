// SPDX-License-Identifier: GPL-2.0-only
// The codec: every protocol's scancode layout both ways, the timing real
// receivers and our transmitter produce, repeats and toggles, and no frame
// read out of noise or out of a cut frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "ir_test_support.h"
#include "vorit_ir.h"

using ir::Decoded;
using ir::Protocol;
using irtest::Code;
using irtest::decode;
using irtest::encoded;
using irtest::press;
using irtest::Train;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr uint32_t kTimeout = VORIT_SAMPLE_TIMEOUT;

Decoded decoded(const Code &c, bool repeat = false) {
  return {c.protocol, c.scancode, c.toggle, repeat};
}

std::vector<Protocol> all_protocols() {
  std::vector<Protocol> all;
  for (size_t i = 0; i < ir::kProtocolCount; i++) all.push_back(Protocol(i));
  return all;
}

std::string identifier(Protocol p) {
  std::string name = ir::protocol_name(p);
  for (char &c : name)
    if (c == '-') c = '_';
  return name;
}

std::string test_name(const testing::TestParamInfo<Protocol> &info) {
  return identifier(info.param);
}

uint32_t total_us(const std::vector<uint32_t> &d) {
  uint32_t t = 0;
  for (uint32_t us : d) t += us;
  return t;
}

class EveryProtocol : public testing::TestWithParam<Protocol> {};
INSTANTIATE_TEST_SUITE_P(VoritIr, EveryProtocol,
                         testing::ValuesIn(all_protocols()), test_name);

// The kernel's names, and ours for the protocols it has none for.
TEST(ProtocolNames, AreTheKernelsAndRoundTrip) {
  const std::vector<std::string> expected = {"nec",
                                             "nec-x",
                                             "nec-32",
                                             "rc-5",
                                             "rc-5x-20",
                                             "rc-6-0",
                                             "rc-6-6a-20",
                                             "rc-6-6a-24",
                                             "rc-6-6a-32",
                                             "rc-6-mce",
                                             "sony-12",
                                             "sony-15",
                                             "sony-20",
                                             "jvc",
                                             "sanyo",
                                             "sharp",
                                             "rc-mm-12",
                                             "rc-mm-24",
                                             "rc-mm-32",
                                             "samsung-32",
                                             "samsung-36",
                                             "kaseikyo",
                                             "denon",
                                             "rca",
                                             "pulse-distance-16",
                                             "rc-5-sz",
                                             "mcir2-kbd",
                                             "mcir2-mse"};
  ASSERT_EQ(expected.size(), ir::kProtocolCount);
  for (size_t i = 0; i < ir::kProtocolCount; i++) {
    EXPECT_EQ(ir::protocol_name(Protocol(i)), expected[i]);
    Protocol back = Protocol::sharp;
    EXPECT_TRUE(ir::protocol_from_name(expected[i].c_str(), &back));
    EXPECT_EQ(back, Protocol(i));
  }
  Protocol untouched = Protocol::jvc;
  for (const char *bad : {"", "rc5", "NEC", "nec ", "rc-6"}) {
    EXPECT_FALSE(ir::protocol_from_name(bad, &untouched)) << bad;
    EXPECT_EQ(untouched, Protocol::jvc);
  }
}

// Scancodes at the layout's edges and at random widths: those the layout
// holds come back exactly, with their toggle; the others are refused.
TEST_P(EveryProtocol, ScancodesInTheLayoutRoundTripOthersAreRefused) {
  const Protocol p = GetParam();
  const irtest::Layout &layout = irtest::layout(p);
  std::vector<uint32_t> scancodes = {
      0,          1,          0x40,       0x80,       0xFF,       0x100,
      0x1F7F,     0x2000,     0x8000,     0xFFFF,     0x10000,    0x1F007F,
      0x1F7F3F,   0x1FFFFF,   0x200000,   0xFFFFFF,   0x1000000,  0x04FB12,
      0x1234ED12, 0x800F0410, 0x800F8410, 0x800E0410, 0xFFFFFFFF, 0x12345678,
      0x8034048E, 0x8034848E, 0x8035048E};
  std::mt19937 rng(1000 + uint32_t(p));
  for (int i = 0; i < 200; i++) {
    uint32_t s = rng() >> (rng() % 32);
    scancodes.push_back(s);
    scancodes.push_back(0x800F0000 | (s & 0xFFFF));
  }
  size_t held = 0;
  for (uint32_t scancode : scancodes)
    for (bool toggle : {false, true}) {
      Code c{p, scancode, toggle && layout.toggles(scancode)};
      std::vector<uint32_t> frame = encoded(c);
      SCOPED_TRACE(testing::Message() << std::hex << "scancode 0x" << scancode);
      if (!layout.valid(scancode)) {
        EXPECT_THAT(frame, IsEmpty());
        EXPECT_THAT(encoded(c, true), IsEmpty());
        continue;
      }
      held++;
      ASSERT_EQ(frame.size() % 2, 1u);  // pulse first and last
      EXPECT_THAT(decode(press(c)), ElementsAre(decoded(c)));
    }
  EXPECT_GE(held, 100u);  // the sample reaches into the layout
}

TEST(Encode, RefusesABufferTooSmall) {
  uint32_t d[ir::kMaxFrameDurations];
  size_t n =
      ir::encode(Protocol::nec, 0x04B7, false, d, ir::kMaxFrameDurations);
  ASSERT_EQ(n, 67u);
  EXPECT_EQ(ir::encode(Protocol::nec, 0x04B7, false, d, n), n);
  EXPECT_EQ(ir::encode(Protocol::nec, 0x04B7, false, d, n - 1), 0u);
  EXPECT_EQ(ir::encode(Protocol::sanyo, 0, false, d, 10), 0u);
}

// NEC's published timing, from the 9 ms lead to the closing 562.5 us pulse.
TEST(Encode, NecFrameAndRepeatCode) {
  std::vector<uint32_t> frame = encoded({Protocol::nec, 0x04B7});
  ASSERT_EQ(frame.size(), 67u);
  EXPECT_EQ(frame[0], 9000u);
  EXPECT_EQ(frame[1], 4500u);
  // Address 0x04 least significant bit first: 0, 0, 1.
  EXPECT_EQ(frame[3], 563u);
  EXPECT_EQ(frame[5], 563u);
  EXPECT_EQ(frame[7], 1688u);
  EXPECT_EQ(frame[66], 563u);
  EXPECT_THAT(encoded({Protocol::nec, 0x04B7}, true),
              ElementsAre(9000u, 2250u, 563u));
}

// A held button's frames follow one another at the protocol's period, and
// never closer than its shortest gap.
TEST_P(EveryProtocol, GapAfterAFrameKeepsThePeriod) {
  for (const Code &c : irtest::samples(GetParam(), 10, 5)) {
    for (bool repeat : {false, true}) {
      std::vector<uint32_t> frame = encoded(c, repeat);
      EXPECT_GE(ir::gap_after_us(c.protocol, frame.data(), frame.size()),
                ir::frame_gap_us(c.protocol));
    }
  }
  std::vector<uint32_t> nec = encoded({Protocol::nec, 0x04B7});
  std::vector<uint32_t> repeat = encoded({Protocol::nec, 0x04B7}, true);
  EXPECT_EQ(
      total_us(nec) + ir::gap_after_us(Protocol::nec, nec.data(), nec.size()),
      108000u);
  EXPECT_EQ(total_us(repeat) +
                ir::gap_after_us(Protocol::nec, repeat.data(), repeat.size()),
            108000u);
}

// ---- The wire format, read back independently of the decoder ----

// What a frame sends, in order: the bits of pulse-distance and pulse-width
// frames ('|' at a long space: between Sharp's two, at Samsung-36's pause),
// the half-bits of Manchester frames ('M'
// pulse, 'S' space, one letter per unit), as read off the durations.
enum class Reading { Distance, Width, Rcmm, Manchester };
std::string read_wire(Reading how, uint32_t split,
                      const std::vector<uint32_t> &d) {
  std::string out;
  if (how == Reading::Manchester) {
    for (size_t i = 0; i < d.size(); i++)
      out.append((d[i] * 2 + split) / (2 * split), i % 2 == 0 ? 'M' : 'S');
    return out;
  }
  // Headers are 3.4 ms and longer, or 2.4 ms for Sony and 417 us for RC-MM.
  size_t i = how == Reading::Distance ? (d[0] > 3000 ? 2 : 0) : 2;
  for (; i + 1 < d.size() + (how == Reading::Width); i += 2) {
    if (how == Reading::Width) {
      out += d[i] > split ? '1' : '0';
    } else if (d[i + 1] > 3000) {
      out += '|';
    } else if (how == Reading::Distance) {
      out += d[i + 1] > split ? '1' : '0';
    } else {
      static const char *kSymbols[] = {"00", "01", "10", "11"};
      out += kSymbols[(d[i + 1] - 278 + 83) / 167];
    }
  }
  return out;
}

// Manchester half-bits of bits: one is "SM" for RC-5 and "MS" for RC-6, '_'
// a double-length bit (RC-6's trailer, next in the string), '+' before a
// literal run of half-bits (leader, pause).
std::string halves(const std::string &bits, bool rc6) {
  std::string out;
  bool wide = false, literal = false;
  for (char b : bits) {
    if (b == '_' || b == '+') {
      (b == '_' ? wide : literal) = true;
      continue;
    }
    if (literal && (b == 'M' || b == 'S')) {
      out += b;
      continue;
    }
    literal = false;
    bool mark_first = (b == '1') == rc6;
    std::string first(wide ? 2 : 1, mark_first ? 'M' : 'S');
    std::string second(wide ? 2 : 1, mark_first ? 'S' : 'M');
    out += first + second;
    wide = false;
  }
  // The transmitter plays a pulse first and last.
  out.erase(0, out.find('M'));
  out.erase(out.rfind('M') + 1);
  return out;
}

struct Wire {
  Code code;
  Reading how;
  uint32_t split;  // the length between a 0 and a 1, or the half-bit
  std::string sent;
  std::vector<uint32_t> lengths;  // every duration is one of these
};

// The lengths each protocol's frames are made of.
const std::vector<uint32_t> kNec = {9000, 4500, 563, 1688},
                            kSamsung = {4500, 560, 1690},
                            kSamsung36 = {4500, 500, 1500},
                            kKaseikyo = {3456, 1728, 432, 1296},
                            kDenon = {264, 792, 1848, 43560},
                            kRca = {4000, 500, 1000, 2000},
                            kJvc = {8400, 4200, 526, 1574},
                            kSharp = {320, 680, 1680, 40000},
                            kSony = {2400, 600, 1200},
                            kRcmm = {417, 278, 167, 444, 611, 778},
                            kRc5 = {889, 1778},
                            kRc5x = {889, 1778, 3555, 3555 + 889, 3555 + 1778},
                            kRc6 = {2667, 889, 444, 888, 1333},
                            kMcir2 = {2664, 333, 666};

class WireFormat : public testing::TestWithParam<Wire> {};

// Each protocol's frame for one scancode, worked out by hand from the
// published timing and the kernel's scancode layout (spaces in the bits only
// for reading).
TEST_P(WireFormat, SendsTheBitsOfTheLayout) {
  const Wire &w = GetParam();
  std::vector<uint32_t> frame = encoded(w.code);
  ASSERT_FALSE(frame.empty());
  std::string sent = w.sent;  // spaces only for reading
  sent.erase(std::remove(sent.begin(), sent.end(), ' '), sent.end());
  if (w.how == Reading::Manchester)
    sent = halves(sent, (w.code.protocol >= Protocol::rc_6_0 &&
                         w.code.protocol <= Protocol::rc_6_mce) ||
                            w.code.protocol == Protocol::mcir2_kbd ||
                            w.code.protocol == Protocol::mcir2_mse);
  EXPECT_EQ(read_wire(w.how, w.split, frame), sent);
  for (uint32_t us : frame) EXPECT_THAT(w.lengths, testing::Contains(us));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(VoritIr, WireFormat, testing::Values(
    // Address, its inverse, command, its inverse, each LSB first.
    Wire{{Protocol::nec, 0x04B7}, Reading::Distance, 1125, "00100000 11011111 11101101 00010010", kNec},
    Wire{{Protocol::nec_x, 0x123456}, Reading::Distance, 1125, "01001000 00101100 01101010 10010101", kNec},
    // Bytes sent: scancode bits 16-23, 24-31, 0-7, 8-15.
    Wire{{Protocol::nec_32, 0x12345678}, Reading::Distance, 1125, "00101100 01001000 00011110 01101010", kNec},
    // 13-bit address 0xABC, its inverse, command 0x12, its inverse.
    Wire{{Protocol::sanyo, 0x0ABC12}, Reading::Distance, 1125, "0011110101010 1100001010101 01001000 10110111", kNec},
    // The address byte twice, command 0x1D, its inverse.
    Wire{{Protocol::samsung_32, 0x07071D}, Reading::Distance, 1125, "11100000 11100000 10111000 01000111", kSamsung},
    // Address 0x07 0x0E, a pulse and 4.5 ms space, extension 0xA, command
    // 0x1D, its inverse.
    Wire{{Protocol::samsung_36, 0x070EA1D}, Reading::Distance, 1000, "11100000 01110000 | 0101 10111000 01000111", kSamsung36},
    // Panasonic's vendor id 0x2002, then 0x80, 0x12, 0x3D and their XOR.
    Wire{{Protocol::kaseikyo, 0x80123D}, Reading::Distance, 864, "01000000 00000100 00000001 01001000 10111100 11110101", kKaseikyo},
    // JVC's 0x0103.
    Wire{{Protocol::kaseikyo, 0x2000001}, Reading::Distance, 864, "11000000 10000000 00000000 00000000 10000000 10000000", kKaseikyo},
    // Address 0x1A, command 0xBC, both extra bits 0; then the command
    // inverted, both 1.
    Wire{{Protocol::denon, 0x1ABC}, Reading::Distance, 1320, "01011 00111101 00 | 01011 11000010 11", kDenon},
    // Address 0xA, command 0x5C, then both inverted, MSB first.
    Wire{{Protocol::rca, 0xA5C}, Reading::Distance, 1500, "1010 01011100 0101 10100011", kRca},
    // The first byte (bits 15-8), then the second, LSB first.
    Wire{{Protocol::pulse_distance_16, 0x12F0}, Reading::Distance, 1180, "01001000 00001111", kSharp},
    // Address 0xEF (bits 15-8), then command 0xBE, LSB first.
    Wire{{Protocol::jvc, 0xEFBE}, Reading::Distance, 1050, "11110111 01111101", kJvc},
    // Address 0x1A, command 0xBC, expansion 1, check 0; then the
    // command, expansion and check inverted.
    Wire{{Protocol::sharp, 0x1ABC}, Reading::Distance, 1180, "01011 00111101 10 | 01011 11000010 01", kSharp},
    // Function, then device (and extension), LSB first.
    Wire{{Protocol::sony_12, 0x010015}, Reading::Width, 900, "1010100 10000", kSony},
    Wire{{Protocol::sony_15, 0x0A0015}, Reading::Width, 900, "1010100 01010000", kSony},
    Wire{{Protocol::sony_20, 0x0A2C15}, Reading::Width, 900, "1010100 01010 00110100", kSony},
    // MSB first, two bits a space.
    Wire{{Protocol::rc_mm_12, 0xABC}, Reading::Rcmm, 0, "101010111100", kRcmm},
    Wire{{Protocol::rc_mm_24, 0x123456}, Reading::Rcmm, 0, "000100100011010001010110", kRcmm},
    Wire{{Protocol::rc_mm_32, 0xDEADBEEF}, Reading::Rcmm, 0, "11011110101011011011111011101111", kRcmm},
    // Start, field (scancode bit 6 inverted), toggle, address, command.
    Wire{{Protocol::rc_5, 0x0540, true}, Reading::Manchester, 889, "1 0 1 00101 000000", kRc5},
    Wire{{Protocol::rc_5, 0x1F3F}, Reading::Manchester, 889, "1 1 0 11111 111111", kRc5},
    // Start, scancode bit 13, toggle, 6 address and 6 command bits.
    Wire{{Protocol::rc_5_sz, 0x2A95, true}, Reading::Manchester, 889, "1 1 1 101010 010101", kRc5},
    // Field is scancode bit 14 inverted; 3555 us after the 8th bit.
    Wire{{Protocol::rc_5x_20, 0x054A15}, Reading::Manchester, 889, "1 0 0 00101 +SSSS 001010 010101", kRc5x},
    // Leader, start, mode, the toggle as trailer, then the data.
    Wire{{Protocol::rc_6_0, 0x8C1F, true}, Reading::Manchester, 444, "+MMMMMMSS 1 000 _1 1000110000011111", kRc6},
    Wire{{Protocol::rc_6_6a_20, 0xABCDE}, Reading::Manchester, 444, "+MMMMMMSS 1 110 _0 10101011110011011110", kRc6},
    Wire{{Protocol::rc_6_6a_24, 0x123456, true}, Reading::Manchester, 444, "+MMMMMMSS 1 110 _1 000100100011010001010110", kRc6},
    Wire{{Protocol::rc_6_6a_32, 0x12345678}, Reading::Manchester, 444, "+MMMMMMSS 1 110 _0 00010010001101000101011001111000", kRc6},
    // The toggle in bit 15, the trailer left 0.
    Wire{{Protocol::rc_6_mce, 0x800F0410, true}, Reading::Manchester, 444, "+MMMMMMSS 1 110 _0 10000000000011111000010000010000", kRc6},
    // Leader, the mode (keys, pointer), 8 bits the scancode leaves out,
    // then its 24 or 21 bits.
    Wire{{Protocol::mcir2_kbd, 0x123456}, Reading::Manchester, 333, "+MMMMMMMM 00100 00000000 000100100011010001010110", kMcir2},
    Wire{{Protocol::mcir2_mse, 0x1ABCDE}, Reading::Manchester, 333, "+MMMMMMMM 00001 00000000 110101011110011011110", kMcir2}),
    [](const testing::TestParamInfo<Wire> &info) {
      return identifier(info.param.code.protocol) + "_" +
             std::to_string(info.index);
    });
// clang-format on

// ---- The kernel's reading ----

// "+8400 -4200 +525 ..." as a train after a silence.
Train parse(const char *text) {
  Train t = {{false, 100000}};
  for (const char *p = text; *p;) {
    char *end;
    long us = strtol(p, &end, 10);
    t.push_back({us > 0, uint32_t(us > 0 ? us : -us)});
    p = end;
    while (*p == ' ') p++;
  }
  return t;
}

struct KernelTrain {
  Code code;
  const char *train;
};
class KernelTrains : public testing::TestWithParam<KernelTrain> {};

// Trains the kernel decodes as the code, and whose code the kernel encodes
// so: we read them as the kernel does, and play them within a few us.
TEST_P(KernelTrains, DecodeAndEncodeAsTheKernel) {
  const KernelTrain &k = GetParam();
  const Train train = parse(k.train);
  EXPECT_THAT(decode(train), ElementsAre(decoded(k.code)));
  const Train ours = press(k.code);
  ASSERT_EQ(ours.size(), train.size());
  for (size_t i = 1; i < train.size(); i++) {
    EXPECT_EQ(ours[i].pulse, train[i].pulse) << "duration " << i;
    EXPECT_NEAR(ours[i].us, train[i].us, 2) << "duration " << i;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(VoritIr, KernelTrains, testing::Values(
    // The address (sent first) in bits 15-8.
    KernelTrain{{Protocol::jvc, 0x8293}, "+8400 -4200 +525 -525 +525 -1575 +525 -525 +525 -525 +525 -525 +525 -525 +525 -525 +525 -1575 +525 -1575 +525 -1575 +525 -525 +525 -525 +525 -1575 +525 -525 +525 -525 +525 -1575 +525"},
    // Bits 18 and 19 not both set: bit 15 is the toggle.
    KernelTrain{{Protocol::rc_mm_32, 0x9d71387f, true}, "+417 -278 +166 -611 +166 -444 +166 -778 +166 -444 +166 -444 +166 -778 +166 -278 +166 -444 +166 -611 +166 -778 +166 -611 +166 -278 +166 -444 +166 -778 +166 -778 +166 -778 +166"},
    // The MCE keyboard's keys and pointer, the scancode's top bit set.
    KernelTrain{{Protocol::mcir2_kbd, 0xffffff}, "+2664 -333 +333 -333 +666 -666 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +666 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333"},
    KernelTrain{{Protocol::mcir2_mse, 0x100000}, "+2664 -333 +333 -333 +333 -333 +333 -333 +666 -666 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +666 -666 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333"}));
// clang-format on

// Trains as receivers deliver them, each of which the kernel decodes as the
// code: pulses long and spaces as much short, an edge late by a third of a
// unit, and frames where two protocols' readings meet.
struct ReceivedTrain {
  const char *name;
  Code code;
  const char *train;
};
class ReceivedTrains : public testing::TestWithParam<ReceivedTrain> {};

TEST_P(ReceivedTrains, DecodeAsTheKernel) {
  EXPECT_THAT(decode(parse(GetParam().train)),
              ElementsAre(decoded(GetParam().code)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(VoritIr, ReceivedTrains, testing::Values(
    // Every pulse about 147 us long, every space as much short.
    ReceivedTrain{"Rc6PulsesLongSpacesShort", {Protocol::rc_6_0, 0xaaa0}, "+2811 -741 +591 -741 +591 -297 +591 -297 +591 -741 +1479 -741 +1035 -741 +1035 -741 +1035 -741 +1035 -741 +1035 -741 +591 -297 +591 -297 +591 -297 +591 -297 +591"},
    // The edge after the header's space 186 us late.
    ReceivedTrain{"SonyEdgeLate", {Protocol::sony_20, 0xae71e}, "+2400 -786 +414 -600 +1200 -600 +1200 -600 +1200 -600 +1200 -600 +600 -600 +600 -600 +600 -602 +1198 -600 +600 -600 +1200 -600 +600 -600 +1200 -600 +1200 -600 +1200 -600 +600 -602 +599 -600 +1200 -600 +1200 -600 +1200"},
    // Halves between Sony's 600 us and RC-5's 889: a 2.4 ms header is
    // Sony's, no RC-5 frame's (rc-5 0x40 has as many pulses).
    ReceivedTrain{"SonyHeaderIsNoRc5", {Protocol::sony_12, 0}, "+2400 -780 +780 -780 +780 -780 +780 -780 +780 -780 +780 -780 +780 -780 +780 -780 +780 -780 +780 -780 +780 -780 +780 -780 +780"},
    // Customer 0x8034 is an MCE remote's: bit 15 is the toggle.
    ReceivedTrain{"Rc6MceCustomer8034", {Protocol::rc_6_mce, 0x8034048e, true}, "+2667 -889 +444 -444 +444 -444 +444 -888 +444 -889 +1333 -888 +444 -444 +444 -444 +444 -444 +444 -444 +444 -444 +444 -444 +444 -444 +444 -444 +888 -444 +444 -888 +888 -888 +444 -444 +888 -888 +444 -444 +444 -444 +444 -444 +888 -888 +444 -444 +888 -888 +444 -444 +444 -444 +888 -444 +444 -444 +444 -888 +444"},
    // The 8 bits before an MCE keyboard's scancode are left out of it
    // (here the first of them set, and the pointer's three).
    ReceivedTrain{"Mcir2KbdBitsLeftOut", {Protocol::mcir2_kbd, 0}, "+2664 -333 +333 -333 +666 -666 +333 -333 +666 -666 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333"},
    ReceivedTrain{"Mcir2MseBitsLeftOut", {Protocol::mcir2_mse, 0x1fffff}, "+2664 -333 +333 -333 +333 -333 +333 -333 +666 -666 +333 -333 +333 -333 +333 -333 +333 -333 +666 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333"}),
    [](const testing::TestParamInfo<ReceivedTrain> &info) {
      return info.param.name;
    });
// clang-format on

// The MCE keyboard's mode bits are the keys' or the pointer's: a pointer
// frame with another mode (the kernel's train of mcir2-mse 0x40000000, bit 30
// in the mode) is neither, to the kernel's decoder as to ours.
TEST(Decoder, Mcir2FrameOfAnotherModeIsNone) {
  EXPECT_THAT(decode(parse(
                  "+2664 -333 +333 -333 +333 -333 +666 -333 +333 -666 +333 "
                  "-333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 "
                  "-333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 "
                  "-333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 "
                  "-333 +333 -333 +333 -333 +333 -333 +333 -333 +333 -333 +333 "
                  "-333 +333 -333 +333 -333 +333 -333 +333")),
              testing::IsEmpty());
}

// RC-MM's bit pulses as receivers give them, 120 to 230 us for 166.7: the
// spaces, which carry the bits, as sent, or longer by what the pulse lacks.
TEST(Decoder, RcMmBitPulsesFrom120To230Us) {
  struct Pulses {
    uint32_t us;
    bool keep_period;
  };
  for (const Code &c : irtest::samples(Protocol::rc_mm_24, 8, 5))
    for (auto [pulse, keep_period] : {Pulses{120, false}, Pulses{136, false},
                                      Pulses{136, true}, Pulses{230, false}}) {
      std::vector<uint32_t> frame = encoded(c);
      for (size_t i = 2; i < frame.size(); i += 2) {
        if (keep_period && i + 1 < frame.size())
          frame[i + 1] += frame[i] - pulse;
        frame[i] = pulse;
      }
      Train t = {{false, 100000}};
      irtest::append(&t, irtest::alternating(frame));
      EXPECT_THAT(decode(t), ElementsAre(decoded(c)))
          << std::hex << "scancode 0x" << c.scancode << std::dec
          << ", pulses of " << pulse << " us";
    }
}

// Whether a code has a toggle bit, as the kernel's layouts say.
TEST_P(EveryProtocol, HasAToggleBitWhereTheLayoutHasOne) {
  const irtest::Layout &layout = irtest::layout(GetParam());
  std::vector<uint32_t> scancodes = {0,       0x8000,  0x40000,    0x80000,
                                     0xC0000, 0xC8000, 0x800F0410, 0xFFFFFFFF};
  for (const Code &c : irtest::samples(GetParam(), 50, 13))
    scancodes.push_back(c.scancode);
  for (uint32_t s : scancodes)
    EXPECT_EQ(ir::has_toggle(GetParam(), s), layout.toggles(s))
        << std::hex << "scancode 0x" << s;
}

// RC-MM-32 codes with bits 18 and 19 set have no toggle: bit 15 is theirs,
// and a toggle asked for changes nothing. The others take bit 15 only as
// the toggle (sent so above).
TEST(Encode, RcMm32ToggleIsBit15WhereTheCodeHasOne) {
  const Code no_toggle{Protocol::rc_mm_32, 0x9d7db87f};
  EXPECT_THAT(decode(press(no_toggle)), ElementsAre(decoded(no_toggle)));
  EXPECT_EQ(encoded({Protocol::rc_mm_32, 0x9d7db87f, true}),
            encoded(no_toggle));
  EXPECT_THAT(encoded({Protocol::rc_mm_32, 0x9d71b87f}), IsEmpty());
}

// A held JVC button: header-less repeats every 55 ms counted from the first
// data bit, so that at least 20 ms of silence follow every frame, whatever
// its bits; a decoder that waits for that silence reads the press and its
// repeats.
TEST(Encode, JvcRepeatsKeepThePeriodAndTheSilence) {
  for (uint32_t scancode : {0x87c8u, 0xffffu, 0x0000u}) {
    const Code c{Protocol::jvc, scancode};
    SCOPED_TRACE(testing::Message() << std::hex << "scancode 0x" << scancode);
    const Train t = press(c, 2);
    EXPECT_THAT(decode(t),
                ElementsAre(decoded(c), decoded(c, true), decoded(c, true)));
    // From each frame's first data pulse (after the 8.4 + 4.2 ms header of
    // the first) to the next one's.
    const std::vector<uint32_t> frame = encoded(c), repeat = encoded(c, true);
    const uint32_t gaps[] = {
        ir::gap_after_us(c.protocol, frame.data(), frame.size()),
        ir::gap_after_us(c.protocol, repeat.data(), repeat.size())};
    EXPECT_EQ(total_us(frame) - 12600 + gaps[0], 55000u);
    EXPECT_EQ(total_us(repeat) + gaps[1], 55000u);
    for (uint32_t gap : gaps) EXPECT_GE(gap, 20000u);
  }
}

// What each protocol is held to. Jitter: every duration off by up to this
// much. Stretch: every pulse this much longer (our transmitter on a lean
// kernel runs 2-9 % long, on a debug kernel up to 40 %). Shift: every pulse
// this much longer and the space after it as much shorter (a receiver's slow
// release). RC-MM's four spaces lie 167 us apart, and RC-5X-20's pause
// merges with a half-bit or not, which alone tells a run of equal bits after
// it from its inverse; both take less jitter. An RC-5 frame may start with
// two half-bits of pulse, which at 35 % long would be Sony's header: RC-5
// takes less stretch.
struct Tolerance {
  Protocol protocol;
  double jitter_pct;
  double stretch_pct;
  uint32_t shift_us;
};
// clang-format off
constexpr Tolerance kTolerances[] = {
    {Protocol::nec,        20, 40, 300},
    {Protocol::nec_x,      20, 40, 300},
    {Protocol::nec_32,     20, 40, 300},
    {Protocol::rc_5,       20, 30, 150},
    {Protocol::rc_5x_20,    8, 30, 250},
    {Protocol::rc_6_0,     20, 40, 120},
    {Protocol::rc_6_6a_20, 20, 40, 120},
    {Protocol::rc_6_6a_24, 20, 40, 120},
    {Protocol::rc_6_6a_32, 20, 40, 120},
    {Protocol::rc_6_mce,   20, 40, 120},
    {Protocol::sony_12,    20, 40, 150},
    {Protocol::sony_15,    20, 40, 150},
    {Protocol::sony_20,    20, 40, 150},
    {Protocol::jvc,        20, 40, 300},
    {Protocol::sanyo,      20, 40, 300},
    {Protocol::sharp,      20, 40, 300},
    {Protocol::rc_mm_12,   10, 40, 70},
    {Protocol::rc_mm_24,   10, 40, 70},
    {Protocol::rc_mm_32,   10, 40, 70},
    {Protocol::samsung_32, 20, 40, 300},
    {Protocol::samsung_36, 20, 40, 200},
    {Protocol::kaseikyo,   20, 40, 250},
    {Protocol::denon,      20, 40, 250},
    {Protocol::rca,        20, 40, 300},
    {Protocol::pulse_distance_16, 20, 40, 300},
    {Protocol::rc_5_sz,    20, 30, 150},
    {Protocol::mcir2_kbd,  20, 40, 120},
    {Protocol::mcir2_mse,  20, 40, 120},
};
// clang-format on

TEST_P(EveryProtocol, DecodesJitteredStretchedAndShiftedFrames) {
  const Tolerance &t = kTolerances[size_t(GetParam())];
  ASSERT_EQ(t.protocol, GetParam());
  std::mt19937 rng(42);
  for (const Code &c : irtest::samples(GetParam(), 8, 11)) {
    SCOPED_TRACE(testing::Message() << std::hex << "scancode 0x" << c.scancode);
    const Train frame = press(c);
    EXPECT_THAT(decode(irtest::stretched(frame, t.stretch_pct)),
                ElementsAre(decoded(c)));
    EXPECT_THAT(decode(irtest::shifted(frame, t.shift_us)),
                ElementsAre(decoded(c)));
    for (int i = 0; i < 25; i++) {
      EXPECT_THAT(decode(irtest::jittered(frame, t.jitter_pct, &rng)),
                  ElementsAre(decoded(c)));
      // Our transmitter on a lean kernel, through a real receiver.
      EXPECT_THAT(decode(irtest::jittered(irtest::stretched(frame, 9),
                                          t.jitter_pct / 2, &rng)),
                  ElementsAre(decoded(c)));
    }
  }
}

// The receiver holds a long space back until enough pulse follows, folds
// short noise pulses into it, and gives a zero-length pulse when two spaces
// come in a row; frames after its timeout word are new presses.
TEST_P(EveryProtocol, DecodesWhatTheReceiversNoiseFilterPasses) {
  const Code c = irtest::samples(GetParam(), 1, 3)[0];
  const std::vector<uint32_t> frame = encoded(c), repeat = encoded(c, true);
  // An edge went missing in the silence: two spaces in a row.
  Train raw = {{false, kTimeout}, {true, 120}, {false, 30000}, {false, 3000}};
  irtest::append(&raw, irtest::alternating(frame));
  // A noise pulse amid each gap: folded into it where both parts are long.
  for (int i = 0; i < 2; i++) {
    const std::vector<uint32_t> &before = i == 0 ? frame : repeat;
    uint32_t gap = ir::gap_after_us(c.protocol, before.data(), before.size());
    irtest::append(&raw,
                   {{false, gap / 2}, {true, 100}, {false, gap / 2 - 100}});
    irtest::append(&raw, irtest::alternating(repeat));
  }
  raw.push_back({false, kTimeout});
  irtest::append(&raw, press(c, 0, 30000));
  EXPECT_THAT(
      decode(irtest::noise_filtered(raw)),
      ElementsAre(decoded(c), decoded(c, true), decoded(c, true), decoded(c)));
}

TEST_P(EveryProtocol, HeldButtonRepeatsANewPressDoesNot) {
  const irtest::Layout &layout = irtest::layout(GetParam());
  for (const Code &c : irtest::samples(GetParam(), 3, 8)) {
    SCOPED_TRACE(testing::Message() << std::hex << "scancode 0x" << c.scancode);
    EXPECT_THAT(decode(press(c, 3)),
                ElementsAre(decoded(c), decoded(c, true), decoded(c, true),
                            decoded(c, true)));
    // After the receiver's timeout, or a second of silence, a press is new.
    for (uint32_t silence : {kTimeout, 1000000u}) {
      Train t = press(c);
      irtest::append(&t, press(c, 0, silence));
      EXPECT_THAT(decode(t), ElementsAre(decoded(c), decoded(c)));
    }
    // Pressed again at once: the toggle bit tells.
    if (layout.toggles(c.scancode)) {
      Code again = c;
      again.toggle = !c.toggle;
      std::vector<uint32_t> frame = encoded(c);
      Train t = press(c);
      irtest::append(
          &t, press(again, 1,
                    ir::gap_after_us(c.protocol, frame.data(), frame.size())));
      EXPECT_THAT(decode(t), ElementsAre(decoded(c), decoded(again),
                                         decoded(again, true)));
    }
  }
}

// JVC remotes repeat the frame without its header 14.7 to 17.2 ms after the
// frame before (where the published 50-60 ms period counts from the header):
// repeats, even where the silence comes in pieces (the receiver's filter
// passing a noise pulse).
TEST(Decoder, JvcRepeatsSoonAfterAFrame) {
  const Code c{Protocol::jvc, 0x87C8};
  const std::vector<uint32_t> frame = encoded(c), repeat = encoded(c, true);
  for (uint32_t silence : {14700u, 17200u})
    for (bool pieces : {false, true}) {
      Train t = {{false, 100000}};
      irtest::append(&t, irtest::alternating(frame));
      for (int i = 0; i < 2; i++) {
        if (pieces)
          irtest::append(&t, {{false, 4000}, {false, silence - 4000}});
        else
          t.push_back({false, silence});
        irtest::append(&t, irtest::alternating(repeat));
      }
      EXPECT_THAT(decode(t),
                  ElementsAre(decoded(c), decoded(c, true), decoded(c, true)))
          << silence << " us" << (pieces ? " in pieces" : "");
    }
}

// Codes that only repeat a press are nothing without it, or after another
// protocol's frame.
TEST(Decoder, StrayRepeatsAreNoFrames) {
  const Code nec{Protocol::nec, 0x04B7}, jvc{Protocol::jvc, 0xBEEF};
  const Code sony{Protocol::sony_12, 0x010015};
  Train stray_nec = {{false, 100000}};
  irtest::append(&stray_nec, irtest::alternating(encoded(nec, true)));
  EXPECT_THAT(decode(stray_nec), IsEmpty());

  Train after_sony = press(sony);
  irtest::append(&after_sony, stray_nec);
  EXPECT_THAT(decode(after_sony), ElementsAre(decoded(sony)));

  // A JVC repeat carries the frame's 16 bits without its header: alone, or
  // after a press of another code, it is a headerless 16-bit frame, no JVC
  // press.
  const Code headerless{Protocol::pulse_distance_16, 0xBEEF};
  Train stray_jvc = {{false, 100000}};
  irtest::append(&stray_jvc, irtest::alternating(encoded(jvc, true)));
  EXPECT_THAT(decode(stray_jvc), ElementsAre(decoded(headerless)));
  Train other = press({Protocol::jvc, 0x1234});
  irtest::append(&other, {{false, 20000}});
  irtest::append(&other, irtest::alternating(encoded(jvc, true)));
  EXPECT_THAT(decode(other), ElementsAre(decoded({Protocol::jvc, 0x1234}),
                                         decoded(headerless)));

  // Sharp's second, inverted frame alone.
  std::vector<uint32_t> sharp = encoded({Protocol::sharp, 0x1ABC});
  std::vector<uint32_t> second(sharp.begin() + 32, sharp.end());
  ASSERT_EQ(sharp[31], 40000u);
  Train lone = {{false, 100000}};
  irtest::append(&lone, irtest::alternating(second));
  EXPECT_THAT(decode(lone), IsEmpty());
}

// Some Samsung-style remotes repeat with the header, a 1 and the closing
// pulse: a repeat of the frame before, nothing alone.
TEST(Decoder, SamsungRepeatCodeContinuesAFrame) {
  const Code c{Protocol::samsung_32, 0x07071D};
  const Train repeat_code =
      parse("+4500 -4500 +560 -1690 +560 -96000 +4500 -4500 +560 -1690 +560");
  Train t = press(c);
  irtest::append(&t, {{false, 51000}});
  irtest::append(&t, Train(repeat_code.begin() + 1, repeat_code.end()));
  EXPECT_THAT(decode(t),
              ElementsAre(decoded(c), decoded(c, true), decoded(c, true)));
  EXPECT_THAT(decode(repeat_code), IsEmpty());
  // Nor after a frame of another protocol.
  Train after_nec = press({Protocol::nec, 0x04B7});
  irtest::append(&after_nec, {{false, 40000}});
  irtest::append(&after_nec, Train(repeat_code.begin() + 1, repeat_code.end()));
  EXPECT_THAT(decode(after_nec), ElementsAre(decoded({Protocol::nec, 0x04B7})));
}

TEST(Decoder, ResetForgetsTheFrameInProgressAndThePress) {
  const Code c{Protocol::nec, 0x04B7};
  std::vector<uint32_t> frame = encoded(c);
  ir::DecoderStorage storage;
  ir::Decoder *d = ir::decoder_init(&storage);
  Decoded out;
  for (size_t i = 0; i < frame.size(); i++) {
    if (i == 30) ir::decoder_reset(d);
    EXPECT_FALSE(ir::decoder_feed(d, i % 2 == 0, frame[i], &out));
  }
  EXPECT_FALSE(ir::decoder_flush(d, &out));
  for (size_t i = 0; i < frame.size(); i++)
    ir::decoder_feed(d, i % 2 == 0, frame[i], &out);
  ASSERT_TRUE(ir::decoder_feed(d, false, 40000, &out));
  EXPECT_EQ(out, decoded(c));
  ir::decoder_reset(d);
  for (size_t i = 0; i < frame.size(); i++)
    ir::decoder_feed(d, i % 2 == 0, frame[i], &out);
  ASSERT_TRUE(ir::decoder_flush(d, &out));
  EXPECT_EQ(out, decoded(c));  // no repeat of the press before the reset
  EXPECT_FALSE(ir::decoder_next(d, &out));
}

// A reader flushes when the receiver goes quiet: the frame comes out at once,
// and what follows the pause still belongs to the press.
TEST(Decoder, FlushReportsTheFrameAndKeepsThePress) {
  const Code c{Protocol::nec, 0x04B7};
  ir::DecoderStorage storage;
  ir::Decoder *d = ir::decoder_init(&storage);
  Decoded out;
  auto feed = [&](const std::vector<uint32_t> &frame) {
    for (size_t i = 0; i < frame.size(); i++)
      EXPECT_FALSE(ir::decoder_feed(d, i % 2 == 0, frame[i], &out));
  };
  feed(encoded(c));
  ASSERT_TRUE(ir::decoder_flush(d, &out));
  EXPECT_EQ(out, decoded(c));
  EXPECT_FALSE(ir::decoder_flush(d, &out));  // reported once
  // The receiver releases the held gap with the repeat code's first pulse.
  EXPECT_FALSE(ir::decoder_feed(d, false, 40000, &out));
  feed(encoded(c, true));
  ASSERT_TRUE(ir::decoder_flush(d, &out));
  EXPECT_EQ(out, decoded(c, true));
}

// Two pulses in a row (an edge went missing) spoil the frame they fall in,
// not the next one.
TEST(Decoder, MissedEdgeSpoilsOnlyItsFrame) {
  const Code c{Protocol::rc_6_0, 0x8C1F};
  std::vector<uint32_t> frame = encoded(c);
  Train t = {{false, 100000}};
  for (size_t i = 0; i < frame.size(); i++)
    if (i != 21) t.push_back({i % 2 == 0, frame[i]});  // a space lost
  irtest::append(&t, press(c, 0, 200000));
  EXPECT_THAT(decode(t), ElementsAre(decoded(c)));
}

// One code of each protocol after another, each after its gap, through the
// receiver's filter.
TEST(Decoder, DecodesEveryProtocolBackToBack) {
  Train t = {{false, kTimeout}};
  std::vector<Decoded> expected;
  uint32_t gap = 0;
  for (Protocol p : all_protocols()) {
    const Code c = irtest::samples(p, 1, 21)[0];
    std::vector<uint32_t> frame = encoded(c);
    if (gap) t.push_back({false, gap});
    irtest::append(&t, irtest::alternating(frame));
    gap = ir::gap_after_us(p, frame.data(), frame.size());
    expected.push_back(decoded(c));
  }
  EXPECT_THAT(decode(irtest::noise_filtered(t)), ElementsAreArray(expected));
}

// ---- No invented frames ----

TEST(FalseDecodes, RandomTrainsDecodeToNothing) {
  std::mt19937 rng(2024);
  constexpr int kTrains = 3000, kLength = 300;
  size_t intervals = 0, frames = 0;
  for (int n = 0; n < kTrains; n++) {
    // Half the trains from any lengths, half from the protocols' own.
    Train t = irtest::random_train(&rng, n % 2 == 0, kLength);
    intervals += t.size();
    std::vector<Decoded> got = decode(t);
    frames += got.size();
    EXPECT_THAT(got, IsEmpty()) << "train " << n;
  }
  std::cout << "false decodes: " << frames << " in " << kTrains
            << " random trains of " << intervals << " intervals\n";
}

// Frames with every duration off by up to 20 %: a protocol held to that
// decodes every one; none may be read as another code more often than its
// bound (the kernel's decoders, on such a corpus, read 22 of 300 as another
// code). RC-MM's and RC-5X-20's lengths lie closer: most such frames are
// refused, few misread.
TEST(FalseDecodes, FramesOffBy20PercentAreDecodedOrRefusedNotMisread) {
  const std::vector<irtest::CorpusCount> corpus =
      irtest::jitter_corpus(irtest::kCorpusFrames, 20, irtest::kCorpusSeed);
  size_t wrong = 0;
  for (const Tolerance &t : kTolerances) {
    const irtest::CorpusCount &n = corpus[size_t(t.protocol)];
    SCOPED_TRACE(ir::protocol_name(t.protocol));
    ASSERT_GE(n.frames, 15u);
    EXPECT_LE(n.wrong, t.jitter_pct >= 20 ? 0u : 1u);
    if (t.jitter_pct >= 20) {
      EXPECT_EQ(n.decodes, n.frames);
    }
    wrong += n.wrong;
  }
  EXPECT_LE(wrong, 2u);
}

// Every frame cut short at each interval, and cut at its start: what is
// left decodes only where it is itself a whole, shorter frame that encodes to
// it within 10 % (Sony-12 starts Sony-20, NEC starts Sanyo, and 16 bits of
// NEC are a JVC frame, whose timing is 7 % shorter; 16 bits without their
// header are a pulse-distance-16 frame).
bool plays_as(const std::vector<uint32_t> &frame,
              const std::vector<uint32_t> &played) {
  if (frame.size() != played.size()) return false;
  for (size_t i = 0; i < frame.size(); i++)
    if (played[i] * 10 < frame[i] * 9 || played[i] * 10 > frame[i] * 11)
      return false;
  return true;
}

TEST(FalseDecodes, CutFramesDecodeOnlyToTheWholeFramesInThem) {
  size_t cuts = 0, whole = 0;
  for (Protocol p : all_protocols())
    for (const Code &c : irtest::samples(p, 6, 17))
      for (bool repeat : {false, true}) {
        const std::vector<uint32_t> frame = encoded(c, repeat);
        for (size_t k = 1; k < frame.size(); k++) {
          std::vector<uint32_t> head(frame.begin(), frame.begin() + k);
          std::vector<uint32_t> tail(frame.begin() + (k & ~size_t{1}),
                                     frame.end());
          for (const std::vector<uint32_t> &part : {head, tail}) {
            if (k % 2 == 1 && &part == &tail) continue;
            Train t = {{false, 100000}};
            irtest::append(&t, irtest::alternating(part));
            cuts++;
            for (const Decoded &d : decode(t)) {
              whole++;
              std::vector<uint32_t> again =
                  encoded({d.protocol, d.scancode, d.toggle});
              std::vector<uint32_t> played = part;
              if (played.size() % 2 == 0) played.pop_back();
              // Any 16 bits without a header are a pulse-distance-16
              // frame, in whatever units they come.
              if (d.protocol == Protocol::pulse_distance_16 &&
                  played.size() == 33 && played[0] < 1000)
                continue;
              EXPECT_TRUE(plays_as(again, played))
                  << ir::protocol_name(p) << " cut at " << k << " read as "
                  << testing::PrintToString(d);
            }
          }
        }
      }
  std::cout << "cut frames: " << cuts << ", decoded " << whole
            << " whole shorter frames, no other\n";
}

}  // namespace
