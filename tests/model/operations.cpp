// SPDX-License-Identifier: GPL-2.0-only
#include "operations.h"

#include <utility>

namespace fuzz {

namespace {

// The weights are percentages of the draw.
template <size_t... I>
constexpr unsigned total_weight(std::index_sequence<I...>) {
  return (std::variant_alternative_t<I, Kind>::kWeight + ...);
}
static_assert(
    total_weight(std::make_index_sequence<std::variant_size_v<Kind>>()) == 100);

// The kind that the draw r (below 100) falls on, drawn.
template <size_t I = 0>
Kind draw_kind(Gen &g, Target &t, unsigned r) {
  using K = std::variant_alternative_t<I, Kind>;
  if constexpr (I + 1 < std::variant_size_v<Kind>)
    if (r >= K::kWeight) return draw_kind<I + 1>(g, t, r - K::kWeight);
  return K::draw(g, t);
}

Op draw_op(Gen &g) {
  Op op;
  op.target = g.target();
  unsigned r = static_cast<unsigned>(g.below(100));
  op.kind = draw_kind(g, op.target, r);
  return op;
}

}  // namespace

Sequence draw_sequence(uint64_t seed) {
  Gen g(seed);
  Sequence s{seed, {}, 0, 0, {}};
  g.draw_lines();
  s.lines[0] = g.lines()[0];
  s.lines[1] = g.lines()[1];
  s.start_sec =
      g.pick<int64_t>({1766000000, (1ll << 31) - g.range(1, 30),
                       (1ll << 31) + g.range(0, 30), g.range(0, 0xffffffffll)});
  s.start_usec = g.range(0, 999999);
  size_t n = static_cast<size_t>(g.range(10, 150));
  // Most sequences start by loading the receiver and opening it.
  if (g.chance(80)) {
    Target t;
    t.line = s.lines[0];
    Load load;
    load.args = {{"gpio_in_pin", false,
                  with_bool(std::to_string(s.lines[0]), 0,
                            static_cast<int>(s.lines[0]))},
                 {"sense", false, with_bool(g.chance(50) ? "1" : "0", 0, 0)}};
    s.ops.push_back({t, load});
    s.ops.push_back({t, Open{g.chance(50)}});
  }
  while (s.ops.size() < n) s.ops.push_back(draw_op(g));
  return s;
}

std::string describe(const Op &op) {
  return std::visit([&](const auto &k) { return k.describe(op.target); },
                    op.kind);
}

}  // namespace fuzz
