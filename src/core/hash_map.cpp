#include "core/hash_map.h"

#include "core/digests.h"

uint32_t CHashMap_HashInt(int32_t key) { return uint32_t(key) * 2654435761u + 1u; }

uint32_t CHashMap_HashString(const char* text) {
  return text ? MurmurHash3_x86_32(text, std::strlen(text), 0) : 0;
}

// Pointers keep their alignment in the low bits, which a multiplicative hash
// would keep too; the 64-bit MurmurHash3 finaliser mixes every bit down.
uint32_t CHashMap_HashPointer(const void* p) {
  uint64_t k = reinterpret_cast<uintptr_t>(p);
  k ^= k >> 33;
  k *= 0xFF51AFD7ED558CCDull;
  k ^= k >> 33;
  k *= 0xC4CEB9FE1A85EC53ull;
  k ^= k >> 33;
  return uint32_t(k);
}
