// The program's allocator: every block of the runner's own code comes from
// here, tagged with the caller's source file and line.
#pragma once
#include <cstddef>

struct MemoryManager {
  static void* Alloc(size_t size, const char* file, int line, bool clear);
  static void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
  static void* ReAlloc(void* p, size_t size, const char* file, int line);
  static void* ReAllocPtr(void** pp, size_t size, const char* file, int line);
  static void Free(void* p);
  static bool IsAllocated(const void* p);
};

#define KX_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define KX_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define KX_FREE(p) MemoryManager::Free(p)
