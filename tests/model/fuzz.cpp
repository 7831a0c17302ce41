// SPDX-License-Identifier: GPL-2.0-only
// Seeded random sequences of loads, file operations, edges, clock steps,
// signals and injected failures, run against both real modules over the
// kernel simulation and checked step by step against the reference model.
//
// Usage: vorit_fuzz SECONDS SEED [COUNT] [-v]
// Sequence i runs with seed SEED + i, so a failing sequence's seed given as
// SEED replays it first. On a failure the shortest failing sequence found
// by removing operations is printed, and the exit status is 1.
#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "concat.h"
#include "model.h"
#include "vsim.h"

namespace {

using model::Arg;
using model::Mod;
using model::Outcome;
using model::Value;
using Clock = std::chrono::steady_clock;

const char *so_path(Mod m) {
  return m == Mod::Recv ? VORIT_RECV_SO : VORIT_SEND_SO;
}
const char *dev_path(Mod m) {
  return m == Mod::Recv ? "/dev/vorit-receiver" : "/dev/vorit-sender";
}

// ---- Operations ----

enum class Kind {
  Load,
  Unload,
  Open,
  Close,
  Read,
  Write,
  Poll,
  Edge,
  Burst,
  Clock,
  Signal,
  ParamWrite,
  FailAlloc,
  IrqError,
  RefuseRegister,
  Hold,
  FailDirection,
  RemoveIrq,
  RemoveChip,
  RequestEdge,
};

enum class EdgeMode { Toggle, Glitch, Same };

struct Op {
  Kind kind = Kind::Edge;
  Mod mod = Mod::Recv;
  std::vector<Arg> args;
  std::vector<int> levels;  // a load's line levels after each sleep
  unsigned line = 0;        // index into the sequence's two lines
  unsigned slot = 0;
  bool nonblock = false;
  uint64_t count = 0;
  int fault_word = -1;
  bool fault = false;
  std::vector<uint32_t> entries;
  unsigned events = 0;
  EdgeMode edge = EdgeMode::Toggle;
  int level = 0;
  int64_t dt = 0;  // microseconds; Clock: a step unless absolute
  bool absolute = false;
  int64_t sec = 0, usec = 0;
  int error = 0;
  std::string param;
  Value value;
};

struct Sequence {
  uint64_t seed;
  unsigned lines[2];
  int64_t start_sec, start_usec;
  std::vector<Op> ops;
};

std::string quoted(const std::string &s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '\n')
      q += "\\n";
    else if (c == '"' || c == '\\')
      q += std::string("\\") + c;
    else
      q += c;
  }
  return q + "\"";
}

std::string describe(const Op &op, const Sequence &s) {
  unsigned line = s.lines[op.line];
  std::string m = model::name(op.mod);
  // Operations on a file name the k-th one open, of their module if any.
  std::string slot = " file " + std::to_string(op.slot) + " (" +
                     (op.mod == Mod::Recv ? "receiver" : "sender") + " first)";
  switch (op.kind) {
    case Kind::Load: {
      std::string d = "load " + m + " " + quoted(model::render(op.args));
      if (op.mod == Mod::Recv && !op.levels.empty()) {
        d += " (line " + std::to_string(line) + " after each sleep:";
        for (int l : op.levels) d += " " + std::to_string(l);
        d += ")";
      }
      return d;
    }
    case Kind::Unload:
      return "unload " + m;
    case Kind::Open:
      return std::string("open ") + dev_path(op.mod) +
             (op.nonblock ? " O_NONBLOCK" : "");
    case Kind::Close:
      return "close" + slot;
    case Kind::Read:
      return "read" + slot + " count " + std::to_string(op.count) +
             (op.fault_word >= 0
                  ? " (faults from word " + std::to_string(op.fault_word) + ")"
                  : "");
    case Kind::Write: {
      std::string d = "write" + slot + " count " + std::to_string(op.count) +
                      (op.fault ? " (faulting buffer)" : "") + " [";
      for (size_t i = 0; i < op.entries.size() && i < 12; i++)
        d += (i ? " " : "") + std::to_string(op.entries[i]);
      return d + (op.entries.size() > 12 ? " ...]" : "]");
    }
    case Kind::Poll:
      return "poll" + slot + " events " + std::to_string(op.events);
    case Kind::Edge: {
      const char *what = op.edge == EdgeMode::Toggle   ? "edge"
                         : op.edge == EdgeMode::Glitch ? "glitch"
                                                       : "same level";
      return std::string(what) + " on line " + std::to_string(line) +
             " after " + std::to_string(op.dt) + " us";
    }
    case Kind::Burst: {
      std::string d = std::to_string(op.entries.size()) + " edges on line " +
                      std::to_string(line) + " after (us)";
      for (size_t i = 0; i < op.entries.size() && i < 40; i++)
        d += " " + std::to_string(op.entries[i]);
      return d + (op.entries.size() > 40 ? " ..." : "");
    }
    case Kind::Clock:
      return op.absolute ? "clock set " + std::to_string(op.sec) + " s " +
                               std::to_string(op.usec) + " us"
                         : "clock step " + std::to_string(op.dt) + " us";
    case Kind::Signal:
      return "signal the sleeping reader";
    case Kind::ParamWrite:
      return "write " + m + " parameter " + op.param + " = " +
             quoted(op.value.text);
    case Kind::FailAlloc:
      return "allocation " + std::to_string(op.count) + " from now fails";
    case Kind::IrqError:
      return "next interrupt request fails with " + std::to_string(op.error);
    case Kind::RefuseRegister:
      return "next misc registration fails with " + std::to_string(op.error);
    case Kind::Hold:
      return "another driver holds line " + std::to_string(line);
    case Kind::FailDirection:
      return "next direction of line " + std::to_string(line) + " fails with " +
             std::to_string(op.error);
    case Kind::RemoveIrq:
      return "line " + std::to_string(line) + " loses its interrupt";
    case Kind::RemoveChip:
      return "line " + std::to_string(line) + " loses its interrupt chip";
    case Kind::RequestEdge:
      return "line " + std::to_string(line) + " goes to " +
             std::to_string(op.level) + " " + std::to_string(op.dt) +
             " us into the next interrupt request";
  }
  return "?";
}

