/* SPDX-License-Identifier: GPL-2.0-only */
// vorit-ir's command line run in the test's process over the simulated
// devices: its arguments in, its exit status and both streams out.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commands.h"
#include "sim_test.h"
#include "temp_file.h"

// Which making of the devices' nodes is there: a test that loads a module
// again counts it.
inline uint64_t g_node_made = 1;

// The silences vorit-ir slept between two writes, in microseconds.
inline std::vector<uint32_t> g_slept;

// The POSIX calls of vorit-ir, on the simulated devices.
inline const vir::DevOps kSimOps = {
    [](const char *path, int flags) {
      return vsim::dev_open(path, flags & O_NONBLOCK);
    },
    vsim::dev_read,
    vsim::dev_write,
    [](int fd, short events, int timeout_ms, const sigset_t *) {
      return vsim::dev_poll(fd, events, timeout_ms);
    },
    vsim::dev_close,
    [](uint32_t us) { g_slept.push_back(us); },
    // The simulated devices wait in real time.
    [] {
      timespec t;
      clock_gettime(CLOCK_MONOTONIC, &t);
      return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
    },
    vsim::dev_ioctl,
    [](const char *path) {
      return vsim::device_exists(path) ? g_node_made : uint64_t{0};
    },
};

// Every train the transmitter took through kRecordingOps, in order.
inline std::vector<std::vector<uint32_t>> g_written;

// kSimOps, with each train the transmitter takes kept in g_written.
inline const vir::DevOps kRecordingOps = [] {
  vir::DevOps ops = kSimOps;
  ops.write = [](int fd, const void *buf, size_t count) {
    ssize_t n = vsim::dev_write(fd, buf, count);
    if (n > 0) {
      const auto *us = static_cast<const uint32_t *>(buf);
      g_written.emplace_back(us, us + count / 4);
    }
    return n;
  };
  return ops;
}();

// How much of its standard output the running command has flushed.
inline const size_t *g_out_len;

struct CliRun {
  int status;
  std::string out, err;
};

// A stream that collects what is written to it.
struct TextStream {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  std::string close() {
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
  }
};

// Runs vorit-ir with the arguments, `input` as its standard input and the
// given device calls.
inline CliRun run_cli(const std::vector<std::string> &args,
                      const std::string &input = "",
                      const vir::DevOps *ops = &kSimOps) {
  std::vector<std::string> words = {"vorit-ir"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  FILE *in = tmpfile();
  fwrite(input.data(), 1, input.size(), in);
  rewind(in);
  TextStream out, err;
  g_out_len = &out.len;
  vir::CliIo io = {ops, in, out.f, err.f};
  int status =
      vir::vorit_ir_main(static_cast<int>(words.size()), argv.data(), &io);
  fclose(in);
  return {status, out.close(), err.close()};
}
