/* SPDX-License-Identifier: GPL-2.0-only */
// A recording as frames for a picture: each frame the decoder found, with
// the codec's fields laid over the durations received, and the stretches
// between long silences that decoded to nothing. show draws them as text,
// the web remote's CGI hands them to the page.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol.h"

namespace vir {

struct FrameView {
  size_t first, count;  // the frame's durations in the train
  bool decoded;
  ir::Decoded code;
  // The code's fields (none when not decoded), their times in the frame as
  // received, from its first pulse.
  ir::Field fields[ir::kMaxFields];
  size_t field_count;
};

// Cuts a train (durations, pulse first, alternating, as train_add builds
// it) into frames and hands each to put, in order.
void frames_of(const uint32_t *us, size_t n,
               void (*put)(void *ctx, const FrameView &f), void *ctx);

}  // namespace vir
