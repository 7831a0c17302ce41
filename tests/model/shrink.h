// SPDX-License-Identifier: GPL-2.0-only
// Shrinking a failing sequence to a short one that still fails.
#pragma once

#include "operations.h"
#include "runner.h"

namespace fuzz {

// Removes operations, then edges of bursts, while the sequence still fails
// (for at most a minute); *f becomes the shortest sequence's failure.
Sequence shrink(Sequence s, Failure *f);

}  // namespace fuzz
