// SPDX-License-Identifier: GPL-2.0-only
// The seeded draws of the model test: numbers, parameter values in the
// kernel's forms, load arguments, durations and edge intervals. One Gen
// draws one sequence, so that a seed always gives the same operations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "model.h"

// The model test's driver: drawing, running and shrinking sequences.
namespace fuzz {

using model::Arg;
using model::Mod;
using model::Outcome;
using model::Value;

// What every operation draws before its kind: the module, line and open
// file it may name.
struct Target {
  Mod mod = Mod::Recv;
  unsigned line = 0;  // one of the sequence's two lines
  unsigned slot = 0;  // the k-th open file, of the module if any
};

// A parameter text as a C string literal, for descriptions.
std::string quoted(const std::string &s);
// The kernel's reading of a boolean: the first character, or "on"/"off".
Value with_bool(std::string text, int int_error, int int_value);

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  uint64_t below(uint64_t n) { return n ? rng_() % n : 0; }
  int64_t range(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(below(static_cast<uint64_t>(hi - lo + 1)));
  }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T>
  T pick(std::initializer_list<T> items) {
    return items.begin()[below(items.size())];
  }

  // The two lines a sequence uses, drawn first.
  void draw_lines();
  const unsigned *lines() const { return lines_; }
  // The module, line and file an operation names.
  Target target();

  // A parameter value, valid or not.
  Value value();
  // An integer in one of the forms the kernel takes (base 0).
  Value pin_value();
  // A load's parameters for module m.
  std::vector<Arg> args(Mod m);
  uint32_t duration();
  // The time an edge ends, around the thresholds that matter.
  int64_t interval();

 private:
  std::mt19937_64 rng_;
  unsigned lines_[2] = {};
};

}  // namespace fuzz
