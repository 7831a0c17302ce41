// SPDX-License-Identifier: GPL-2.0-only
// vorit_recv opened, polled, read and closed over and over while the pin
// replays edges faster than the guest can serve them, with the debug
// parameter switched through sysfs now and then; and a storm that does not
// end, on a latching chip, with and without the receiver's guard.
#include "cases.h"

#include "harness.h"
#include "ir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr unsigned pin = kRecvPin;
const char dev[] = VORIT_RECEIVER_PATH;
const char debug_param[] = "/sys/module/vorit_recv/parameters/debug";

// Rounds in one boot, each of as many cycles: enough that a stall which
// came after about two thousand cycles shows on every run.
constexpr unsigned rounds = 3, cycles = 1500;
// Every kDebugEvery-th cycle writes the next of debug_writes; every
// kHeldEvery-th keeps the device open through a whole storm.
constexpr unsigned kDebugEvery = 50, kHeldEvery = 150;

// Read sizes in turn: none, whole samples, and sizes no whole sample fits.
constexpr size_t read_sizes[] = {0, 4, 8, 256, 1, 3, 5};

struct DebugWrite {
	const char *value;
	int error; // what the write must fail with, or 0
};
constexpr DebugWrite debug_writes[] = {{"1", 0}, {"maybe", EINVAL}, {"0", 0}};

// Intervals of a storm, from a fixed seed: 20-50 us outruns the checks
// guests' edge handling, 2-10 us every guest's.
struct Storm {
	uint32_t min_us, max_us;
};
constexpr Storm storm_kinds[] = {{20, 50}, {2, 10}};

std::vector<uint32_t> storm_durations(const Storm &s, uint32_t &seed)
{
	std::vector<uint32_t> d(VGPIO_MAX_REPLAY);
	for (uint32_t &us : d) {
		seed = seed * 1103515245u + 12345u;
		us = s.min_us + (seed >> 16) % (s.max_us - s.min_us + 1);
	}
	return d;
}

// Level changes by fate, and the sample words read.
struct Tally {
	uint64_t replayed = 0, delivered = 0, missed = 0, coalesced = 0;
	uint64_t read = 0;
	unsigned replays = 0;

	void add(const vgpio_edges &e)
	{
		replayed += e.count;
		delivered += e.delivered;
		missed += e.missed;
		coalesced += e.coalesced;
		replays++;
	}
	void add(const Tally &t)
	{
		replayed += t.replayed;
		delivered += t.delivered;
		missed += t.missed;
		coalesced += t.coalesced;
		read += t.read;
		replays += t.replays;
	}
};

// 0 or -errno of one write of the text.
int write_param(const char *path, const char *text)
{
	Fd fd(open_or_fail(path, O_WRONLY));
	long n = result(write(fd.get(), text, strlen(text)));
	return n < 0 ? int(n) : 0;
}

// A sample word has no bits beyond the pulse flag and the duration.
void expect_samples(const uint32_t *words, long n, Tally &t)
{
	for (long i = 0; i < n; i++)
		if (words[i] & ~(kPulseFlag | kDurationMask))
			fail("malformed sample word " +
			     std::to_string(words[i]));
	t.read += n;
}

// One open, poll, read and close with this read size.
void cycle(size_t size, Tally &t)
{
	uint32_t words[64];
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	pollfd p = {fd.get(), POLLIN, 0};
	long ready = result(poll(&p, 1, 1));
	expect(ready >= 0, "poll: " + std::string(strerror(-ready)));
	long n = result(read(fd.get(), words, size));
	std::string what = "read of " + std::to_string(size) + " bytes";
	if (size % sizeof(uint32_t)) {
		expect_eq(n, long(-EINVAL), what);
		return;
	}
	if (size == 0) {
		expect_eq(n, 0l, what);
		return;
	}
	// This process is the only reader: what poll saw is still there.
	if (n == -EAGAIN && !ready)
		return;
	expect(n > 0 && n % 4 == 0 && size_t(n) <= size,
	       what + (ready ? " after poll saw samples" : "") + ": got " +
		       std::to_string(n));
	expect_samples(words, n / 4, t);
}

