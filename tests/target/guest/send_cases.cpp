// SPDX-License-Identifier: GPL-2.0-only
// vorit_send on the real kernel, its output captured by the emulated pins.
#include "cases.h"

#include "harness.h"
#include "ir.h"
#include "nec.h"
#include "train_timing.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The requests vorit_ir.h spells out are this architecture's _IOW.
static_assert(VORIT_SET_SEND_CARRIER == _IOW('J', 0x13, uint32_t),
	      "VORIT_SET_SEND_CARRIER");
static_assert(VORIT_SET_SEND_DUTY_CYCLE == _IOW('J', 0x14, uint32_t),
	      "VORIT_SET_SEND_DUTY_CYCLE");

namespace
{
constexpr unsigned pin = kSendPin;
const char dev[] = VORIT_SENDER_PATH;
constexpr int64_t kCarrierHalfUs = 13;
const std::vector<LogLine> open_lines = {
	{4, "open vorit-send device"},
	{0, "vorit-sender: in init_timing_params, freq=38000 pulse=13157, "
	    "space=13158"}};
const std::vector<LogLine> unload_lines = {
	{0, "vorit-sender: \\x016vorit-sender: cleaned up module"}};

std::string pin_params(const std::string &extra)
{
	return "gpio_out_pin=" + std::to_string(pin) + extra;
}

long write_train(int fd, const std::vector<uint32_t> &train, size_t bytes)
{
	return result(write(fd, train.data(), bytes));
}

// Busy-waits here are exact (run.sh presets lpj), so a captured interval can
// only exceed its wait: by the pin writes in it, each up to the capture
// tolerance. Returns the spread for the report.
Spread expect_excess(const std::vector<int64_t> &errors_ns, int writes,
		     const std::string &what)
{
	for (int64_t e : errors_ns)
		expect(e >= -1000 && e <= writes * kCaptureToleranceUs * 1000,
		       what + " off by " + std::to_string(e) + " ns");
	return spread_ns(errors_ns);
}

} // namespace

TARGET_CASE(Group::Transmitter, send_invert_drives_high_case,
	    "transmitter with invert drives high at load")
{
	Vgpio vg;
	vg.capture();
	Kmsg log;
	Module m("vorit_send", pin_params(" invert=1"));
	expect_eq(vg.get(pin), 1u, "level after load");
	std::vector<vgpio_event> ev = vg.capture();
	expect_eq(ev.size(), size_t(1), "writes at load");
	expect_eq(ev[0].level, 1u, "level written at load");
	expect_log(log.take(), {}, "load");
	m.unload();
	expect_log(log.take(), unload_lines, "unload");
	expect_eq(vg.hold(pin, true), 0, "claim after unload");
	vg.hold(pin, false);
}

TARGET_CASE(Group::Transmitter, send_carrier_frame_case,
	    "transmitter plays a NEC frame on the carrier")
{
	struct Setting {
		const char *params;
		unsigned off;
	};
	static const Setting table[] = {{"", 0}, {" invert=1", 1}};
	std::vector<uint32_t> frame = nec_frame(0x59, 0x16);
	Vgpio vg;
	for (const Setting &st : table) {
		std::string what = std::string("invert ") + char('0' + st.off);
		Module m("vorit_send", pin_params(st.params));
		Kmsg log;
		Fd fd(open_or_fail(dev, O_WRONLY));
		expect_log(log.take(), open_lines, what + " open");
		vg.capture();
		size_t bytes = frame.size() * 4;
		expect_eq(write_train(fd.get(), frame, bytes), long(bytes),
			  what + " write");
		std::vector<vgpio_event> ev = vg.capture();
		expect(!ev.empty() && ev.back().level == st.off,
		       what + ": train does not end at the off level");
		expect_eq(vg.get(pin), st.off, what + " level after the train");

		std::vector<Burst> b = bursts(ev, st.off);
		expect_eq(b.size(), frame.size() / 2 + 1, what + " bursts");
		std::vector<int64_t> half_errors, space_errors;
		for (size_t k = 0; k < b.size(); k++) {
			uint32_t d = frame[2 * k];
			expect_eq(b[k].cycles, unsigned(d * 1000 / 26315),
				  what + " cycles of pulse " +
					  std::to_string(k));
			for (int64_t h : b[k].halves_ns)
				half_errors.push_back(h -
						      kCarrierHalfUs * 1000);
			if (k + 1 == b.size())
				break;
			int64_t gap = b[k + 1].start_ns - b[k].end_ns;
			space_errors.push_back(gap - frame[2 * k + 1] * 1000ll);
		}
		// A half has one write in it, a space two: its own and the
		// next burst's first.
		Spread h =
			expect_excess(half_errors, 1, what + " carrier half");
		Spread sp = expect_excess(space_errors, 2, what + " space");
		report("INFO transmitter " + what +
		       ": carrier half periods over 13 us by median " +
		       std::to_string(h.median_us) + " us, worst " +
		       std::to_string(h.worst_us) +
		       " us; spaces off by median " +
		       std::to_string(sp.median_us) + " us, worst " +
		       std::to_string(sp.worst_us) + " us");
		// A demodulator counts the bursts' cycles at 38 kHz.
		NecCode c = nec_decode(burst_intervals(b));
		expect_eq(c.address, 0x59, what + " decoded address");
		expect_eq(c.command, 0x16, what + " decoded command");
	}
}

