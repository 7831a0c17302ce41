// The guest's init: mounts the kernel's file systems, loads the emulated
// GPIO block, runs every case, prints one line per case and a summary on the
// console (or, with vorit.mode=demo, runs the demonstration), and ends the
// guest.
#include "cases.h"
#include "demo.h"
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Case {
	Group group;
	const char *name;
	void (*run)();
};

// Filled before main by the cases' own definitions.
std::vector<Case> &registry()
{
	static std::vector<Case> cases;
	return cases;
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
TARGET_CASE(Group::last, kmemleak_case,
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

static void run_cases()
{
	std::vector<Case> cases = registry();
	std::stable_sort(
		cases.begin(), cases.end(),
		[](const Case &a, const Case &b) { return a.group < b.group; });
	int passed = 0, failed = 0;
	for (const Case &c : cases) {
		try {
			c.run();
			report(std::string("PASS ") + c.name);
			passed++;
		} catch (const Failure &f) {
			report(std::string("FAIL ") + c.name + ": " + f.what);
			failed++;
		}
	}
	report(std::to_string(passed) + " passed, " + std::to_string(failed) +
	       " failed");
}

int main()
{
	mount_or_report("devtmpfs", "/dev");
	mount_or_report("proc", "/proc");
	mount_or_report("sysfs", "/sys");
	mount_or_report("debugfs", "/sys/kernel/debug");

	bool ready = false;
	try {
		// What boot left behind is not ours to report.
		write_file(kmemleak, "clear");
		// Stays loaded: the pins of every case.
		int ret = load_module("vgpio", "");
		expect(!ret, std::string("load vgpio: ") + strerror(-ret));
		ready = true;
	} catch (const Failure &f) {
		report("FAIL setup: " + f.what);
	}
	if (!ready)
		report("0 passed, 1 failed");
	else if (read_file("/proc/cmdline").find("vorit.mode=demo") !=
		 std::string::npos)
		run_demo();
	else
		run_cases();
	sync();
	// Malta has no power-off; with -no-reboot a restart ends QEMU.
	reboot(RB_AUTOBOOT);
	return 0;
}
