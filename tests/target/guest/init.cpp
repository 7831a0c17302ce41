// The guest's init: mounts the kernel's file systems, loads the emulated
// GPIO block, runs every case, prints one line per case and a summary on the
// console (or, with vorit.mode=demo, runs the demonstration), and ends the
// guest.
#include "cases.h"
#include "demo.h"
#include "harness.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Case {
	const char *name;
	void (*run)();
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
	{"vorit-ir sends every protocol, and decodes it from the pins",
	 vorit_ir_send_decode_case},
	{"vorit-ir receive decodes every protocol from the receiver",
	 vorit_ir_receive_decode_case},
	{"vorit-ir decode's cost per frame", vorit_ir_decode_cost_case},
	{"rtsmon refuses too many arguments", rtsmon_too_many_arguments_case},
	{"rtsmon finds no known chip on the board", rtsmon_unknown_chip_case},
	// Last: everything loaded before has been unloaded.
	{"kmemleak finds no leak after every module is unloaded",
	 kmemleak_case},
};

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

static void run_cases()
{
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
