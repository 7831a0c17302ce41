/* SPDX-License-Identifier: GPL-2.0-only */
// Trains for the transmitter: intervals gathered into pulse-first,
// pulse-last durations, and their way to the device in writes that stay
// within its limits, split at frame gaps.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "device.h"
#include "growable.h"
#include "recording.h"

namespace vir {

// The longest train vorit-ir holds, in durations.
constexpr size_t kMaxTrain = 65536;

struct Train {
  // In memory as long as the train needs, up to kMaxTrain durations.
  Growable store;
  uint32_t *us;  // store's data
  size_t count;  // pulse first; a space may still end it while building
  // A space at least this long separates frames: a write may end before it.
  uint32_t split_gap_us;
  // The frame being added: where it starts and what it holds so far.
  size_t frame_start;
  uint64_t frame_us;
  unsigned frame_line;
};

// Starts an empty train (t zeroed, or a train whose buffer it keeps).
void train_init(Train *t, uint32_t split_gap_us);
void train_free(Train *t);
// Adds an interval read from `line` (0: not from a file). Leading spaces
// are dropped, and an interval of the same kind as the last one lengthens
// it. Fails, with one line on err naming where (`name`:`line`), when the
// train grows past kMaxTrain or a frame past what one write can carry; with
// err null it says nothing and sets errno to 0.
bool train_add(Train *t, ir::Interval iv, const char *name, unsigned line,
               FILE *err);
// Drops a trailing space. False when no pulse is left.
bool train_finish(Train *t);

// Writes the finished train to the open transmitter fd: as many whole
// frames as fit in each write, with the silence before the next write slept.
// On a refusal it prints why, and what to do, on err and returns false;
// with err null it prints nothing and errno says why (EIO: a short write).
bool train_send(const Train *t, const DevOps *dev, int fd, FILE *err);

}  // namespace vir
