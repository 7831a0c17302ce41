// The kernel services of vorit_kernel.h, simulated on the host.
//
// One simulated processor: a thread that turns local interrupts off holds
// the processor lock, and an interrupt is delivered only while the
// processor lock can be taken. Time is virtual and moves only when a test
// or a sleep or busy-wait moves it.
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "sim_internal.h"

namespace vsim {

using internal::WaitEntry;

struct Task {
  std::mutex m;
  std::condition_variable cv;
  int state = VK_TASK_RUNNING;
  bool sigpending = false;
  std::atomic<bool> sleeping{false};
};

}  // namespace vsim

struct vk_gpio_desc {
  unsigned line;
};
struct vk_irq_chip {
  int unused;
};
struct vk_irq_data {
  vk_irq_chip *chip;
  unsigned irq;
};

namespace vsim {
namespace {

constexpr int64_t kBootTimeUs = 1766000000LL * 1000000;
constexpr unsigned kMaySleepFlag = 0x10;  // set in VK_GFP_KERNEL
constexpr unsigned kWaitMagic = 0x77617121;
constexpr unsigned kMutexMagic = 0x6d757478;

struct Line {
  bool requested = false;
  std::string label;
  bool is_output = false;
  int in_level = 0;
  int out_level = 0;
  int fail_direction = 0;
  bool has_irq = true;
  bool has_chip = true;
  // Interrupt of the line.
  bool irq_requested = false;
  bool masked = true;
  unsigned type = VK_IRQ_TYPE_NONE;
  vk_irq_handler_t handler = nullptr;
  std::string irq_name;
  void *dev_id = nullptr;
  unsigned handled = 0;
};

std::mutex g_gpio_mu;
Line g_lines[kLines];
vk_gpio_desc g_descs[kLines];
vk_irq_data g_irq_data[kLines];
vk_irq_chip g_chip;
int g_irq_request_error = 0;
// An edge that arrives while the interrupt is being requested: the kernel
// starts the line inside the request, with the trigger the chip holds.
struct RequestEdge {
  bool armed = false;
  unsigned line = 0;
  int level = 0;
  int64_t after_us = 0;
} g_request_edge;

// The processor: held while a thread has local interrupts off.
std::mutex g_cpu;
thread_local bool tl_irqs_off = false;
thread_local bool tl_in_irq = false;

std::atomic<int64_t> g_now_us{kBootTimeUs};
std::mutex g_hook_mu;
std::function<void(unsigned)> g_sleep_hook;

std::mutex g_ev_mu;
std::vector<Event> g_events;

std::mutex g_alloc_mu;
std::map<const void *, size_t> g_live;
unsigned g_fail_countdown = 0;
std::vector<std::pair<uintptr_t, size_t>> g_user_faults;

std::mutex g_log_mu;
std::vector<std::string> g_log;

std::mutex g_viol_mu;
std::vector<std::string> g_violations;

std::mutex g_tasks_mu;
std::vector<std::shared_ptr<Task>> g_tasks;
thread_local Task *tl_task = nullptr;

// Wait queues share one lock; the mutex has its own.
std::mutex g_wq_mu;
std::mutex g_mx;
std::condition_variable g_mx_cv;

struct SimWaitQueue {
  unsigned magic;
  WaitEntry head;
};
static_assert(sizeof(SimWaitQueue) <= sizeof(vk_wait_queue_head));
static_assert(sizeof(WaitEntry) <= sizeof(vk_wait_queue_entry));

struct SimMutex {
  unsigned magic;
  Task *owner;
};
static_assert(sizeof(SimMutex) <= sizeof(vk_mutex));

void record(Event::Kind kind, unsigned line, long value, long arg = 0) {
  std::lock_guard lk(g_ev_mu);
  g_events.push_back({kind, g_now_us.load(), line, value, arg, tl_irqs_off});
}

Line *line_of(const vk_gpio_desc *desc, const char *what) {
  if (desc == nullptr) {
    internal::violation(std::string(what) + " on a null descriptor");
    return nullptr;
  }
  return &g_lines[desc->line];
}

Line *line_of_irq(unsigned irq) {
  if (irq < kIrqBase || irq >= kIrqBase + kLines) return nullptr;
  Line *line = &g_lines[irq - kIrqBase];
  return line->has_irq ? line : nullptr;
}

SimWaitQueue *wait_queue(vk_wait_queue_head *wq) {
  auto *q = reinterpret_cast<SimWaitQueue *>(wq->opaque);
  if (q->magic != kWaitMagic) {
    internal::violation("wait queue used before initialisation");
    return nullptr;
  }
  return q;
}

void wake_task(WaitEntry *entry) {
  Task *t = entry->task;
  std::lock_guard lk(t->m);
  if (t->state == VK_TASK_INTERRUPTIBLE) {
    t->state = VK_TASK_RUNNING;
    t->cv.notify_all();
  }
}

void require_irqs_off(const char *what) {
  if (!tl_irqs_off)
    internal::violation(std::string(what) + " with interrupts on");
}

}  // namespace

// ---- internal ----

void internal::violation(const std::string &what) {
  std::lock_guard lk(g_viol_mu);
  g_violations.push_back(what);
}

void internal::might_sleep(const char *what) {
  if (tl_in_irq)
    violation(std::string(what) + " in interrupt context");
  else if (tl_irqs_off)
    violation(std::string(what) + " with interrupts off");
}

bool internal::user_range_faults(const void *start, size_t len) {
  auto begin = reinterpret_cast<uintptr_t>(start);
  if (begin < 4096) return true;
  std::lock_guard lk(g_alloc_mu);
  for (auto [fault, size] : g_user_faults)
    if (begin < fault + size && fault < begin + len) return true;
  return false;
}

void internal::set_sleeping(bool sleeping) {
  current_task()->sleeping = sleeping;
}

void internal::deliver_signal() {
  Task *t = current_task();
  std::lock_guard lk(t->m);
  t->sigpending = false;
}

void internal::wait_add(vk_wait_queue_head *wq, WaitEntry *entry) {
  std::lock_guard lk(g_wq_mu);
  SimWaitQueue *q = wait_queue(wq);
  if (q == nullptr) return;
  entry->next = &q->head;
  entry->prev = q->head.prev;
  q->head.prev->next = entry;
  q->head.prev = entry;
}

void internal::wait_remove(vk_wait_queue_head *wq, WaitEntry *entry) {
  std::lock_guard lk(g_wq_mu);
  if (wait_queue(wq) == nullptr) return;
  entry->prev->next = entry->next;
  entry->next->prev = entry->prev;
  entry->next = entry->prev = nullptr;
}

// ---- control ----

void reset() {
  {
    std::lock_guard lk(g_gpio_mu);
    for (unsigned i = 0; i < kLines; i++) {
      g_lines[i] = Line{};
      g_descs[i] = {i};
      g_irq_data[i] = {&g_chip, kIrqBase + i};
    }
    g_irq_request_error = 0;
    g_request_edge = {};
  }
  g_now_us = kBootTimeUs;
  set_sleep_hook(nullptr);
  clear_events();
  {
    std::lock_guard lk(g_alloc_mu);
    g_fail_countdown = 0;
    g_user_faults.clear();
  }
  clear_log();
  {
    std::lock_guard lk(g_viol_mu);
    g_violations.clear();
  }
  internal::reset_devices();
  internal::reset_modules();
}

std::vector<std::string> violations() {
  std::lock_guard lk(g_viol_mu);
  return g_violations;
}

namespace {
// Runs the line's handler as the processor takes the edge's interrupt.
void deliver_edge(unsigned line, int level) {
  std::lock_guard cpu(g_cpu);
  vk_irq_handler_t handler;
  void *dev_id;
  {
    std::lock_guard lk(g_gpio_mu);
    Line &l = g_lines[line];
    unsigned edge = level ? 1u : 2u;  // rising or falling trigger bit
    if (!l.irq_requested || l.masked || !(l.type & edge)) return;
    handler = l.handler;
    dev_id = l.dev_id;
    l.handled++;
  }
  tl_irqs_off = tl_in_irq = true;
  int ret = handler(static_cast<int>(kIrqBase + line), dev_id);
  tl_irqs_off = tl_in_irq = false;
  if (ret != VK_IRQ_HANDLED) internal::violation("handler did not return 1");
}
}  // namespace

void gpio_set_input(unsigned line, int level) {
  level = level != 0;
  {
    std::lock_guard lk(g_gpio_mu);
    Line &l = g_lines[line];
    if (l.in_level == level) return;
    l.in_level = level;
  }
  deliver_edge(line, level);
}

void gpio_glitch(unsigned line) {
  int level;
  {
    std::lock_guard lk(g_gpio_mu);
    level = g_lines[line].in_level;
  }
  deliver_edge(line, level);
}

int gpio_level(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  const Line &l = g_lines[line];
  return l.is_output ? l.out_level : l.in_level;
}

bool gpio_requested(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  return g_lines[line].requested;
}

std::string gpio_label(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  return g_lines[line].label;
}

bool gpio_is_output(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  return g_lines[line].is_output;
}

void gpio_hold(unsigned line, const char *other_driver) {
  std::lock_guard lk(g_gpio_mu);
  g_lines[line].requested = true;
  g_lines[line].label = other_driver;
}

void gpio_fail_direction(unsigned line, int error) {
  std::lock_guard lk(g_gpio_mu);
  g_lines[line].fail_direction = error;
}

void gpio_remove_irq(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  g_lines[line].has_irq = false;
}

void gpio_remove_irq_chip(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  g_lines[line].has_chip = false;
}

bool local_irqs_off() { return tl_irqs_off; }

IrqState irq_state(unsigned irq) {
  std::lock_guard lk(g_gpio_mu);
  const Line &l = g_lines[irq - kIrqBase];
  return {l.irq_requested, l.masked, l.type, l.irq_name, l.dev_id, l.handled};
}

void inject_irq_request_error(int error) {
  std::lock_guard lk(g_gpio_mu);
  g_irq_request_error = error;
}

void edge_during_next_irq_request(unsigned line, int level, int64_t after_us) {
  std::lock_guard lk(g_gpio_mu);
  g_request_edge = {true, line, level != 0, after_us};
}

void clock_set(int64_t sec, int64_t usec) { g_now_us = sec * 1000000 + usec; }
void clock_advance_us(int64_t usec) { g_now_us += usec; }

void set_sleep_hook(std::function<void(unsigned)> hook) {
  std::lock_guard lk(g_hook_mu);
  g_sleep_hook = std::move(hook);
}

std::vector<Event> events() {
  std::lock_guard lk(g_ev_mu);
  return g_events;
}

void clear_events() {
  std::lock_guard lk(g_ev_mu);
  g_events.clear();
}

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

std::vector<std::string> log() {
  std::lock_guard lk(g_log_mu);
  return g_log;
}

void clear_log() {
  std::lock_guard lk(g_log_mu);
  g_log.clear();
}

Task *current_task() {
  if (tl_task == nullptr) {
    auto task = std::make_shared<Task>();
    tl_task = task.get();
    std::lock_guard lk(g_tasks_mu);
    g_tasks.push_back(std::move(task));
  }
  return tl_task;
}

void send_signal(Task *task) {
  {
    std::lock_guard lk(task->m);
    task->sigpending = true;
    if (task->state == VK_TASK_INTERRUPTIBLE) {
      task->state = VK_TASK_RUNNING;
      task->cv.notify_all();
    }
  }
  std::lock_guard lk(g_mx);
  g_mx_cv.notify_all();
}

bool task_sleeping(Task *task) { return task->sleeping; }

}  // namespace vsim

