// SPDX-License-Identifier: GPL-2.0-only
// The guest's init: mounts the kernel's file systems, loads the emulated
// GPIO block, runs the cases of this kind of guest (vorit.kind=checks: the
// functional ones, on the debug kernel; vorit.kind=timing: the timing ones,
// on the lean kernel; the storm case on both; vorit.kind=oracle: the
// comparisons with the kernel's own decoders and encoders), prints one line per
// case and a summary on the console (or, with vorit.mode=demo, runs the
// demonstration; with vorit.mode=run, the program vorit.run names), and ends
// the guest.
#include "../console_words.h"
#include "cases.h"
#include "demo.h"
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct Case {
	Group group;
	const char *name;
	void (*run)();
};

// The debug kernel runs the functional cases, the lean kernel at about the
// router's speed the timing ones, the lean kernel with the kernel's own
// infrared decoders the comparisons with them (tests/target/run.sh).
enum class GuestKind { Checks, Timing, Oracle };

bool runs_on(Group group, GuestKind kind)
{
	switch (kind) {
	case GuestKind::Oracle:
		return group == Group::Oracle;
	case GuestKind::Timing:
		return group == Group::Timing || group == Group::Storm;
	case GuestKind::Checks:
		break;
	}
	return group != Group::Timing && group != Group::Oracle;
}

// Filled before main by the cases' own definitions.
std::vector<Case> &registry()
{
	static std::vector<Case> cases;
	return cases;
}

// The value of a vorit.<name>= option on the kernel's command line.
std::string boot_option(const std::string &cmdline, const std::string &name)
{
	std::string key = " vorit." + name + "=";
	size_t at = (" " + cmdline).find(key);
	if (at == std::string::npos)
		return "";
	std::string v = cmdline.substr(at + key.size() - 1);
	return v.substr(0, v.find_first_of(" \n"));
}

void mount_or_report(const char *type, const char *dir)
{
	mkdir(dir, 0755);
	if (mount(type, dir, type, 0, nullptr) && errno != EBUSY)
		report(std::string("SETUP mount ") + dir + ": " +
		       strerror(errno));
}
} // namespace

CaseEntry::CaseEntry(Group group, const char *name, void (*run)())
{
	registry().push_back({group, name, run});
}

const char kmemleak[] = "/sys/kernel/debug/kmemleak";

// Last: everything loaded before has been unloaded.
TARGET_CASE(Group::Last, kmemleak_case,
	    "kmemleak finds no leak after every module is unloaded")
{
	// The pins go too, so that their own leaks would show.
	expect_eq(unload_module("vgpio"), 0, "unload vgpio");
	// Objects younger than 5 s are not reported yet.
	sleep_ms(5500);
	write_file(kmemleak, "scan");
	std::string leaks = read_file(kmemleak);
	expect(leaks.empty(), "kmemleak:\n" + leaks);
}

static void run_cases(GuestKind kind)
{
	std::vector<Case> cases = registry();
	std::stable_sort(
		cases.begin(), cases.end(),
		[](const Case &a, const Case &b) { return a.group < b.group; });
	int passed = 0, failed = 0;
	for (const Case &c : cases) {
		if (!runs_on(c.group, kind))
			continue;
		try {
			c.run();
			console_case(c.name, nullptr);
			passed++;
		} catch (const Failure &f) {
			console_case(c.name, f.what.c_str());
			failed++;
		}
	}
	// The guest's counter comes round every 25.77 s of uptime, which once
	// stopped guests (tests/target/README.md): a run that ends past it
	// shows the guest got through.
	report("INFO cases ended at " + std::to_string(now_ns() / 1000000000) +
	       " s of guest uptime");
	console_summary(passed, failed);
}

static std::string guest_description(GuestKind kind)
{
	utsname u = {};
	uname(&u);
	const char *what =
		kind == GuestKind::Timing
			? ", the timing guest: lean kernel, 4 ns per "
			  "instruction (about the router's speed)"
		: kind == GuestKind::Oracle
			? ", the oracle guest: lean kernel with its infrared "
			  "decoders, 4 ns per instruction"
			: ", the checks guest: debug kernel, 2 ns per "
			  "instruction";
	return std::string("Linux ") + u.release + what;
}

// Runs the program with the console as its output; reports how it ended.
static void run_program_on_console(const std::string &path)
{
	pid_t pid = fork();
	if (!pid) {
		execl(path.c_str(), path.c_str(), nullptr);
		_exit(127);
	}
	int status = 0;
	if (pid < 0 || waitpid(pid, &status, 0) < 0)
		report("run: " + path + ": " + strerror(errno));
	else if (WIFEXITED(status))
		report("run: exit status " +
		       std::to_string(WEXITSTATUS(status)));
	else
		report("run: killed by signal " +
		       std::to_string(WTERMSIG(status)));
}

int main()
{
	mount_or_report("devtmpfs", "/dev");
	mount_or_report("proc", "/proc");
	mount_or_report("sysfs", "/sys");
	mount_or_report("debugfs", "/sys/kernel/debug");

	std::string cmdline = read_file("/proc/cmdline");
	std::string mode = boot_option(cmdline, "mode");
	std::string kind_name = boot_option(cmdline, "kind");
	GuestKind kind = kind_name == "timing"	 ? GuestKind::Timing
			 : kind_name == "oracle" ? GuestKind::Oracle
						 : GuestKind::Checks;
	bool ready = false;
	try {
		// What boot left behind is not ours to report; the lean
		// kernel has no kmemleak.
		if (kind == GuestKind::Checks)
			write_file(kmemleak, "clear");
		// Stays loaded: the pins of every case.
		int ret = load_module("vgpio", "");
		expect(!ret, std::string("load vgpio: ") + strerror(-ret));
		ready = true;
	} catch (const Failure &f) {
		console_case("setup", f.what.c_str());
	}
	if (!ready)
		console_summary(0, 1);
	else if (mode == "demo")
		run_demo(guest_description(kind));
	else if (mode == "run")
		run_program_on_console(boot_option(cmdline, "run"));
	else
		run_cases(kind);
	sync();
	// Malta has no power-off; with -no-reboot a restart ends QEMU.
	reboot(RB_AUTOBOOT);
	return 0;
}
