// SPDX-License-Identifier: GPL-2.0-only
// The writer of duration trains the encoders play their frames into.
#include "engines.h"

namespace ir::codec {

void durations_begin(DurationWriter *w, uint32_t *out, size_t cap) {
  *w = DurationWriter{out, cap, 0, false, false};
}

void durations_add(DurationWriter *w, bool pulse, uint32_t us) {
  if (us == 0 || (w->n == 0 && !pulse)) return;
  if (w->n > 0 && w->last_pulse == pulse) {
    w->out[w->n - 1] += us;
    return;
  }
  if (w->n == w->cap) {
    w->overflow = true;
    return;
  }
  w->out[w->n++] = us;
  w->last_pulse = pulse;
}

size_t durations_finish(DurationWriter *w) {
  if (w->n > 0 && !w->last_pulse) w->n--;
  return w->overflow ? 0 : w->n;
}

}  // namespace ir::codec
