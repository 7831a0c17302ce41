// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel memory: allocations a test can make fail and count, user
// memory that faults where a test says, the copies between the two, and the
// byte FIFO with the kernel's power-of-two rounding.
//
// Lock order: g_alloc_mu is taken under any other lock but the violation
// record's, which it may take itself; the FIFO has no lock of its own, as
// its callers keep local interrupts off around it.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "sim_internal.h"

namespace vsim {
namespace {

constexpr unsigned kMaySleepFlag = 0x10;  // set in VK_GFP_KERNEL

std::mutex g_alloc_mu;
std::map<const void *, size_t> g_live;
unsigned g_fail_countdown = 0;
std::vector<std::pair<uintptr_t, size_t>> g_user_faults;

// User memory faults below the first page and in the ranges a test named.
bool user_range_faults(vk_user_ptr start, size_t len) {
  uintptr_t begin = start.addr;
  if (begin < 4096) return true;
  std::lock_guard lk(g_alloc_mu);
  for (auto [fault, size] : g_user_faults)
    if (begin < fault + size && fault < begin + len) return true;
  return false;
}

}  // namespace

void internal::reset_memory() {
  std::lock_guard lk(g_alloc_mu);
  g_fail_countdown = 0;
  g_user_faults.clear();
}

// ---- Test controls ----

void fail_allocation(unsigned nth) {
  std::lock_guard lk(g_alloc_mu);
  g_fail_countdown = nth;
}

size_t allocations_outstanding() {
  std::lock_guard lk(g_alloc_mu);
  return g_live.size();
}

void user_fault(const void *start, size_t len) {
  std::lock_guard lk(g_alloc_mu);
  g_user_faults.emplace_back(reinterpret_cast<uintptr_t>(start), len);
}

}  // namespace vsim

using namespace vsim;

// ---- Kernel side: memory ----

extern "C" void *vk_kmalloc(vk_size_t size, unsigned int flags) {
  if (flags & kMaySleepFlag) internal::might_sleep("sleeping allocation");
  std::lock_guard lk(g_alloc_mu);
  if (g_fail_countdown != 0 && --g_fail_countdown == 0) return nullptr;
  void *p = std::malloc(size ? size : 1);
  std::memset(p, (flags & VK_GFP_ZERO) ? 0 : 0xa5, size);
  g_live[p] = size;
  return p;
}

extern "C" void vk_kfree(const void *ptr) {
  if (ptr == nullptr) return;
  std::lock_guard lk(g_alloc_mu);
  if (g_live.erase(ptr) == 0) {
    internal::violation("kfree of memory not allocated");
    return;
  }
  std::free(const_cast<void *>(ptr));
}

extern "C" void *vk_memdup_user(vk_user_ptr src, vk_size_t len) {
  internal::might_sleep("memdup_user");
  void *p = vk_kmalloc(len, VK_GFP_KERNEL);
  if (p == nullptr) return reinterpret_cast<void *>(-VK_ENOMEM);
  if (user_range_faults(src, len)) {
    vk_kfree(p);
    return reinterpret_cast<void *>(-VK_EFAULT);
  }
  std::memcpy(p, reinterpret_cast<const void *>(src.addr), len);
  return p;
}

extern "C" unsigned long vk_copy_to_user(vk_user_ptr to, const void *from,
                                         unsigned long n) {
  internal::might_sleep("copy_to_user");
  if (user_range_faults(to, n)) return n;
  std::memcpy(reinterpret_cast<void *>(to.addr), from, n);
  return 0;
}

extern "C" unsigned long vk_copy_from_user(void *to, vk_user_ptr from,
                                           unsigned long n) {
  internal::might_sleep("copy_from_user");
  if (user_range_faults(from, n)) return n;
  std::memcpy(to, reinterpret_cast<const void *>(from.addr), n);
  return 0;
}

// ---- Kernel side: byte FIFO ----

extern "C" int vk_kfifo_alloc(vk_kfifo *fifo, unsigned int size,
                              vk_size_t esize, unsigned int gfp) {
  unsigned rounded = 1;
  while (rounded < size) rounded <<= 1;
  *fifo = {0, 0, 0, static_cast<unsigned>(esize), nullptr};
  if (rounded < 2) return -VK_EINVAL;
  fifo->data = vk_kmalloc(esize * rounded, gfp);
  if (fifo->data == nullptr) return -VK_ENOMEM;
  fifo->mask = rounded - 1;
  return 0;
}

extern "C" void vk_kfifo_free(vk_kfifo *fifo) {
  vk_kfree(fifo->data);
  *fifo = {};
}

extern "C" unsigned int vk_kfifo_in(vk_kfifo *fifo, const void *buf,
                                    unsigned int len) {
  internal::require_irqs_off("kfifo_in");
  unsigned size = fifo->mask + 1;
  unsigned room = size - (fifo->in - fifo->out);
  if (len > room) len = room;
  auto *data = static_cast<unsigned char *>(fifo->data);
  for (unsigned i = 0; i < len; i++)
    data[(fifo->in + i) & fifo->mask] =
        static_cast<const unsigned char *>(buf)[i];
  fifo->in += len;
  return len;
}

extern "C" unsigned int vk_kfifo_out(vk_kfifo *fifo, void *buf,
                                     unsigned int len) {
  internal::require_irqs_off("kfifo_out");
  unsigned held = fifo->in - fifo->out;
  if (len > held) len = held;
  auto *data = static_cast<const unsigned char *>(fifo->data);
  for (unsigned i = 0; i < len; i++)
    static_cast<unsigned char *>(buf)[i] = data[(fifo->out + i) & fifo->mask];
  fifo->out += len;
  return len;
}

extern "C" unsigned int vk_kfifo_len(const vk_kfifo *fifo) {
  internal::require_irqs_off("kfifo_len");
  return fifo->in - fifo->out;
}
