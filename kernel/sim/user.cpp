// SPDX-License-Identifier: GPL-2.0-only
// The misc device registry, the files of its devices as the module sees
// them, and the user-space view: the system calls a program makes on
// /dev/<name>, with the results and errno values that program would see.
//
// Lock order: g_dev_mu is taken under the loader's lock (a module registers
// its device in its init), g_fd_mu under none; a poll waiter's lock is
// taken by its wake function under the wait queues' lock. Each may take the
// violation record's lock; none is held while module code runs.
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "sim_internal.h"

namespace vsim {
namespace {

std::mutex g_dev_mu;
std::map<std::string, internal::Device> g_devices;
int g_refuse_register = 0;

struct OpenFile {
  vk_file file;
  vk_loff_t pos = 0;
};
std::mutex g_fd_mu;
std::map<int, std::shared_ptr<OpenFile>> g_fds;
int g_next_fd = 3;

std::shared_ptr<OpenFile> find_fd(int fd) {
  std::lock_guard lk(g_fd_mu);
  auto it = g_fds.find(fd);
  return it == g_fds.end() ? nullptr : it->second;
}

// A buffer of the calling program, as the kernel is given it.
vk_user_ptr user_ptr(const void *buf) {
  return {reinterpret_cast<uintptr_t>(buf)};
}

// What user space sees of a negative kernel result.
int fail(long result) {
  if (result == -VK_ERESTARTSYS) {
    internal::deliver_signal();
    errno = EINTR;
  } else {
    errno = static_cast<int>(-result);
  }
  return -1;
}

// A poll call: its wait entries and the wake-up they deliver.
struct PollWaiter;
struct PollEntry {
  internal::WaitEntry entry;  // first, so that the entry is the record
  PollWaiter *waiter;
  vk_wait_queue_head *wq;
};
struct PollWaiter {
  vk_poll_table table;
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  std::vector<std::unique_ptr<PollEntry>> entries;
};

void poll_wake(internal::WaitEntry *entry) {
  PollWaiter *w = reinterpret_cast<PollEntry *>(entry)->waiter;
  std::lock_guard lk(w->m);
  w->woken = true;
  w->cv.notify_all();
}

void poll_queue(vk_file *, vk_wait_queue_head *wq, vk_poll_table *pt) {
  auto *w = reinterpret_cast<PollWaiter *>(pt);
  auto e = std::make_unique<PollEntry>();
  e->entry = {nullptr, nullptr, poll_wake, current_task()};
  e->waiter = w;
  e->wq = wq;
  internal::wait_add(wq, &e->entry);
  w->entries.push_back(std::move(e));
}

}  // namespace

// ---- Internal side ----

bool internal::find_device(const std::string &name, Device *out) {
  std::lock_guard lk(g_dev_mu);
  auto it = g_devices.find(name);
  if (it == g_devices.end()) return false;
  *out = it->second;
  return true;
}

void internal::reset_devices() {
  {
    std::lock_guard lk(g_fd_mu);
    if (!g_fds.empty()) violation("files still open at reset");
    g_fds.clear();
  }
  std::lock_guard lk(g_dev_mu);
  g_devices.clear();
  g_refuse_register = 0;
}

// ---- Test controls ----

void refuse_next_misc_register(int error) {
  std::lock_guard lk(g_dev_mu);
  g_refuse_register = error;
}

bool device_exists(const std::string &path) {
  internal::Device d;
  return path.rfind("/dev/", 0) == 0 &&
         internal::find_device(path.substr(5), &d);
}

int dev_open(const std::string &path, int flags) {
  internal::Device dev;
  if (path.rfind("/dev/", 0) != 0 ||
      !internal::find_device(path.substr(5), &dev)) {
    errno = ENOENT;
    return -1;
  }
  auto f = std::make_shared<OpenFile>();
  f->file.nonblock = (flags & O_NONBLOCK) != 0;
  f->file.misc = dev.misc;
  f->file.owner = dev.owner;
  internal::module_get(dev.owner);
  if (dev.misc->fops->open != nullptr) {
    int ret = dev.misc->fops->open(nullptr, &f->file);
    if (ret < 0) {
      internal::module_put(dev.owner);
      return fail(ret);
    }
  }
  std::lock_guard lk(g_fd_mu);
  int fd = g_next_fd++;
  g_fds[fd] = std::move(f);
  return fd;
}

ssize_t dev_read(int fd, void *buf, size_t count) {
  auto f = find_fd(fd);
  if (f == nullptr) return fail(-9);  // EBADF
  auto op = f->file.misc->fops->read;
  if (op == nullptr) return fail(-VK_EINVAL);
  vk_ssize_t ret = op(&f->file, user_ptr(buf), count, &f->pos);
  return ret < 0 ? fail(ret) : ret;
}

ssize_t dev_write(int fd, const void *buf, size_t count) {
  auto f = find_fd(fd);
  if (f == nullptr) return fail(-9);
  auto op = f->file.misc->fops->write;
  if (op == nullptr) return fail(-VK_EINVAL);
  vk_ssize_t ret = op(&f->file, user_ptr(buf), count, &f->pos);
  return ret < 0 ? fail(ret) : ret;
}

int dev_ioctl(int fd, unsigned long request, void *arg) {
  auto f = find_fd(fd);
  if (f == nullptr) return fail(-9);
  auto op = f->file.misc->fops->unlocked_ioctl;
  if (op == nullptr) return fail(-VK_ENOTTY);
  // The kernel passes the request's low 32 bits, as its unsigned int.
  long ret = op(&f->file, static_cast<unsigned>(request), user_ptr(arg));
  return ret < 0 ? fail(ret) : static_cast<int>(ret);
}

int dev_poll(int fd, short events, int timeout_ms) {
  auto f = find_fd(fd);
  if (f == nullptr) return fail(-9);
  auto op = f->file.misc->fops->poll;
  unsigned wanted = static_cast<unsigned short>(events) | POLLERR | POLLHUP;
  if (op == nullptr)
    return (POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM) & wanted;
  PollWaiter w;
  w.table.qproc = poll_queue;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  unsigned mask;
  for (;;) {
    mask = op(&f->file, &w.table) & wanted;
    w.table.qproc = nullptr;  // entries are queued on the first pass only
    std::unique_lock lk(w.m);
    internal::set_sleeping(true);
    bool woken =
        mask == 0 && w.cv.wait_until(lk, deadline, [&] { return w.woken; });
    internal::set_sleeping(false);
    if (!woken) break;
    w.woken = false;
  }
  for (auto &e : w.entries) internal::wait_remove(e->wq, &e->entry);
  return static_cast<int>(mask);
}

int dev_close(int fd) {
  std::shared_ptr<OpenFile> f;
  {
    std::lock_guard lk(g_fd_mu);
    auto it = g_fds.find(fd);
    if (it == g_fds.end()) return fail(-9);
    f = it->second;
    g_fds.erase(it);
  }
  if (f->file.misc->fops->release != nullptr)
    f->file.misc->fops->release(nullptr, &f->file);
  internal::module_put(f->file.owner);
  return 0;
}

}  // namespace vsim

