// SPDX-License-Identifier: GPL-2.0-only
// The protocols by name, and the encoding: a protocol's row refuses the
// scancodes outside its layout's mask, its encoder plays the rest.
#include "protocol.h"

#include <string.h>

#include "timings.h"

namespace ir {

using namespace codec;

bool codec::always_toggles(uint32_t) { return true; }

namespace {

// A Protocol cast from a stray number may lie past the last row, so the functions here that take
// one ask this before calling row.
bool valid(Protocol p) { return size_t(p) < kProtocolCount; }

size_t encode_any(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                  uint32_t *out, size_t cap) {
  if (!valid(p) || (scancode & ~row(p).mask)) return 0;
  DurationWriter w;
  durations_begin(&w, out, cap);
  // A mask can't express how bytes relate, so the encoder may refuse too: nec-x 0x04FB08 fails, as
  // 0xFB is 0x04 inverted.
  if (!row(p).encode(p, scancode, toggle, repeat, &w)) return 0;
  return durations_finish(&w);
}

}  // namespace

const char *protocol_name(Protocol p) {
  return valid(p) ? row(p).name : "unknown";
}

// On false, *out is left as it was.
bool protocol_from_name(const char *name, Protocol *out) {
  for (size_t i = 0; i < kProtocolCount; i++)
    if (strcmp(name, kProtocolRows[i].name) == 0) {
      *out = Protocol(i);
      return true;
    }
  return false;
}

bool has_toggle(Protocol p, uint32_t scancode) {
  // A row with null toggles has no toggle bit for any scancode.
  return valid(p) && row(p).toggles && row(p).toggles(scancode);
}

size_t encode(Protocol p, uint32_t scancode, bool toggle, uint32_t *out,
              size_t cap) {
  return encode_any(p, scancode, toggle, false, out, cap);
}

size_t encode_repeat(Protocol p, uint32_t scancode, bool toggle, uint32_t *out,
                     size_t cap) {
  return encode_any(p, scancode, toggle, true, out, cap);
}

uint32_t frame_gap_us(Protocol p) { return valid(p) ? row(p).gap_us : 0; }

uint32_t carrier_hz(Protocol p) { return valid(p) ? row(p).carrier_hz : 0; }

uint32_t gap_after_us(Protocol p, const uint32_t *frame, size_t n) {
  if (!valid(p)) return 0;
  const ProtocolRow &r = row(p);
  uint64_t total = 0;
  for (size_t i = 0; i < n; i++) total += frame[i];
  // The period then counts from the first data bit; a repeat sent without the header doesn't match
  // and keeps its whole total.
  if (r.header_us && n > 2 && frame[0] + frame[1] == r.header_us)
    total -= r.header_us;
  // With a period of 55000 and a gap of 20000, a total of 30000 leaves 25000, while 40000 would
  // leave 15000 and so gets the full 20000.
  if (total + r.gap_us < r.period_us) return r.period_us - uint32_t(total);
  return r.gap_us;
}

}  // namespace ir
