// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir over the simulated devices as a program of its own, for the
// stages that put real programs around it (a web server and a browser, a
// message broker):
//
//   vorit_ir_sim [--inject FIFO] [--played FILE] -- COMMAND [ARG]...
//
// loads the simulated receiver (pin 5, idle high) and transmitter, runs
// vorit-ir's COMMAND over them, replays each line "+N -N ..." read from
// FIFO on the receiver's pin (after a silence of 200 ms), and appends what
// each write to the transmitter carried to FILE as such a line. Signals go
// to the command; the program exits with its status.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "vorit_ir.h"
#include "vsim.h"

namespace {

constexpr unsigned kRxPin = 5, kTxPin = 9;
constexpr int kIdle = 1;

std::mutex g_played_mu;
FILE *g_played;

vir::DevOps sim_ops() {
  vir::DevOps ops = {};
  ops.open = [](const char *path, int flags) {
    return vsim::dev_open(path, flags & O_NONBLOCK);
  };
  ops.read = vsim::dev_read;
  ops.write = [](int fd, const void *buf, size_t count) {
    ssize_t n = vsim::dev_write(fd, buf, count);
    if (n > 0 && g_played) {
      std::lock_guard<std::mutex> lock(g_played_mu);
      const auto *us = static_cast<const uint32_t *>(buf);
      for (size_t i = 0; i < static_cast<size_t>(n) / 4; i++)
        fprintf(g_played, "%s%c%u", i ? " " : "", i % 2 ? '-' : '+', us[i]);
      fputc('\n', g_played);
      fflush(g_played);
    }
    return n;
  };
  // The simulated poll takes no signals: a wait comes back every 20 ms as
  // if one had broken it, so that the command sees its signal flags.
  ops.poll = [](int fd, short events, int timeout_ms, const sigset_t *) {
    int slice = timeout_ms < 0 || timeout_ms > 20 ? 20 : timeout_ms;
    int n = vsim::dev_poll(fd, events, slice);
    if (n == 0 && (timeout_ms < 0 || slice < timeout_ms)) {
      errno = EINTR;
      return -1;
    }
    return n;
  };
  ops.close = vsim::dev_close;
  ops.ioctl = vsim::dev_ioctl;
  // The devices are made once, at the start.
  ops.node = [](const char *path) {
    return vsim::device_exists(path) ? uint64_t{1} : uint64_t{0};
  };
  // The transmitter plays at once; the silences between writes pass in
  // real time.
  ops.sleep_us = [](uint32_t us) { usleep(us); };
  ops.monotonic_ms = [] {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
  };
  return ops;
}

void replay(const std::string &line) {
  const char *p = line.c_str();
  vsim::clock_advance_us(200000);
  bool pulse = true;
  while (*p) {
    char *end;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    vsim::gpio_set_input(kRxPin, pulse ? !kIdle : kIdle);
    vsim::clock_advance_us(v < 0 ? -v : v);
    pulse = !pulse;
    p = end;
  }
  vsim::gpio_set_input(kRxPin, kIdle);
}

int usage() {
  fputs(
      "usage: vorit_ir_sim [--inject FIFO] [--played FILE] -- COMMAND "
      "[ARG]...\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  const char *inject = nullptr, *played = nullptr;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) return usage();
    if (strcmp(argv[i], "--inject") == 0)
      inject = argv[i + 1];
    else if (strcmp(argv[i], "--played") == 0)
      played = argv[i + 1];
    else
      return usage();
  }
  if (i + 1 >= argc) return usage();
  if (played && !(g_played = fopen(played, "a"))) {
    perror(played);
    return 1;
  }
  vsim::reset();
  vsim::gpio_set_input(kRxPin, kIdle);
  int result = 1;
  if (!vsim::load(VORIT_RECV_SO, "gpio_in_pin=5 sense=1", &result) ||
      !vsim::load(
          VORIT_SEND_SO,
          ("gpio_out_pin=" + std::to_string(kTxPin) + " softcarrier=0").c_str(),
          &result)) {
    fprintf(stderr, "vorit_ir_sim: the simulated modules did not load\n");
    return 1;
  }
  static const vir::DevOps ops = sim_ops();
  std::vector<char *> args = {argv[0]};
  for (int k = i + 1; k < argc; k++) args.push_back(argv[k]);
  args.push_back(nullptr);
  int status = 1;
  std::thread command([&] {
    const vir::CliIo io = {&ops, stdin, stdout, stderr};
    status =
        vir::vorit_ir_main(static_cast<int>(args.size() - 1), args.data(), &io);
    fflush(stdout);
    // The command's end ends the program, the replay's wait with it.
    _exit(status);
  });
  // Signals sent to the program reach the command's thread alone.
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&mask, sig);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  if (inject) {
    // Open for writing too, so that a writer's close is no end.
    FILE *f = fopen(inject, "r+");
    if (!f) {
      perror(inject);
      _exit(1);
    }
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) > 0) replay(line);
  }
  command.join();
  return status;
}
