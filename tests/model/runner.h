// SPDX-License-Identifier: GPL-2.0-only
// Runs one sequence against both modules over the kernel simulation and
// against the model, step by step, and holds what the operations share:
// the loaded modules, the open files, and the one reader that may sleep.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "model.h"
#include "vsim.h"

namespace fuzz {

using model::Mod;
using model::Outcome;

struct Op;
struct Sequence;

// An operation on an open file derives from this: the runner gives it the
// slot of a file open now, and skips it while none is.
struct OnFile {};

const char *so_path(Mod m);
const char *dev_path(Mod m);

// A system call's result as user space sees it: a count, or minus errno.
long user_result(long ret);
// The samples a successful read left in buffer.
void take_samples(Outcome &o, const unsigned char *buffer);
// The first difference of two outcomes, or "".
std::string compare(const Outcome &got, const Outcome &want);

struct Failure {
  size_t index;
  std::string message;
};

class Runner {
 public:
  explicit Runner(const Sequence &s) : s_(s) {}
  ~Runner() { finish(); }

  std::optional<Failure> run(bool verbose);
  // False when a reader could not be ended.
  bool finish();

  // ---- For the operations ----
  model::System &model() { return m_; }
  vsim::Module *&module(Mod m) { return mods_[m == Mod::Recv ? 0 : 1]; }
  int &fd(unsigned slot) { return fds_[slot]; }
  // The main thread's user buffer; it faults from word fault_word on
  // (-1: never).
  unsigned char *user_buffer(int fault_word);
  // What the simulation showed since the last call, with this result.
  Outcome collect(long result);
  // A sleeping reader that the model says has samples now must return them.
  std::string settle();
  // Starts the blocking read of slot on the reader thread and checks that
  // it sleeps or returns as the model says.
  std::string read_asleep(unsigned slot, uint64_t count, int fault_word,
                          const Outcome &want);
  // Signals the sleeping reader, if any, and checks what it returns.
  std::string signal_reader();

 private:
  std::string step(const Op &op);
  // The open file an operation means: the k-th of those open, preferring
  // files of the module it names; -1 when none is open.
  int pick_slot(Mod mod, unsigned slot) const;
  std::string check_state();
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
  int reader_fault_ = -1;
  bool stuck_ = false;
};

// Runs a sequence from a fresh simulation; *sound is false when a reader
// thread could not be ended.
std::optional<Failure> attempt(const Sequence &s, bool verbose, bool *sound);

}  // namespace fuzz
