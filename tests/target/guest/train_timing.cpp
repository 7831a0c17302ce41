// SPDX-License-Identifier: GPL-2.0-only
#include "train_timing.h"

#include "ir.h"
#include "protocol.h"
#include "vorit_ir_tool.h"

#include <algorithm>
#include <iterator>
#include <unistd.h>

namespace
{
// Compares by magnitude, so a length that comes out short counts like one that is long: a worst of
// 400 and an error of -900 give 900.
int64_t worse(int64_t worst, int64_t error)
{
	return std::max(worst, error < 0 ? -error : error);
}
} // namespace

TrainErrors protocol_train_errors(int fd, Vgpio &vg)
{
	TrainErrors worst = {};
	uint32_t frame[ir::kMaxFrameDurations];
	for (const ToolCode &c : tool_codes) {
		std::string name = c.protocol;
		ir::Protocol protocol;
		expect(ir::protocol_from_name(c.protocol, &protocol),
		       name + ": no such protocol");
		size_t n = ir::encode(protocol, c.scancode, false, frame,
				      std::size(frame));
		expect(n > 0, name + ": no frame encoded");
		// Drops the writes captured before this frame, so that ev holds this frame's alone.
		vg.capture();
		expect_eq(result(write(fd, frame, n * 4)), long(n * 4),
			  name + ": write");
		std::vector<vgpio_event> ev = vg.capture();
		std::vector<Burst> b = bursts(ev, 0);
		// Besides checking the train, this bounds the indexing below. With 67 durations there are
		// 34 bursts, and the last space, i = 65, lies between b[32] and b[33].
		expect_eq(b.size(), (n + 1) / 2, name + ": bursts");
		int64_t sum = 0;
		for (size_t i = 0; i < n; i++) {
			sum += frame[i] * 1000ll;
			const Burst &x = b[i / 2];
			int64_t got =
				i % 2 == 0 ? x.end_ns - x.start_ns
					   : b[i / 2 + 1].start_ns - x.end_ns;
			int64_t error = got - frame[i] * 1000ll;
			if (i % 2 == 0)
				worst.pulse_ns = worse(worst.pulse_ns, error);
			else
				worst.space_ns = worse(worst.space_ns, error);
		}
		worst.train_ns =
			worse(worst.train_ns,
			      int64_t(ev.back().ns - ev.front().ns) - sum);
	}
	return worst;
}

void expect_clocked_lengths(const TrainErrors &e, const std::string &what)
{
	expect(e.pulse_ns < kCarrierPeriodNs && e.space_ns < kCarrierPeriodNs,
	       what + ": pulses off by up to " + std::to_string(e.pulse_ns) +
		       " ns, spaces by up to " + std::to_string(e.space_ns) +
		       " ns");
	// This limit does not grow with the number of durations, so small errors of one sign that add
	// up along the train fail here though each passes above.
	expect(e.train_ns < 30000, what + ": the whole train off by " +
					   std::to_string(e.train_ns) + " ns");
}