TARGET_CASE(Group::Transmitter, send_plain_levels_case,
	    "transmitter plays plain levels")
{
	Vgpio vg;
	Module m("vorit_send", pin_params(" softcarrier=0"));
	Fd fd(open_or_fail(dev, O_WRONLY));
	vg.capture();
	std::vector<uint32_t> train = {560, 1690, 12000};
	expect_eq(write_train(fd.get(), train, 12), 12l, "write");
	std::vector<vgpio_event> ev = vg.capture();
	// On, off, on, and the final off.
	expect_eq(ev.size(), size_t(4), "writes");
	std::vector<int64_t> errors;
	for (size_t i = 0; i < ev.size(); i++) {
		expect_eq(ev[i].level, unsigned(i % 2 == 0), "level of write");
		if (i)
			errors.push_back(int64_t(ev[i].ns - ev[i - 1].ns) -
					 train[i - 1] * 1000ll);
	}
	expect_excess(errors, 1, "plain level");
}

TARGET_CASE(Group::Transmitter, send_bad_counts_case,
	    "transmitter refuses bad counts and addresses")
{
	Vgpio vg;
	Module m("vorit_send", pin_params(" softcarrier=0"));
	Fd fd(open_or_fail(dev, O_WRONLY));
	std::vector<uint32_t> train = {100, 100, 100};
	for (size_t bytes : {0, 6, 8, 3})
		expect_eq(write_train(fd.get(), train, bytes), long(-EINVAL),
			  "write of " + std::to_string(bytes) + " bytes");
	vg.capture();
	expect_eq(result(write(fd.get(), unmapped_address(), 4)), long(-EFAULT),
		  "write from a bad address");
	expect_eq(vg.capture().size(), size_t(0), "writes to the pin");
	expect_eq(write_train(fd.get(), train, 4), 4l, "write of one pulse");
	expect_eq(write_train(fd.get(), train, 12), 12l, "write of 3 entries");
}

TARGET_CASE(Group::Transmitter, send_no_pin_case, "transmitter without a pin")
{
	Kmsg log;
	Module m("vorit_send");
	Fd fd(open_or_fail(dev, O_RDWR));
	expect_log(log.take(), open_lines, "open");
	std::vector<uint32_t> train = {100};
	for (size_t bytes : {4, 3})
		expect_eq(write_train(fd.get(), train, bytes), long(-EPERM),
			  "write of " + std::to_string(bytes) + " bytes");
	uint32_t w;
	expect_eq(result(read(fd.get(), &w, 4)), long(-EPERM), "read");
	pollfd p = {fd.get(), POLLIN | POLLOUT | POLLPRI, 0};
	expect_eq(poll(&p, 1, 0), 1, "poll");
	expect_eq(p.revents,
		  short(POLLIN | POLLOUT | POLLPRI | POLLERR | POLLHUP),
		  "poll events");
	Fd second(open_or_fail(dev, O_RDWR));
	fd.close();
	second.close();
	m.unload();
	expect_log(log.take(), {open_lines[0], open_lines[1], unload_lines[0]},
		   "second open and unload");
}

TARGET_CASE(Group::Transmitter, send_debug_switch_case,
	    "transmitter debug lines follow the debug parameter")
{
	Kmsg log;
	Module m("vorit_send", pin_params(" debug=0"));
	Fd fd(open_or_fail(dev, O_WRONLY));
	fd.close();
	expect_log(log.take(), {open_lines[0]}, "load and open, debug 0");
	// Writable while loaded, read afresh at each use.
	write_file("/sys/module/vorit_send/parameters/debug", "1");
	Fd again(open_or_fail(dev, O_WRONLY));
	again.close();
	m.unload();
	expect_log(log.take(), {open_lines[0], open_lines[1], unload_lines[0]},
		   "open and unload after debug 1");
}

TARGET_CASE(Group::Transmitter, send_held_pin_case,
	    "transmitter refuses a held pin")
{
	expect_refused_load(
		"vorit_send", pin_params(""), pin, PinRefusal::Held,
		{{1, "can not claim out pin " + std::to_string(pin)},
		 {6, "vorit send init gpio failed"}});
}