using namespace vsim;

// ---- Kernel side ----

extern "C" void vk_poll_wait(vk_file *file, vk_wait_queue_head *wq,
                             vk_poll_table *pt) {
  if (pt != nullptr && pt->qproc != nullptr) pt->qproc(file, wq, pt);
}

extern "C" int vk_file_is_nonblocking(const vk_file *file) {
  return file->nonblock;
}

extern "C" vk_u32 vk_file_private_word(const vk_file *file) {
  if (!file->private_set)
    internal::violation("file's private word read before the open set it");
  return file->private_word;
}

extern "C" void vk_file_set_private_word(vk_file *file, vk_u32 word) {
  file->private_word = word;
  file->private_set = true;
}

extern "C" int vk_misc_register(vk_miscdevice *misc) {
  internal::might_sleep("misc_register");
  std::lock_guard lk(g_dev_mu);
  if (int err = internal::take_injected(g_refuse_register)) return err;
  if (misc->minor != VK_MISC_DYNAMIC_MINOR)
    internal::violation("misc device with a fixed minor");
  if (g_devices.count(misc->name)) return -VK_EBUSY;
  g_devices[misc->name] = {misc, internal::loading_module()};
  return 0;
}

extern "C" void vk_misc_deregister(vk_miscdevice *misc) {
  internal::might_sleep("misc_deregister");
  std::lock_guard lk(g_dev_mu);
  auto it = g_devices.find(misc->name);
  if (it != g_devices.end() && it->second.misc == misc) g_devices.erase(it);
}
