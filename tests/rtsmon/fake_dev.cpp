// SPDX-License-Identifier: GPL-2.0-only
#include "fake_dev.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Past the end of the wireless MAC window, with room to spare.
constexpr off_t kMemSize = 0x10200000;

std::string failure(const std::string &what) {
  return what + ": " + strerror(errno);
}

}  // namespace

std::string fake_dev_enter(FakeMem mem) {
  if (unshare(CLONE_NEWNS) != 0) return failure("unshare(CLONE_NEWNS)");
  // Without this a shared /dev would pass the tmpfs on to the machine.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failure("making / private");
  }
  if (mount("fake-dev", "/dev", "tmpfs", 0, "size=1m,mode=755") != 0) {
    return failure("mounting a tmpfs on /dev");
  }
  switch (mem) {
    case FakeMem::Absent:
      return "";
    case FakeMem::Unmapped:
      return mkfifo("/dev/mem", 0600) == 0 ? "" : failure("mkfifo /dev/mem");
    case FakeMem::File:
      break;
  }
  int fd = open("/dev/mem", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failure("creating /dev/mem");
  int rc = ftruncate(fd, kMemSize);
  close(fd);
  return rc == 0 ? "" : failure("sizing /dev/mem");
}

std::string fake_mem_write(const std::string &path, uint32_t phys,
                           const void *bytes, size_t count) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return failure("opening " + path);
  ssize_t written = pwrite(fd, bytes, count, phys);
  std::string result =
      written == static_cast<ssize_t>(count) ? "" : failure("writing " + path);
  close(fd);
  return result;
}

std::string fake_mem_write32(const std::string &path, uint32_t phys,
                             uint32_t value) {
  return fake_mem_write(path, phys, &value, sizeof value);
}

int exit_status(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}