// Reads what the receiver holds until it has no more; returns the words.
long read_rest(int fd, Tally &t)
{
	uint32_t words[64];
	long n, total = 0;
	while ((n = result(read(fd, words, sizeof(words)))) > 0) {
		expect_samples(words, n / 4, t);
		total += n / 4;
	}
	expect_eq(n, long(-EAGAIN), "read of what is left");
	return total;
}

// The kernel's warnings of a round: the receiver's own lines and nothing
// else (a lockup, a stall or the hrtimer's "interrupt took" would show).
void expect_receiver_lines(const std::vector<LogLine> &lines)
{
	for (const LogLine &l : lines)
		expect(l.level > 4 ||
			       (l.level == 4 &&
				(l.text == "open vorit-recv device" ||
				 l.text.rfind("vorit-receiver: edge storm on",
					      0) == 0)) ||
			       (l.level == 0 &&
				l.text.rfind("vorit-receiver: ", 0) == 0),
		       "kernel line during the storm: <" +
			       std::to_string(l.level) + ">" + l.text);
}

// Storms replayed back to back on the pin, the kinds in turn.
class Storms
{
      public:
	Storms(Vgpio &vg, uint32_t &seed) : vg_(vg), seed_(seed)
	{
		vg_.set(pin, 1);
		vg_.dispatch_cost(); // restarts the block's count
		start();
	}
	// Starts the next storm when this one has ended, with its result
	// added to t; true when it had.
	bool next(Tally &t)
	{
		if (!vg_.replay_ended(e_, times_))
			return false;
		t.add(e_);
		start();
		return true;
	}
	// Waits for the storm running to end, and adds its result to t; the
	// next starts with start().
	const vgpio_edges &finish(Tally &t)
	{
		while (!vg_.replay_ended(e_, times_)) {
		}
		t.add(e_);
		return e_;
	}
	// The next kind in turn, or the one given.
	void start(int kind = -1)
	{
		// An even number of intervals ends a replay at its first
		// level: the next starts at the other (the line idles at 1).
		static_assert(VGPIO_MAX_REPLAY % 2 == 0);
		first_level_ = !first_level_;
		kind_ = kind >= 0 ? unsigned(kind)
				  : (kind_ + 1) % std::size(storm_kinds);
		vg_.replay(pin, first_level_, 0,
			   storm_durations(storm_kinds[kind_], seed_));
	}

      private:
	Vgpio &vg_;
	uint32_t &seed_;
	vgpio_edges e_;
	std::vector<int64_t> times_;
	unsigned first_level_ = 1, kind_ = 0;
};

// A cycle that keeps the device open through a whole storm before it reads:
// the buffer fills, and must then hold exactly its capacity, the samples
// after it dropped. The storm is of the slower kind, which every guest
// paces to more edges than the buffer holds (the faster kind's steps come
// no faster, and it ends sooner): which kind came in turn depended on the
// cycles' timing, and with it on the host's load.
void held_cycle(Storms &storms, Tally &t)
{
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	storms.finish(t);
	storms.start(0);
	const vgpio_edges &e = storms.finish(t);
	long n = read_rest(fd.get(), t);
	expect(n <= VORIT_RECEIVER_CAPACITY &&
		       (e.delivered < VORIT_RECEIVER_CAPACITY ||
			n == VORIT_RECEIVER_CAPACITY),
	       "read " + std::to_string(n) + " words after a storm of " +
		       std::to_string(e.delivered) +
		       " delivered edges into a buffer of " +
		       std::to_string(VORIT_RECEIVER_CAPACITY));
	storms.start();
}

