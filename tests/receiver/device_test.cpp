// SPDX-License-Identifier: GPL-2.0-only
// The receiver device as user space sees it: arming, reads that block or
// not, signals, faults, poll and the refused write.
#include "receiver_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::vector<vsim::Event> chip_ops() {
  std::vector<vsim::Event> ops;
  for (const vsim::Event &e : vsim::events())
    if (e.kind == vsim::Event::ChipOp) ops.push_back(e);
  return ops;
}

TEST_F(ReceiverTest, OpenArmsBothEdgesAndReleaseDisarms) {
  load_on_pin(0);
  vsim::clear_log();
  int fd = dev_open(kDev);
  ASSERT_GE(fd, 0);
  vsim::IrqState irq = vsim::irq_state(kIrq);
  EXPECT_TRUE(irq.requested);
  EXPECT_FALSE(irq.masked);
  EXPECT_EQ(irq.type, 3u);
  EXPECT_EQ(irq.name, "vorit-receiver");
  EXPECT_EQ(irq.dev_id, nullptr);
  EXPECT_THAT(
      vsim::log(),
      ElementsAre("open vorit-recv device\n",
                  at_level(0,
                           "vorit-receiver: in init_timing_params, "
                           "freq=38000 pulse=13157, space=13158\n"),
                  at_level(0, "vorit-receiver: Interrupt 45 obtained\n")));

  EXPECT_EQ(dev_close(fd), 0);
  irq = vsim::irq_state(kIrq);
  EXPECT_FALSE(irq.requested);
  EXPECT_TRUE(irq.masked);
  EXPECT_EQ(irq.type, 0u);
  EXPECT_EQ(vsim::log().back(),
            at_level(0, "vorit-receiver: vorit-receiver: freed IRQ 45\n"));

  auto ops = chip_ops();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].value, vsim::SetTypeOp);
  EXPECT_EQ(ops[0].arg, 3);
  EXPECT_EQ(ops[1].value, vsim::UnmaskOp);
  EXPECT_EQ(ops[2].value, vsim::SetTypeOp);
  EXPECT_EQ(ops[2].arg, 0);
  EXPECT_EQ(ops[3].value, vsim::MaskOp);
  for (const vsim::Event &e : ops) EXPECT_TRUE(e.irqs_off);

  vsim::gpio_set_input(kPin, 1);
  EXPECT_EQ(vsim::irq_state(kIrq).handled, 0u) << "no edge after release";
}

TEST_F(ReceiverTest, OtherInterruptRequestErrorsFailTheOpen) {
  load_on_pin(1);
  vsim::inject_irq_request_error(-5);
  vsim::clear_log();
  EXPECT_ERRNO(dev_open(kDev), EIO);
  EXPECT_EQ(vsim::log().back(),
            at_level(3, "vorit-receiver: IRQ 45 request failed (-5)\n"));
  EXPECT_FALSE(vsim::irq_state(kIrq).requested);
  EXPECT_THAT(chip_ops(), IsEmpty());
}

TEST_F(ReceiverTest, ReadCounts) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  uint32_t words[100];
  EXPECT_ERRNO(vsim::dev_read(fd, words, 16), EAGAIN);
  space(10);
  pulse(20);
  space(30);
  EXPECT_EQ(vsim::dev_read(fd, words, 0), 0);
  for (size_t odd : {1, 3, 6, 13})
    EXPECT_ERRNO(vsim::dev_read(fd, words, odd), EINVAL);
  EXPECT_EQ(vsim::dev_read(fd, words, 16), 12);
  EXPECT_THAT(std::vector<uint32_t>(words, words + 3),
              ElementsAre(10u, kPulse | 20, 30u));
  EXPECT_ERRNO(vsim::dev_read(fd, words, 16), EAGAIN);

  // A blocking read returns what is there without waiting for more.
  EXPECT_EQ(dev_close(fd), 0);
  fd = dev_open(kDev);
  pulse(40);
  space(50);
  EXPECT_EQ(vsim::dev_read(fd, words, 400), 8);
  EXPECT_EQ(vsim::dev_read(fd, words, 0), 0) << "count 0 never sleeps";
}

