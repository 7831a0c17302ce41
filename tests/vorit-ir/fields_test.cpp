// SPDX-License-Identifier: GPL-2.0-only
// A frame's fields: each protocol's layout in the order sent, the values as
// sent (checks inverted, toggles where the protocol keeps them), and the
// fields lying end to end over the encoder's train.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir_test_support.h"

using ir::Protocol;
using irtest::Code;
using ::testing::ElementsAreArray;

namespace {

std::vector<ir::Field> fields_of(const ir::Decoded &d) {
  ir::Field f[ir::kMaxFields];
  size_t n = ir::frame_fields(d, f, ir::kMaxFields);
  return {f, f + n};
}

// "kind" or "kind bits=value".
std::vector<std::string> described(const std::vector<ir::Field> &fields) {
  std::vector<std::string> out;
  for (const ir::Field &f : fields) {
    char text[64];
    if (f.bits)
      snprintf(text, sizeof text, "%s %u=0x%x", ir::field_name(f.kind), f.bits,
               static_cast<unsigned>(f.value));
    else
      snprintf(text, sizeof text, "%s", ir::field_name(f.kind));
    out.push_back(text);
  }
  return out;
}

struct LayoutRow {
  const char *name;
  ir::Decoded code;
  std::vector<std::string> fields;
};

class FieldLayout : public testing::TestWithParam<LayoutRow> {};

TEST_P(FieldLayout, IsTheProtocolsInTheOrderSent) {
  EXPECT_THAT(described(fields_of(GetParam().code)),
              ElementsAreArray(GetParam().fields));
}

INSTANTIATE_TEST_SUITE_P(
    VoritIr, FieldLayout,
    testing::Values(
        LayoutRow{"Nec",
                  {Protocol::nec, 0x0408, false, false},
                  {"header", "address 8=0x4", "check 8=0xfb", "command 8=0x8",
                   "check 8=0xf7", "trailer"}},
        // The address's first byte sent is its high one.
        LayoutRow{"NecX",
                  {Protocol::nec_x, 0x123456, false, false},
                  {"header", "address 16=0x1234", "command 8=0x56",
                   "check 8=0xa9", "trailer"}},
        LayoutRow{"NecRepeatCode",
                  {Protocol::nec, 0x0408, false, true},
                  {"repeat", "header", "trailer"}},
        LayoutRow{"Sanyo",
                  {Protocol::sanyo, 0x1234, false, false},
                  {"header", "address 13=0x12", "check 13=0x1fed",
                   "command 8=0x34", "check 8=0xcb", "trailer"}},
        // A held button's JVC frames have no header.
        LayoutRow{"JvcRepeat",
                  {Protocol::jvc, 0x1234, false, true},
                  {"repeat", "address 8=0x12", "command 8=0x34", "trailer"}},
        LayoutRow{
            "Sony20",
            {Protocol::sony_20, 0x1a2b3c, false, false},
            {"header", "command 7=0x3c", "address 5=0x1a", "data 8=0x2b"}},
        // Both halves are one press: the second with the command and the
        // last two bits inverted.
        LayoutRow{"Sharp",
                  {Protocol::sharp, 0x1234, false, false},
                  {"address 5=0x12", "command 8=0x34", "data 1=0x1",
                   "check 1=0x0", "trailer", "gap", "address 5=0x12",
                   "check 8=0xcb", "data 1=0x0", "check 1=0x1", "trailer"}},
        // Its pause after the address is a gap between two fields.
        LayoutRow{"Samsung36",
                  {Protocol::samsung_36, 0x1234567, false, false},
                  {"header", "address 16=0x1234", "gap", "data 4=0x5",
                   "command 8=0x67", "check 8=0x98", "trailer"}},
        // Most significant bit first.
        LayoutRow{"Rca",
                  {Protocol::rca, 0xabc, false, false},
                  {"header", "address 4=0xa", "command 8=0xbc",
                   "check 12=0x543", "trailer"}},
        LayoutRow{"RcMm12",
                  {Protocol::rc_mm_12, 0xabc, false, false},
                  {"header", "address 4=0xa", "command 8=0xbc", "trailer"}},
        // The field bit is command bit 6, inverted.
        LayoutRow{"Rc5Toggle",
                  {Protocol::rc_5, 0xa35, true, false},
                  {"header", "data 1=0x1", "toggle 1=0x1", "address 5=0xa",
                   "command 6=0x35"}},
        LayoutRow{"Rc5x20",
                  {Protocol::rc_5x_20, 0x1a3f25, false, false},
                  {"header", "data 1=0x1", "toggle 1=0x0", "address 5=0x1a",
                   "command 6=0x3f", "data 6=0x25"}},
        LayoutRow{
            "Rc6Mode0",
            {Protocol::rc_6_0, 0x1234, true, false},
            {"header", "toggle 1=0x1", "address 8=0x12", "command 8=0x34"}},
        // MCE keeps its toggle in bit 15 and the trailer bit clear.
        LayoutRow{"Rc6Mce",
                  {Protocol::rc_6_mce, 0x800f0415, true, false},
                  {"header", "data 1=0x0", "address 16=0x800f", "toggle 1=0x1",
                   "command 15=0x415"}},
        LayoutRow{"Rc5HeldRepeatsTheFrame",
                  {Protocol::rc_5, 0xa35, false, true},
                  {"repeat", "header", "data 1=0x1", "toggle 1=0x0",
                   "address 5=0xa", "command 6=0x35"}}),
    [](const testing::TestParamInfo<LayoutRow> &info) {
      return std::string(info.param.name);
    });

std::vector<Protocol> all_protocols() {
  std::vector<Protocol> all;
  for (size_t i = 0; i < ir::kProtocolCount; i++) all.push_back(Protocol(i));
  return all;
}

std::string protocol_row(const testing::TestParamInfo<Protocol> &info) {
  std::string name = ir::protocol_name(info.param);
  for (char &c : name)
    if (c == '-') c = '_';
  return name;
}

bool manchester(Protocol p) {
  std::string name = ir::protocol_name(p);
  return name.rfind("rc-5", 0) == 0 || name.rfind("rc-6", 0) == 0;
}

class EveryProtocolsFields : public testing::TestWithParam<Protocol> {};
INSTANTIATE_TEST_SUITE_P(VoritIr, EveryProtocolsFields,
                         testing::ValuesIn(all_protocols()), protocol_row);

// The fields cover the frame end to end (RC-5X-20's pause aside), and a
// field of a pulse-distance protocol starts and ends where durations do.
TEST_P(EveryProtocolsFields, LieEndToEndOverTheTrain) {
  for (const Code &c : irtest::samples(GetParam(), 40, 7)) {
    for (bool repeat : {false, true}) {
      SCOPED_TRACE(std::string(ir::protocol_name(c.protocol)) + " " +
                   std::to_string(c.scancode) + (repeat ? " repeat" : ""));
      std::vector<uint32_t> d = irtest::encoded(c, repeat);
      std::vector<uint32_t> edges = {0};
      for (uint32_t us : d) edges.push_back(edges.back() + us);
      std::vector<ir::Field> f =
          fields_of({c.protocol, c.scancode, c.toggle, repeat});
      ASSERT_FALSE(f.empty());
      size_t k = 0;
      if (repeat) {
        EXPECT_EQ(f[0].kind, ir::FieldKind::kRepeat);
        EXPECT_EQ(f[0].end_us, edges.back());
        k = 1;
      }
      ASSERT_LT(k, f.size());
      EXPECT_EQ(f[k].start_us, 0u);
      EXPECT_EQ(f.back().end_us, edges.back());
      for (size_t i = k; i < f.size(); i++) {
        EXPECT_LT(f[i].start_us, f[i].end_us) << i;
        if (i > k && c.protocol != Protocol::rc_5x_20) {
          EXPECT_EQ(f[i].start_us, f[i - 1].end_us) << i;
        }
        if (!manchester(c.protocol)) {
          EXPECT_THAT(edges, testing::Contains(f[i].start_us)) << i;
          EXPECT_THAT(edges, testing::Contains(f[i].end_us)) << i;
        }
        if (f[i].kind == ir::FieldKind::kToggle &&
            c.protocol != Protocol::rc_6_mce) {
          EXPECT_EQ(f[i].value, c.toggle ? 1u : 0u);
        }
      }
    }
  }
}

TEST(FrameFields, RefusedWithoutRoomOrForCodesThatDoNotEncode) {
  ir::Field f[ir::kMaxFields];
  EXPECT_EQ(ir::frame_fields({Protocol::nec, 0x408, false, false}, f, 5), 0u);
  EXPECT_EQ(ir::frame_fields({Protocol::nec, 0x408, false, false}, f, 6), 6u);
  EXPECT_EQ(ir::frame_fields({Protocol::nec, 0x10000, false, false}, f, 16),
            0u);
  EXPECT_EQ(
      ir::frame_fields({Protocol(ir::kProtocolCount), 0, false, false}, f, 16),
      0u);
}

}  // namespace
