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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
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

namespace
{
// Carriers that remotes use, the ends of the range among them, each at the
// duty cycles' ends and 50 %.
constexpr uint32_t kCarriersHz[] = {30000, 36000, 38000, 40000, 56000, 60000};
constexpr uint32_t kDutyCycles[] = {10, 50, 70};
constexpr uint32_t kBurstUs = 9000;

// What a 9000 us burst played at one setting: the carrier's frequency and
// its mean on and off parts, ns.
struct CarrierPlayed {
	double hz;
	int64_t on_ns, off_ns;
};

CarrierPlayed play_carrier(Sender &tx, uint32_t hz, uint32_t duty)
{
	std::string what =
		std::to_string(hz) + " Hz, " + std::to_string(duty) + " %";
	expect_eq(result(ioctl(tx.fd.get(), VORIT_SET_SEND_CARRIER, &hz)), 0l,
		  what + ": carrier request");
	expect_eq(result(ioctl(tx.fd.get(), VORIT_SET_SEND_DUTY_CYCLE, &duty)),
		  0l, what + ": duty request");
	tx.vg.capture();
	expect_eq(result(write(tx.fd.get(), &kBurstUs, 4)), 4l,
		  what + ": write");
	std::vector<Burst> b = bursts(tx.vg.capture(), 0);
	expect_eq(b.size(), size_t(1), what + ": bursts");
	int64_t on = 0, off = 0;
	for (size_t h = 0; h < b[0].halves_ns.size(); h++)
		(h % 2 ? on : off) += b[0].halves_ns[h];
	int64_t cycles = b[0].cycles;
	return {1e9 * double(cycles) / double(on + off), on / cycles,
		off / cycles};
}

std::string khz_text(double hz)
{
	char text[16];
	snprintf(text, sizeof(text), "%.2f", hz / 1000);
	return text;
}
} // namespace

// Busy-waited, a half is its whole microseconds' wait and one pin write;
// clocked, the carrier keeps its frequency within 0.5 % and its on part
// within one pin write (the busy-waited halves' excess) of what was set.
TARGET_CASE(Group::Timing, send_carrier_range_case,
	    "transmitter carrier from 30 to 60 kHz, by busy-waits and clocked")
{
	std::vector<int64_t> write_ns;
	for (const char *clocked : {"0", "1"}) {
		Sender tx(clocked);
		for (uint32_t hz : kCarriersHz) {
			std::string played, on_parts, asked;
			for (uint32_t duty : kDutyCycles) {
				// As the module computes them.
				uint32_t period = 1000000000u / hz;
				uint32_t pulse = period * duty / 100;
				CarrierPlayed c = play_carrier(tx, hz, duty);
				std::string sep = played.empty() ? "" : " / ";
				played += sep + khz_text(c.hz);
				on_parts += sep + std::to_string(c.on_ns);
				asked += sep + std::to_string(pulse);
				std::string what = std::to_string(hz) +
						   " Hz, " +
						   std::to_string(duty) + " %";
				if (clocked[0] == '0') {
					write_ns.push_back(c.on_ns -
							   pulse / 1000 * 1000);
					write_ns.push_back(c.off_ns -
							   (period - pulse) /
								   1000 * 1000);
					continue;
				}
				expect(std::abs(c.hz / hz - 1) <
					       kClockedCarrierTolerance,
				       what + ": clocked carrier of " +
					       khz_text(c.hz) + " kHz");
				int64_t one_write = *std::max_element(
					write_ns.begin(), write_ns.end());
				expect(std::abs(c.on_ns - int64_t(pulse)) <=
					       one_write,
				       what + ": on part of " +
					       ns_text(c.on_ns) + " for " +
					       ns_text(pulse) + ", a write " +
					       ns_text(one_write));
			}
			report(std::string(
				       "INFO transmitter clocked_carrier=") +
			       clocked + ", " + std::to_string(hz) +
			       " Hz at 10 / 50 / 70 %: carrier " + played +
			       " kHz, on part " + on_parts + " ns (set " +
			       asked + ")");
		}
		if (clocked[0] == '0') {
			std::sort(write_ns.begin(), write_ns.end());
			report("INFO transmitter busy-waited halves over their "
			       "whole microseconds by " +
			       ns_text(write_ns.front()) + " to " +
			       ns_text(write_ns.back()) + ": one pin write");
		}
	}
}
