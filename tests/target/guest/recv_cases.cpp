// SPDX-License-Identifier: GPL-2.0-only
// vorit_recv on the real kernel, fed by the emulated pins.
#include "cases.h"

#include "harness.h"
#include "ir.h"
#include "nec.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
constexpr unsigned pin = kRecvPin;
const char dev[] = VORIT_RECEIVER_PATH;
const LogLine timing_line = {
	0, "vorit-receiver: in init_timing_params, freq=38000 pulse=13157, "
	   "space=13158"};
const LogLine open_line = {4, "open vorit-recv device"};

std::string pin_params(const char *extra = "")
{
	return "gpio_in_pin=" + std::to_string(pin) + extra;
}

// The interrupt number the kernel lists for the receiver, or -1.
int receiver_irq()
{
	std::string s = read_file("/proc/interrupts");
	size_t at = s.find("vorit-receiver");
	if (at == std::string::npos)
		return -1;
	size_t line = s.rfind('\n', at) + 1;
	return atoi(s.c_str() + line);
}

// What an open that obtains the interrupt logs, with debug set.
std::vector<LogLine> armed_open_log(int irq)
{
	return {open_line,
		timing_line,
		{0, "vorit-receiver: Interrupt " + std::to_string(irq) +
			    " obtained"}};
}

void expect_armed(Vgpio &vg, bool armed, const std::string &what)
{
	expect_eq(vg.irq_state(pin),
		  armed ? unsigned(VGPIO_TRIGGER_BOTH)
			: unsigned(VGPIO_TRIGGER_NONE | VGPIO_IRQ_MASKED),
		  what);
}
} // namespace

TARGET_CASE(Group::Receiver, recv_no_params_case,
	    "receiver loads without parameters")
{
	Kmsg log;
	Module m("vorit_recv");
	expect_log(log.take(), {}, "load");
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	expect_log(log.take(), {open_line, timing_line}, "open");
	expect_eq(receiver_irq(), -1, "interrupt requested without a pin");
	expect_eq(result(read(fd.get(), nullptr, 0)), 0l, "read of 0 bytes");
	uint32_t w;
	expect_eq(result(read(fd.get(), &w, 4)), long(-EAGAIN),
		  "non-blocking read");
	fd.close();
	m.unload();
	expect_log(log.take(),
		   {{0, "vorit-receiver: \\x016vorit-receiver: cleaned up "
			"module"}},
		   "unload");
}

namespace
{
// Loads with the line idling at idle: the polarity line must say how the
// polarity came (how) and which it is, and the samples must follow it.
void expect_polarity(const char *params, unsigned idle, const char *how,
		     unsigned sense)
{
	std::string what =
		std::string(params) + " idle " + std::to_string(idle);
	Vgpio vg;
	vg.set(pin, idle);
	Kmsg log;
	Module m("vorit_recv", pin_params(params));
	std::vector<LogLine> lines = log.take();
	expect_eq(lines.size(), size_t(2), what + " load lines");
	int irq =
		atoi(lines[0].text.c_str() + strlen("vorit-receiver: to irq "));
	expect_log(
		lines,
		{{0, "vorit-receiver: to irq " + std::to_string(irq)},
		 {0, "vorit-receiver: vorit-receiver: " + std::string(how) +
			     " active " + (sense ? "low" : "high") +
			     " receiver on GPIO pin " + std::to_string(pin)}},
		what);
	// An interval ending at the sense level was a pulse.
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	vg.replay(pin, !idle, 1000, {2000, 3000});
	vg.replay_wait();
	std::vector<uint32_t> s = read_samples(fd.get());
	expect_eq(s.size(), size_t(3), what + " samples");
	for (size_t k = 0; k < s.size(); k++)
		expect_eq(bool(s[k] & kPulseFlag), ((!idle) ^ (k & 1)) == sense,
			  what + " pulse flag of sample " + std::to_string(k));
}
} // namespace

TARGET_CASE(Group::Receiver, recv_manual_sense_case,
	    "receiver takes the given polarity")
{
	// Idling against the given polarity: detection would say otherwise.
	expect_polarity(" sense=0", 1, "manually using", 0);
	expect_polarity(" sense=1", 0, "manually using", 1);
}

TARGET_CASE(Group::Receiver, recv_detect_sense_case,
	    "receiver detects polarity from the idle level")
{
	expect_polarity("", 1, "auto-detected", 1);
	expect_polarity("", 0, "auto-detected", 0);
}

