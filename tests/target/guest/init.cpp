// The guest's init: mounts the kernel's file systems, loads the emulated
// GPIO block, runs the cases of this kind of guest (vorit.kind=checks: the
// functional ones, on the debug kernel; vorit.kind=timing: the timing ones,
// on the lean kernel), prints one line per case and a summary on the console
// (or, with vorit.mode=demo, runs the demonstration; with vorit.mode=run,
// the program vorit.run names), and ends the guest.
#include "cases.h"
#include "demo.h"
#include "harness.h"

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
	const char *name;
	void (*run)();
	GuestKind kind = GuestKind::checks;
};

const Case cases[] = {
	{"vgpio chip at base 0 with 128 lines", vgpio_chip_case},
	{"vgpio edge interrupts follow trigger type and mask", vgpio_edge_case},
	{"vgpio replays a NEC frame on time", vgpio_replay_case},
	{"vgpio captures output writes with time", vgpio_capture_case},
	{"vgpio holds a line against other claims", vgpio_hold_case},
	{"vgpio refuses direction on request", vgpio_refuse_direction_case},
	{"receiver loads without parameters", recv_no_params_case},
	{"receiver takes the given polarity", recv_manual_sense_case},
	{"receiver detects polarity from the idle level",
	 recv_detect_sense_case},
	{"receiver open arms the interrupt, once", recv_open_log_case},
	{"receiver turns a replayed NEC frame into samples",
	 recv_nec_frame_case},
	{"receiver poll and blocking read wake on an edge", recv_poll_case},
	{"receiver refuses a held pin", recv_held_pin_case},
	{"receiver refuses a pin that stays an output",
	 recv_direction_refused_case},
	{"receiver unload frees the pin", recv_unload_frees_pin_case},
	{"receiver debug lines follow the debug parameter",
	 recv_debug_switch_case},
	{"receiver blocking read ends on a signal", recv_signal_ends_read_case},
	{"receiver keeps samples over close and reopen",
	 recv_samples_kept_case},
	{"transmitter with invert drives high at load",
	 send_invert_drives_high_case},
	{"transmitter plays a NEC frame on the carrier",
	 send_carrier_frame_case},
	{"transmitter plays plain levels", send_plain_levels_case},
	{"transmitter refuses bad counts and addresses", send_bad_counts_case},
	{"transmitter without a pin", send_no_pin_case},
	{"transmitter debug lines follow the debug parameter",
	 send_debug_switch_case},
	{"transmitter refuses a held pin", send_held_pin_case},
	{"transmitter refuses a pin that stays an input",
	 send_direction_refused_case},
	{"rtsmon refuses too many arguments", rtsmon_too_many_arguments_case},
	{"rtsmon finds no known chip on the board", rtsmon_unknown_chip_case},
	// Last: everything loaded before has been unloaded.
	{"kmemleak finds no leak after every module is unloaded",
	 kmemleak_case},
	{"receiver samples follow the produced edges within 10 us",
	 recv_fidelity_case, GuestKind::timing},
	{"transmitter carrier and burst lengths", send_timing_case,
	 GuestKind::timing},
};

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

const char kmemleak[] = "/sys/kernel/debug/kmemleak";

void kmemleak_case()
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
	int passed = 0, failed = 0;
	for (const Case &c : cases) {
		if (c.kind != kind)
			continue;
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

static std::string guest_description(GuestKind kind)
{
	utsname u = {};
	uname(&u);
	return std::string("Linux ") + u.release +
	       (kind == GuestKind::timing
			? ", the timing guest: lean kernel, 4 ns per "
			  "instruction (about the router's speed)"
			: ", the checks guest: debug kernel, 2 ns per "
			  "instruction");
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
	GuestKind kind = boot_option(cmdline, "kind") == "timing"
				 ? GuestKind::timing
				 : GuestKind::checks;
	bool ready = false;
	try {
		// What boot left behind is not ours to report; the lean
		// kernel has no kmemleak.
		if (kind == GuestKind::checks)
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
