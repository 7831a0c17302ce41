// SPDX-License-Identifier: GPL-2.0-only
// How late the receiver's edges come while kernel messages go out on the
// serial console, which the kernel writes with interrupts off: frames are
// replayed to vorit_recv once on a quiet console and once while another
// process writes lines to /dev/kmsg, and the emulated pins say how late each
// edge came against its due time. Not a test (docs/modules.md gives the
// figures); lines start with "console: ".
#include "harness.h"
#include "ir.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr unsigned frames = 20;

// A line as long as a typical driver message, written again and again.
[[noreturn]] void write_messages()
{
	int fd = open("/dev/kmsg", O_WRONLY);
	const char line[] = "<4>console-load: a kernel message of about "
			    "seventy characters, as drivers print them\n";
	for (;;)
		if (fd < 0 || write(fd, line, sizeof(line) - 1) < 0)
			_exit(1);
}

Spread lateness(Vgpio &vg, int fd)
{
	// A NEC-like train: 560 us pulses and spaces, an odd count.
	std::vector<uint32_t> durations(67, 560);
	std::vector<int64_t> late;
	for (unsigned f = 0; f < frames; f++) {
		vg.replay(kRecvPin, 0, 1000, durations);
		std::vector<int64_t> l = vg.replay_wait();
		late.insert(late.end(), l.begin(), l.end());
		// One sample an edge: the gap before the frame, then each
		// duration.
		expect_eq(read_samples(fd).size(), durations.size() + 1,
			  "samples of a frame");
	}
	return spread_ns(late);
}

void measure()
{
	Vgpio vg;
	vg.set(kRecvPin, 1);
	Module m("vorit_recv",
		 "gpio_in_pin=" + std::to_string(kRecvPin) + " sense=1");
	Fd fd(open_or_fail("/dev/vorit-receiver", O_RDONLY | O_NONBLOCK));
	Spread quiet = lateness(vg, fd.get());
	pid_t writer = fork();
	if (writer == 0)
		write_messages();
	expect(writer > 0, "fork of the message writer");
	Spread loaded = lateness(vg, fd.get());
	kill(writer, SIGKILL);
	waitpid(writer, nullptr, 0);
	std::printf("console: edges late, quiet console: median %ld us, "
		    "worst %ld us; while messages print: median %ld us, "
		    "worst %ld us\n",
		    quiet.median_us, quiet.worst_us, loaded.median_us,
		    loaded.worst_us);
}
} // namespace

int main()
{
	try {
		measure();
	} catch (const Failure &f) {
		report("FAIL console: " + f.what);
		return 1;
	}
	return 0;
}
