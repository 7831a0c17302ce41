/* SPDX-License-Identifier: GPL-2.0-only */
// NEC infrared frames on the emulated device: vorit-ir's codec through the
// NEC interface the host tests use too, over the pulse and space intervals
// that a receiver or a capture saw.
#ifndef NEC_H
#define NEC_H

#include "../../support/carrier.h"
#include "../../support/nec_compat.h"

#include <cstdint>
#include <vector>

using carrier::Interval;

using NecCode = nec::Frame;

inline std::vector<uint32_t> nec_frame(uint8_t address, uint8_t command)
{
	return nec::encode({address, command});
}

// Decodes the frame that starts at the first lead pulse; fails the case
// when there is none or it is damaged.
NecCode nec_decode(const std::vector<Interval> &intervals);

#endif