using namespace vsim;

// ---- GPIO ----

extern "C" int vk_gpio_request(unsigned int gpio, const char *label) {
  internal::might_sleep("gpio_request");
  if (gpio >= kLines) return -VK_EINVAL;
  std::lock_guard lk(g_gpio_mu);
  Line &l = g_lines[gpio];
  if (l.requested) return -VK_EBUSY;
  l.requested = true;
  l.label = label ? label : "";
  return 0;
}

extern "C" void vk_gpio_free(unsigned int gpio) {
  std::lock_guard lk(g_gpio_mu);
  if (gpio >= kLines || !g_lines[gpio].requested) {
    internal::violation("gpio_free of a line not requested");
    return;
  }
  g_lines[gpio].requested = false;
  g_lines[gpio].label.clear();
}

extern "C" vk_gpio_desc *vk_gpio_to_desc(unsigned int gpio) {
  return gpio < kLines ? &g_descs[gpio] : nullptr;
}

extern "C" int vk_gpiod_direction_input(vk_gpio_desc *desc) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of(desc, "direction_input");
  if (l == nullptr) return -VK_EINVAL;
  if (int err = l->fail_direction) {
    l->fail_direction = 0;
    return err;
  }
  l->is_output = false;
  return 0;
}

extern "C" int vk_gpiod_direction_output_raw(vk_gpio_desc *desc, int value) {
  {
    std::lock_guard lk(g_gpio_mu);
    Line *l = line_of(desc, "direction_output");
    if (l == nullptr) return -VK_EINVAL;
    if (int err = l->fail_direction) {
      l->fail_direction = 0;
      return err;
    }
    l->is_output = true;
    l->out_level = value != 0;
  }
  record(Event::PinWrite, desc->line, value != 0);
  return 0;
}

