// SPDX-License-Identifier: GPL-2.0-only
// Timing on the timing guest (the lean kernel at about the router's speed):
// how closely the receiver's samples follow the edges the pins produced,
// and what carrier and burst lengths the transmitter puts out. Each case
// reports its figures.
#include "cases.h"

#include "harness.h"
#include "ir.h"
#include "nec.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The handler runs at the level change itself: between the two lie the
// interrupt dispatch, the time of day and the microsecond rounding.
constexpr long fidelity_tolerance_us = 10;
constexpr int fidelity_frames = 20;
// A carrier half is a 13 us busy-wait and one pin write, which costs about
// 300 instructions (1.2 us) on the lean kernel; the debug kernel's ten
// times that would not fit.
constexpr int64_t half_ns = 13000, half_excess_ns = 3000;

std::string us_text(int64_t ns)
{
	return std::to_string((ns + 500) / 1000) + " us";
}
} // namespace

TARGET_CASE(Group::timing, recv_fidelity_case,
	    "receiver samples follow the produced edges within 10 us")
{
	Vgpio vg;
	vg.set(recv_pin, 1);
	Module m("vorit_recv",
		 "gpio_in_pin=" + std::to_string(recv_pin) + " sense=1");
	Fd fd(open_or_fail("/dev/vorit-receiver", O_RDONLY | O_NONBLOCK));
	std::vector<int64_t> errors;
	for (int f = 0; f < fidelity_frames; f++) {
		std::vector<uint32_t> frame = nec_frame(f, 0xff - f);
		vg.replay(recv_pin, 0, 2000, frame);
		// Lateness of each level change against its due time.
		std::vector<int64_t> late = vg.replay_wait();
		std::vector<uint32_t> s = read_samples(fd.get());
		std::string what = "frame " + std::to_string(f);
		expect_eq(s.size(), frame.size() + 1, what + " samples");
		// The first sample is the space before the frame, which began
		// with no edge the replay made.
		for (size_t i = 1; i < s.size(); i++) {
			int64_t produced =
				frame[i - 1] * 1000ll + late[i] - late[i - 1];
			errors.push_back((s[i] & duration_mask) * 1000ll -
					 produced);
		}
	}
	expect_spread(errors, fidelity_tolerance_us,
		      "receiver samples of " + std::to_string(fidelity_frames) +
			      " replayed frames (" +
			      std::to_string(errors.size()) +
			      " intervals) against the edges produced");
}

TARGET_CASE(Group::timing, send_timing_case,
	    "transmitter carrier and burst lengths")
{
	Vgpio vg;
	Module m("vorit_send", "gpio_out_pin=" + std::to_string(send_pin));
	Fd fd(open_or_fail("/dev/vorit-sender", O_WRONLY));
	// NEC's two burst lengths: the lead burst and a bit's burst.
	const std::vector<uint32_t> train = {9000, 4500, 560};
	vg.capture();
	size_t bytes = train.size() * 4;
	expect_eq(result(write(fd.get(), train.data(), bytes)), long(bytes),
		  "write");
	std::vector<Burst> b = bursts(vg.capture(), 0);
	expect_eq(b.size(), size_t(2), "bursts");
	int64_t sum = 0, shortest = INT64_MAX, longest = 0;
	size_t halves = 0;
	for (const Burst &x : b)
		for (int64_t h : x.halves_ns) {
			sum += h;
			halves++;
			shortest = std::min(shortest, h);
			longest = std::max(longest, h);
		}
	int64_t hz10 = 10 * 1000000000ll * int64_t(halves) / (2 * sum);
	report("INFO transmitter carrier " + std::to_string(hz10 / 10000) +
	       "." + std::to_string(hz10 / 1000 % 10) + " kHz (half periods " +
	       std::to_string(shortest) + "-" + std::to_string(longest) +
	       " ns); a 9000 us burst lasts " +
	       us_text(b[0].end_ns - b[0].start_ns) + ", a 560 us burst " +
	       us_text(b[1].end_ns - b[1].start_ns));
	expect(shortest >= half_ns - 1000 &&
		       longest <= half_ns + half_excess_ns,
	       "carrier half periods " + std::to_string(shortest) + "-" +
		       std::to_string(longest) + " ns");
}
