// SPDX-License-Identifier: GPL-2.0-only
#include "runner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <type_traits>

#include "concat.h"
#include "operations.h"

namespace fuzz {

namespace {

using RealClock = std::chrono::steady_clock;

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
  // Writes from word k on fault; -1: none do.
  unsigned char *from(int k) { return k >= 0 ? bytes + 4096 - 4 * k : bytes; }
};
Arena g_arenas[2];  // the main thread's, the blocking reader's

}  // namespace

const char *so_path(Mod m) {
  return m == Mod::Recv ? VORIT_RECV_SO : VORIT_SEND_SO;
}
const char *dev_path(Mod m) {
  return m == Mod::Recv ? "/dev/vorit-receiver" : "/dev/vorit-sender";
}

long user_result(long ret) { return ret < 0 ? -errno : ret; }

void take_samples(Outcome &o, const unsigned char *buffer) {
  if (o.result <= 0) return;
  auto *words = reinterpret_cast<const uint32_t *>(buffer);
  o.samples.assign(words, words + o.result / 4);
}

std::string compare(const Outcome &got, const Outcome &want) {
  if (got.result != want.result)
    return "result " + std::to_string(got.result) + ", model " +
           std::to_string(want.result);
  std::string d = differ("samples", got.samples, want.samples);
  if (d.empty()) d = differ("log lines", got.log, want.log);
  if (d.empty()) d = differ("events", got.events, want.events);
  return d;
}

unsigned char *Runner::user_buffer(int fault_word) {
  return g_arenas[0].from(fault_word);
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
    vsim::Module *mod = module(m);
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
  auto deadline = RealClock::now() + std::chrono::seconds(5);
  while (RealClock::now() < deadline) {
    if (done_) return true;
    vsim::Task *t = task_;
    if (for_sleep && t != nullptr && vsim::task_sleeping(t)) return true;
    std::this_thread::yield();
  }
  return false;
}

std::string Runner::read_asleep(unsigned slot, uint64_t count, int fault_word,
                                const Outcome &want) {
  done_ = false;
  task_ = nullptr;
  reader_fault_ = fault_word;
  unsigned char *ptr = g_arenas[1].from(fault_word);
  int fd = fds_[slot];
  reader_ = std::thread([this, fd, ptr, count] {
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
  take_samples(got, ptr);
  return compare(got, want);
}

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
  take_samples(got, g_arenas[1].from(reader_fault_));
  std::string d = compare(got, *want);
  return d.empty() ? "" : "woken reader: " + d;
}

std::string Runner::signal_reader() {
  if (m_.reader_slot() < 0) return "";
  vsim::send_signal(task_);
  Outcome want = m_.signal_reader();
  if (!wait_reader(false)) {
    stuck_ = true;
    return "signalled reader did not return";
  }
  reader_.join();
  return compare(collect(reader_result_), want);
}

int Runner::pick_slot(Mod mod, unsigned slot) const {
  std::vector<unsigned> used, own;
  for (unsigned i = 0; i < model::kSlots; i++) {
    if (!m_.slot_used(i)) continue;
    used.push_back(i);
    if (m_.slot_mod(i) == mod) own.push_back(i);
  }
  const std::vector<unsigned> &from = own.empty() ? used : own;
  return from.empty() ? -1 : int(from[slot % from.size()]);
}

std::string Runner::step(const Op &op) {
  errno = 0;
  return std::visit(
      [&](const auto &kind) {
        Target t = op.target;
        if constexpr (std::is_base_of_v<OnFile, std::decay_t<decltype(kind)>>) {
          int slot = pick_slot(t.mod, t.slot);
          if (slot < 0) return std::string();
          t.slot = static_cast<unsigned>(slot);
        }
        return kind.apply(*this, t);
      },
      op.kind);
}

std::optional<Failure> Runner::run(bool verbose) {
  vsim::reset();
  for (Arena &a : g_arenas) vsim::user_fault(a.from(0), 4096);
  vsim::clock_set(s_.start_sec, s_.start_usec);
  m_.clock_set(s_.start_sec, s_.start_usec);
  for (size_t i = 0; i < s_.ops.size(); i++) {
    if (verbose) std::printf("  %zu: %s\n", i, describe(s_.ops[i]).c_str());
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

std::optional<Failure> attempt(const Sequence &s, bool verbose, bool *sound) {
  Runner r(s);
  std::optional<Failure> f = r.run(verbose);
  *sound = r.finish();
  return f;
}

}  // namespace fuzz
