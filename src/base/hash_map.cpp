/*
 * Hashes text keys by content; null hashes to 0.
 */
#include "base/hash_map.h"

#include "base/digests.h"

uint32_t CHashMap_HashString(const char* text) {
  return text ? MurmurHash3_x86_32(text, std::strlen(text), 0) : 0;
}

