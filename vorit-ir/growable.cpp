// SPDX-License-Identifier: GPL-2.0-only
#include "growable.h"

#include <sys/mman.h>

namespace vir {

bool growable_reserve(growable *g, size_t bytes, size_t max) {
  if (bytes <= g->size) return true;
  if (bytes > max) return false;
  size_t size = g->size == 0 ? 4096 : g->size;
  while (size < bytes) size *= 2;
  if (size > max) size = max;
  void *data = g->data == nullptr
                   ? mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : mremap(g->data, g->size, size, MREMAP_MAYMOVE);
  if (data == MAP_FAILED) return false;
  g->data = data;
  g->size = size;
  return true;
}

void growable_free(growable *g) {
  if (g->data != nullptr) munmap(g->data, g->size);
  g->data = nullptr;
  g->size = 0;
}

}  // namespace vir
