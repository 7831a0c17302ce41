// SPDX-License-Identifier: GPL-2.0-only
// Timing on the timing guest (the lean kernel at about the router's speed):
// how closely the receiver's samples follow the edges the pins produced,
// and what carrier and burst lengths the transmitter puts out. Each case
// reports its figures.
#include "cases.h"

#include "harness.h"
#include "ir.h"
#include "nec.h"
#include "train_timing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The handler runs at the level change itself: between the two lie the
// interrupt dispatch, the time of day and the microsecond rounding.
constexpr long kFidelityToleranceUs = 10;
constexpr int kFidelityFrames = 20;
// A carrier half is a 13 us busy-wait and one pin write, which costs about
// 300 instructions (1.2 us) on the lean kernel; the debug kernel's ten
// times that would not fit.
constexpr int64_t kHalfNs = 13000, kHalfExcessNs = 3000;

std::string us_text(int64_t ns)
{
	return std::to_string((ns + 500) / 1000) + " us";
}
// Paced against the clock, the carrier keeps within 0.5 % of 38 kHz.
constexpr double kClockedCarrierHz = 38000, kClockedCarrierTolerance = 0.005;

// The transmitter on kSendPin, open, clocked_carrier set to clocked.
struct Sender {
	Vgpio vg;
	Module m;
	Fd fd;
	explicit Sender(const char *clocked)
	    : m("vorit_send", "gpio_out_pin=" + std::to_string(kSendPin) +
				      " clocked_carrier=" + clocked),
	      fd(open_or_fail("/dev/vorit-sender", O_WRONLY))
	{
	}
};

std::string ns_text(int64_t ns)
{
	return std::to_string(ns) + " ns";
}
} // namespace

TARGET_CASE(Group::Timing, recv_fidelity_case,
	    "receiver samples follow the produced edges within 10 us")
{
	Vgpio vg;
	vg.set(kRecvPin, 1);
	Module m("vorit_recv",
		 "gpio_in_pin=" + std::to_string(kRecvPin) + " sense=1");
	Fd fd(open_or_fail("/dev/vorit-receiver", O_RDONLY | O_NONBLOCK));
	std::vector<int64_t> errors;
	for (int f = 0; f < kFidelityFrames; f++) {
		std::vector<uint32_t> frame = nec_frame(f, 0xff - f);
		vg.replay(kRecvPin, 0, 2000, frame);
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
			errors.push_back((s[i] & kDurationMask) * 1000ll -
					 produced);
		}
	}
	expect_spread(errors, kFidelityToleranceUs,
		      "receiver samples of " + std::to_string(kFidelityFrames) +
			      " replayed frames (" +
			      std::to_string(errors.size()) +
			      " intervals) against the edges produced");
}

TARGET_CASE(Group::Timing, send_timing_case,
	    "transmitter carrier and burst lengths, by busy-waits and clocked")
{
	// NEC's two burst lengths: the lead burst and a bit's burst.
	const std::vector<uint32_t> train = {9000, 4500, 560};
	for (const char *clocked : {"0", "1"}) {
		Sender tx(clocked);
		Vgpio &vg = tx.vg;
		Fd &fd = tx.fd;
		vg.capture();
		size_t bytes = train.size() * 4;
		expect_eq(result(write(fd.get(), train.data(), bytes)),
			  long(bytes), "write");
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
		double hz = 1e9 * double(halves) / double(2 * sum);
		int64_t lead = b[0].end_ns - b[0].start_ns,
			bit = b[1].end_ns - b[1].start_ns;
		char khz[16];
		snprintf(khz, sizeof(khz), "%.2f", hz / 1000);
		report(std::string("INFO transmitter clocked_carrier=") +
		       clocked + ": carrier " + khz + " kHz (half periods " +
		       std::to_string(shortest) + "-" +
		       std::to_string(longest) +
		       " ns); a 9000 us burst lasts " + us_text(lead) +
		       ", a 560 us burst " + us_text(bit));
		std::string halves_text = "carrier half periods " +
					  std::to_string(shortest) + "-" +
					  std::to_string(longest) + " ns";
		if (clocked[0] == '0') {
			expect(shortest >= kHalfNs - 1000 &&
				       longest <= kHalfNs + kHalfExcessNs,
			       halves_text);
			continue;
		}
		expect(hz > kClockedCarrierHz *
					       (1 - kClockedCarrierTolerance) &&
			       hz < kClockedCarrierHz *
					       (1 + kClockedCarrierTolerance),
		       std::string("clocked carrier of ") + khz + " kHz");
		// Whole periods: 342 and 21 of them.
		expect(std::abs(lead - 342 * kCarrierPeriodNs) <
				       kCarrierPeriodNs &&
			       std::abs(bit - 21 * kCarrierPeriodNs) <
				       kCarrierPeriodNs,
		       "clocked bursts of " + ns_text(lead) + " and " +
			       ns_text(bit));
	}
}

TARGET_CASE(Group::Timing, send_protocol_timing_case,
	    "transmitter pulse and space lengths of every protocol")
{
	for (const char *clocked : {"0", "1"}) {
		Sender tx(clocked);
		Vgpio &vg = tx.vg;
		Fd &fd = tx.fd;
		TrainErrors e = protocol_train_errors(fd.get(), vg);
		report(std::string("INFO transmitter clocked_carrier=") +
		       clocked + ", every protocol's frame: pulses off by " +
		       us_text(e.pulse_ns) + " at worst, spaces by " +
		       us_text(e.space_ns) + ", a whole train by " +
		       us_text(e.train_ns));
		if (clocked[0] == '1')
			expect_clocked_lengths(e, "clocked train");
	}
}
