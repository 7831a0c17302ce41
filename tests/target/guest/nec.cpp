// SPDX-License-Identifier: GPL-2.0-only
#include "nec.h"

#include "harness.h"

NecCode nec_decode(const std::vector<Interval> &iv)
{
	const uint32_t lead_pulse = nec::lead_pulse();
	const uint32_t lead_space = nec::lead_space();
	size_t i = 0;
	while (i + 1 < iv.size() &&
	       !(iv[i].pulse && nec::near(iv[i].us, lead_pulse) &&
		 !iv[i + 1].pulse && nec::near(iv[i + 1].us, lead_space)))
		i++;
	std::vector<uint32_t> durations;
	std::string seen;
	for (size_t k = i; k < iv.size(); k++) {
		if (iv[k].pulse != ((k - i) % 2 == 0))
			break; // the kinds no longer alternate
		durations.push_back(iv[k].us);
		seen += " " + std::to_string(iv[k].us);
	}
	std::optional<nec::Frame> frame = nec::decode(durations);
	if (!frame)
		fail("no complete NEC frame in" + seen);
	return *frame;
}
