/* SPDX-License-Identifier: GPL-2.0-only */
// A reference model of what both infrared modules let the outside see:
// results and errors of every load, unload and file operation, the log
// lines, the sample words a reader gets, the pin writes, busy-waits, sleeps
// and interrupt-chip calls, and what each module holds of the kernel. It is
// written from the modules' documented rules, not from their code, so that
// the randomized driver (fuzz.cpp and its operations) can hold the real
// modules against it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "noise_filter.h"

namespace model {

enum class Mod { Recv, Send };
const char *name(Mod m);

constexpr unsigned kLines = 128;
constexpr unsigned kIrqBase = 40;
constexpr unsigned kSlots = 4;  // files open at once

// A parameter value's text and what the kernel's parsers make of it.
struct Value {
  std::string text;
  int int_error = 0;  // 0, -EINVAL or -ERANGE
  int int_value = 0;
  int bool_error = 0;  // 0 or -EINVAL
  bool bool_value = false;
};

// One "name=value" (or bare "name") of a load's parameter string.
struct Arg {
  std::string name;
  bool bare;
  Value value;
};
std::string render(const std::vector<Arg> &args);

// What one operation shows. Results are as user space sees them: a count,
// or minus the errno; loads and unloads give the module's own result.
struct Outcome {
  long result = 0;
  bool blocked = false;  // a read that sleeps
  std::vector<uint32_t> samples;
  std::vector<std::string> log;
  std::vector<std::string> events;
};

// Events in the form both sides render them: "P<line>=<level>",
// "U<us>", "S<ms>", "C<line>:type<n>|mask|unmask"; a trailing "!" when
// local interrupts were off.
std::string event_pin(unsigned line, int level, bool irqs_off);
std::string event_udelay(long us, bool irqs_off);
std::string event_msleep(long ms, bool irqs_off);
std::string event_chip(unsigned line, const std::string &op, bool irqs_off);

// A line as the model sees it. The same fields as the simulation's own line
// (kernel/sim/gpio.cpp's Line), on purpose: the model keeps its own copy of
// every state it checks the modules against, so that a fault in the
// simulation cannot hide by being shared with its reference.
struct LineState {
  bool requested = false;
  std::string label;
  bool is_output = false;
  int in_level = 0;
  int out_level = 0;
  int fail_direction = 0;
  bool has_irq = true;
  bool has_chip = true;
  bool irq_requested = false;
  bool masked = true;
  unsigned type = 0;
};

class System {
 public:
  // ---- Injections and the world outside the modules ----
  void fail_allocation(unsigned nth) { alloc_countdown_ = nth; }
  void irq_request_error(int error) { irq_error_ = error; }
  void refuse_register(int error) { refuse_register_ = error; }
  void hold(unsigned line, const std::string &driver);
  void fail_direction(unsigned line, int error);
  void remove_irq(unsigned line) { lines_[line].has_irq = false; }
  void remove_irq_chip(unsigned line) { lines_[line].has_chip = false; }
  void edge_during_request(unsigned line, int level, int64_t after_us);
  void clock_set(int64_t sec, int64_t usec) { now_us_ = sec * 1000000 + usec; }
  void clock_advance(int64_t us) { now_us_ += us; }
  Outcome set_input(unsigned line, int level);
  Outcome glitch(unsigned line);

  // ---- The module loader ----
  // levels: what `line` carries after each sleep of the load, in turn.
  Outcome load(Mod m, const std::vector<Arg> &args, unsigned line,
               const std::vector<int> &levels);
  Outcome unload(Mod m);
  Outcome param_write(Mod m, const std::string &param, const Value &v);
  bool loaded(Mod m) const { return mod(m).loaded; }
  // The parameter files' texts, in declaration order.
  std::vector<std::pair<std::string, std::string>> params(Mod m) const;

