// NEC infrared frames as alternating pulse and space durations in
// microseconds, pulse first: the frame the tests send and decode.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace nec {

constexpr uint32_t kLeadPulse = 9000;
constexpr uint32_t kLeadSpace = 4500;
constexpr uint32_t kMark = 560;
constexpr uint32_t kZeroSpace = 560;
constexpr uint32_t kOneSpace = 1690;

struct Frame {
  uint8_t address;
  uint8_t command;
  bool operator==(const Frame &) const = default;
};

// Lead, then address, its complement, command, its complement, each least
// significant bit first, then the closing mark.
inline std::vector<uint32_t> encode(Frame f) {
  std::vector<uint32_t> d = {kLeadPulse, kLeadSpace};
  uint32_t bits = f.address |
                  (uint32_t{static_cast<uint8_t>(~f.address)} << 8) |
                  (uint32_t{f.command} << 16) |
                  (uint32_t{static_cast<uint8_t>(~f.command)} << 24);
  for (int i = 0; i < 32; i++) {
    d.push_back(kMark);
    d.push_back((bits >> i) & 1 ? kOneSpace : kZeroSpace);
  }
  d.push_back(kMark);
  return d;
}

// Within a quarter of the nominal length.
inline bool near(uint32_t measured, uint32_t nominal) {
  uint32_t slack = nominal / 4;
  return measured + slack >= nominal && measured <= nominal + slack;
}

// Decodes durations that start at the lead pulse; nothing when they do not
// hold a whole, consistent frame.
inline std::optional<Frame> decode(const std::vector<uint32_t> &d) {
  if (d.size() < 67 || !near(d[0], kLeadPulse) || !near(d[1], kLeadSpace))
    return std::nullopt;
  uint32_t bits = 0;
  for (int i = 0; i < 32; i++) {
    uint32_t mark = d[2 + 2 * i], space = d[3 + 2 * i];
    if (!near(mark, kMark)) return std::nullopt;
    if (near(space, kOneSpace))
      bits |= 1u << i;
    else if (!near(space, kZeroSpace))
      return std::nullopt;
  }
  if (!near(d[66], kMark)) return std::nullopt;
  auto byte = [&](int n) { return static_cast<uint8_t>(bits >> (8 * n)); };
  if (byte(1) != static_cast<uint8_t>(~byte(0)) ||
      byte(3) != static_cast<uint8_t>(~byte(2)))
    return std::nullopt;
  return Frame{byte(0), byte(2)};
}

}  // namespace nec