extern "C" int vk_gpiod_get_raw_value(const vk_gpio_desc *desc) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of(desc, "get_raw_value");
  if (l == nullptr) return -VK_EINVAL;
  return l->is_output ? l->out_level : l->in_level;
}

extern "C" void vk_gpiod_set_raw_value(vk_gpio_desc *desc, int value) {
  {
    std::lock_guard lk(g_gpio_mu);
    Line *l = line_of(desc, "set_raw_value");
    if (l == nullptr) return;
    if (!l->is_output) internal::violation("set_raw_value on an input line");
    l->out_level = value != 0;
  }
  record(Event::PinWrite, desc->line, value != 0);
}

extern "C" int vk_gpiod_to_irq(const vk_gpio_desc *desc) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of(desc, "to_irq");
  if (l == nullptr) return -VK_EINVAL;
  return l->has_irq ? static_cast<int>(kIrqBase + desc->line) : -VK_ENXIO;
}

// ---- Interrupts ----

extern "C" int vk_request_threaded_irq(unsigned int irq,
                                       vk_irq_handler_t handler,
                                       vk_irq_handler_t thread_fn,
                                       unsigned long flags, const char *name,
                                       void *dev_id) {
  internal::might_sleep("request_threaded_irq");
  RequestEdge edge;
  {
    std::lock_guard lk(g_gpio_mu);
    if (int err = g_irq_request_error) {
      g_irq_request_error = 0;
      return err;
    }
    Line *l = line_of_irq(irq);
    if (l == nullptr || handler == nullptr || thread_fn != nullptr || flags)
      return -VK_EINVAL;
    if (l->irq_requested) return -VK_EBUSY;
    l->irq_requested = true;
    l->handler = handler;
    l->irq_name = name ? name : "";
    l->dev_id = dev_id;
    if (g_request_edge.armed &&
        g_request_edge.line == static_cast<unsigned>(l - g_lines)) {
      edge = g_request_edge;
      g_request_edge = {};
      l->masked = false;
      l->type = VK_IRQ_TYPE_EDGE_BOTH;
    }
  }
  if (edge.armed) {
    g_now_us += edge.after_us;
    gpio_set_input(edge.line, edge.level);
  }
  return 0;
}