// ---- Generation ----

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

  Sequence sequence(uint64_t seed);

 private:
  Value value(const Sequence &s);
  Value pin_value(const Sequence &s);
  std::vector<Arg> args(Mod m, const Sequence &s);
  uint32_t duration();
  int64_t interval();
  Op op(const Sequence &s);

  std::mt19937_64 rng_;
};

// The kernel's reading of a boolean: the first character, or "on"/"off".
Value with_bool(std::string text, int int_error, int int_value) {
  Value v{std::move(text), int_error, int_value, -22, false};
  const std::string yes = "yYtT1", no = "nNfF0";
  char c0 = v.text.empty() ? '\0' : v.text[0];
  char c1 = v.text.size() > 1 ? v.text[1] : '\0';
  if (c0 != '\0' && yes.find(c0) != std::string::npos) {
    v.bool_error = 0;
    v.bool_value = true;
  } else if (c0 != '\0' && no.find(c0) != std::string::npos) {
    v.bool_error = 0;
  } else if ((c0 == 'o' || c0 == 'O') && c1 != '\0' &&
             std::string("nNfF").find(c1) != std::string::npos) {
    v.bool_error = 0;
    v.bool_value = c1 == 'n' || c1 == 'N';
  }
  return v;
}

// An integer written in one of the forms the kernel takes (base 0).
Value Gen::pin_value(const Sequence &s) {
  int v = pick<int>({static_cast<int>(s.lines[0]), static_cast<int>(s.lines[1]),
                     -1, 128, 127, 0, -2147483647 - 1, 2147483647,
                     static_cast<int>(range(-300, 300))});
  char t[40];
  switch (below(6)) {
    case 0:
      if (v >= 0) {
        std::snprintf(t, sizeof t, "0x%x", v);
        break;
      }
      [[fallthrough]];
    case 1:
      if (v > 0) {
        std::snprintf(t, sizeof t, "0%o", v);
        break;
      }
      [[fallthrough]];
    case 2:
      if (v >= 0) {
        std::snprintf(t, sizeof t, "+%d", v);
        break;
      }
      [[fallthrough]];
    default:
      std::snprintf(t, sizeof t, "%d", v);
  }
  std::string text = t;
  if (chance(10)) text += "\n";
  return with_bool(text, 0, v);
}

Value Gen::value(const Sequence &s) {
  switch (below(4)) {
    case 0:
      return pin_value(s);
    case 1: {
      // Out of the 32-bit range.
      std::string t = pick<const char *>(
          {"2147483648", "-2147483649", "4294967296", "0x80000000",
           "-0x80000001", "99999999999999999999", "040000000000"});
      return with_bool(t, -34, 0);
    }
    case 2: {
      std::string t = pick<const char *>(
          {"",    "x",    "5x", "0x",    "-",     "+",  "--1", "-+5", "0b1",
           "1.5", "0x1g", "09", "5\n\n", "yes",   "no", "on",  "off", "oN",
           "OFF", "o",    "ox", "true",  "False", "Y",  "n"});
      return with_bool(t, -22, 0);
    }
    default: {
      int b = static_cast<int>(below(3));  // 2 is no boolean
      return with_bool(std::to_string(b), 0, b);
    }
  }
}

