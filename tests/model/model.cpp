// SPDX-License-Identifier: GPL-2.0-only
#include "model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "concat.h"
#include "vorit_ir.h"

namespace model {
namespace {

constexpr uint32_t kMask = 0x00FFFFFF;
constexpr uint32_t kFlag = 0x01000000;
constexpr size_t kCapacity = 256;

std::string fmt(const char *f, long a = 0, long b = 0) {
  char s[160];
  std::snprintf(s, sizeof s, f, a, b);
  return s;
}

bool valid_pin(int pin) { return pin >= 0 && pin <= 127; }

const char *prefix(Mod m) {
  return m == Mod::Recv ? "vorit-receiver: " : "vorit-sender: ";
}

// The parameters each module declares, from its definition header's rows:
// name, kind, permissions and default.
struct Param {
  const char *name;
  const char *kind;
  unsigned perm;
  int value;

  bool is_int() const { return std::strcmp(kind, "int") == 0; }
  bool writable() const { return (perm & 0200) != 0; }
};
#define MODEL_PARAM_ROW(name, kind, perm, value) {#name, #kind, perm, value},
#include "receiver/vorit_recv_def.h"
constexpr const char *kRecvName = VK_MODULE_NAME;
const std::vector<Param> kRecvParams = {VK_MODULE_PARAMS(MODEL_PARAM_ROW)};
#undef VK_MODULE_NAME
#undef VK_MODULE_LICENSE
#undef VK_MODULE_PARAMS
#include "transmitter/vorit_send_def.h"
constexpr const char *kSendName = VK_MODULE_NAME;
const std::vector<Param> kSendParams = {VK_MODULE_PARAMS(MODEL_PARAM_ROW)};
#undef MODEL_PARAM_ROW

const std::vector<Param> &declared(Mod m) {
  return m == Mod::Recv ? kRecvParams : kSendParams;
}

const Param *find_param(Mod m, const std::string &name) {
  for (const Param &p : declared(m))
    if (name == p.name) return &p;
  return nullptr;
}

}  // namespace

const char *name(Mod m) { return m == Mod::Recv ? kRecvName : kSendName; }

// The model's variable behind each parameter; a parameter it has none for
// is one it does not know the effect of, and stops the test.
int &System::ModState::param(const std::string &name) {
  if (name == "debug") return debug;
  if (name == "gpio_in_pin" || name == "gpio_out_pin") return pin;
  if (name == "sense") return sense;
  if (name == "storm_guard") return storm_guard;
  if (name == "invert") return invert;
  if (name == "softcarrier") return softcarrier;
  if (name == "clocked_carrier") return clocked_carrier;
  std::fprintf(stderr, "model: parameter %s has no variable here\n",
               name.c_str());
  std::abort();
}

System::ModState System::defaults(Mod m) {
  ModState s;
  for (const Param &p : declared(m)) s.param(p.name) = p.value;
  return s;
}

std::string render(const std::vector<Arg> &args) {
  std::string s;
  for (const Arg &a : args) {
    if (!s.empty()) s += ' ';
    s += a.name;
    if (!a.bare) s += "=" + a.value.text;
  }
  return s;
}

std::string event_pin(unsigned line, int level, bool off) {
  return concat("P", std::to_string(line), "=", std::to_string(level),
                off ? "!" : "");
}
std::string event_udelay(long us, bool off) {
  return concat("U", std::to_string(us), off ? "!" : "");
}
std::string event_msleep(long ms, bool off) {
  return concat("S", std::to_string(ms), off ? "!" : "");
}
std::string event_chip(unsigned line, const std::string &op, bool off) {
  return concat("C", std::to_string(line), ":", op, off ? "!" : "");
}

// ---- The world outside ----

void System::hold(unsigned line, const std::string &driver) {
  lines_[line].requested = true;
  lines_[line].label = driver;
}

void System::fail_direction(unsigned line, int error) {
  lines_[line].fail_direction = error;
}

void System::edge_during_request(unsigned line, int level, int64_t after_us) {
  request_edge_ = {true, line, level != 0, after_us};
}

Outcome System::set_input(unsigned line, int level) {
  Outcome o;
  if (lines_[line].in_level == level) return o;  // no edge at all
  lines_[line].in_level = level;
  edge(line, o);
  return o;
}

Outcome System::glitch(unsigned line) {
  Outcome o;
  edge(line, o);
  return o;
}

bool System::allocate() {
  return !(alloc_countdown_ != 0 && --alloc_countdown_ == 0);
}

// The kernel's time of day: microseconds always 0 to 999999, seconds held
// in 32 bits on the target, so they wrap in 2038.
System::Time System::gettimeofday() const {
  int64_t sec = now_us_ / 1000000;
  if (now_us_ % 1000000 < 0) sec--;
  int64_t usec = now_us_ - sec * 1000000;
  return {static_cast<int32_t>(static_cast<uint32_t>(sec)),
          static_cast<int32_t>(usec)};
}

void System::msleep(unsigned ms, Outcome &o) {
  o.events.push_back(event_msleep(ms, false));
  now_us_ += int64_t(ms) * 1000;
}

void System::log(Outcome &o, int level, const std::string &text) {
  o.log.push_back(level < 0 ? text
                            : concat("\001", std::to_string(level), text));
}

void System::debug_log(Outcome &o, Mod m, const std::string &text) {
  if (mod(m).debug) log(o, 0, prefix(m) + text);
}

// The carrier's period in ns, and its on part: the rest is the off part.
struct Carrier {
  uint32_t period, on;
};
Carrier carrier(uint32_t hz, uint32_t duty) {
  uint32_t period = 1000000000u / hz;
  return {period, period * duty / 100};
}

void System::timing_line(Outcome &o, Mod m, uint32_t hz, uint32_t duty) {
  // 38 kHz at 50 percent: 1e9 / 38000 = 26315 ns, split 13157 / 13158.
  Carrier c = carrier(hz, duty);
  debug_log(o, m,
            concat("in init_timing_params, freq=", std::to_string(hz),
                   " pulse=", std::to_string(c.on),
                   ", space=", std::to_string(c.period - c.on), "\n"));
}

// ---- The loader ----

int System::parse(Mod m, const std::vector<Arg> &args, Outcome &o) {
  ModState &s = mod(m);
  for (const Arg &a : args) {
    std::string key = a.name;
    for (char &c : key)
      if (c == '-') c = '_';
    const Param *p = find_param(m, key);
    if (p == nullptr) {
      log(o, 4,
          std::string(name(m)) + ": unknown parameter '" + a.name +
              "' ignored\n");
      continue;
    }
    int err = a.bare ? (p->is_int() ? -EINVAL : 0)
                     : (p->is_int() ? a.value.int_error : a.value.bool_error);
    if (err != 0) {
      log(o, 3,
          std::string(name(m)) + ": `" + (a.bare ? "" : a.value.text) +
              "' invalid for parameter `" + a.name + "'\n");
      return err;
    }
    s.param(p->name) =
        p->is_int() ? a.value.int_value : a.bare || a.value.bool_value;
  }
  return 0;
}

Outcome System::load(Mod m, const std::vector<Arg> &args, unsigned line,
                     const std::vector<int> &levels) {
  Outcome o;
  if (mod(m).loaded) {
    o.result = -EEXIST;
    return o;
  }
  ModState saved = mod(m);
  mod(m) = defaults(m);
  int ret = parse(m, args, o);
  if (ret == 0)
    ret = m == Mod::Recv ? recv_init(line, levels, o) : send_init(o);
  o.result = ret;
  if (ret != 0) {
    mod(m) = saved;
    return o;
  }
  mod(m).loaded = true;
  if (refuse_register_ != 0) {
    refuse_register_ = 0;
    log(o, 6, "register device error\n");
  } else {
    mod(m).device = true;
  }
  return o;
}

// Claims the module's pin and sets its direction; -1, after the load's
// failure lines, when either is refused.
int System::claim_pin(Mod m, Outcome &o) {
  const bool in = m == Mod::Recv;
  LineState &l = lines_[mod(m).pin];
  if (l.requested) {
    log(o, 1,
        fmt(in ? "can not claim input pin %ld\n"
               : "can not claim out pin %ld\n",
            mod(m).pin));
  } else if (l.fail_direction != 0) {
    l.fail_direction = 0;
    log(o, -1,
        std::string("gpio_remote module: failed to set GPIO to ") +
            (in ? "input\n" : "ouput\n"));
  } else {
    l.requested = true;
    l.label = in ? "gpio_localIRQ" : "gpio_remoteIRQ";
    l.is_output = !in;
    return 0;
  }
  return load_failed(m, o);
}

// A load without a pin; a number other than -1 is said to be none.
int System::no_pin(Mod m, int pin, Outcome &o) {
  if (pin != -1)
    log(o, 4,
        std::string(prefix(m)) +
            (m == Mod::Recv ? "gpio_in_pin" : "gpio_out_pin") +
            fmt(" %ld is out of range (0 to 127): no pin\n", pin));
  return 0;
}

int System::load_failed(Mod m, Outcome &o) {
  log(o, 6,
      std::string(m == Mod::Recv ? "vorit recv" : "vorit send") +
          " init gpio failed\n");
  return -1;
}

int System::recv_init(unsigned line, const std::vector<int> &levels,
                      Outcome &o) {
  if (!allocate()) return -ENOMEM;
  buf_.clear();
  filter_ = NoiseFilter{};
  last_edge_ = {0, 0};
  irq_held_ = false;
  int pin = recv_.pin;
  if (!valid_pin(pin)) return no_pin(Mod::Recv, pin, o);
  if (claim_pin(Mod::Recv, o) != 0) return -1;
  LineState &l = lines_[pin];
  long irq = l.has_irq ? long(kIrqBase) + pin : -6;  // ENXIO
  debug_log(o, Mod::Recv, fmt("to irq %ld\n", irq));
  if (!l.has_irq || !l.has_chip) {
    l.requested = false;
    l.label.clear();
    return load_failed(Mod::Recv, o);
  }
  const bool detected = recv_.sense == -1;
  if (detected) {
    // The idle line is the space level: nine readings, the majority wins.
    unsigned sleeps = 0, high = 0;
    auto sleep = [&](unsigned ms) {
      msleep(ms, o);
      if (sleeps < levels.size()) set_input(line, levels[sleeps]);
      sleeps++;
    };
    sleep(500);
    for (int i = 0; i < 9; i++) {
      high += l.in_level != 0;
      sleep(40);
    }
    recv_.sense = high >= 5 ? 1 : 0;
  }
  debug_log(o, Mod::Recv,
            std::string("vorit-receiver: ") +
                (detected ? "auto-detected" : "manually using") + " active " +
                (recv_.sense ? "low" : "high") +
                fmt(" receiver on GPIO pin %ld\n", pin));
  return 0;
}

int System::send_init(Outcome &o) {
  timed_ = false;
  int pin = send_.pin;
  if (!valid_pin(pin)) return no_pin(Mod::Send, pin, o);
  if (claim_pin(Mod::Send, o) != 0) return -1;
  lines_[pin].out_level = send_.invert;
  o.events.push_back(event_pin(pin, send_.invert, false));
  return 0;
}

Outcome System::unload(Mod m) {
  Outcome o;
  ModState &s = mod(m);
  if (s.files > 0) {
    o.result = -EAGAIN;
    return o;
  }
  if (valid_pin(s.pin)) {
    lines_[s.pin].requested = false;
    lines_[s.pin].label.clear();
  }
  debug_log(o, m, std::string("\0016") + prefix(m) + "cleaned up module\n");
  s.loaded = false;
  s.device = false;
  return o;
}

Outcome System::param_write(Mod m, const std::string &param, const Value &v) {
  Outcome o;
  const Param *p = find_param(m, param);
  if (p == nullptr)
    o.result = -ENOENT;
  else if (!p->writable())
    o.result = -EACCES;
  else if (v.bool_error != 0)
    o.result = v.bool_error;
  else
    mod(m).param(p->name) = v.bool_value;
  return o;
}

std::vector<std::pair<std::string, std::string>> System::params(Mod m) const {
  const ModState &s = mod(m);
  std::vector<std::pair<std::string, std::string>> texts;
  for (const Param &p : declared(m)) {
    int v = s.param(p.name);
    bool is_bool = std::strcmp(p.kind, "bool") == 0;
    texts.emplace_back(p.name, is_bool ? (v ? "Y" : "N") : std::to_string(v));
  }
  return texts;
}

// ---- Files ----

Outcome System::open(Mod m, bool nonblock, unsigned slot) {
  Outcome o;
  if (!device_exists(m)) {
    o.result = -ENOENT;  // no device node
    return o;
  }
  if (m == Mod::Send) {
    log(o, -1, "open vorit-send device\n");
    timing_line(o, m);
    timed_ = true;
  } else {
    log(o, -1, "open vorit-recv device\n");
    Time opened = gettimeofday();
    timing_line(o, m);
    int pin = recv_.pin;
    if (valid_pin(pin)) {
      long irq = long(kIrqBase) + pin;
      int err = irq_error_;
      irq_error_ = 0;
      if (err == 0 && irq_held_) err = -EBUSY;
      if (err == -EINVAL)
        log(o, 3, "vorit-receiver: Bad irq number or handler\n");
      else if (err == -EBUSY)
        log(o, 3, fmt("vorit-receiver: IRQ %ld is busy\n", irq));
      else if (err != 0)
        log(o, 3,
            fmt("vorit-receiver: IRQ %ld request failed (%ld)\n", irq, err));
      if (err != 0) {
        o.result = err;
        return o;
      }
      // Only the open that gets the interrupt starts the timing base.
      last_edge_ = opened;
      irq_held_ = true;
      LineState &l = lines_[pin];
      l.irq_requested = true;
      if (request_edge_.armed && request_edge_.line == unsigned(pin)) {
        // The kernel may start the line inside the request.
        request_edge_.armed = false;
        l.masked = false;
        l.type = 3;
        now_us_ += request_edge_.after_us;
        Outcome e = set_input(pin, request_edge_.level);
        o.log.insert(o.log.end(), e.log.begin(), e.log.end());
      }
      debug_log(o, m, fmt("Interrupt %ld obtained\n", irq));
      o.events.push_back(event_chip(pin, "type3", true));
      o.events.push_back(event_chip(pin, "unmask", true));
      l.type = 3;
      l.masked = false;
    }
  }
  mod(m).files++;
  files_[slot] = {true, m, nonblock};
  return o;
}

Outcome System::close(unsigned slot) {
  Outcome o;
  Mod m = files_[slot].mod;
  files_[slot].open = false;
  mod(m).files--;
  int pin = recv_.pin;
  if (m == Mod::Recv && valid_pin(pin)) {
    LineState &l = lines_[pin];
    o.events.push_back(event_chip(pin, "type0", true));
    o.events.push_back(event_chip(pin, "mask", true));
    l.type = 0;
    l.masked = true;
    l.irq_requested = false;
    irq_held_ = false;
    debug_log(o, m, fmt("vorit-receiver: freed IRQ %ld\n", kIrqBase + pin));
  }
  return o;
}

size_t System::allocations() const {
  return (recv_.loaded ? 1 : 0) + (reader_ ? 1 : 0);
}

Outcome System::poll(unsigned slot, unsigned events) {
  Outcome o;
  unsigned wanted = events | 0x8 | 0x10;  // error and hang-up always
  unsigned ready = files_[slot].mod == Mod::Send ? ~0u
                   : buf_.empty()                ? 0
                                                 : 0x41;
  o.result = ready & wanted;
  return o;
}

bool System::take(const Reader &r, bool nonblock, Outcome &o) {
  uint64_t delivered = 0;
  while (delivered < r.count) {
    if (buf_.empty()) {
      if (delivered > 0) break;
      if (nonblock) {
        o.result = -EAGAIN;
        return true;
      }
      return false;
    }
    uint32_t word = buf_.front();
    buf_.pop_front();
    if (r.fault_word >= 0 && delivered / 4 >= uint64_t(r.fault_word)) {
      o.result = -EFAULT;
      o.samples.clear();
      return true;
    }
    o.samples.push_back(word);
    delivered += 4;
  }
  o.result = long(delivered);
  return true;
}

Outcome System::read(unsigned slot, uint64_t count, int fault_word) {
  Outcome o;
  const File &f = files_[slot];
  if (f.mod == Mod::Send) {
    o.result = -EPERM;
    return o;
  }
  if (count % 4 != 0) {
    o.result = -EINVAL;  // only whole samples move
    return o;
  }
  if (!allocate()) {
    o.result = -ENOMEM;
    return o;
  }
  Reader r{slot, count, fault_word};
  if (!take(r, f.nonblock, o)) {
    o.blocked = true;
    reader_ = r;
  }
  return o;
}

std::optional<Outcome> System::settle_reader() {
  if (!reader_ || buf_.empty()) return std::nullopt;
  Outcome o;
  take(*reader_, false, o);
  reader_.reset();
  return o;
}

Outcome System::signal_reader() {
  Outcome o;
  o.result = -EINTR;  // once the call is not restarted
  reader_.reset();
  return o;
}

// ---- The transmitter's train ----

void System::set_pin(int level, Outcome &o) {
  lines_[send_.pin].out_level = level;
  o.events.push_back(event_pin(send_.pin, level, true));
}

void System::busy_wait(uint32_t us, Outcome &o) {
  // No single busy-wait beyond 5000 us.
  for (; us > 5000; us -= 5000) {
    o.events.push_back(event_udelay(5000, true));
    now_us_ += 5000;
  }
  o.events.push_back(event_udelay(us, true));
  now_us_ += us;
}

Outcome System::write(unsigned slot, uint64_t count,
                      const std::vector<uint32_t> &entries, bool fault) {
  Outcome o;
  if (files_[slot].mod == Mod::Recv || !valid_pin(send_.pin)) {
    o.result = -EPERM;
    return o;
  }
  uint64_t n = count / 4;
  // The train plays with interrupts off, so its size is bounded.
  if (count % 4 != 0 || n % 2 == 0 || n > 1024) {
    o.result = -EINVAL;
    return o;
  }
  if (!allocate()) {
    o.result = -ENOMEM;
    return o;
  }
  if (fault) {
    o.result = -EFAULT;
    return o;
  }
  uint64_t total = 0;
  for (uint64_t i = 0; i < n; i++)
    if (i % 2 == 0 || int32_t(entries[i]) > 0) total += entries[i];
  if (total > 500000) {
    o.result = -EINVAL;
    return o;
  }
  const int off = send_.invert, on = off ^ 1;
  const File &f = files_[slot];
  const Carrier carrier_ns = carrier(f.carrier_hz, f.duty);
  for (uint64_t i = 0; i < n; i++) {
    uint32_t d = entries[i];
    if (i % 2 == 1) {
      set_pin(off, o);
      if (int32_t(d) > 0) busy_wait(d, o);
    } else if (d != 0 && send_.softcarrier) {
      // Whole periods (26315 ns by default), each its off part then its on
      // part in whole microseconds (13 and 13).
      uint32_t cycles = d * 1000 / carrier_ns.period;
      for (uint32_t c = 0; c < cycles; c++) {
        set_pin(off, o);
        busy_wait((carrier_ns.period - carrier_ns.on) / 1000, o);
        set_pin(on, o);
        busy_wait(carrier_ns.on / 1000, o);
      }
      set_pin(off, o);
    } else if (d != 0) {
      set_pin(on, o);
      busy_wait(d, o);
    }
  }
  set_pin(off, o);
  o.result = long(count);
  return o;
}

Outcome System::ioctl(unsigned slot, unsigned long request, uint32_t value,
                      bool fault) {
  Outcome o;
  File &f = files_[slot];
  bool set_carrier = request == VORIT_SET_SEND_CARRIER;
  if (f.mod == Mod::Recv ||
      (!set_carrier && request != VORIT_SET_SEND_DUTY_CYCLE)) {
    o.result = -ENOTTY;
    return o;
  }
  if (fault) {
    o.result = -EFAULT;
    return o;
  }
  // 30 to 60 kHz, 10 to 70 percent.
  bool in_range = set_carrier ? value >= 30000 && value <= 60000
                              : value >= 10 && value <= 70;
  if (!in_range) {
    o.result = -EINVAL;
    return o;
  }
  (set_carrier ? f.carrier_hz : f.duty) = value;
  timing_line(o, Mod::Send, f.carrier_hz, f.duty);
  return o;
}

// ---- The receiver's edge interrupt ----

void System::edge(unsigned line, Outcome &o) {
  const LineState &l = lines_[line];
  unsigned bit = l.in_level ? 1 : 2;  // rising or falling trigger
  if (!l.irq_requested || l.masked || !(l.type & bit)) return;
  handler(l.is_output ? l.out_level : l.in_level, o);
}

void System::handler(int level, Outcome &o) {
  int &sense = recv_.sense;
  if (sense == -1) return;
  Time now = gettimeofday();
  Time last = last_edge_;
  // Seconds compared by their wrap-around difference: negative is a clock
  // stepped back, 16 or more a gap too long to time.
  int32_t secs = int32_t(uint32_t(now.sec) - uint32_t(last.sec));
  char nums[80];
  std::snprintf(nums, sizeof nums, "%d %d %x %x %x %x\n", level, sense,
                unsigned(now.sec), unsigned(last.sec), unsigned(now.usec),
                unsigned(last.usec));
  const std::string tag = "vorit-receiver: \0014vorit-receiver: ";
  uint32_t d;
  if (secs < 0 || (secs == 0 && now.usec < last.usec)) {
    if (recv_.debug) {
      log(o, 0, tag + "AIEEEE: your clock just jumped backwards\n");
      log(o, 0, tag + nums);
    }
    d = kMask;
  } else if (secs >= 16) {
    d = kMask;
    if (level == sense) {
      if (recv_.debug) log(o, 0, tag + "AIEEEE: " + nums);
      sense = sense == 0 ? 1 : 0;
    }
  } else {
    d = uint32_t(int64_t(secs) * 1000000 + now.usec - last.usec);
  }
  filter(d | (level == sense ? kFlag : 0), o);
  last_edge_ = now;
}

void System::put(uint32_t sample, Outcome &o) {
  if (buf_.size() == kCapacity)
    debug_log(o, Mod::Recv, "Buffer overrun\n");
  else
    buf_.push_back(sample);
}

void System::filter(uint32_t sample, Outcome &o) {
  filter_.feed(
      (sample & kFlag) != 0, sample & kMask,
      [&](bool pulse, uint32_t us) { put(us | (pulse ? kFlag : 0), o); });
}

}  // namespace model