TARGET_CASE(Group::Receiver, recv_open_log_case,
	    "receiver open arms the interrupt, once")
{
	Vgpio vg;
	vg.set(pin, 1);
	Module m("vorit_recv", pin_params(" sense=1"));
	expect_armed(vg, false, "before open");
	Kmsg log;
	Fd fd(open_or_fail(dev, O_RDWR));
	int irq = receiver_irq();
	expect(irq > 0, "no vorit-receiver in /proc/interrupts");
	expect_armed(vg, true, "after open");
	expect_log(log.take(), armed_open_log(irq), "open");

	long w = result(write(fd.get(), "abcd", 4));
	expect_eq(w, long(-EPERM), "write");
	int second = open(dev, O_RDONLY);
	int err = errno;
	if (second >= 0)
		close(second);
	expect_eq(second < 0 ? -err : 0, -EBUSY, "second open");
	expect_log(log.take(),
		   {open_line,
		    timing_line,
		    {3, "vorit-receiver: IRQ " + std::to_string(irq) +
				" is busy"}},
		   "second open");
	expect_armed(vg, true, "first open after the second failed");

	fd.close();
	expect_armed(vg, false, "after release");
	expect_eq(receiver_irq(), -1, "interrupt kept after release");
	expect_log(log.take(),
		   {{0, "vorit-receiver: vorit-receiver: freed IRQ " +
				std::to_string(irq)}},
		   "release");
}

namespace
{
// The samples of a frame replayed after a lead-in: first the space from the
// open to the first edge (lead_in_us, and at most the time from the open to
// the replay's start more), then each interval of the frame, flagged by
// turns and with no bit above 24. Returns the frame's errors against the
// nominal durations; the frame must decode as address and command.
Spread expect_frame_samples(const std::vector<uint32_t> &s, uint32_t lead_in_us,
			    int64_t open_to_replay_ns,
			    const std::vector<uint32_t> &frame,
			    unsigned address, unsigned command)
{
	expect_eq(s.size(), frame.size() + 1, "samples");
	long first = s[0] & kDurationMask;
	long longest = lead_in_us + open_to_replay_ns / 1000;
	expect(!(s[0] & kPulseFlag) && first >= long(lead_in_us) - 60 &&
		       first <= longest + kReplayToleranceUs,
	       "lead-in space " + std::to_string(s[0]) + ", want " +
		       std::to_string(lead_in_us) + ".." +
		       std::to_string(longest));

	std::vector<int64_t> errors;
	for (size_t i = 1; i < s.size(); i++) {
		bool pulse = s[i] & kPulseFlag;
		uint32_t us = s[i] & kDurationMask;
		expect_eq(pulse, i % 2 == 1,
			  "pulse flag of sample " + std::to_string(i));
		expect_eq(s[i] & ~(kDurationMask | kPulseFlag), 0u,
			  "unused bits of sample " + std::to_string(i));
		errors.push_back((int64_t(us) - frame[i - 1]) * 1000);
	}
	NecCode c = nec_decode(sample_intervals(s));
	expect_eq(c.address, address, "decoded address");
	expect_eq(c.command, command, "decoded command");
	return spread_ns(errors);
}

void expect_within_tolerance(const Spread &e)
{
	expect(e.worst_us <= kReplayToleranceUs,
	       "receiver duration worst error " + std::to_string(e.worst_us) +
		       " us");
}
} // namespace

TARGET_CASE(Group::Receiver, recv_nec_frame_case,
	    "receiver turns a replayed NEC frame into samples")
{
	Vgpio vg;
	vg.set(pin, 1);
	Module m("vorit_recv", pin_params(" sense=1"));
	const uint32_t lead_in_us = 30000;
	std::vector<uint32_t> frame = nec_frame(0x59, 0x16);

	int64_t before_open = now_ns();
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	vg.replay(pin, 0, lead_in_us, frame);
	int64_t replay_asked = now_ns();
	// Halfway through the lead pulse the space before it is held back.
	while (now_ns() < replay_asked + (lead_in_us + 4500) * 1000ll) {
	}
	pollfd p = {fd.get(), POLLIN, 0};
	expect_eq(poll(&p, 1, 0), 0, "poll while the long space is held");
	uint32_t w;
	expect_eq(result(read(fd.get(), &w, 4)), long(-EAGAIN),
		  "non-blocking read while the long space is held");
	// The end of the lead pulse releases it, with the pulse.
	while (now_ns() < replay_asked + (lead_in_us + 9000 + 2000) * 1000ll) {
	}
	expect_eq(poll(&p, 1, 0), 1, "poll after the lead pulse");
	vg.replay_wait();

	Spread e = expect_frame_samples(read_samples(fd.get()), lead_in_us,
					replay_asked - before_open, frame, 0x59,
					0x16);
	report("INFO receiver durations of a replayed NEC frame against the "
	       "nominal: median error " +
	       std::to_string(e.median_us) + " us, worst " +
	       std::to_string(e.worst_us) + " us");
	expect_within_tolerance(e);
}

