/* SPDX-License-Identifier: GPL-2.0-only */
// Helpers of the guest's test program: failures, modules, the kernel log and
// the emulated GPIO block.
#ifndef HARNESS_H
#define HARNESS_H

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "../vgpio/vgpio.h"

// A failed check ends the case; destructors undo what the case set up.
struct Failure {
	std::string what;
};

[[noreturn]] void fail(const std::string &what);
void expect(bool ok, const std::string &what);

template <typename A, typename B>
void expect_eq(const A &got, const B &want, const std::string &what)
{
	if (!(got == want))
		fail(what + ": got " + std::to_string(got) + ", want " +
		     std::to_string(want));
}

// A result line of the run, on the console through the kernel log.
void report(const std::string &line);

// The module's file in the guest, /modules/<name>.ko.
std::string module_path(const std::string &name);
// finit_module: 0 or -errno.
int load_module(const std::string &name, const std::string &params);
// delete_module: 0 or -errno.
int unload_module(const std::string &name);

// A module loaded for one case and unloaded when it ends.
class Module
{
      public:
	Module(const std::string &name, const std::string &params = "");
	~Module();
	Module(const Module &) = delete;
	Module &operator=(const Module &) = delete;
	// Unloads now; checks that the kernel let it go.
	void unload();

      private:
	std::string name_;
	bool loaded_;
};

// A file descriptor closed at the end of the case.
class Fd
{
      public:
	explicit Fd(int fd = -1) : fd_(fd)
	{
	}
	~Fd();
	Fd(const Fd &) = delete;
	Fd &operator=(const Fd &) = delete;
	int get() const
	{
		return fd_;
	}
	void close();

      private:
	int fd_;
};

// Opens or fails the case.
int open_or_fail(const char *path, int flags);
// -errno of a failed call, or its non-negative result.
long result(long ret);

struct LogLine {
	int level;
	std::string text; // as /dev/kmsg escapes it: "\x01" for byte 1
};

// Kernel log lines written after the reader was made.
class Kmsg
{
      public:
	Kmsg();
	~Kmsg();
	Kmsg(const Kmsg &) = delete;
	Kmsg &operator=(const Kmsg &) = delete;
	// The kernel's own lines since the last call (user lines left out).
	std::vector<LogLine> take();

      private:
	int fd_;
};

// Checks that the lines are exactly these, in order.
void expect_log(const std::vector<LogLine> &got,
		const std::vector<LogLine> &want, const std::string &what);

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
	// other level after each duration.
	void replay(unsigned line, unsigned first_level, unsigned delay_us,
		    const std::vector<uint32_t> &durations_us);
	// Waits for the replay, keeping the processor busy: an idle guest's
	// clock follows the host's, whose load would then delay the edges.
	// Returns the lateness of each level change against its due time, ns.
	std::vector<int64_t> replay_wait();
	// Without waiting: false while the replay runs, else true with its
	// result (e) and the times of its level changes (CLOCK_MONOTONIC).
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

struct Run {
	int status; // as waitpid gives it
	std::string out, err;
};
// A program started with the arguments, killed when it outlives 10 s;
// finish() waits for it to end and takes what it printed.
class Program
{
      public:
	Program(const char *path, const std::vector<const char *> &args);
	~Program();
	Program(const Program &) = delete;
	Program &operator=(const Program &) = delete;
	Run finish();

      private:
	pid_t pid_;
	int out_, err_;
};
// Runs a program to its end.
Run run_program(const char *path, const std::vector<const char *> &args);

// How a pin is kept from a module that loads.
enum class PinRefusal { held, direction };
// Loads a module while the pin is refused to it: the load must fail with
// EPERM after exactly these log lines and leave the pin free.
void expect_refused_load(const std::string &module, const std::string &params,
			 unsigned pin, PinRefusal how,
			 const std::vector<LogLine> &want);

// Median and largest absolute value, rounded to whole microseconds.
struct Spread {
	long median_us;
	long worst_us;
};
Spread spread_ns(std::vector<int64_t> errors_ns);
// Reports the spread of the errors as "INFO <what>: median error ..., worst
// ...", and fails the case when the worst is over the tolerance.
Spread expect_spread(const std::vector<int64_t> &errors_ns, long tolerance_us,
		     const std::string &what);

// Everything left to read on fd, which it then closes.
std::string read_all(int fd);
std::string read_file(const std::string &path);
// A loaded module's parameter, from /sys/module as a number.
long module_param(const std::string &module, const std::string &param);
void write_file(const std::string &path, const std::string &text);
void sleep_ms(unsigned ms);
// A user address with nothing mapped at it.
void *unmapped_address();
// CLOCK_MONOTONIC in ns, the clock of the emulated pins' times.
int64_t now_ns();

#endif
