// SPDX-License-Identifier: GPL-2.0-only
// Simulated tasks on real threads: the task state and signals of each
// thread, the wait queues that wake them, the scheduler's sleep, and the
// kernel mutex.
//
// Lock order: the mutex's g_mx and the wait queues' g_wq_mu are never held
// together; one task's Task::m is taken under either (under g_wq_mu by a
// wake function, which for a poll takes the poll waiter's lock instead), and
// send_signal drops Task::m before it takes g_mx. g_tasks_mu is a leaf. All
// come after the processor (g_cpu) and before the violation record's lock.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "sim_internal.h"

namespace vsim {

struct Task {
  std::mutex m;
  std::condition_variable cv;
  int state = VK_TASK_RUNNING;
  // Set with the state, cleared by vk_sched_annotate_sleep: a sleeping
  // call in a state other than running is then a fault.
  bool state_unannotated = false;
  bool sigpending = false;
  std::atomic<bool> sleeping{false};
};

namespace {

using internal::WaitEntry;

constexpr unsigned kWaitMagic = 0x77617121;
constexpr unsigned kMutexMagic = 0x6d757478;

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

}  // namespace

// ---- Internal side ----

void internal::report_if_not_running(const char *what) {
  Task *t = current_task();
  std::lock_guard lk(t->m);
  if (t->state != VK_TASK_RUNNING && t->state_unannotated)
    violation(std::string(what) + " while the task state is not running");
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

// ---- Test controls ----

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

// ---- Kernel side: wait queues and the scheduler ----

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

extern "C" void vk_schedule(void) {
  internal::report_if_atomic("schedule");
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
  t->state_unannotated = true;
}

extern "C" void vk_sched_annotate_sleep(void) {
  Task *t = current_task();
  std::lock_guard lk(t->m);
  t->state_unannotated = false;
}

extern "C" int vk_signal_pending_current(void) {
  Task *t = current_task();
  std::lock_guard lk(t->m);
  return t->sigpending;
}

// ---- Kernel side: mutex ----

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