TARGET_CASE(Group::Transmitter, send_direction_refused_case,
	    "transmitter refuses a pin that stays an input")
{
	expect_refused_load(
		"vorit_send", pin_params(""), pin, PinRefusal::Direction,
		{{4, "gpio_remote module: failed to set GPIO to ouput"},
		 {6, "vorit send init gpio failed"}});
}

// The debug kernel's pin writes cost about ten times the lean kernel's, and
// still less than a carrier half: paced against the clock, the lengths hold.
TARGET_CASE(Group::Transmitter, send_clocked_lengths_case,
	    "transmitter clocked: every protocol's lengths hold")
{
	Vgpio vg;
	Module m("vorit_send", pin_params(" clocked_carrier=1"));
	Fd fd(open_or_fail(dev, O_WRONLY));
	TrainErrors e = protocol_train_errors(fd.get(), vg);
	report("INFO transmitter clocked_carrier=1 on this kernel, every "
	       "protocol's frame: pulses off by up to " +
	       std::to_string(e.pulse_ns) + " ns, spaces by up to " +
	       std::to_string(e.space_ns) + " ns, a whole train by " +
	       std::to_string(e.train_ns) + " ns");
	expect_clocked_lengths(e, "clocked train");
}

namespace
{
long set_carrier(int fd, unsigned long request, uint32_t value)
{
	return result(ioctl(fd, request, &value));
}
} // namespace

TARGET_CASE(Group::Transmitter, send_carrier_setting_case,
	    "transmitter carrier set per open file by ioctl")
{
	Vgpio vg;
	Kmsg log;
	Module m("vorit_send", pin_params(""));
	Fd set(open_or_fail(dev, O_WRONLY)), other(open_or_fail(dev, O_WRONLY));
	log.take();
	expect_eq(set_carrier(set.get(), VORIT_SET_SEND_CARRIER, 56000), 0l,
		  "56000 Hz");
	expect_eq(set_carrier(set.get(), VORIT_SET_SEND_DUTY_CYCLE, 30), 0l,
		  "30 %");
	expect_log(log.take(),
		   {{0, "vorit-sender: in init_timing_params, freq=56000 "
			"pulse=8928, space=8929"},
		    {0, "vorit-sender: in init_timing_params, freq=56000 "
			"pulse=5357, space=12500"}},
		   "requests taken");
	struct Refusal {
		unsigned long request;
		uint32_t value;
		long err;
	};
	static const Refusal refusals[] = {
		{VORIT_SET_SEND_CARRIER, 29999, -EINVAL},
		{VORIT_SET_SEND_CARRIER, 60001, -EINVAL},
		{VORIT_SET_SEND_DUTY_CYCLE, 9, -EINVAL},
		{VORIT_SET_SEND_DUTY_CYCLE, 71, -EINVAL},
		// The kernel's own carrier request is not ours.
		{_IOW('i', 0x13, uint32_t), 38000, -ENOTTY}};
	for (const Refusal &r : refusals)
		expect_eq(set_carrier(set.get(), r.request, r.value), r.err,
			  "request " + std::to_string(r.request) + " of " +
				  std::to_string(r.value));
	expect_eq(result(ioctl(set.get(), VORIT_SET_SEND_CARRIER,
			       unmapped_address())),
		  long(-EFAULT), "request from a bad address");
	expect_log(log.take(), {}, "requests refused");

	// A 560 us burst: 31 periods of 17857 ns, waits of 12 and 5 us, on
	// the file that set them; the defaults on the other.
	struct Expected {
		int fd;
		const char *what;
		unsigned cycles;
		int64_t off_us, on_us;
	};
	const Expected expected[] = {{set.get(), "set file", 31, 12, 5},
				     {other.get(), "other file", 21, 13, 13}};
	const std::vector<uint32_t> train = {560};
	for (const Expected &e : expected) {
		vg.capture();
		expect_eq(write_train(e.fd, train, 4), 4l,
			  std::string(e.what) + " write");
		std::vector<Burst> b = bursts(vg.capture(), 0);
		expect_eq(b.size(), size_t(1), std::string(e.what) + " bursts");
		expect_eq(b[0].cycles, e.cycles,
			  std::string(e.what) + " periods");
		std::vector<int64_t> errors;
		for (size_t h = 0; h < b[0].halves_ns.size(); h++)
			errors.push_back(b[0].halves_ns[h] -
					 (h % 2 ? e.on_us : e.off_us) * 1000);
		expect_excess(errors, 1, std::string(e.what) + " carrier half");
	}
	// Another open starts from the defaults again.
	set.close();
	Fd again(open_or_fail(dev, O_WRONLY));
	vg.capture();
	expect_eq(write_train(again.get(), train, 4), 4l, "reopened write");
	std::vector<Burst> b = bursts(vg.capture(), 0);
	expect(b.size() == 1 && b[0].cycles == 21,
	       "reopened: a burst of 21 periods");
}
