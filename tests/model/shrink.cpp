// SPDX-License-Identifier: GPL-2.0-only
#include "shrink.h"

#include <chrono>

namespace fuzz {

namespace {

// Removes ever smaller runs of items while `fails` still holds.
template <typename T, typename Fails>
void remove_runs(std::vector<T> &items, Fails fails) {
  for (size_t chunk = items.size() / 2; chunk >= 1; chunk /= 2) {
    for (size_t i = 0; i + chunk <= items.size();) {
      std::vector<T> t = items;
      t.erase(t.begin() + static_cast<long>(i),
              t.begin() + static_cast<long>(i + chunk));
      if (fails(t))
        items = std::move(t);
      else
        i += chunk;
    }
  }
}

}  // namespace

Sequence shrink(Sequence s, Failure *f) {
  using RealClock = std::chrono::steady_clock;
  auto deadline = RealClock::now() + std::chrono::seconds(60);
  s.ops.resize(f->index + 1);
  bool sound = true;
  auto fails = [&](const Sequence &t) {
    if (!sound || RealClock::now() > deadline) return false;
    std::optional<Failure> g = attempt(t, false, &sound);
    if (g) *f = *g;
    return g.has_value();
  };
  remove_runs(s.ops, [&](std::vector<Op> &ops) {
    Sequence t = s;
    t.ops = ops;
    if (!fails(t)) return false;
    ops.resize(f->index + 1);
    return true;
  });
  for (size_t i = 0; i < s.ops.size(); i++) {
    auto *burst = std::get_if<Burst>(&s.ops[i].kind);
    if (burst == nullptr) continue;
    remove_runs(burst->gaps, [&](const std::vector<uint32_t> &gaps) {
      Sequence t = s;
      std::get<Burst>(t.ops[i].kind).gaps = gaps;
      return fails(t);
    });
  }
  return s;
}

}  // namespace fuzz
