// SPDX-License-Identifier: GPL-2.0-only
// The simulation's own rules: what it reports as a fault of module code,
// and when it delivers an edge interrupt.
#include "sim_test.h"

#include <fcntl.h>

#include "vorit_kernel.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class SimRules : public ::testing::Test {
 protected:
  void SetUp() override { vsim::reset(); }
  void TearDown() override { vsim::reset(); }
};

TEST_F(SimRules, SleepingWithInterruptsOffIsReported) {
  vk_mutex lock;
  vk_mutex_init(&lock);
  unsigned long flags = vk_local_irq_save();
  vk_msleep(1);
  vk_kfree(vk_kmalloc(4, VK_GFP_KERNEL));
  vk_mutex_lock_interruptible(&lock);
  vk_local_irq_restore(flags);
  vk_mutex_unlock(&lock);
  EXPECT_THAT(vsim::violations(),
              ElementsAre("msleep with interrupts off",
                          "sleeping allocation with interrupts off",
                          "mutex_lock with interrupts off"));
}

TEST_F(SimRules, SleepingCallInAWaitingStateNeedsTheAnnotation) {
  vk_set_current_state(VK_TASK_INTERRUPTIBLE);
  vk_msleep(1);
  vk_sched_annotate_sleep();
  vk_msleep(1);
  vk_set_current_state(VK_TASK_INTERRUPTIBLE);
  vk_set_current_state(VK_TASK_RUNNING);
  vk_msleep(1);
  EXPECT_THAT(vsim::violations(),
              ElementsAre("msleep while the task state is not running"));
}

TEST_F(SimRules, FifoOutsideAnInterruptOffWindowIsReported) {
  vk_kfifo fifo;
  unsigned long flags = vk_local_irq_save();
  EXPECT_EQ(vk_local_irq_save(), 1u) << "nested save sees them off";
  vk_local_irq_restore(1);
  EXPECT_TRUE(vsim::local_irqs_off());
  vk_local_irq_restore(flags);
  EXPECT_FALSE(vsim::local_irqs_off());
  ASSERT_EQ(vk_kfifo_alloc(&fifo, 5, 1, VK_GFP_KERNEL), 0);
  EXPECT_EQ(fifo.mask, 7u) << "rounded up to a power of two";
  EXPECT_EQ(vk_kfifo_len(&fifo), 0u);
  vk_kfifo_free(&fifo);
  EXPECT_THAT(vsim::violations(), ElementsAre("kfifo_len with interrupts on"));
}

TEST_F(SimRules, OtherFaultsAreReported) {
  int x = 0;
  vk_kfree(&x);
  vk_udelay(5001);
  vk_gpio_free(3);
  EXPECT_THAT(vsim::violations(),
              ElementsAre("kfree of memory not allocated",
                          "busy-wait of more than 5000 us",
                          "gpio_free of a line not requested"));
  EXPECT_EQ(vsim::allocations_outstanding(), 0u);
  vsim::fail_allocation(2);
  void *first = vk_kmalloc(1, VK_GFP_KERNEL);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(vk_kmalloc(1, VK_GFP_KERNEL), nullptr);
  EXPECT_EQ(vsim::allocations_outstanding(), 1u);
  vk_kfree(first);
}

// What the timers' callbacks did, in order.
std::vector<std::string> timer_runs;
vk_timer timers[2];
void timer_callback(vk_timer *t) {
  timer_runs.push_back(t == &timers[0] ? "first" : "second");
  // Interrupts may be turned off in it, as in any context; it may not sleep.
  vk_local_irq_restore(vk_local_irq_save());
  if (t == &timers[0]) vk_msleep(1);
}

// Timers run when the clock passes them, earliest first, in interrupt
// context; a start while pending moves the time, a cancel stops it.
TEST_F(SimRules, TimersRunWhenTheClockPassesThem) {
  timer_runs.clear();
  for (vk_timer &t : timers) vk_timer_setup(&t, timer_callback);
  vk_timer_start(&timers[0], 5);
  vk_timer_start(&timers[1], 3);
  vsim::clock_advance_us(2999);
  EXPECT_THAT(timer_runs, IsEmpty());
  vsim::clock_advance_us(3000);
  EXPECT_THAT(timer_runs, ElementsAre("second", "first"));
  EXPECT_THAT(vsim::violations(), ElementsAre("msleep in interrupt context"));

  timer_runs.clear();
  vk_timer_start(&timers[1], 1);
  vk_timer_start(&timers[1], 4);  // moved, not added
  vk_timer_start(&timers[0], 2);
  vk_timer_cancel(&timers[0]);
  vsim::clock_advance_us(10000);
  EXPECT_THAT(timer_runs, ElementsAre("second"));
}

int handled;
int count_edge(int, void *) {
  handled++;
  return VK_IRQ_HANDLED;
}

TEST_F(SimRules, EdgesFireOnlyWhenRequestedUnmaskedAndOfTheTriggerType) {
  handled = 0;
  const unsigned irq = vsim::kIrqBase + 2;
  vk_irq_data *data = vk_irq_get_irq_data(irq);
  vk_irq_chip *chip = vk_irq_data_chip(data);
  vsim::gpio_set_input(2, 1);
  EXPECT_EQ(handled, 0) << "not requested";
  ASSERT_EQ(vk_request_threaded_irq(irq, count_edge, nullptr, 0, "t", nullptr),
            0);
  EXPECT_EQ(vk_request_threaded_irq(irq, count_edge, nullptr, 0, "t", nullptr),
            -VK_EBUSY);
  vsim::gpio_set_input(2, 0);
  EXPECT_EQ(handled, 0) << "masked";
  vk_irq_chip_unmask(chip, data);
  vk_irq_chip_set_type(chip, data, 1);  // rising only
  vsim::gpio_set_input(2, 1);
  vsim::gpio_set_input(2, 0);
  EXPECT_EQ(handled, 1);
  vk_irq_chip_set_type(chip, data, VK_IRQ_TYPE_EDGE_BOTH);
  vsim::gpio_set_input(2, 0);  // no change, no edge
  vsim::gpio_glitch(2);
  vsim::gpio_set_input(2, 1);
  EXPECT_EQ(handled, 3);
  vk_free_irq(irq, nullptr);
  vsim::gpio_set_input(2, 0);
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(vk_request_threaded_irq(vsim::kIrqBase + vsim::kLines, count_edge,
                                    nullptr, 0, "t", nullptr),
            -VK_EINVAL);
  EXPECT_THAT(vsim::violations(), IsEmpty());
}

// The kernel's time of day keeps its nanoseconds in 0 to 999999999 on
// either side of 1970, and its seconds in 64 bits (the receiver keeps 32).
TEST_F(SimRules, TimeOfDayAsTheKernelGivesIt) {
  struct Case {
    int64_t sec, usec;
    vk_s64 tv_sec;
    long tv_nsec;
  } cases[] = {
      {100, 250, 100, 250000},
      {-5, 500000, -5, 500000000},
      {-1, 999999, -1, 999999000},
      {0, 0, 0, 0},
      {int64_t{1} << 31, 1, int64_t{1} << 31, 1000},
  };
  for (const Case &c : cases) {
    vsim::clock_set(c.sec, c.usec);
    vk_timespec64 ts;
    vk_ktime_get_real_ts64(&ts);
    EXPECT_EQ(ts.tv_sec, c.tv_sec) << c.sec << "." << c.usec;
    EXPECT_EQ(ts.tv_nsec, c.tv_nsec) << c.sec << "." << c.usec;
  }
}

}  // namespace
