// SPDX-License-Identifier: GPL-2.0-only
#include "device.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "vorit_ir.h"

namespace vir {

namespace {

int posix_open(const char *path, int flags) {
  return open(path, flags | O_CLOEXEC);
}

int posix_poll(int fd, short events, int timeout_ms, const sigset_t *mask) {
  pollfd p = {fd, events, 0};
  timespec t = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  int n = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &t, mask);
  return n <= 0 ? n : p.revents;
}

void posix_sleep_us(uint32_t us) {
  timespec t = {static_cast<time_t>(us / 1000000),
                static_cast<long>(us % 1000000) * 1000};
  // A signal cuts the silence short; it must not cut it off.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int64_t posix_monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// The C libraries declare the request as unsigned long (glibc) or int
// (musl); the kernel takes its low 32 bits either way.
int posix_ioctl(int fd, unsigned long request, void *arg) {
  return ioctl(fd, static_cast<decltype(VORIT_SET_SEND_CARRIER)>(request), arg);
}

// A node made again (devtmpfs, mdev, udev) is a new inode, made at
// another time.
uint64_t posix_node(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  return (uint64_t{st.st_ino} << 32 ^ static_cast<uint64_t>(st.st_ctim.tv_sec) ^
          static_cast<uint64_t>(st.st_ctim.tv_nsec) << 12) |
         1;
}

}  // namespace

const DevOps posix_dev_ops = {posix_open,         read,        write,
                              posix_poll,         close,       posix_sleep_us,
                              posix_monotonic_ms, posix_ioctl, posix_node};

const char *open_advice(const char *path, int err) {
  bool receiver = strcmp(path, VORIT_RECEIVER_PATH) == 0;
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return receiver ? "is the receiver module loaded? "
                        "(insmod vorit_recv.ko gpio_in_pin=N)"
                      : "is the transmitter module loaded? "
                        "(insmod vorit_send.ko gpio_out_pin=N)";
    case EACCES:
    case EPERM:
      return "run vorit-ir as root, or give its user access to the device";
    case EBUSY:
      return receiver ? "another program has the receiver open; only one "
                        "can read it at a time"
                      : nullptr;
    case EINVAL:
      return receiver ? "the receiver could not get its pin's interrupt: "
                        "check gpio_in_pin (the kernel log says more)"
                      : nullptr;
    default:
      return nullptr;
  }
}

const char *write_advice(int err) {
  switch (err) {
    case EPERM:
      return "the transmitter has no output pin: load it with "
             "gpio_out_pin=N (rmmod vorit_send; insmod vorit_send.ko "
             "gpio_out_pin=N)";
    case ENODEV:
      return open_advice(VORIT_SENDER_PATH, err);
    default:
      return nullptr;
  }
}

}  // namespace vir
