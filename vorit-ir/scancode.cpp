// SPDX-License-Identifier: GPL-2.0-only
#include "scancode.h"

namespace vir {

// Clears bit 15 and asks the codec whether the remaining code has a toggle and encodes; other
// protocols, or a clear bit, give false.
bool toggle_in_scancode(ir::Protocol p, uint32_t scancode) {
  constexpr uint32_t kBit15 = 1u << 15;
  if ((p != ir::Protocol::rc_mm_32 && p != ir::Protocol::rc_6_mce) ||
      (scancode & kBit15) == 0)
    return false;
  uint32_t clear = scancode & ~kBit15;
  uint32_t frame[ir::kMaxFrameDurations];
  return ir::has_toggle(p, clear) &&
         ir::encode(p, clear, false, frame, ir::kMaxFrameDurations) != 0;
}

}  // namespace vir
