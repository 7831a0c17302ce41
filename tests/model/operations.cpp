// SPDX-License-Identifier: GPL-2.0-only
#include "operations.h"

#include <array>

namespace fuzz {

namespace {

// One row per kind, in Kind's order: its weight, a percentage of the draw,
// and how to draw one.
struct KindRow {
  unsigned weight;
  Kind (*draw)(Gen &g, Target &t);
};

template <typename K>
Kind draw_as(Gen &g, Target &t) {
  return K::draw(g, t);
}

// The table, one row per alternative of Kind, so that Kind stays the one
// list of kinds.
template <typename... K>
constexpr std::array<KindRow, sizeof...(K)> kind_rows(std::variant<K...> *) {
  return {{{K::kWeight, &draw_as<K>}...}};
}
constexpr auto kKinds = kind_rows(static_cast<Kind *>(nullptr));

constexpr unsigned total_weight() {
  unsigned total = 0;
  for (const KindRow &k : kKinds) total += k.weight;
  return total;
}
static_assert(total_weight() == 100);

// The kind that the draw r (below 100) falls on, drawn: each row takes the
// next weight's worth of the draw.
Kind draw_kind(Gen &g, Target &t, unsigned r) {
  size_t i = 0;
  while (i + 1 < kKinds.size() && r >= kKinds[i].weight)
    r -= kKinds[i++].weight;
  return kKinds[i].draw(g, t);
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