// Cycles under storms replayed back to back; returns the round's tally.
Tally storm_round(Vgpio &vg, Kmsg &log, uint32_t &seed)
{
	Tally t;
	Storms storms(vg, seed);
	unsigned writes = 0;
	for (unsigned i = 0; i < cycles; i++) {
		storms.next(t);
		if (i % kHeldEvery == kHeldEvery - 1)
			held_cycle(storms, t);
		else
			cycle(read_sizes[i % std::size(read_sizes)], t);
		if (i % kDebugEvery == kDebugEvery - 1) {
			const DebugWrite &w =
				debug_writes[writes++ %
					     std::size(debug_writes)];
			expect_eq(write_param(debug_param, w.value), -w.error,
				  std::string("debug write of ") + w.value);
		}
		expect_receiver_lines(log.take());
	}
	storms.finish(t);
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	read_rest(fd.get(), t);
	fd.close();
	expect_receiver_lines(log.take());
	expect_eq(uint64_t(vg.dispatch_cost().edges), t.delivered,
		  "edges dispatched against those the replays delivered");
	return t;
}
} // namespace

TARGET_CASE(Group::Storm, storm_case,
	    "receiver open, poll, read and close under an edge storm")
{
	Vgpio vg;
	Module m("vorit_recv",
		 "gpio_in_pin=" + std::to_string(pin) + " sense=1 debug=0");
	Kmsg log;
	uint32_t seed = 1;
	Tally all;
	for (unsigned r = 0; r < rounds; r++) {
		Tally t = storm_round(vg, log, seed);
		// Every edge the handler saw gave one sample word, unless the
		// buffer was full (the receiver drops it, counting nothing) or
		// the noise filter merged it into a held one: read can only
		// fall short of delivered.
		expect(t.read <= t.delivered,
		       "read " + std::to_string(t.read) + " words of " +
			       std::to_string(t.delivered) +
			       " edges delivered");
		all.add(t);
	}
	// Else the storm was not one, or the buffer never filled.
	expect(all.coalesced > 0, "no edge coalesced: the guest kept up");
	expect(all.read < all.delivered, "no sample dropped");
	report("INFO storm: " + std::to_string(rounds * cycles) + " cycles, " +
	       std::to_string(all.replays) + " replays, " +
	       std::to_string(all.replayed) +
	       " edges replayed: " + std::to_string(all.coalesced) +
	       " coalesced, " + std::to_string(all.missed) +
	       " missed (interrupt masked), " + std::to_string(all.delivered) +
	       " delivered; " + std::to_string(all.read) + " read, " +
	       std::to_string(all.delivered - all.read) + " dropped");
}

namespace
{
// A storm that does not end, as a floating pin gives: level changes 2 us
// apart on a latching chip, 100 rounds of 1024 (205 ms).
constexpr uint32_t kEndlessUs = 2;
constexpr unsigned kEndlessRounds = 100;
constexpr int64_t kEndlessNs =
	int64_t(VGPIO_MAX_REPLAY) * kEndlessRounds * kEndlessUs * 1000;

struct Starved {
	int64_t longest_ns = 0; // this process's longest wait for the processor
	int64_t waits_ns = 0;	// its waits over 100 us, summed
	vgpio_edges e = {};
	uint32_t median_us = 0; // of the samples read
	std::vector<LogLine> lines;
};

// This process spins through the storm, reading the clock; a gap between
// two readings is time the processor spent elsewhere.
Starved starve(const std::string &params)
{
	Vgpio vg;
	vg.set(pin, 1);
	Module m("vorit_recv", "gpio_in_pin=" + std::to_string(pin) +
				       " sense=1 debug=0" + params);
	Kmsg log;
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	Starved s;
	std::vector<uint32_t> d(VGPIO_MAX_REPLAY, kEndlessUs);
	std::vector<int64_t> times;
	vg.replay(pin, 0, 5000, d, VGPIO_LATCHED, kEndlessRounds);
	int64_t last = now_ns(), asked = last;
	for (;;) {
		int64_t t = now_ns();
		s.longest_ns = std::max(s.longest_ns, t - last);
		if (t - last > 100000)
			s.waits_ns += t - last;
		last = t;
		// Few system calls: each keeps interrupts off a while.
		if (t - asked > 500000) {
			if (vg.replay_ended(s.e, times))
				break;
			asked = last = now_ns();
		}
	}
	std::vector<uint32_t> words;
	uint32_t buf[64];
	long n;
	while ((n = result(read(fd.get(), buf, sizeof(buf)))) > 0)
		words.insert(words.end(), buf, buf + n / 4);
	fd.close();
	if (!words.empty()) {
		for (uint32_t &w : words)
			w &= kDurationMask;
		std::nth_element(words.begin(),
				 words.begin() + words.size() / 2, words.end());
		s.median_us = words[words.size() / 2];
	}
	s.lines = log.take();
	return s;
}

std::string ms(int64_t ns)
{
	char b[32];
	snprintf(b, sizeof(b), "%.1f ms", ns / 1e6);
	return b;
}
} // namespace