std::vector<Arg> Gen::args(Mod m, const Sequence &s) {
  std::vector<Arg> a;
  const std::string pin = m == Mod::Recv ? "gpio_in_pin" : "gpio_out_pin";
  const std::string dashed = m == Mod::Recv ? "gpio-in-pin" : "gpio-out-pin";
  if (chance(60)) {
    // A plain load on one of the lines.
    unsigned line = s.lines[below(2)];
    a.push_back({chance(30) ? dashed : pin, false,
                 with_bool(std::to_string(line), 0, static_cast<int>(line))});
    if (m == Mod::Recv && chance(60)) {
      int b = static_cast<int>(below(2));
      a.push_back({"sense", false, with_bool(std::to_string(b), 0, b)});
    }
    if (m == Mod::Send && chance(40))
      a.push_back({"invert", false, with_bool("1", 0, 1)});
    if (m == Mod::Send && chance(30))
      a.push_back({"softcarrier", false, with_bool("0", 0, 0)});
    if (chance(30))
      a.push_back({"debug", false, with_bool(chance(50) ? "0" : "1", 0, 0)});
    return a;
  }
  std::vector<std::string> names = {pin, dashed, "debug", "foo", ""};
  if (m == Mod::Recv) {
    names.insert(names.end(),
                 {"sense", "gpio_in-pin", "GPIO_IN_PIN", "invert", "sense_"});
  } else {
    names.insert(names.end(), {"invert", "softcarrier", "soft-carrier",
                               "gpio-out_pin", "sense"});
  }
  unsigned n = static_cast<unsigned>(below(5));
  for (unsigned i = 0; i < n; i++) {
    Arg arg{names[below(names.size())], chance(15), {}};
    if (arg.name.empty()) arg.bare = false;
    arg.value = arg.name.find("pin") != std::string::npos && chance(60)
                    ? pin_value(s)
                    : value(s);
    a.push_back(arg);
  }
  return a;
}

uint32_t Gen::duration() {
  switch (below(8)) {
    case 0:
      return static_cast<uint32_t>(range(0, 30));
    case 1:
      return pick<uint32_t>(
          {26, 27, 560, 562, 4999, 5000, 5001, 9000, 10000, 12000});
    case 2:
      return 0x80000000u | static_cast<uint32_t>(below(1u << 31));
    case 3:
      return static_cast<uint32_t>(range(100000, 500001));
    default:
      return static_cast<uint32_t>(range(0, 3000));
  }
}

// The time an edge ends, around the thresholds that matter.
int64_t Gen::interval() {
  switch (below(12)) {
    case 0:
      return range(0, 30);
    case 1:
      return range(240, 260);
    case 2:
      return range(19990, 20010);
    case 3:
      return range(20011, 200000);
    case 4:
      return range(-2000000, -1);
    case 5:
      return pick<int64_t>({15999999, 16000000, 15000001, 16999999, 1000000});
    case 6:
      return range(16000000, 100000000);
    default:
      return range(50, 2000);
  }
}

Op Gen::op(const Sequence &s) {
  Op op;
  op.mod = chance(70) ? Mod::Recv : Mod::Send;
  op.line = static_cast<unsigned>(below(2)) & (chance(80) ? 0 : 1);
  op.slot = static_cast<unsigned>(below(model::kSlots));
  unsigned r = static_cast<unsigned>(below(100));
  if (r < 5) {
    // A frame or a stream of edges, enough to fill the buffer.
    op.kind = Kind::Burst;
    size_t n = static_cast<size_t>(range(20, 300));
    bool frame = chance(50);
    for (size_t i = 0; i < n; i++)
      op.entries.push_back(
          static_cast<uint32_t>(frame ? (i == 0   ? 9000
                                         : i == 1 ? 4500
                                         : i % 2  ? pick({560, 1690})
                                                  : 560)
                                      : std::max<int64_t>(0, interval())));
  } else if (r < 30) {
    op.kind = Kind::Edge;
    op.edge = chance(85)   ? EdgeMode::Toggle
              : chance(70) ? EdgeMode::Glitch
                           : EdgeMode::Same;
    op.dt = interval();
  } else if (r < 42) {
    op.kind = Kind::Read;
    switch (below(7)) {
      case 0:
        op.count = 0;
        break;
      case 1:
        op.count = static_cast<uint64_t>(range(1, 7));
        break;
      case 2:
        op.count = pick<uint64_t>({1ull << 40, SIZE_MAX - 3, SIZE_MAX, 1028});
        break;
      default:
        op.count = 4 * static_cast<uint64_t>(range(1, 300));
    }
    if (chance(15)) op.fault_word = static_cast<int>(below(4));
  } else if (r < 52) {
    op.kind = Kind::Open;
    op.nonblock = chance(50);
  } else if (r < 58) {
    op.kind = Kind::Close;
  } else if (r < 66) {
    op.kind = Kind::Load;
    op.args = args(op.mod, s);
    if (chance(60))
      for (int i = 0; i < 10; i++)
        op.levels.push_back(static_cast<int>(below(2)));
  } else if (r < 70) {
    op.kind = Kind::Unload;
  } else if (r < 78) {
    op.kind = Kind::Write;
    op.mod = Mod::Send;
    uint64_t n = chance(80) ? 2 * below(5) + 1 : 2 * below(40) + 1;
    if (chance(3)) n = pick<uint64_t>({1023, 1025});
    for (uint64_t i = 0; i < n && i < 1024; i++)
      op.entries.push_back(chance(5) ? duration() : duration() % 3000);
    op.count = 4 * n;
    if (chance(12)) op.count = 4 * n + range(1, 3);
    if (chance(5)) op.count = 4 * (n - 1);
    if (chance(2)) op.count = pick<uint64_t>({SIZE_MAX, SIZE_MAX - 3});
    op.fault = chance(8);
  } else if (r < 82) {
    op.kind = Kind::Poll;
    op.events = static_cast<unsigned>(below(0x200)) &
                (POLLIN | POLLPRI | POLLOUT | POLLRDNORM | POLLWRNORM);
  } else if (r < 85) {
    op.kind = Kind::Clock;
    op.absolute = chance(50);
    if (op.absolute) {
      op.sec =
          pick<int64_t>({(1ll << 31) - range(0, 20), (1ll << 31) + range(0, 20),
                         range(-20, 20), 1766000000, range(0, 1ll << 33)});
      op.usec = range(0, 999999);
      if (chance(30)) {  // a few milliseconds before the 2038 wrap
        op.sec = (1ll << 31) - 1;
        op.usec = range(990000, 999999);
      }
    } else {
      op.dt = pick<int64_t>({range(-20000000, 20000000), -(1ll << 31) * 1000000,
                             (1ll << 31) * 1000000, range(1, 1000)});
    }
  } else if (r < 88) {
    op.kind = Kind::Signal;
  } else if (r < 90) {
    op.kind = Kind::ParamWrite;
    op.param = pick<const char *>(
        {"debug", "debug", "debug", "sense", "invert", "gpio_in_pin", "nope"});
    op.value = chance(70) ? with_bool(chance(50) ? "0" : "1", 0, 0) : value(s);
  } else if (r < 92) {
    op.kind = Kind::FailAlloc;
    op.count = static_cast<uint64_t>(range(1, 3));
  } else if (r < 93) {
    op.kind = Kind::IrqError;
    op.error = pick<int>({-22, -16, -5, -12, -19});
  } else if (r < 94) {
    op.kind = Kind::RefuseRegister;
    op.error = pick<int>({-16, -12});
  } else if (r < 95) {
    op.kind = Kind::Hold;
  } else if (r < 96) {
    op.kind = Kind::FailDirection;
    op.error = pick<int>({-5, -22});
  } else if (r < 97) {
    op.kind = chance(50) ? Kind::RemoveIrq : Kind::RemoveChip;
  } else {
    op.kind = Kind::RequestEdge;
    op.level = static_cast<int>(below(2));
    op.dt = range(0, 30000);
  }
  return op;
}