TEST_F(ReceiverTest, BlockingReadSleepsUntilAnEdge) {
  load_on_pin(1);
  int fd = dev_open(kDev);
  std::atomic<vsim::Task *> task{nullptr};
  uint32_t words[8] = {};
  ssize_t n = 0;
  std::thread reader([&] {
    task = vsim::current_task();
    n = vsim::dev_read(fd, words, sizeof words);
  });
  wait_until_sleeping(task);
  space(700);
  reader.join();
  EXPECT_EQ(n, 4);
  EXPECT_EQ(words[0], 700u);
}

TEST_F(ReceiverTest, SignalEndsASleepingRead) {
  load_on_pin(1);
  int fd = dev_open(kDev);
  std::atomic<vsim::Task *> task{nullptr};
  int err = 0;
  ssize_t n = 0;
  std::thread reader([&] {
    task = vsim::current_task();
    n = vsim::dev_read(fd, nullptr, 4);
    err = errno;
  });
  wait_until_sleeping(task);
  vsim::send_signal(task);
  reader.join();
  EXPECT_EQ(n, -1);
  EXPECT_EQ(err, EINTR);
  // The lock was given back: a second reader gets the next sample.
  space(10);
  uint32_t word = 0;
  EXPECT_EQ(vsim::dev_read(fd, &word, 4), 4);
  EXPECT_EQ(word, 10u);
}

TEST_F(ReceiverTest, FaultingUserBufferLosesOneSample) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  space(10);
  pulse(30);
  uint32_t bad[4];
  vsim::user_fault(bad, sizeof bad);
  EXPECT_ERRNO(vsim::dev_read(fd, bad, sizeof bad), EFAULT);
  EXPECT_THAT(drain(fd), ElementsAre(kPulse | 30))
      << "the first sample is gone";
}

TEST_F(ReceiverTest, PollReportsWaitingSamplesAndWakesOnAnEdge) {
  load_on_pin(1);
  int fd = dev_open(kDev);
  EXPECT_EQ(vsim::dev_poll(fd, POLLIN | POLLRDNORM | POLLOUT, 0), 0);
  space(10);
  EXPECT_EQ(vsim::dev_poll(fd, POLLIN | POLLRDNORM | POLLOUT, 0),
            POLLIN | POLLRDNORM);
  drain(fd);

  std::atomic<vsim::Task *> task{nullptr};
  int revents = 0;
  std::thread poller([&] {
    task = vsim::current_task();
    revents = vsim::dev_poll(fd, POLLIN, 10000);
  });
  wait_until_sleeping(task);
  pulse(20);
  poller.join();
  EXPECT_EQ(revents, POLLIN);
}

TEST_F(ReceiverTest, WriteIsRefused) {
  load_on_pin(1);
  int fd = dev_open(kDev);
  uint32_t word = 560;
  for (size_t count : {0, 3, 4, 400})
    EXPECT_ERRNO(vsim::dev_write(fd, &word, count), EPERM);
}

TEST_F(ReceiverTest, WithoutAPinNothingIsArmed) {
  load(VORIT_RECV_SO, "");
  int nb = dev_open(kDev, O_NONBLOCK);
  uint32_t word;
  EXPECT_ERRNO(vsim::dev_read(nb, &word, 4), EAGAIN);
  EXPECT_EQ(dev_close(nb), 0);

  int fd = dev_open(kDev);
  std::atomic<vsim::Task *> task{nullptr};
  ssize_t n = 0;
  std::thread reader([&] {
    task = vsim::current_task();
    n = vsim::dev_read(fd, &word, 4);
  });
  wait_until_sleeping(task);
  vsim::send_signal(task);
  reader.join();
  EXPECT_EQ(n, -1);
  EXPECT_EQ(dev_close(fd), 0);
  EXPECT_THAT(chip_ops(), IsEmpty());
  for (unsigned i = 0; i < vsim::kLines; i++)
    EXPECT_FALSE(vsim::irq_state(vsim::kIrqBase + i).requested);
}

TEST_F(ReceiverTest, NoMemoryForTheScratchChunk) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  space(10);
  vsim::fail_allocation(1);
  uint32_t word;
  EXPECT_ERRNO(vsim::dev_read(fd, &word, 4), ENOMEM);
  EXPECT_THAT(drain(fd), ElementsAre(10u)) << "the sample stays";
}

}  // namespace
