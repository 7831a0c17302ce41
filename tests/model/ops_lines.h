// SPDX-License-Identifier: GPL-2.0-only
// Operations on the lines and the clock: edges, bursts of them, clock
// steps, and what other drivers and the GPIO chip do to a line. Each kind
// is one record, as in ops_files.h.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "concat.h"
#include "gen.h"
#include "runner.h"

namespace fuzz {

// A frame or a stream of edges, enough to fill the buffer.
struct Burst {
  static constexpr unsigned kWeight = 5;
  std::vector<uint32_t> gaps;  // microseconds before each edge

  static Burst draw(Gen &g, Target &) {
    Burst op;
    size_t n = static_cast<size_t>(g.range(20, 300));
    bool frame = g.chance(50);
    for (size_t i = 0; i < n; i++)
      op.gaps.push_back(
          static_cast<uint32_t>(frame ? (i == 0   ? 9000
                                         : i == 1 ? 4500
                                         : i % 2  ? g.pick({560, 1690})
                                                  : 560)
                                      : std::max<int64_t>(0, g.interval())));
    return op;
  }
  std::string describe(const Target &t) const {
    std::string d = std::to_string(gaps.size()) + " edges on line " +
                    std::to_string(t.line) + " after (us)";
    for (size_t i = 0; i < gaps.size() && i < 40; i++)
      d += concat(" ", std::to_string(gaps[i]));
    return d + (gaps.size() > 40 ? " ..." : "");
  }
  std::string apply(Runner &r, const Target &t) const {
    model::System &m = r.model();
    if (m.line(t.line).is_output) return "";
    Outcome want;
    for (uint32_t dt : gaps) {
      vsim::clock_advance_us(dt);
      m.clock_advance(dt);
      int level = vsim::gpio_level(t.line) ^ 1;
      vsim::gpio_set_input(t.line, level);
      Outcome e = m.set_input(t.line, level);
      want.log.insert(want.log.end(), e.log.begin(), e.log.end());
      // A sleeping reader takes the first samples before the next edge.
      if (std::string d = r.settle(); !d.empty()) return d;
    }
    return compare(r.collect(0), want);
  }
};

// One edge, a glitch (there and back before the handler reads the level),
// or an interrupt with the level unchanged.
struct Edge {
  enum Mode { Toggle, Glitch, Same };
  static constexpr unsigned kWeight = 25;
  Mode mode = Toggle;
  int64_t dt = 0;  // microseconds before it

  static Edge draw(Gen &g, Target &) {
    Edge op;
    op.mode = g.chance(85) ? Toggle : g.chance(70) ? Glitch : Same;
    op.dt = g.interval();
    return op;
  }
  std::string describe(const Target &t) const {
    const char *what = mode == Toggle   ? "edge"
                       : mode == Glitch ? "glitch"
                                        : "same level";
    return std::string(what) + " on line " + std::to_string(t.line) +
           " after " + std::to_string(dt) + " us";
  }
  std::string apply(Runner &r, const Target &t) const {
    model::System &m = r.model();
    vsim::clock_advance_us(dt);
    m.clock_advance(dt);
    int level = vsim::gpio_level(t.line);
    if (mode == Glitch) {
      vsim::gpio_glitch(t.line);
      Outcome got = r.collect(0);
      return compare(got, m.glitch(t.line));
    }
    if (mode == Toggle) level ^= 1;
    if (m.line(t.line).is_output) return "";  // the transmitter's pin
    vsim::gpio_set_input(t.line, level);
    Outcome got = r.collect(0);
    return compare(got, m.set_input(t.line, level));
  }
};

// A step of the wall clock, or a new setting of it.
struct Clock {
  static constexpr unsigned kWeight = 3;
  bool absolute = false;
  int64_t sec = 0, usec = 0;  // absolute
  int64_t dt = 0;             // a step, microseconds