extern "C" void vk_free_irq(unsigned int irq, void *dev_id) {
  internal::might_sleep("free_irq");
  // Waits for a handler that runs now, as the kernel does.
  std::lock_guard cpu(g_cpu);
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of_irq(irq);
  if (l == nullptr || !l->irq_requested || l->dev_id != dev_id) {
    internal::violation("free_irq of an interrupt not requested");
    return;
  }
  l->irq_requested = false;
  l->handler = nullptr;
}

extern "C" vk_irq_data *vk_irq_get_irq_data(unsigned int irq) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of_irq(irq);
  if (l == nullptr) return nullptr;
  vk_irq_data *data = &g_irq_data[irq - kIrqBase];
  data->chip = l->has_chip ? &g_chip : nullptr;
  return data;
}

extern "C" vk_irq_chip *vk_irq_data_chip(vk_irq_data *data) {
  return data->chip;
}

namespace {
Line *chip_line(vk_irq_chip *chip, vk_irq_data *data, long op, long arg) {
  if (chip != &g_chip || data == nullptr || data->chip != chip) {
    internal::violation("interrupt chip operation on a foreign record");
    return nullptr;
  }
  unsigned line = data->irq - kIrqBase;
  record(Event::ChipOp, line, op, arg);
  return &g_lines[line];
}
}  // namespace