Sequence Gen::sequence(uint64_t seed) {
  Sequence s{seed, {}, 0, 0, {}};
  s.lines[0] = pick<unsigned>({0, 127, static_cast<unsigned>(range(1, 126))});
  s.lines[1] = chance(20) ? s.lines[0] : static_cast<unsigned>(range(0, 127));
  s.start_sec =
      pick<int64_t>({1766000000, (1ll << 31) - range(1, 30),
                     (1ll << 31) + range(0, 30), range(0, 0xffffffffll)});
  s.start_usec = range(0, 999999);
  size_t n = static_cast<size_t>(range(10, 150));
  // Most sequences start by loading the receiver and opening it.
  if (chance(80)) {
    Op load;
    load.kind = Kind::Load;
    load.args = {{"gpio_in_pin", false,
                  with_bool(std::to_string(s.lines[0]), 0,
                            static_cast<int>(s.lines[0]))},
                 {"sense", false, with_bool(chance(50) ? "1" : "0", 0, 0)}};
    load.args[1].value = with_bool(load.args[1].value.text, 0, 0);
    s.ops.push_back(load);
    Op open;
    open.kind = Kind::Open;
    open.nonblock = chance(50);
    s.ops.push_back(open);
  }
  while (s.ops.size() < n) s.ops.push_back(op(s));
  return s;
}

// ---- Running a sequence against the simulation and the model ----

struct Failure {
  size_t index;
  std::string message;
};

std::string render(const vsim::Event &e) {
  switch (e.kind) {
    case vsim::Event::PinWrite:
      return model::event_pin(e.line, static_cast<int>(e.value), e.irqs_off);
    case vsim::Event::Udelay:
      return model::event_udelay(e.value, e.irqs_off);
    case vsim::Event::Msleep:
      return model::event_msleep(e.value, e.irqs_off);
    case vsim::Event::ChipOp:
      return model::event_chip(e.line,
                               e.value == vsim::SetTypeOp
                                   ? "type" + std::to_string(e.arg)
                               : e.value == vsim::MaskOp ? "mask"
                                                         : "unmask",
                               e.irqs_off);
  }
  return "?";
}