TARGET_CASE(Group::Storm, endless_storm_case,
	    "a storm that does not end starves user space, unless the receiver "
	    "guards against it")
{
	Starved off = starve("");
	// The latching chip: the handler runs back to back through the whole
	// storm, and nothing else does.
	expect(off.longest_ns > kEndlessNs / 2,
	       "without the guard this process waited at most " +
		       ms(off.longest_ns) + " in a storm of " + ms(kEndlessNs));
	expect(off.e.coalesced > 0, "no change coalesced: no storm");
	expect_receiver_lines(off.lines);

	Starved on = starve(" storm_guard=1");
	expect(on.longest_ns < 10000000,
	       "with the guard this process still waited " + ms(on.longest_ns));
	const std::string start = "vorit-receiver: edge storm on GPIO pin " +
				  std::to_string(pin) +
				  ": over 16000 edges/s, masking it for 100 ms "
				  "at a time";
	const std::string over = "vorit-receiver: edge storm on GPIO pin " +
				 std::to_string(pin) + " over: masked ";
	std::vector<std::string> told;
	for (const LogLine &l : on.lines)
		if (l.level == 4 &&
		    l.text.rfind("vorit-receiver: edge", 0) == 0)
			told.push_back(l.text);
	expect(told.size() == 2 && told[0] == start &&
		       told[1].rfind(over, 0) == 0,
	       "the guard's lines: " + std::to_string(told.size()) +
		       (told.empty() ? "" : ", first \"" + told[0] + "\""));
	unsigned masks = unsigned(atoi(told[1].c_str() + over.size()));
	// 205 ms of storm, masked 100 ms at a time.
	expect(masks >= 2 && masks <= 4,
	       "masked " + std::to_string(masks) + " times");
	// After each mask the first interval spans it and starts the count;
	// the storm may end in a window that masks nothing.
	expect_receiver_lines(on.lines);
	expect(on.e.delivered <= 65 * (masks + 1),
	       std::to_string(on.e.delivered) + " edges delivered through " +
		       std::to_string(masks) + " masks");

	report("INFO storm that does not end (" +
	       std::to_string(on.e.changes - 1) + " changes " +
	       std::to_string(kEndlessUs) + " us apart, latched, " +
	       ms(kEndlessNs) + "): guard off: handler ran " +
	       std::to_string(off.e.delivered) + " times, this process's " +
	       "longest wait " + ms(off.longest_ns) + ", waits over 100 us " +
	       ms(off.waits_ns) + ", median sample " +
	       std::to_string(off.median_us) + " us; guard on: handler ran " +
	       std::to_string(on.e.delivered) + " times, masked " +
	       std::to_string(masks) + " times, longest wait " +
	       ms(on.longest_ns) + ", waits over 100 us " + ms(on.waits_ns));
}