  static Clock draw(Gen &g, Target &) {
    Clock op;
    op.absolute = g.chance(50);
    if (op.absolute) {
      op.sec = g.pick<int64_t>({(1ll << 31) - g.range(0, 20),
                                (1ll << 31) + g.range(0, 20), g.range(-20, 20),
                                1766000000, g.range(0, 1ll << 33)});
      op.usec = g.range(0, 999999);
      if (g.chance(30)) {  // a few milliseconds before the 2038 wrap
        op.sec = (1ll << 31) - 1;
        op.usec = g.range(990000, 999999);
      }
    } else {
      op.dt =
          g.pick<int64_t>({g.range(-20000000, 20000000), -(1ll << 31) * 1000000,
                           (1ll << 31) * 1000000, g.range(1, 1000)});
    }
    return op;
  }
  std::string describe(const Target &) const {
    return absolute ? "clock set " + std::to_string(sec) + " s " +
                          std::to_string(usec) + " us"
                    : "clock step " + std::to_string(dt) + " us";
  }
  std::string apply(Runner &r, const Target &) const {
    if (absolute) {
      vsim::clock_set(sec, usec);
      r.model().clock_set(sec, usec);
    } else {
      vsim::clock_advance_us(dt);
      r.model().clock_advance(dt);
    }
    return "";
  }
};

struct Hold {
  static constexpr unsigned kWeight = 1;

  static Hold draw(Gen &, Target &) { return {}; }
  std::string describe(const Target &t) const {
    return "another driver holds line " + std::to_string(t.line);
  }
  std::string apply(Runner &r, const Target &t) const {
    if (r.model().line(t.line).requested) return "";
    vsim::gpio_hold(t.line, "other-driver");
    r.model().hold(t.line, "other-driver");
    return "";
  }
};

struct FailDirection {
  static constexpr unsigned kWeight = 1;
  int error = 0;

  static FailDirection draw(Gen &g, Target &) {
    return {g.pick<int>({-EIO, -EINVAL})};
  }
  std::string describe(const Target &t) const {
    return "next direction of line " + std::to_string(t.line) + " fails with " +
           std::to_string(error);
  }
  std::string apply(Runner &r, const Target &t) const {
    vsim::gpio_fail_direction(t.line, error);
    r.model().fail_direction(t.line, error);
    return "";
  }
};

// A line without an interrupt, or without an interrupt chip. A pin has
// none from the start; none vanishes while held.
struct LoseIrq {
  static constexpr unsigned kWeight = 1;
  bool chip = false;

  static LoseIrq draw(Gen &g, Target &) { return {!g.chance(50)}; }
  std::string describe(const Target &t) const {
    return "line " + std::to_string(t.line) + " loses its interrupt" +
           (chip ? " chip" : "");
  }
  std::string apply(Runner &r, const Target &t) const {
    if (r.model().line(t.line).requested) return "";
    if (chip) {
      vsim::gpio_remove_irq_chip(t.line);
      r.model().remove_irq_chip(t.line);
    } else {
      vsim::gpio_remove_irq(t.line);
      r.model().remove_irq(t.line);
    }
    return "";
  }
};

// The line changes while the module requests its interrupt.
struct RequestEdge {
  static constexpr unsigned kWeight = 3;
  int level = 0;
  int64_t dt = 0;  // microseconds into the request

  static RequestEdge draw(Gen &g, Target &) {
    RequestEdge op;
    op.level = static_cast<int>(g.below(2));
    op.dt = g.range(0, 30000);
    return op;
  }
  std::string describe(const Target &t) const {
    return "line " + std::to_string(t.line) + " goes to " +
           std::to_string(level) + " " + std::to_string(dt) +
           " us into the next interrupt request";
  }
  std::string apply(Runner &r, const Target &t) const {
    vsim::edge_during_next_irq_request(t.line, level, dt);
    r.model().edge_during_request(t.line, level, dt);
    return "";
  }
};

}  // namespace fuzz
