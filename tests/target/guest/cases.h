/* SPDX-License-Identifier: GPL-2.0-only */
// The on-target cases: each registers itself where it is written, and
// init.cpp runs them by group.
#ifndef CASES_H
#define CASES_H

// Largest errors accepted from the emulated pins' timing on the checks
// guests, under run.sh's -icount. A replayed edge runs its handler 8-15 us
// after it is due, up to 20 us when it meets the guest's timer tick, so an
// interval may come out up to that much long or short.
constexpr long kReplayToleranceUs = 50;
// A busy-waited output write is recorded 4-6 us after the wait ends (the
// descriptor lookup and the path through gpiolib, with lockdep), steadily.
constexpr long kCaptureToleranceUs = 10;

// The groups of cases, in the order they run. Within a group, cases run in
// the order their file defines them; a group's cases share one file. The
// timing group runs on the timing guests (the lean kernels at about the
// router's speed) and only there, the storm group on the checks and timing
// guests, the oracle group on the oracle guests (the lean kernel with its
// own infrared decoders and rc-loopback) and only there, every other group
// on the checks guests.
enum class Group {
	Pins,
	Receiver,
	Transmitter,
	Tools,
	VoritIr,
	Storm,
	Last,
	Timing,
	Oracle
};

// Registers a case where it is written; used through TARGET_CASE.
struct CaseEntry {
	CaseEntry(Group group, const char *name, void (*run)());
};

// Defines a case: TARGET_CASE(Group::Receiver, my_case, "what it shows")
// { body }. Its function throws Failure through expect or fail (harness.h).
#define TARGET_CASE(group, function, name)                                     \
	static void function();                                                \
	static const CaseEntry function##_entry(group, name, function);        \
	static void function()

#endif