extern "C" int vk_irq_chip_set_type(vk_irq_chip *chip, vk_irq_data *data,
                                    unsigned int type) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = chip_line(chip, data, SetTypeOp, type);
  if (l == nullptr) return -VK_EINVAL;
  l->type = type;
  return 0;
}

extern "C" void vk_irq_chip_unmask(vk_irq_chip *chip, vk_irq_data *data) {
  std::lock_guard lk(g_gpio_mu);
  if (Line *l = chip_line(chip, data, UnmaskOp, 0)) l->masked = false;
}

extern "C" void vk_irq_chip_mask(vk_irq_chip *chip, vk_irq_data *data) {
  std::lock_guard lk(g_gpio_mu);
  if (Line *l = chip_line(chip, data, MaskOp, 0)) l->masked = true;
}

extern "C" unsigned long vk_local_irq_save(void) {
  if (tl_irqs_off) return 1;
  g_cpu.lock();
  tl_irqs_off = true;
  return 0;
}

extern "C" void vk_local_irq_restore(unsigned long flags) {
  if (flags != 0) return;  // they were off before the matching save
  if (!tl_irqs_off || tl_in_irq) {
    internal::violation("local_irq_restore without a matching save");
    return;
  }
  tl_irqs_off = false;
  g_cpu.unlock();
}

// ---- Time ----

extern "C" void vk_do_gettimeofday(vk_timeval *tv) {
  int64_t now = g_now_us;
  // As the kernel's: microseconds 0 to 999999, also before 1970.
  int64_t sec = now / 1000000 - (now % 1000000 < 0 ? 1 : 0);
  tv->tv_sec = static_cast<vk_s32>(sec);
  tv->tv_usec = static_cast<vk_s32>(now - sec * 1000000);
}

extern "C" void vk_msleep(unsigned int msecs) {
  internal::might_sleep("msleep");
  record(Event::Msleep, 0, msecs);
  g_now_us += static_cast<int64_t>(msecs) * 1000;
  std::function<void(unsigned)> hook;
  {
    std::lock_guard lk(g_hook_mu);
    hook = g_sleep_hook;
  }
  if (hook) hook(msecs);
}

extern "C" void vk_udelay(unsigned long usecs) {
  if (usecs > 5000) internal::violation("busy-wait of more than 5000 us");
  record(Event::Udelay, 0, static_cast<long>(usecs));
  g_now_us += static_cast<int64_t>(usecs);
}

// ---- Memory ----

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

extern "C" void *vk_memdup_user(const void *src, vk_size_t len) {
  internal::might_sleep("memdup_user");
  void *p = vk_kmalloc(len, VK_GFP_KERNEL);
  if (p == nullptr) return reinterpret_cast<void *>(-VK_ENOMEM);
  if (internal::user_range_faults(src, len)) {
    vk_kfree(p);
    return reinterpret_cast<void *>(-VK_EFAULT);
  }
  std::memcpy(p, src, len);
  return p;
}

extern "C" unsigned long vk_copy_to_user(void *to, const void *from,
                                         unsigned long n) {
  internal::might_sleep("copy_to_user");
  if (internal::user_range_faults(to, n)) return n;
  std::memcpy(to, from, n);
  return 0;
}

// ---- Byte FIFO, with the kernel's power-of-two rounding ----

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
  require_irqs_off("kfifo_in");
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
  require_irqs_off("kfifo_out");
  unsigned held = fifo->in - fifo->out;
  if (len > held) len = held;
  auto *data = static_cast<const unsigned char *>(fifo->data);
  for (unsigned i = 0; i < len; i++)
    static_cast<unsigned char *>(buf)[i] = data[(fifo->out + i) & fifo->mask];
  fifo->out += len;
  return len;
}

extern "C" unsigned int vk_kfifo_len(const vk_kfifo *fifo) {
  require_irqs_off("kfifo_len");
  return fifo->in - fifo->out;
}

// ---- Wait queues and the scheduler ----

extern "C" void vk_init_waitqueue_head(vk_wait_queue_head *wq, const char *name,
                                       vk_lock_class_key *key) {
  if (name == nullptr || key == nullptr)
    internal::violation("wait queue without a lock class");
  auto *q = reinterpret_cast<SimWaitQueue *>(wq->opaque);
  q->magic = kWaitMagic;
  q->head = {&q->head, &q->head, nullptr, nullptr};
}

