// SPDX-License-Identifier: GPL-2.0-only
// How closely the transmitter plays the lengths it is given: every
// protocol's frame of vorit-ir's codec, captured on the emulated pins.
#ifndef TRAIN_TIMING_H
#define TRAIN_TIMING_H

#include "harness.h"

#include <cstdint>
#include <string>

// How far a played train's pulses (each burst from its first write to its
// last) and spaces (between bursts) and the whole train (first write to
// last) came from the durations written, in ns: the worst of each.
struct TrainErrors {
	int64_t pulse_ns, space_ns, train_ns;
};
// Sends a frame of every protocol, as vorit-ir's codec encodes it, through the
// loaded transmitter (on kSendPin, idling low) and returns its worst errors.
TrainErrors protocol_train_errors(int fd, Vgpio &vg);
// Paced against the clock: every pulse and space within one carrier period
// of its length, the whole train within 30 us of the sum.
void expect_clocked_lengths(const TrainErrors &e, const std::string &what);

#endif