namespace
{
// The guest's wall clock, set for one case and put back afterwards as if
// it had run on undisturbed.
class WallClock
{
      public:
	WallClock()
	{
		clock_gettime(CLOCK_REALTIME, &saved_);
		saved_mono_ns_ = now_ns();
	}
	~WallClock()
	{
		int64_t ns = int64_t(saved_.tv_sec) * 1000000000 +
			     saved_.tv_nsec + (now_ns() - saved_mono_ns_);
		timespec t = {time_t(ns / 1000000000), long(ns % 1000000000)};
		clock_settime(CLOCK_REALTIME, &t);
	}
	WallClock(const WallClock &) = delete;
	WallClock &operator=(const WallClock &) = delete;
	static void set(int64_t sec, long nsec)
	{
		timespec t = {time_t(sec), nsec};
		expect(clock_settime(CLOCK_REALTIME, &t) == 0,
		       std::string("clock_settime: ") + strerror(errno));
	}

      private:
	timespec saved_;
	int64_t saved_mono_ns_;
};
} // namespace

// The kernel's 32-bit seconds of the time of day wrap at 2^31 (2038-01-19
// 03:14:08 UTC); this program's own clock must not.
static_assert(sizeof(time_t) == 8, "the guest program needs 64-bit time");

TARGET_CASE(Group::Receiver, recv_clock_wrap_case,
	    "receiver times a frame across the 2038 wrap")
{
	constexpr int64_t wrap_sec = int64_t(1) << 31;
	Vgpio vg;
	vg.set(pin, 1);
	Module m("vorit_recv", pin_params(" sense=1"));
	Kmsg log;
	std::vector<uint32_t> frame = nec_frame(0x38, 0x0b);
	// The frame starts 30 ms before the wrap and takes about 68 ms.
	const uint32_t lead_in_us = 1970000;

	WallClock clock;
	WallClock::set(wrap_sec - 2, 0);
	int64_t before_open = now_ns();
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	vg.replay(pin, 0, lead_in_us, frame);
	int64_t replay_asked = now_ns();
	int irq = receiver_irq();
	vg.replay_wait();
	timespec after;
	clock_gettime(CLOCK_REALTIME, &after);
	expect(after.tv_sec >= wrap_sec,
	       "the wall clock did not pass the wrap");

	Spread e = expect_frame_samples(read_samples(fd.get()), lead_in_us,
					replay_asked - before_open, frame, 0x38,
					0x0b);
	expect_within_tolerance(e);
	// Neither a step back nor a long gap was seen.
	expect_log(log.take(), armed_open_log(irq), "log");
}

TARGET_CASE(Group::Receiver, recv_edge_in_request_case,
	    "receiver times an edge sent inside the interrupt request from the "
	    "open")
{
	Vgpio vg;
	vg.set(pin, 1);
	Module m("vorit_recv", pin_params(" sense=1"));
	// Two edges while no handler is there: the kernel keeps one pending,
	// and the request has the chip send it again.
	vg.arm(pin, VGPIO_TRIGGER_BOTH);
	vg.set(pin, 0);
	vg.set(pin, 1);
	Kmsg log;
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	int irq = receiver_irq();
	pollfd p = {fd.get(), POLLIN, 0};
	expect_eq(poll(&p, 1, 1000), 1, "poll for the edge sent again");
	// Timed from the open, it is a short pulse; timed from the load's
	// zero time it would be a gap of decades, taken for a wrong polarity.
	std::vector<uint32_t> s = read_samples(fd.get());
	expect_eq(s.size(), size_t(1), "samples");
	expect((s[0] & kPulseFlag) && (s[0] & kDurationMask) < 100000,
	       "sample " + std::to_string(s[0]) + ", want a pulse under 0.1 s");
	expect_eq(module_param("vorit_recv", "sense"), 1l, "sense");
	expect_log(log.take(), armed_open_log(irq), "open");
}

TARGET_CASE(Group::Receiver, recv_poll_case,
	    "receiver poll and blocking read wake on an edge")
{
	Vgpio vg;
	vg.set(pin, 1);
	Module m("vorit_recv", pin_params(" sense=1"));
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	pollfd p = {fd.get(), POLLIN | POLLRDNORM | POLLOUT | POLLPRI, 0};
	expect_eq(poll(&p, 1, 0), 0, "poll with nothing captured");
	// A short space: the filter passes it at once.
	vg.replay(pin, 0, 5000, {});
	p.revents = 0;
	expect_eq(poll(&p, 1, 5000), 1, "poll woken by an edge");
	expect_eq(p.revents, short(POLLIN | POLLRDNORM), "poll events");
	vg.replay_wait();
	std::vector<uint32_t> s = read_samples(fd.get());
	expect_eq(s.size(), size_t(1), "samples");
	expect_eq(s[0] & kPulseFlag, 0u, "sample is a space");

	fd.close();

	// A blocking read sleeps until an edge brings a sample, then returns
	// what there is, short of its count.
	Fd blocking(open_or_fail(dev, O_RDONLY));
	vg.replay(pin, 1, 5000, {});
	uint32_t words[100];
	expect_eq(result(read(blocking.get(), words, sizeof(words))), 4l,
		  "blocking read");
	expect_eq(words[0] & kPulseFlag, kPulseFlag, "sample is a pulse");
	vg.replay_wait();
}

