// SPDX-License-Identifier: GPL-2.0-only
// The emulated GPIO block on its own, driven through vgpio_probe.
#include "cases.h"

#include "harness.h"
#include "nec.h"

namespace
{
// Lines of these cases, apart from those of the module cases.
constexpr unsigned kEdgeLine = 100, kReplayLine = 101, kOutputLine = 102,
		   kHeldLine = 103, kRefusedLine = 104;

// Reads a value the probe module exposes as a parameter, so the module must still be loaded when
// this is called.
long probe(const char *param)
{
	return module_param("vgpio_probe", param);
}
} // namespace

TARGET_CASE(Group::Pins, vgpio_chip_case, "vgpio chip at base 0 with 128 lines")
{
	std::string gpio = read_file("/sys/kernel/debug/gpio");
	// The cases use one number both as the emulated line and as the module's pin, which agrees
	// only with the chip at base 0.
	expect(gpio.find("GPIOs 0-127, vgpio") != std::string::npos,
	       "no vgpio chip at 0-127 in debugfs gpio: " + gpio);
}

TARGET_CASE(Group::Pins, vgpio_edge_case,
	    "vgpio edge interrupts follow trigger type and mask")
{
	struct Trigger {
		unsigned type;
		long edges;	 // of the four changes 1, 0, 1, 0
		long last_level; // read by the handler
	};
	// Where no edge is to reach the handler, the level expected is -1, which neither real level
	// can be mistaken for.
	static const Trigger table[] = {
		{VGPIO_TRIGGER_RISING, 2, 1},
		{VGPIO_TRIGGER_FALLING, 2, 0},
		{VGPIO_TRIGGER_BOTH, 4, 0},
		{VGPIO_TRIGGER_NONE, 0, -1},
	};
	Vgpio vg;
	for (const Trigger &t : table) {
		std::string what = "trigger " + std::to_string(t.type);
		// Set before the probe loads, so the first change to 1 is a real edge. From a high line,
		// the sequence 1, 0, 1, 0 would hold one rising edge, not two.
		vg.set(kEdgeLine, 0);
		Module m("vgpio_probe",
			 "pin=" + std::to_string(kEdgeLine) +
				 " trigger=" + std::to_string(t.type));
		expect_eq(vg.irq_state(kEdgeLine), t.type, what + " irq state");
		for (unsigned level : {1, 0, 1, 0})
			vg.set(kEdgeLine, level);
		expect_eq(probe("edges"), t.edges, what + " edges");
		// Equal to the count above, so every edge counted was also handled in hard interrupt
		// context.
		expect_eq(probe("hardirq_edges"), t.edges,
			  what + " edges handled in hard irq");
		expect_eq(probe("last_level"), t.last_level,
			  what + " level read in the handler");
		// Unloaded here and not at the end of the scope, because the masked state can be checked
		// only once the probe has released its interrupt. The counters are read before this.
		m.unload();
		expect_eq(vg.irq_state(kEdgeLine), unsigned(VGPIO_IRQ_MASKED),
			  what + " irq state after release");
	}
}

TARGET_CASE(Group::Pins, vgpio_replay_case, "vgpio replays a NEC frame on time")
{
	Vgpio vg;
	vg.set(kReplayLine, 0);
	Module m("vgpio_probe", "pin=" + std::to_string(kReplayLine));
	std::vector<uint32_t> frame = nec_frame(0x59, 0x16);
	vg.replay(kReplayLine, 1, 1000, frame);
	std::vector<int64_t> errors = vg.replay_wait();
	// Durations lie between level changes, so n of them need n + 1 edges: 67 durations make 68.
	// That even count also brings the line back to its starting 0.
	expect_eq(probe("edges"), long(frame.size() + 1), "edges seen");
	expect_eq(vg.get(kReplayLine), 0u, "level after the frame");
	// Lateness is what the timer interrupt's entry costs; what a receiver
	// measures is the change of it from one edge to the next.
	std::vector<int64_t> interval_errors;
	// Starts at the second edge, as the first has none before it. Edges 40 us and 43 us late leave
	// an interval 3 us too long, whatever lateness they share.
	for (size_t i = 1; i < errors.size(); i++)
		interval_errors.push_back(errors[i] - errors[i - 1]);
	Spread late = spread_ns(errors);
	Spread s = spread_ns(interval_errors);
	report("INFO replay of " + std::to_string(errors.size()) +
	       " level changes: lateness median " +
	       std::to_string(late.median_us) + " us, worst " +
	       std::to_string(late.worst_us) + " us; interval error median " +
	       std::to_string(s.median_us) + " us, worst " +
	       std::to_string(s.worst_us) + " us");
	// Only the interval error is held to a limit; the lateness is just reported.
	expect(s.worst_us <= kReplayToleranceUs,
	       "replay interval worst error " + std::to_string(s.worst_us) +
		       " us");
}

TARGET_CASE(Group::Pins, vgpio_capture_case,
	    "vgpio captures output writes with time")
{
	Vgpio vg;
	// Emptied before the probe loads, because the probe plays its whole pattern while loading and
	// the next capture must hold nothing else.
	vg.capture();
	Module m("vgpio_probe", "out_pin=" + std::to_string(kOutputLine));
	std::vector<vgpio_event> ev = vg.capture();
	// The direction setting at 0, then the pattern 1, 0, 1, ...
	expect_eq(ev.size(), size_t(11), "writes captured");
	std::vector<int64_t> errors;
	for (size_t i = 0; i < ev.size(); i++) {
		expect_eq(ev[i].line, kOutputLine, "line of write");
		expect_eq(ev[i].level, unsigned(i & 1), "level of write");
		// The gap from the direction setting to the first pattern write is no timed wait, so it is
		// skipped. From there each wait is 100 us longer than the last: 100 us at i = 2, 900 us at
		// i = 10.
		if (i >= 2)
			errors.push_back(int64_t(ev[i].ns - ev[i - 1].ns) -
					 int64_t(i - 1) * 100000);
	}
	expect_spread(errors, kCaptureToleranceUs,
		      "capture of busy-waited writes, intervals");
}

TARGET_CASE(Group::Pins, vgpio_hold_case,
	    "vgpio holds a line against other claims")
{
	Vgpio vg;
	std::string params = "pin=" + std::to_string(kHeldLine);
	expect_eq(vg.hold(kHeldLine, true), 0, "hold");
	expect_eq(load_module("vgpio_probe", params), -EBUSY,
		  "claiming a held line");
	expect_eq(vg.hold(kHeldLine, false), 0, "give back");
	// The same parameters must load now, which shows that the hold alone caused the refusal and
	// that the failed load left no claim on the line.
	Module m("vgpio_probe", params);
}

TARGET_CASE(Group::Pins, vgpio_refuse_direction_case,
	    "vgpio refuses direction on request")
{
	Vgpio vg;
	vg.refuse_direction(kRefusedLine, true);
	int ret = load_module("vgpio_probe",
			      "pin=" + std::to_string(kRefusedLine));
	// Lifted before the result is checked, so a failed check cannot leave the line refusing.
	vg.refuse_direction(kRefusedLine, false);
	expect_eq(ret, -EIO, "input direction on a refusing line");
}
