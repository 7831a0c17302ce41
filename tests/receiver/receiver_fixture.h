/* SPDX-License-Identifier: GPL-2.0-only */
// The receiver loaded on a simulated pin, and the means to drive its line.
#pragma once

#include <fcntl.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "sim_test.h"
#include "vorit_ir.h"

constexpr unsigned kPin = 5;
constexpr unsigned kIrq = vsim::kIrqBase + kPin;
inline const std::string kDev = VORIT_RECEIVER_PATH;
constexpr uint32_t kPulse = VORIT_SAMPLE_PULSE_FLAG;
constexpr uint32_t kMax = VORIT_SAMPLE_TIMEOUT;

class ReceiverTest : public SimTest {
 protected:
  // Loads on kPin with the given polarity; the line rests at its idle level.
  vsim::Module *load_on_pin(int sense, const std::string &extra = "") {
    sense_ = sense;
    vsim::gpio_set_input(kPin, sense);
    return load(VORIT_RECV_SO, "gpio_in_pin=5 sense=" + std::to_string(sense) +
                                   (extra.empty() ? "" : " " + extra));
  }

  // Ends an interval of `us` with an edge. When the line already sits at
  // the level the edge must leave behind, the edge is a glitch: the
  // handler sees two intervals of the same kind in a row.
  void interval(bool pulse, int64_t us) {
    vsim::clock_advance_us(us);
    int after = pulse ? sense_ : !sense_;
    if (vsim::gpio_level(kPin) != after)
      vsim::gpio_set_input(kPin, after);
    else
      vsim::gpio_glitch(kPin);
  }
  void pulse(int64_t us) { interval(true, us); }
  void space(int64_t us) { interval(false, us); }

  // Opens (non-blocking) at one time of day, clears the log, and ends an
  // interval at another time of day.
  int open_then_edge_at(int64_t open_sec, int64_t open_usec, int64_t edge_sec,
                        int64_t edge_usec, bool pulse) {
    vsim::clock_set(open_sec, open_usec);
    int fd = dev_open(kDev, O_NONBLOCK);
    vsim::clear_log();
    vsim::clock_set(edge_sec, edge_usec);
    interval(pulse, 0);
    return fd;
  }

  // Every sample waiting, without blocking.
  std::vector<uint32_t> drain(int fd) {
    std::vector<uint32_t> all;
    while (vsim::dev_poll(fd, POLLIN, 0) != 0) {
      uint32_t words[64];
      ssize_t n = vsim::dev_read(fd, words, sizeof words);
      EXPECT_GT(n, 0);
      if (n <= 0) break;
      all.insert(all.end(), words, words + n / 4);
    }
    return all;
  }

  // Waits (in real time) until the task blocks in the kernel.
  static void wait_until_sleeping(std::atomic<vsim::Task *> &task) {
    for (int i = 0; i < 5000; i++) {
      vsim::Task *t = task.load();
      if (t != nullptr && vsim::task_sleeping(t)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "task never blocked";
  }

  std::vector<std::string> log_since(size_t first) {
    auto all = vsim::log();
    return {all.begin() + static_cast<long>(std::min(first, all.size())),
            all.end()};
  }

  int sense_ = 1;
};
