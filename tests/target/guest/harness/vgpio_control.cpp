// SPDX-License-Identifier: GPL-2.0-only
#include "vgpio_control.h"

#include "clock.h"
#include "devices.h"
#include "failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Non-blocking: see replay_wait.
Vgpio::Vgpio() : fd_(open_or_fail("/dev/vgpio", O_RDWR | O_NONBLOCK))
{
}

Vgpio::~Vgpio()
{
	close(fd_);
}

static void vgpio_ioctl(int fd, unsigned long cmd, void *arg, const char *name)
{
	if (ioctl(fd, cmd, arg))
		fail(std::string("vgpio ") + name + ": " + strerror(errno));
}

void Vgpio::set(unsigned line, unsigned level)
{
	vgpio_level l = {line, level};
	vgpio_ioctl(fd_, VGPIO_SET_LEVEL, &l, "set level");
}

unsigned Vgpio::get(unsigned line)
{
	vgpio_level l = {line, 0};
	vgpio_ioctl(fd_, VGPIO_GET_LEVEL, &l, "get level");
	return l.level;
}

unsigned Vgpio::irq_state(unsigned line)
{
	vgpio_level l = {line, 0};
	vgpio_ioctl(fd_, VGPIO_GET_IRQ_STATE, &l, "irq state");
	return l.level;
}

void Vgpio::arm(unsigned line, unsigned type)
{
	vgpio_level l = {line, type};
	vgpio_ioctl(fd_, VGPIO_ARM, &l, "arm");
}

void Vgpio::replay(unsigned line, unsigned first_level, unsigned delay_us,
		   const std::vector<uint32_t> &durations_us, unsigned mode,
		   unsigned rounds)
{
	durations_ = durations_us;
	replay_end_ns_ = now_ns() + int64_t(delay_us) * 1000;
	for (uint32_t d : durations_)
		replay_end_ns_ += int64_t(d) * 1000 * rounds;
	vgpio_replay r = {line,
			  first_level,
			  delay_us,
			  static_cast<uint32_t>(durations_.size()),
			  reinterpret_cast<uintptr_t>(durations_.data()),
			  mode,
			  rounds};
	vgpio_ioctl(fd_, VGPIO_REPLAY, &r, "replay");
}

bool Vgpio::replay_ended(vgpio_edges &e, std::vector<int64_t> &times)
{
	times.resize(durations_.size() + 1);
	e = {};
	e.times = reinterpret_cast<uintptr_t>(times.data());
	e.max = times.size();
	if (ioctl(fd_, VGPIO_REPLAY_WAIT, &e) != 0) {
		expect(errno == EAGAIN,
		       std::string("replay wait: ") + strerror(errno));
		return false;
	}
	expect_eq(e.count, times.size(), "replayed level changes");
	expect_eq(uint64_t(e.delivered) + e.missed + e.coalesced,
		  uint64_t(e.changes),
		  "delivered, missed and coalesced changes");
	return true;
}

std::vector<int64_t> Vgpio::replay_wait()
{
	std::vector<int64_t> times;
	vgpio_edges e;
	// Busy to the end: a guest that sleeps while an edge is due goes idle,
	// and under -icount an idle guest's clock follows the host's, so the
	// edge would come as late as the host wakes QEMU (up to a millisecond
	// seen). Few system calls until the end is near: they keep interrupts
	// off a while.
	do {
		while (now_ns() < replay_end_ns_)
			for (int i = 0; i < 2000; i++)
				asm volatile("" ::: "memory");
	} while (!replay_ended(e, times));
	int64_t due = e.start;
	for (size_t i = 0; i < times.size(); i++) {
		times[i] -= due;
		if (i < durations_.size())
			due += int64_t(durations_[i]) * 1000;
	}
	return times;
}

std::vector<vgpio_event> Vgpio::capture()
{
	std::vector<vgpio_event> events(16384);
	vgpio_capture c = {};
	c.events = reinterpret_cast<uintptr_t>(events.data());
	c.max = events.size();
	vgpio_ioctl(fd_, VGPIO_CAPTURE_READ, &c, "capture");
	expect_eq(c.lost, 0u, "output writes lost by the capture");
	events.resize(c.count);
	return events;
}

vgpio_dispatch_cost Vgpio::dispatch_cost()
{
	vgpio_dispatch_cost d = {};
	vgpio_ioctl(fd_, VGPIO_DISPATCH_COST, &d, "dispatch cost");
	return d;
}

vgpio_clock_cost Vgpio::clock_cost(unsigned delay_us)
{
	vgpio_clock_cost c = {};
	c.delay_us = delay_us;
	vgpio_ioctl(fd_, VGPIO_CLOCK_COST, &c, "clock cost");
	return c;
}

int Vgpio::hold(unsigned line, bool hold)
{
	vgpio_level l = {line, hold};
	return ioctl(fd_, VGPIO_HOLD, &l) ? -errno : 0;
}

void Vgpio::refuse_direction(unsigned line, bool refuse)
{
	vgpio_level l = {line, refuse};
	vgpio_ioctl(fd_, VGPIO_REFUSE_DIRECTION, &l, "refuse direction");
}

void expect_refused_load(const std::string &module, const std::string &params,
			 unsigned pin, PinRefusal how,
			 const std::vector<LogLine> &want)
{
	Vgpio vg;
	std::string what = how == PinRefusal::Held ? "load with the pin held"
						   : "load with the direction "
						     "refused";
	if (how == PinRefusal::Held)
		expect_eq(vg.hold(pin, true), 0, "hold the pin");
	else
		vg.refuse_direction(pin, true);
	Kmsg log;
	int ret = load_module(module, params);
	std::vector<LogLine> lines = log.take();
	if (how == PinRefusal::Held)
		vg.hold(pin, false);
	else
		vg.refuse_direction(pin, false);
	if (!ret)
		unload_module(module);
	expect_eq(ret, -EPERM, what);
	expect_log(lines, want, what);
	expect_eq(vg.hold(pin, true), 0, "claim after the failed load");
	vg.hold(pin, false);
}