  // ---- Files, in slots ----
  bool slot_used(unsigned slot) const { return files_[slot].open; }
  Mod slot_mod(unsigned slot) const { return files_[slot].mod; }
  bool slot_nonblock(unsigned slot) const { return files_[slot].nonblock; }
  Outcome open(Mod m, bool nonblock, unsigned slot);
  Outcome close(unsigned slot);
  // fault_word: user memory faults from this sample on (-1: none).
  Outcome read(unsigned slot, uint64_t count, int fault_word);
  Outcome write(unsigned slot, uint64_t count,
                const std::vector<uint32_t> &entries, bool fault);
  // fault: the value's memory faults.
  Outcome ioctl(unsigned slot, unsigned long request, uint32_t value,
                bool fault);
  Outcome poll(unsigned slot, unsigned events);

  // A sleeping reader: its slot, or -1.
  int reader_slot() const { return reader_ ? int(reader_->slot) : -1; }
  // The sleeping reader's result once samples are there to wake it.
  std::optional<Outcome> settle_reader();
  Outcome signal_reader();

  // ---- What the modules hold ----
  const LineState &line(unsigned l) const { return lines_[l]; }
  bool device_exists(Mod m) const { return mod(m).loaded && mod(m).device; }
  size_t allocations() const;
  size_t buffered() const { return buf_.size(); }

 private:
  // A module's state; its parameters' variables start at their defaults
  // (defaults()) and are reached by name through param().
  struct ModState {
    bool loaded = false;
    bool device = false;
    int debug = 0;
    int pin = 0;
    int sense = 0;  // receiver
    // The generator leaves the storm guard off (its default): the model's
    // edges follow the receiver without it, and tests/receiver covers it.
    int storm_guard = 0;
    int invert = 0, softcarrier = 0, clocked_carrier = 0;  // transmitter
    unsigned files = 0;

    int &param(const std::string &name);
    int param(const std::string &name) const {
      return const_cast<ModState *>(this)->param(name);
    }
  };
  struct File {
    bool open = false;
    Mod mod = Mod::Recv;
    bool nonblock = false;
    // The transmitter's carrier, from the defaults at every open.
    uint32_t carrier_hz = 38000, duty = 50;
  };
  struct Reader {
    unsigned slot;
    uint64_t count;
    int fault_word;
  };
  struct Time {
    int32_t sec, usec;
  };

  static ModState defaults(Mod m);
  ModState &mod(Mod m) { return m == Mod::Recv ? recv_ : send_; }
  const ModState &mod(Mod m) const { return m == Mod::Recv ? recv_ : send_; }
  bool allocate();
  Time gettimeofday() const;
  void msleep(unsigned ms, Outcome &o);
  void log(Outcome &o, int level, const std::string &text);
  void debug_log(Outcome &o, Mod m, const std::string &text);
  void timing_line(Outcome &o, Mod m, uint32_t hz = 38000, uint32_t duty = 50);
  int parse(Mod m, const std::vector<Arg> &args, Outcome &o);
  int recv_init(unsigned line, const std::vector<int> &levels, Outcome &o);
  int send_init(Outcome &o);
  int claim_pin(Mod m, Outcome &o);
  int load_failed(Mod m, Outcome &o);
  int no_pin(Mod m, int pin, Outcome &o);
  void edge(unsigned line, Outcome &o);
  void handler(int level, Outcome &o);
  void filter(uint32_t sample, Outcome &o);
  void put(uint32_t sample, Outcome &o);
  // Runs a read's loop; false while it must sleep.
  bool take(const Reader &r, bool nonblock, Outcome &o);
  void busy_wait(uint32_t us, Outcome &o);
  void set_pin(int level, Outcome &o);

  LineState lines_[kLines];
  int64_t now_us_ = 0;
  unsigned alloc_countdown_ = 0;
  int irq_error_ = 0;
  int refuse_register_ = 0;
  struct {
    bool armed = false;
    unsigned line = 0;
    int level = 0;
    int64_t after_us = 0;
  } request_edge_;

  ModState recv_ = defaults(Mod::Recv), send_ = defaults(Mod::Send);
  File files_[kSlots];
  std::optional<Reader> reader_;

  // Receiver capture state: survives opens, reset only by a load.
  std::deque<uint32_t> buf_;
  Time last_edge_{0, 0};
  bool irq_held_ = false;
  NoiseFilter filter_;
  // Transmitter: whether an open has computed the carrier timing.
  bool timed_ = false;
};

}  // namespace model
