/* SPDX-License-Identifier: GPL-2.0-only */
// How vorit-ir reaches the two devices: a record of the system calls it
// makes, which the program fills with the real ones and the host tests with
// the simulated devices', and the messages for the devices' refusals.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace vir {

// Results and errno as the POSIX calls give them.
struct DevOps {
  int (*open)(const char *path, int flags);  // open(2)'s flags
  ssize_t (*read)(int fd, void *buf, size_t count);
  ssize_t (*write)(int fd, const void *buf, size_t count);
  // The ready events among `events`, 0 once timeout_ms pass (-1: no
  // limit), or -1 with errno. While it waits the signal mask is `mask`
  // (null: unchanged), as ppoll(2) sets it, so that a signal blocked
  // outside the wait cannot slip in just before it.
  int (*poll)(int fd, short events, int timeout_ms, const sigset_t *mask);
  int (*close)(int fd);
  // The silence between two writes to the transmitter.
  void (*sleep_us)(uint32_t us);
  // Milliseconds on a clock that only moves forward, from any start.
  int64_t (*monotonic_ms)();
  // ioctl(2) with a pointer argument: the transmitter's carrier requests.
  int (*ioctl)(int fd, unsigned long request, void *arg);
  // Who the device's node is: 0 while it is not there, another value once
  // it has been made again (serve waits for a released receiver's node to
  // come back).
  uint64_t (*node)(const char *path);
};

// The calls of the running system.
extern const DevOps posix_dev_ops;

// What a user can do about a failed open of the receiver or the
// transmitter (path), or a failed write to the transmitter: one sentence,
// or null when the error's own text is all there is to say.
const char *open_advice(const char *path, int err);
const char *write_advice(int err);

}  // namespace vir
