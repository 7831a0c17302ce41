// SPDX-License-Identifier: GPL-2.0-only
// Memory that grows as a train or a map needs it, from the kernel's pages
// directly (mmap, mremap): vorit-ir links no allocator, and takes nothing
// until a command needs it.
#pragma once

#include <stddef.h>

namespace vir {

struct growable {
  void *data;   // null while empty
  size_t size;  // bytes
};

// Makes room for at least `bytes` (growing by doubling, from a page), up to
// `max` bytes. False when that is more than max or the kernel has no memory;
// the contents stay as they were (they may have moved).
bool growable_reserve(growable *g, size_t bytes, size_t max);
// Gives the memory back; g is empty again.
void growable_free(growable *g);

}  // namespace vir
