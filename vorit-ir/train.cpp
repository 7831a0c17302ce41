// SPDX-License-Identifier: GPL-2.0-only
#include "train.h"

#include <errno.h>
#include <string.h>

#include "format.h"
#include "vorit_ir.h"

namespace vir {

namespace {

// A line of 0 stands for a duration with no input line, so the message then starts with the
// program's name alone.
void where(FILE *err, const char *name, unsigned line) {
  fputs("vorit-ir: ", err);
  if (line != 0) fmt_fprintf(err, "%s:%u: ", name, line);
}

// Whether the frame being added still fits one write; reports it if not.
bool frame_fits(const Train *t, const char *name, FILE *err) {
  // Runs only after a pulse was added or lengthened, so the entries run from the frame's first
  // pulse to its latest one, with the spaces between them.
  size_t entries = t->count - t->frame_start;
  if (entries <= VORIT_SEND_MAX_ENTRIES && t->frame_us <= VORIT_SEND_MAX_US)
    return true;
  // Callers that pass no err get just false, with errno 0 as no system call failed.
  errno = 0;
  if (err == nullptr) return false;
  where(err, name, t->frame_line);
  fmt_fprintf(
      err,
      "a frame %s grows past %s with no space of %u us or more to split "
      "it at; the transmitter plays at most %u durations and %u us in one "
      "write\n",
      t->frame_line != 0 ? "from this line on" : "",
      entries > VORIT_SEND_MAX_ENTRIES ? "that many durations" : "that length",
      static_cast<unsigned>(t->split_gap_us),
      static_cast<unsigned>(VORIT_SEND_MAX_ENTRIES),
      static_cast<unsigned>(VORIT_SEND_MAX_US));
  return false;
}

// What the last write asked for and what it took (-1: errno says why).
struct WriteResult {
  size_t asked;
  ssize_t took;
};

// One write of the durations [start, end).
bool write_part(const Train *t, const DevOps *dev, int fd, size_t start,
                size_t end, WriteResult *r) {
  r->asked = (end - start) * sizeof t->us[0];
  r->took = dev->write(fd, &t->us[start], r->asked);
  // A short write counts as a failure too; r keeps both sizes so that train_send can tell it from
  // an error.
  return r->took == static_cast<ssize_t>(r->asked);
}

// Room for one more duration.
bool grow(Train *t) {
  if (!growable_reserve(&t->store, (t->count + 1) * sizeof t->us[0],
                        kMaxTrain * sizeof t->us[0]))
    return false;
  // The store's memory may have moved as it grew, so a pointer into t->us from before this call
  // must not be used after it.
  t->us = static_cast<uint32_t *>(t->store.data);
  return true;
}

// Stays at UINT32_MAX where the plain sum would wrap: UINT32_MAX - 5 and 10 give UINT32_MAX, not
// 4.
uint32_t saturated_sum(uint32_t a, uint32_t b) {
  return b > UINT32_MAX - a ? UINT32_MAX : a + b;
}

}  // namespace

// Leaves t->store and t->us as they are, so a new Train has to be zeroed before its first use.
void train_init(Train *t, uint32_t split_gap_us) {
  t->count = 0;
  t->split_gap_us = split_gap_us;
  t->frame_start = 0;
  t->frame_us = 0;
  t->frame_line = 0;
}

void train_free(Train *t) {
  growable_free(&t->store);
  t->us = nullptr;
  t->count = 0;
}

bool train_add(Train *t, ir::Interval iv, const char *name, unsigned line,
               FILE *err) {
  // A pulse of 0 us (a glitch the receiver recorded) plays as nothing.
  if (iv.us == 0) return true;
  // Pulses sit at even indices and spaces at odd ones, so an odd count means that the last entry
  // is a pulse. The leading space is dropped and neighbours of one kind are merged to keep this
  // true.
  bool last_is_pulse = t->count % 2 == 1;
  if (t->count == 0 && !iv.pulse) return true;
  if (t->count > 0 && iv.pulse == last_is_pulse) {
    t->us[t->count - 1] = saturated_sum(t->us[t->count - 1], iv.us);
    // A space joins frame_us only once a pulse follows it, since until then it may still grow into
    // a gap that splits.
    if (!iv.pulse) return true;
    t->frame_us += iv.us;
    return frame_fits(t, name, err);
  }
  if (!grow(t)) {
    errno = 0;
    if (err == nullptr) return false;
    where(err, name, line);
    fmt_fprintf(err, "more than %u durations to send\n",
                static_cast<unsigned>(kMaxTrain));
    return false;
  }
  t->us[t->count++] = iv.us;
  if (!iv.pulse) return true;
  // A pulse after a long enough space opens a new frame, and that space counts in neither.
  // Otherwise the space and the pulse both extend the frame: +500 -600 +700 makes 1800 us.
  if (t->count == 1 || t->us[t->count - 2] >= t->split_gap_us) {
    t->frame_start = t->count - 1;
    t->frame_us = iv.us;
    t->frame_line = line;
  } else {
    t->frame_us += uint64_t{t->us[t->count - 2]} + iv.us;
  }
  return frame_fits(t, name, err);
}

bool train_finish(Train *t) {
  // Leaves an odd count, or 0. train_send relies on it: every space it meets then has a pulse
  // after it, so reading next + 1 stays inside the train.
  if (t->count % 2 == 0 && t->count > 0) --t->count;
  return t->count > 0;
}

// Gathers whole frames into one write while they fit the limits, the gaps between them included.
// With a split gap of 20000, the durations 500 600 500 30000 500 are the frames [0, 3) and [4, 5),
// and go out as one write of 5 entries and 32100 us if that fits. Needs a finished train that
// isn't empty.
bool train_send(const Train *t, const DevOps *dev, int fd, FILE *err) {
  size_t start = 0;   // first pulse of the write being gathered
  size_t end = 0;     // one past its last pulse so far
  uint64_t span = 0;  // its microseconds
  unsigned writes = 0;
  bool failed = false;
  WriteResult last = {};
  for (size_t pos = 0; pos < t->count && !failed;) {
    // The next frame: [pos, next), up to the next gap or the train's end.
    size_t next = pos + 1;
    uint64_t frame_us = t->us[pos];
    while (next < t->count && t->us[next] < t->split_gap_us) {
      frame_us += uint64_t{t->us[next]} + t->us[next + 1];
      next += 2;
    }
    if (end > start) {
      uint32_t gap = t->us[pos - 1];
      // The count from start includes the gap's own entry, as the gap would be played within the
      // write.
      if (next - start > VORIT_SEND_MAX_ENTRIES ||
          span + gap + frame_us > VORIT_SEND_MAX_US) {
        // Send what was gathered; the gap before this frame is slept.
        failed = !write_part(t, dev, fd, start, end, &last);
        if (!failed) ++writes;
        if (!failed) dev->sleep_us(gap);
        start = pos;
        span = 0;
      } else {
        span += gap;
      }
    }
    span += frame_us;
    end = next;
    pos = next + 1;
  }
  // The loop writes only when the next frame does not fit, so the last group is still to be sent
  // here.
  if (!failed && write_part(t, dev, fd, start, end, &last)) return true;
  // A short write sets no errno, so EIO stands in for it. errno is saved before the printing below
  // can change it.
  int e = last.took >= 0 ? EIO : errno;
  if (err == nullptr) {
    errno = e;
    return false;
  }
  if (last.took >= 0) {
    fmt_fprintf(err,
                "vorit-ir: %s: a short write: the transmitter took %u of %u "
                "bytes",
                VORIT_SENDER_PATH, static_cast<unsigned>(last.took),
                static_cast<unsigned>(last.asked));
    if (writes > 0) fmt_fprintf(err, " (after %u writes)", writes);
    fputc('\n', err);
    return false;
  }
  fmt_fprintf(err, "vorit-ir: %s: %s", VORIT_SENDER_PATH, strerror(e));
  if (writes > 0) fmt_fprintf(err, " (after %u writes)", writes);
  const char *advice = write_advice(e);
  if (advice != nullptr) {
    fmt_fprintf(err, ": %s\n", advice);
  } else if (e == EINVAL) {
    fmt_fprintf(
        err,
        ": it refused a train it should take (at most %u durations and %u "
        "us)\n",
        static_cast<unsigned>(VORIT_SEND_MAX_ENTRIES),
        static_cast<unsigned>(VORIT_SEND_MAX_US));
  } else {
    fputc('\n', err);
  }
  return false;
}

}  // namespace vir
