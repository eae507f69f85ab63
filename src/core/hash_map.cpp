/*
 * Hashes text keys over their bytes; a null text gives 0.
 */
#include "core/hash_map.h"

#include "core/digests.h"

uint32_t CHashMap_HashString(const char* text) {
  return text ? MurmurHash3_x86_32(text, std::strlen(text), 0) : 0;
}

