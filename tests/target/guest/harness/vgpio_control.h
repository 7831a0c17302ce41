/* SPDX-License-Identifier: GPL-2.0-only */
// The emulated GPIO block's control device, and a module load checked
// against a pin the block keeps from it.
#ifndef HARNESS_VGPIO_CONTROL_H
#define HARNESS_VGPIO_CONTROL_H

#include "devices.h"

#include "../../vgpio/vgpio.h"

#include <cstdint>
#include <string>
#include <vector>

// The emulated GPIO block's control device.
class Vgpio
{
      public:
	Vgpio();
	~Vgpio();
	Vgpio(const Vgpio &) = delete;
	Vgpio &operator=(const Vgpio &) = delete;
	void set(unsigned line, unsigned level);
	unsigned get(unsigned line);
	// Trigger type and VGPIO_IRQ_MASKED of the line's interrupt.
	unsigned irq_state(unsigned line);
	// Unmasks the line's interrupt with this trigger type (VGPIO_ARM).
	void arm(unsigned line, unsigned type);
	// Starts toggling a line: first_level after delay_us, then the
	// other level after each duration, rounds times over; mode
	// VGPIO_PACED or VGPIO_LATCHED (vgpio.h).
	void replay(unsigned line, unsigned first_level, unsigned delay_us,
		    const std::vector<uint32_t> &durations_us,
		    unsigned mode = VGPIO_PACED, unsigned rounds = 1);
	// Waits for the replay, keeping the processor busy: an idle guest's
	// clock follows the host's, whose load would then delay the edges.
	// Returns the lateness of each level change against its due time, ns.
	std::vector<int64_t> replay_wait();
	// Without waiting: false while the replay runs, else true with its
	// result (e) and the times of its first round's level changes
	// (CLOCK_MONOTONIC).
	bool replay_ended(vgpio_edges &e, std::vector<int64_t> &times);
	// Output writes recorded since the last call.
	std::vector<vgpio_event> capture();
	// Edge dispatch cost gathered since the last call.
	vgpio_dispatch_cost dispatch_cost();
	// The time of a number of instructions and of udelay(delay_us).
	vgpio_clock_cost clock_cost(unsigned delay_us);
	// 0 or -errno.
	int hold(unsigned line, bool hold);
	void refuse_direction(unsigned line, bool refuse);

      private:
	int fd_;
	std::vector<uint32_t> durations_;
	int64_t replay_end_ns_;
};

// How a pin is kept from a module that loads.
enum class PinRefusal { Held, Direction };
// Loads a module while the pin is refused to it: the load must fail with
// EPERM after exactly these log lines and leave the pin free.
void expect_refused_load(const std::string &module, const std::string &params,
			 unsigned pin, PinRefusal how,
			 const std::vector<LogLine> &want);

#endif