extern "C" void vk_init_waitqueue_entry_current(vk_wait_queue_entry *entry) {
  auto *e = reinterpret_cast<WaitEntry *>(entry->opaque);
  *e = {nullptr, nullptr, wake_task, current_task()};
}

extern "C" void vk_add_wait_queue(vk_wait_queue_head *wq,
                                  vk_wait_queue_entry *entry) {
  internal::wait_add(wq, reinterpret_cast<WaitEntry *>(entry->opaque));
}

extern "C" void vk_remove_wait_queue(vk_wait_queue_head *wq,
                                     vk_wait_queue_entry *entry) {
  internal::wait_remove(wq, reinterpret_cast<WaitEntry *>(entry->opaque));
}

extern "C" void vk_wake_up(vk_wait_queue_head *wq, unsigned int mode,
                           int nr_exclusive, void *key) {
  if (mode != VK_TASK_INTERRUPTIBLE || nr_exclusive != 1 || key != nullptr)
    internal::violation("wake-up with unexpected arguments");
  std::lock_guard lk(g_wq_mu);
  SimWaitQueue *q = wait_queue(wq);
  if (q == nullptr) return;
  for (WaitEntry *e = q->head.next; e != &q->head;) {
    WaitEntry *next = e->next;
    e->func(e);
    e = next;
  }
}

extern "C" void vk_poll_wait(vk_file *file, vk_wait_queue_head *wq,
                             vk_poll_table *pt) {
  if (pt != nullptr && pt->qproc != nullptr) pt->qproc(file, wq, pt);
}

extern "C" void vk_schedule(void) {
  internal::might_sleep("schedule");
  Task *t = current_task();
  std::unique_lock lk(t->m);
  t->sleeping = true;
  while (t->state != VK_TASK_RUNNING) {
    if (t->state == VK_TASK_INTERRUPTIBLE && t->sigpending) {
      t->state = VK_TASK_RUNNING;
      break;
    }
    t->cv.wait(lk);
  }
  t->sleeping = false;
}

extern "C" void vk_set_current_state(int state) {
  Task *t = current_task();
  std::lock_guard lk(t->m);
  t->state = state;
}

extern "C" int vk_signal_pending_current(void) {
  Task *t = current_task();
  std::lock_guard lk(t->m);
  return t->sigpending;
}

extern "C" int vk_file_is_nonblocking(const vk_file *file) {
  return file->nonblock;
}

// ---- Mutex ----

extern "C" void vk_mutex_init(vk_mutex *lock) {
  auto *m = reinterpret_cast<SimMutex *>(lock->opaque);
  *m = {kMutexMagic, nullptr};
}

extern "C" int vk_mutex_lock_interruptible(vk_mutex *lock) {
  internal::might_sleep("mutex_lock");
  auto *m = reinterpret_cast<SimMutex *>(lock->opaque);
  Task *t = current_task();
  std::unique_lock lk(g_mx);
  if (m->magic != kMutexMagic) {
    internal::violation("mutex used before initialisation");
    return -VK_EINVAL;
  }
  if (m->owner == t) {
    internal::violation("mutex taken twice by one task");
    return -VK_EINVAL;
  }
  while (m->owner != nullptr) {
    if (vk_signal_pending_current()) return -4;  // EINTR
    t->sleeping = true;
    g_mx_cv.wait(lk);
    t->sleeping = false;
  }
  m->owner = t;
  return 0;
}

extern "C" void vk_mutex_unlock(vk_mutex *lock) {
  auto *m = reinterpret_cast<SimMutex *>(lock->opaque);
  std::lock_guard lk(g_mx);
  if (m->owner != current_task()) {
    internal::violation("mutex unlocked by a task that does not hold it");
    return;
  }
  m->owner = nullptr;
  g_mx_cv.notify_all();
}

// ---- Kernel log ----

extern "C" int vk_printk(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string line(static_cast<size_t>(n), '\0');
  std::vsnprintf(line.data(), line.size() + 1, fmt, ap);
  va_end(ap);
  if (std::getenv("VSIM_VERBOSE"))
    std::fprintf(stderr, "printk: %s", line.c_str());
  std::lock_guard lk(g_log_mu);
  g_log.push_back(std::move(line));
  return n;
}