TARGET_CASE(Group::Receiver, recv_held_pin_case, "receiver refuses a held pin")
{
	expect_refused_load(
		"vorit_recv", pin_params(" sense=1"), pin, PinRefusal::Held,
		{{1, "can not claim input pin " + std::to_string(pin)},
		 {6, "vorit recv init gpio failed"}});
}

TARGET_CASE(Group::Receiver, recv_direction_refused_case,
	    "receiver refuses a pin that stays an output")
{
	expect_refused_load(
		"vorit_recv", pin_params(" sense=1"), pin,
		PinRefusal::Direction,
		{{4, "gpio_remote module: failed to set GPIO to input"},
		 {6, "vorit recv init gpio failed"}});
}

TARGET_CASE(Group::Receiver, recv_unload_frees_pin_case,
	    "receiver unload frees the pin")
{
	Vgpio vg;
	Module m("vorit_recv", pin_params(" sense=1"));
	expect_eq(vg.hold(pin, true), -EBUSY, "claim while loaded");
	m.unload();
	expect_eq(vg.hold(pin, true), 0, "claim after unload");
	vg.hold(pin, false);
}

TARGET_CASE(Group::Receiver, recv_debug_switch_case,
	    "receiver debug lines follow the debug parameter")
{
	Vgpio vg;
	vg.set(pin, 1);
	Kmsg log;
	Module m("vorit_recv", pin_params(" sense=1 debug=0"));
	Fd fd(open_or_fail(dev, O_RDONLY));
	int irq = receiver_irq();
	fd.close();
	expect_log(log.take(), {open_line}, "load, open and release, debug 0");
	// Writable while loaded, read afresh at each use.
	write_file("/sys/module/vorit_recv/parameters/debug", "1");
	Fd again(open_or_fail(dev, O_RDONLY));
	again.close();
	m.unload();
	std::string n = std::to_string(irq);
	expect_log(log.take(),
		   {open_line,
		    timing_line,
		    {0, "vorit-receiver: Interrupt " + n + " obtained"},
		    {0, "vorit-receiver: vorit-receiver: freed IRQ " + n},
		    {0, "vorit-receiver: \\x016vorit-receiver: cleaned up "
			"module"}},
		   "open, release and unload after debug 1");
}

TARGET_CASE(Group::Receiver, recv_signal_ends_read_case,
	    "receiver blocking read ends on a signal")
{
	// Without a pin nothing holds the interrupt, so a second file can
	// look at the lock afterwards.
	Module m("vorit_recv");
	Fd fd(open_or_fail(dev, O_RDONLY));
	struct sigaction sa = {};
	sa.sa_handler = [](int) {};
	sigaction(SIGALRM, &sa, nullptr); // no SA_RESTART: the read ends
	itimerval t = {{0, 0}, {0, 100000}};
	setitimer(ITIMER_REAL, &t, nullptr);
	uint32_t w;
	long n = result(read(fd.get(), &w, 4));
	signal(SIGALRM, SIG_DFL);
	expect_eq(n, long(-EINTR), "blocking read on an empty buffer");
	// The reader's lock is free again.
	Fd other(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	expect_eq(result(read(other.get(), &w, 4)), long(-EAGAIN),
		  "non-blocking read after the signal");
}

TARGET_CASE(Group::Receiver, recv_samples_kept_case,
	    "receiver keeps samples over close and reopen")
{
	Vgpio vg;
	vg.set(pin, 1);
	Module m("vorit_recv", pin_params(" sense=1"));
	Fd fd(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	// Three short intervals: three samples, none held back.
	vg.replay(pin, 0, 1000, {700, 800});
	vg.replay_wait();
	fd.close();
	Fd again(open_or_fail(dev, O_RDONLY | O_NONBLOCK));
	// A copy to a bad address fails, and its sample is gone.
	expect_eq(result(read(again.get(), unmapped_address(), 8)),
		  long(-EFAULT), "read to a bad address");
	std::vector<uint32_t> s = read_samples(again.get());
	expect_eq(s.size(), size_t(2), "samples kept over close and reopen");
	expect_eq(s[0] & kPulseFlag, kPulseFlag, "pulse of 700");
	expect_eq(s[1] & kPulseFlag, 0u, "space of 800");
}
