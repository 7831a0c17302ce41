/* SPDX-License-Identifier: GPL-2.0-only */
// The receiver's noise filter as the tests model it, for the model test of
// the module and for shaping the codec's test trains alike: a space over
// kLongSpace is held back until more than kEnoughPulse of pulse follow it,
// or a short space does; shorter pulses before another long space fold into
// the held space. Durations saturate at the sample word's ceiling.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "vorit_ir.h"

struct NoiseFilter {
  // The model's own copies of the receiver's thresholds, under its names,
  // so that a change on one side shows as a difference.
  static constexpr uint32_t kLongSpace = 20000;  // us; a longer space is held
  static constexpr uint32_t kEnoughPulse = 250;  // us of pulse that releases it

  bool holding = false;
  uint32_t space = 0;  // the held space
  uint32_t pulse = 0;  // pulse time since it

  // emit(pulse, us) receives each interval that goes out, in order.
  template <typename Emit>
  void feed(bool is_pulse, uint32_t us, Emit emit) {
    auto add = [](uint32_t a, uint32_t b) {
      return static_cast<uint32_t>(
          std::min<uint64_t>(uint64_t{a} + b, VORIT_SAMPLE_DURATION_MASK));
    };
    auto release = [&] {
      emit(false, space);
      emit(true, pulse);
      holding = false;
      pulse = 0;
    };
    if (!holding) {
      if (is_pulse || us <= kLongSpace) {
        emit(is_pulse, us);
      } else {
        holding = true;
        space = us;
      }
    } else if (is_pulse) {
      pulse = add(pulse, us);
      if (pulse > kEnoughPulse) release();
    } else if (us > kLongSpace) {
      space = add(add(space, pulse), us);
      pulse = 0;
    } else {
      release();
      emit(false, us);
    }
  }
};
