// SPDX-License-Identifier: GPL-2.0-only
// Operations on the modules: loads, unloads and parameter writes, and the
// kernel's failures that loads meet. Each kind is one record, as in
// ops_files.h.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "concat.h"
#include "gen.h"
#include "runner.h"

namespace fuzz {

struct Load {
  static constexpr unsigned kWeight = 8;
  std::vector<Arg> args;
  std::vector<int> levels;  // the receiver's line after each sleep

  static Load draw(Gen &g, Target &t) {
    Load op;
    op.args = g.args(t.mod);
    if (g.chance(60))
      for (int i = 0; i < 10; i++)
        op.levels.push_back(static_cast<int>(g.below(2)));
    return op;
  }
  std::string describe(const Target &t) const {
    std::string d = "load " + std::string(model::name(t.mod)) + " " +
                    quoted(model::render(args));
    if (t.mod == Mod::Recv && !levels.empty()) {
      d += " (line " + std::to_string(t.line) + " after each sleep:";
      for (int l : levels) d += concat(" ", std::to_string(l));
      d += ")";
    }
    return d;
  }
  std::string apply(Runner &r, const Target &t) const {
    unsigned next = 0;
    if (t.mod == Mod::Recv)
      vsim::set_sleep_hook([&](unsigned) {
        if (next < levels.size()) vsim::gpio_set_input(t.line, levels[next]);
        next++;
      });
    int result = 1;
    vsim::Module *loaded =
        vsim::load(so_path(t.mod), model::render(args), &result);
    vsim::set_sleep_hook(nullptr);
    if (loaded != nullptr) r.module(t.mod) = loaded;
    Outcome got = r.collect(result);
    return compare(got, r.model().load(t.mod, args, t.line, levels));
  }
};

struct Unload {
  static constexpr unsigned kWeight = 4;

  static Unload draw(Gen &, Target &) { return {}; }
  std::string describe(const Target &t) const {
    return "unload " + std::string(model::name(t.mod));
  }
  std::string apply(Runner &r, const Target &t) const {
    vsim::Module *&mod = r.module(t.mod);
    if (mod == nullptr) return "";
    int result = vsim::unload(mod);
    if (result == 0) mod = nullptr;
    Outcome got = r.collect(result);
    return compare(got, r.model().unload(t.mod));
  }
};

struct ParamWrite {
  static constexpr unsigned kWeight = 2;
  std::string param;
  Value value;

  static ParamWrite draw(Gen &g, Target &) {
    ParamWrite op;
    op.param = g.pick<const char *>(
        {"debug", "debug", "debug", "sense", "invert", "gpio_in_pin", "nope"});
    op.value =
        g.chance(70) ? with_bool(g.chance(50) ? "0" : "1", 0, 0) : g.value();
    return op;
  }
  std::string describe(const Target &t) const {
    return "write " + std::string(model::name(t.mod)) + " parameter " + param +
           " = " + quoted(value.text);
  }
  std::string apply(Runner &r, const Target &t) const {
    vsim::Module *mod = r.module(t.mod);
    if (mod == nullptr) return "";
    Outcome got = r.collect(vsim::param_write(mod, param, value.text));
    return compare(got, r.model().param_write(t.mod, param, value));
  }
};

struct FailAlloc {
  static constexpr unsigned kWeight = 2;
  unsigned nth = 0;

  static FailAlloc draw(Gen &g, Target &) {
    return {static_cast<unsigned>(g.range(1, 3))};
  }
  std::string describe(const Target &) const {
    return "allocation " + std::to_string(nth) + " from now fails";
  }
  std::string apply(Runner &r, const Target &) const {
    vsim::fail_allocation(nth);
    r.model().fail_allocation(nth);
    return "";
  }
};

struct IrqError {
  static constexpr unsigned kWeight = 1;
  int error = 0;

  static IrqError draw(Gen &g, Target &) {
    return {g.pick<int>({-EINVAL, -EBUSY, -EIO, -ENOMEM, -ENODEV})};
  }
  std::string describe(const Target &) const {
    return "next interrupt request fails with " + std::to_string(error);
  }
  std::string apply(Runner &r, const Target &) const {
    vsim::inject_irq_request_error(error);
    r.model().irq_request_error(error);
    return "";
  }
};

struct RefuseRegister {
  static constexpr unsigned kWeight = 1;
  int error = 0;

  static RefuseRegister draw(Gen &g, Target &) {
    return {g.pick<int>({-EBUSY, -ENOMEM})};
  }
  std::string describe(const Target &) const {
    return "next misc registration fails with " + std::to_string(error);
  }
  std::string apply(Runner &r, const Target &) const {
    vsim::refuse_next_misc_register(error);
    r.model().refuse_register(error);
    return "";
  }
};

}  // namespace fuzz
