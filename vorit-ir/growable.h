// SPDX-License-Identifier: GPL-2.0-only
// Memory that grows as a train or a map needs it, from the kernel's pages
// directly (mmap, mremap): vorit-ir links no allocator, and takes nothing
// until a command needs it.
#pragma once

#include <stddef.h>

namespace vir {

struct Growable {
  void *data;   // null while empty
  size_t size;  // bytes
};

// growable_reserve when the room is short: out of line, so that the
// common case (room left) costs one comparison.
bool growable_grow(Growable *g, size_t bytes, size_t max);
// Makes room for at least `bytes` (growing by doubling, from a page), up to
// `max` bytes. False when that is more than max or the kernel has no memory;
// the contents stay as they were (they may have moved).
inline bool growable_reserve(Growable *g, size_t bytes, size_t max) {
  return bytes <= g->size || growable_grow(g, bytes, max);
}
// Gives the memory back; g is empty again.
void growable_free(Growable *g);

}  // namespace vir
