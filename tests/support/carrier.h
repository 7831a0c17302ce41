/* SPDX-License-Identifier: GPL-2.0-only */
// A carrier demodulator for the transmitter's output as a capture records
// it, in the host tests and in the guest program alike: the bursts of
// carrier periods in the pin's writes, and the pulses and spaces an
// infrared receiver would make of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol.h"

namespace carrier {

// One write of the output pin: when (in nanoseconds) and the level.
struct PinWrite {
  int64_t ns;
  unsigned level;
};

// A pulse or a space, in microseconds.
using ir::Interval;

// One burst as captured: writes off, on, off, on, ..., off.
struct Burst {
  int64_t start_ns, end_ns;
  unsigned cycles;
  std::vector<int64_t> halves_ns;  // each off and on half
};

// Longer than any carrier half: a space between bursts.
constexpr int64_t kSpaceNs = 100000;

// The bursts in one line's writes; off is its idle level. *complete turns
// false when the writes end inside a carrier cycle.
inline std::vector<Burst> bursts(const std::vector<PinWrite> &w, unsigned off,
                                 bool *complete) {
  std::vector<Burst> out;
  *complete = true;
  std::size_t i = 0;
  while (i + 1 < w.size()) {
    if (w[i].level != off || w[i + 1].level == off) {
      i++;
      continue;
    }
    Burst b = {w[i].ns, 0, 0, {}};
    std::size_t j = i;
    while (j + 1 < w.size() && w[j].level == off && w[j + 1].level != off) {
      if (j > i && w[j].ns - w[j - 1].ns > kSpaceNs) break;
      b.cycles++;
      b.halves_ns.push_back(w[j + 1].ns - w[j].ns);
      if (j + 2 < w.size()) b.halves_ns.push_back(w[j + 2].ns - w[j + 1].ns);
      j += 2;
    }
    if (j >= w.size()) {
      *complete = false;
      break;
    }
    b.end_ns = w[j].ns;
    out.push_back(b);
    i = j + 1;
  }
  return out;
}

// The bursts as a demodulator sees them: each a pulse of its whole carrier
// periods, and the gaps between them spaces.
inline std::vector<Interval> intervals(const std::vector<Burst> &b,
                                       int64_t period_ns) {
  std::vector<Interval> iv;
  for (std::size_t k = 0; k < b.size(); k++) {
    if (k)
      iv.push_back({false, static_cast<uint32_t>(
                               (b[k].start_ns - b[k - 1].end_ns) / 1000)});
    iv.push_back({true, static_cast<uint32_t>(b[k].cycles * period_ns / 1000)});
  }
  return iv;
}

}  // namespace carrier