std::string printable(const std::string &s) {
  std::string p;
  for (unsigned char c : s) {
    if (c == '\n')
      p += "\\n";
    else if (c < 32) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", c);
      p += b;
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

template <typename T>
std::string show(const std::vector<T> &v, size_t from) {
  std::string s;
  for (size_t i = from; i < v.size() && i < from + 6; i++) {
    if constexpr (std::is_same_v<T, std::string>)
      s += " \"" + printable(v[i]) + "\"";
    else
      s += concat(" ", std::to_string(v[i]));
  }
  return s.empty() ? " (nothing)" : s;
}

// The first difference of two lists, or "".
template <typename T>
std::string differ(const char *what, const std::vector<T> &got,
                   const std::vector<T> &want) {
  if (got == want) return "";
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  return std::string(what) + " differ at item " + std::to_string(i) + " of " +
         std::to_string(got.size()) + " (model " + std::to_string(want.size()) +
         "): got" + show(got, i) + "; model" + show(want, i);
}

struct Arena {
  alignas(8) unsigned char bytes[8192];
  unsigned char *safe() { return bytes; }
  // Writes from word k on fault.
  unsigned char *faulting(int k) { return bytes + 4096 - 4 * k; }
};
Arena g_arenas[2];  // the main thread's, the blocking reader's

class Runner {
 public:
  explicit Runner(const Sequence &s) : s_(s) {}
  ~Runner() { finish(); }

  std::optional<Failure> run(bool verbose);
  // False when a reader could not be ended.
  bool finish();

 private:
  std::string step(const Op &op);
  // The open file an operation means: the k-th of those open, preferring
  // files of the module it names; -1 when none is open.
  int pick_slot(const Op &op) const;
  std::string compare(const Outcome &got, const Outcome &want);
  std::string check_state();
  std::string settle();
  Outcome collect(long result);
  std::string start_reader(const Op &op, const Outcome &want);
  bool wait_reader(bool for_sleep);

  const Sequence &s_;
  model::System m_;
  vsim::Module *mods_[2] = {};
  int fds_[model::kSlots] = {-1, -1, -1, -1};
  size_t log_seen_ = 0;

  // The one blocking reader that may sleep.
  std::thread reader_;
  std::atomic<bool> done_{false};
  std::atomic<vsim::Task *> task_{nullptr};
  std::atomic<long> reader_result_{0};
  uint64_t reader_count_ = 0;
  int reader_fault_ = -1;
  bool stuck_ = false;
};

vsim::Module *&slot_of(vsim::Module **mods, Mod m) {
  return mods[m == Mod::Recv ? 0 : 1];
}

Outcome Runner::collect(long result) {
  Outcome o;
  o.result = result;
  std::vector<std::string> log = vsim::log();
  o.log.assign(log.begin() + static_cast<long>(log_seen_), log.end());
  log_seen_ = log.size();
  for (const vsim::Event &e : vsim::events()) o.events.push_back(render(e));
  vsim::clear_events();
  return o;
}

long user_result(long ret) { return ret < 0 ? -errno : ret; }

std::string Runner::compare(const Outcome &got, const Outcome &want) {
  if (got.result != want.result)
    return "result " + std::to_string(got.result) + ", model " +
           std::to_string(want.result);
  std::string d = differ("samples", got.samples, want.samples);
  if (d.empty()) d = differ("log lines", got.log, want.log);
  if (d.empty()) d = differ("events", got.events, want.events);
  return d;
}

std::string Runner::check_state() {
  if (auto v = vsim::violations(); !v.empty())
    return "simulation found: " + v.front();
  if (vsim::allocations_outstanding() != m_.allocations())
    return "allocations outstanding " +
           std::to_string(vsim::allocations_outstanding()) + ", model " +
           std::to_string(m_.allocations());
  // Nothing claimed or requested elsewhere either.
  for (unsigned line = 0; line < model::kLines; line++)
    if (vsim::gpio_requested(line) != m_.line(line).requested ||
        vsim::irq_state(vsim::kIrqBase + line).requested !=
            m_.line(line).irq_requested)
      return "claim or interrupt of line " + std::to_string(line);
  for (unsigned line : s_.lines) {
    const model::LineState &l = m_.line(line);
    std::string at = " of line " + std::to_string(line);
    if (vsim::gpio_requested(line) != l.requested ||
        vsim::gpio_label(line) != l.label)
      return "claim" + at + ": \"" + vsim::gpio_label(line) + "\", model \"" +
             l.label + "\"";
    if (vsim::gpio_is_output(line) != l.is_output) return "direction" + at;
    if (vsim::gpio_level(line) != (l.is_output ? l.out_level : l.in_level))
      return "level" + at;
    vsim::IrqState irq = vsim::irq_state(vsim::kIrqBase + line);
    if (irq.requested != l.irq_requested || irq.masked != l.masked ||
        irq.type != l.type)
      return "interrupt" + at + ": requested " + std::to_string(irq.requested) +
             " masked " + std::to_string(irq.masked) + " type " +
             std::to_string(irq.type) + ", model " +
             std::to_string(l.irq_requested) + " " + std::to_string(l.masked) +
             " " + std::to_string(l.type);
  }
  for (Mod m : {Mod::Recv, Mod::Send}) {
    if (vsim::device_exists(dev_path(m)) != m_.device_exists(m))
      return std::string("device node ") + dev_path(m);
    vsim::Module *mod = slot_of(mods_, m);
    if ((mod != nullptr) != m_.loaded(m))
      return std::string("module ") + model::name(m) + " loaded state";
    if (mod == nullptr) continue;
    for (auto &[name, text] : m_.params(m))
      if (vsim::param_read(mod, name) != text)
        return "parameter " + name + " reads \"" + vsim::param_read(mod, name) +
               "\", model \"" + text + "\"";
  }
  return "";
}

// Waits, in real time, until the reader returned or (for_sleep) sleeps.
bool Runner::wait_reader(bool for_sleep) {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (done_) return true;
    vsim::Task *t = task_;
    if (for_sleep && t != nullptr && vsim::task_sleeping(t)) return true;
    std::this_thread::yield();
  }
  return false;
}

std::string Runner::start_reader(const Op &op, const Outcome &want) {
  done_ = false;
  task_ = nullptr;
  reader_count_ = op.count;
  reader_fault_ = op.fault_word;
  Arena &a = g_arenas[1];
  unsigned char *ptr =
      op.fault_word >= 0 ? a.faulting(op.fault_word) : a.safe();
  int fd = fds_[op.slot];
  reader_ = std::thread([this, fd, ptr, count = op.count] {
    task_ = vsim::current_task();
    long n = vsim::dev_read(fd, ptr, count);
    reader_result_ = user_result(n);
    done_ = true;
  });
  if (!wait_reader(want.blocked)) {
    stuck_ = true;
    return "reader neither returned nor slept";
  }
  if (want.blocked) {
    if (done_)
      return "read returned " + std::to_string(reader_result_) +
             ", model: it sleeps";
    return "";
  }
  reader_.join();
  Outcome got = collect(reader_result_);
  if (got.result > 0) {
    auto *words = reinterpret_cast<uint32_t *>(ptr);
    got.samples.assign(words, words + got.result / 4);
  }
  return compare(got, want);
}

// A sleeping reader that the model says has samples now must return them.
std::string Runner::settle() {
  std::optional<Outcome> want = m_.settle_reader();
  if (!want) return "";
  if (!wait_reader(false)) {
    stuck_ = true;
    return "sleeping reader did not return with samples waiting";
  }
  reader_.join();
  Outcome got;
  got.result = reader_result_;
  if (got.result > 0) {
    Arena &a = g_arenas[1];
    auto *words = reinterpret_cast<uint32_t *>(
        reader_fault_ >= 0 ? a.faulting(reader_fault_) : a.safe());
    got.samples.assign(words, words + got.result / 4);
  }
  std::string d = compare(got, *want);
  return d.empty() ? "" : "woken reader: " + d;
}

int Runner::pick_slot(const Op &op) const {
  std::vector<unsigned> used, own;
  for (unsigned i = 0; i < model::kSlots; i++) {
    if (!m_.slot_used(i)) continue;
    used.push_back(i);
    if (m_.slot_mod(i) == op.mod) own.push_back(i);
  }
  const std::vector<unsigned> &from = own.empty() ? used : own;
  return from.empty() ? -1 : int(from[op.slot % from.size()]);
}

std::string Runner::step(const Op &op_in) {
  Op op = op_in;
  if (op.kind != Kind::Open) {
    int slot = pick_slot(op);
    if (slot < 0 && (op.kind == Kind::Close || op.kind == Kind::Read ||
                     op.kind == Kind::Write || op.kind == Kind::Poll))
      return "";
    op.slot = static_cast<unsigned>(slot < 0 ? 0 : slot);
  }
  unsigned line = s_.lines[op.line];
  vsim::Module *&mod = slot_of(mods_, op.mod);
  Outcome want, got;
  errno = 0;
  switch (op.kind) {
    case Kind::Load: {
      unsigned next = 0;
      if (op.mod == Mod::Recv)
        vsim::set_sleep_hook([&](unsigned) {
          if (next < op.levels.size())
            vsim::gpio_set_input(line, op.levels[next]);
          next++;
        });
      int result = 1;
      vsim::Module *loaded =
          vsim::load(so_path(op.mod), model::render(op.args), &result);
      vsim::set_sleep_hook(nullptr);
      if (loaded != nullptr) mod = loaded;
      got = collect(result);
      want = m_.load(op.mod, op.args, line, op.levels);
      break;
    }
    case Kind::Unload: {
      if (mod == nullptr) return "";
      int result = vsim::unload(mod);
      if (result == 0) mod = nullptr;
      got = collect(result);
      want = m_.unload(op.mod);
      break;
    }
    case Kind::Open: {
      unsigned slot = 0;
      while (slot < model::kSlots && m_.slot_used(slot)) slot++;
      if (slot == model::kSlots) return "";
      int fd = vsim::dev_open(dev_path(op.mod), op.nonblock ? O_NONBLOCK : 0);
      got = collect(fd >= 0 ? 0 : -errno);
      want = m_.open(op.mod, op.nonblock, slot);
      if (fd >= 0) fds_[slot] = fd;
      break;
    }
    case Kind::Close: {
      if (!m_.slot_used(op.slot) || m_.reader_slot() == int(op.slot)) return "";
      got = collect(vsim::dev_close(fds_[op.slot]));
      fds_[op.slot] = -1;
      want = m_.close(op.slot);
      break;
    }
    case Kind::Read: {
      if (!m_.slot_used(op.slot)) return "";
      bool sleeps =
          m_.slot_mod(op.slot) == Mod::Recv && !m_.slot_nonblock(op.slot);
      if (sleeps && m_.reader_slot() >= 0) return "";
      want = m_.read(op.slot, op.count, op.fault_word);
      if (sleeps) return start_reader(op, want);
      Arena &a = g_arenas[0];
      unsigned char *ptr =
          op.fault_word >= 0 ? a.faulting(op.fault_word) : a.safe();
      got = collect(user_result(vsim::dev_read(fds_[op.slot], ptr, op.count)));
      if (got.result > 0) {
        auto *words = reinterpret_cast<uint32_t *>(ptr);
        got.samples.assign(words, words + got.result / 4);
      }
      break;
    }
    case Kind::Write: {
      if (!m_.slot_used(op.slot)) return "";
      const void *ptr = op.fault
                            ? static_cast<const void *>(g_arenas[0].faulting(0))
                            : static_cast<const void *>(op.entries.data());
      got = collect(user_result(vsim::dev_write(fds_[op.slot], ptr, op.count)));
      want = m_.write(op.slot, op.count, op.entries, op.fault);
      break;
    }
    case Kind::Poll:
      if (!m_.slot_used(op.slot)) return "";
      got = collect(
          vsim::dev_poll(fds_[op.slot], static_cast<short>(op.events), 0));
      want = m_.poll(op.slot, op.events);
      break;
    case Kind::Edge: {
      vsim::clock_advance_us(op.dt);
      m_.clock_advance(op.dt);
      int level = vsim::gpio_level(line);
      if (op.edge == EdgeMode::Glitch) {
        vsim::gpio_glitch(line);
        got = collect(0);
        want = m_.glitch(line);
      } else {
        if (op.edge == EdgeMode::Toggle) level ^= 1;
        if (m_.line(line).is_output) return "";  // the transmitter's pin
        vsim::gpio_set_input(line, level);
        got = collect(0);
        want = m_.set_input(line, level);
      }
      break;
    }
    case Kind::Burst:
      if (m_.line(line).is_output) return "";
      for (uint32_t dt : op.entries) {
        vsim::clock_advance_us(dt);
        m_.clock_advance(dt);
        int level = vsim::gpio_level(line) ^ 1;
        vsim::gpio_set_input(line, level);
        Outcome e = m_.set_input(line, level);
        want.log.insert(want.log.end(), e.log.begin(), e.log.end());
        // A sleeping reader takes the first samples before the next edge.
        if (std::string d = settle(); !d.empty()) return d;
      }
      got = collect(0);
      break;
    case Kind::Clock:
      if (op.absolute) {
        vsim::clock_set(op.sec, op.usec);
        m_.clock_set(op.sec, op.usec);
      } else {
        vsim::clock_advance_us(op.dt);
        m_.clock_advance(op.dt);
      }
      return "";
    case Kind::Signal: {
      if (m_.reader_slot() < 0) return "";
      vsim::send_signal(task_);
      want = m_.signal_reader();
      if (!wait_reader(false)) {
        stuck_ = true;
        return "signalled reader did not return";
      }
      reader_.join();
      got = collect(reader_result_);
      break;
    }
    case Kind::ParamWrite:
      if (mod == nullptr) return "";
      got = collect(vsim::param_write(mod, op.param, op.value.text));
      want = m_.param_write(op.mod, op.param, op.value);
      break;
    case Kind::FailAlloc:
      vsim::fail_allocation(static_cast<unsigned>(op.count));
      m_.fail_allocation(static_cast<unsigned>(op.count));
      return "";
    case Kind::IrqError:
      vsim::inject_irq_request_error(op.error);
      m_.irq_request_error(op.error);
      return "";
    case Kind::RefuseRegister:
      vsim::refuse_next_misc_register(op.error);
      m_.refuse_register(op.error);
      return "";
    case Kind::Hold:
      if (m_.line(line).requested) return "";
      vsim::gpio_hold(line, "other-driver");
      m_.hold(line, "other-driver");
      return "";
    case Kind::FailDirection:
      vsim::gpio_fail_direction(line, op.error);
      m_.fail_direction(line, op.error);
      return "";
    case Kind::RemoveIrq:
      // A pin has no interrupt from the start; none vanishes while held.
      if (m_.line(line).requested) return "";
      vsim::gpio_remove_irq(line);
      m_.remove_irq(line);
      return "";
    case Kind::RemoveChip:
      if (m_.line(line).requested) return "";
      vsim::gpio_remove_irq_chip(line);
      m_.remove_irq_chip(line);
      return "";
    case Kind::RequestEdge:
      vsim::edge_during_next_irq_request(line, op.level, op.dt);
      m_.edge_during_request(line, op.level, op.dt);
      return "";
  }
  return compare(got, want);
}

std::optional<Failure> Runner::run(bool verbose) {
  vsim::reset();
  for (Arena &a : g_arenas) vsim::user_fault(a.faulting(0), 4096);
  vsim::clock_set(s_.start_sec, s_.start_usec);
  m_.clock_set(s_.start_sec, s_.start_usec);
  for (size_t i = 0; i < s_.ops.size(); i++) {
    if (verbose) std::printf("  %zu: %s\n", i, describe(s_.ops[i], s_).c_str());
    std::string d = step(s_.ops[i]);
    if (d.empty()) d = settle();
    if (d.empty()) d = check_state();
    if (!d.empty()) return Failure{i, d};
  }
  return std::nullopt;
}

bool Runner::finish() {
  if (reader_.joinable()) {
    if (!done_ && task_ != nullptr) vsim::send_signal(task_);
    if (stuck_ && !wait_reader(false)) {
      reader_.detach();  // cannot be ended: the process must stop
      return false;
    }
    reader_.join();
  }
  for (int &fd : fds_)
    if (fd >= 0) vsim::dev_close(fd), fd = -1;
  for (vsim::Module *&mod : mods_)
    if (mod != nullptr) vsim::unload(mod), mod = nullptr;
  return true;
}

// Runs a sequence from a fresh simulation.
std::optional<Failure> attempt(const Sequence &s, bool verbose, bool *sound) {
  Runner r(s);
  std::optional<Failure> f = r.run(verbose);
  *sound = r.finish();
  return f;
}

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

// Removes operations, then edges of bursts, while the sequence still fails.
Sequence shrink(Sequence s, Failure *f) {
  auto deadline = Clock::now() + std::chrono::seconds(60);
  s.ops.resize(f->index + 1);
  bool sound = true;
  auto fails = [&](const Sequence &t) {
    if (!sound || Clock::now() > deadline) return false;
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
    if (s.ops[i].kind != Kind::Burst) continue;
    remove_runs(s.ops[i].entries, [&](const std::vector<uint32_t> &edges) {
      Sequence t = s;
      t.ops[i].entries = edges;
      return fails(t);
    });
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> pos;
  bool verbose = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-v") == 0)
      verbose = true;
    else
      pos.push_back(argv[i]);
  }
  if (pos.size() < 2 || pos.size() > 3) {
    std::fprintf(stderr, "usage: %s SECONDS SEED [COUNT] [-v]\n", argv[0]);
    return 2;
  }
  double seconds = std::strtod(pos[0].c_str(), nullptr);
  uint64_t seed = std::strtoull(pos[1].c_str(), nullptr, 0);
  uint64_t limit =
      pos.size() == 3 ? std::strtoull(pos[2].c_str(), nullptr, 0) : UINT64_MAX;
  auto start = Clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  uint64_t sequences = 0, operations = 0;
  while (sequences < limit && (sequences == 0 || elapsed() < seconds)) {
    uint64_t this_seed = seed + sequences;
    Gen gen(this_seed);
    Sequence s = gen.sequence(this_seed);
    if (verbose) std::printf("sequence %llu\n", (unsigned long long)this_seed);
    bool sound = true;
    std::optional<Failure> f = attempt(s, verbose, &sound);
    sequences++;
    if (!f) {
      operations += s.ops.size();
      continue;
    }
    operations += f->index + 1;
    std::printf("fuzz: FAILED after %.1f s: seed %llu, operation %zu: %s\n",
                elapsed(), (unsigned long long)this_seed, f->index,
                f->message.c_str());
    std::fflush(stdout);
    if (sound) s = shrink(s, &*f);
    std::printf(
        "fuzz: shortest failing sequence found (%zu operations, "
        "lines %u and %u, clock from %lld s %lld us):\n",
        s.ops.size(), s.lines[0], s.lines[1], (long long)s.start_sec,
        (long long)s.start_usec);
    for (size_t i = 0; i < s.ops.size(); i++)
      std::printf("  %zu: %s\n", i, describe(s.ops[i], s).c_str());
    std::printf("fuzz: it fails with: %s\n", f->message.c_str());
    std::printf("fuzz: %llu sequences, %llu operations in %.1f s\n",
                (unsigned long long)sequences, (unsigned long long)operations,
                elapsed());
    std::printf("fuzz: replay with: scripts/fuzz.sh 0 %llu\n",
                (unsigned long long)this_seed);
    std::fflush(stdout);
    if (!sound) std::_Exit(1);  // a reader thread could not be ended
    return 1;
  }
  double t = elapsed();
  std::printf(
      "fuzz: %llu sequences, %llu operations in %.1f s (%.0f "
      "operations/s), seeds %llu to %llu: all agree with the model\n",
      (unsigned long long)sequences, (unsigned long long)operations, t,
      operations / (t > 0 ? t : 1), (unsigned long long)seed,
      (unsigned long long)(seed + sequences - 1));
  return 0;
}
