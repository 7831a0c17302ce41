/* SPDX-License-Identifier: GPL-2.0-only */
// vorit-ir in the guest: the code each protocol's case sends and expects
// back, and the program run in the background while pins are driven.
#ifndef VORIT_IR_TOOL_H
#define VORIT_IR_TOOL_H

#include "harness.h"
#include "ir.h"

#include <string>
#include <vector>

struct ToolCode {
	const char *protocol;
	uint32_t scancode;
};
// One code of every protocol, each fitting the protocol's layout.
extern const std::vector<ToolCode> tool_codes;

// As vorit-ir prints it: "0x408".
std::string scancode_text(const ToolCode &c);
// vorit-ir's line for a decoded press: "nec 0x408".
std::string decoded_line(const ToolCode &c);

// Runs vorit-ir send for the code on the loaded transmitter and returns the
// bursts it played on kSendPin, as a demodulator would see them.
std::vector<Interval> tool_send(const ToolCode &c, Vgpio &vg);

// Replays the intervals into the loaded receiver (on kRecvPin, idling
// high) while vorit-ir receive listens, printing in the form given; its
// result, and in *latest_ns how late the replay's latest edge came.
Run tool_receive(Vgpio &vg, const std::vector<Interval> &frame,
		 const char *form = "--decode", int64_t *latest_ns = nullptr);

#endif
