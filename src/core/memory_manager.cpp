/*
 * Serves the allocator interface straight from the C heap, so the file and line tags go unused and
 * plain and aligned blocks are released by the same Free.
 */
#include "core/memory_manager.h"

#include <cstdlib>
#include <cstring>

// Provisional form over the C heap; the pooled allocator replaces it.
void* MemoryManager::Alloc(size_t size, const char*, int, bool clear) {
  if (size == 0) return nullptr;
  return clear ? std::calloc(1, size) : std::malloc(size);
}

void* MemoryManager::AllocAligned(size_t size, size_t alignment, const char*, int, bool clear) {
  if (size == 0) return nullptr;
  // aligned_alloc is given a whole multiple of the alignment: 100 bytes at 64 become 128.
  void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p && clear) std::memset(p, 0, size);
  return p;
}

void* MemoryManager::ReAlloc(void* p, size_t size, const char* file, int line) {
  // A new block comes zeroed, but bytes that realloc adds to an existing one are not cleared.
  if (!p) return Alloc(size, file, line, true);
  return std::realloc(p, size);
}

void* MemoryManager::ReAllocPtr(void** pp, size_t size, const char* file, int line) {
  *pp = ReAlloc(*pp, size, file, line);
  return *pp;
}

void MemoryManager::Free(void* p) { std::free(p); }

bool MemoryManager::IsAllocated(const void*) { return false; }
