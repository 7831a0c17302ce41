/* SPDX-License-Identifier: GPL-2.0-only */
// Infrared on the emulated pins: the receiver's sample words and the
// transmitter's captured carrier, as pulse and space intervals.
#ifndef IR_H
#define IR_H

#include "../../../include/vorit_ir.h"
#include "../vgpio/vgpio.h"
#include "nec.h"

#include <cstdint>
#include <vector>

// The pins of the module cases and the demonstration.
constexpr unsigned kRecvPin = 5, kSendPin = 6;

constexpr uint32_t kPulseFlag = VORIT_SAMPLE_PULSE_FLAG,
		   kDurationMask = VORIT_SAMPLE_DURATION_MASK;
constexpr int64_t kCarrierPeriodNs = 26315; // 38 kHz, as the module computes

// The sample words a non-blocking read finds (none: empty).
std::vector<uint32_t> read_samples(int fd);
std::vector<Interval> sample_intervals(const std::vector<uint32_t> &samples);

using carrier::Burst;

// The bursts of one output line's writes; off is its idle level. Fails the
// case when the writes end inside a carrier cycle.
std::vector<Burst> bursts(const std::vector<vgpio_event> &ev, unsigned off);
// Bursts as a demodulator sees them: cycles at 38 kHz, and the gaps.
std::vector<Interval> burst_intervals(const std::vector<Burst> &b);
#endif
