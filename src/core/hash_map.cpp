#include "core/hash_map.h"

#include "core/digests.h"


uint32_t CHashMap_HashString(const char* text) {
  return text ? MurmurHash3_x86_32(text, std::strlen(text), 0) : 0;
}

// The 64-bit MurmurHash3 finaliser mixes every bit of the key down.
uint32_t CHashMap_HashInt64(int64_t key) {
  uint64_t k = uint64_t(key);
  k ^= k >> 33;
  k *= 0xFF51AFD7ED558CCDull;
  k ^= k >> 33;
  k *= 0xC4CEB9FE1A85EC53ull;
  k ^= k >> 33;
  return uint32_t(k);
}

// Pointers keep their alignment in the low bits, which a multiplicative hash
// would keep too.
uint32_t CHashMap_HashPointer(const void* p) { return CHashMap_HashInt64(int64_t(reinterpret_cast<uintptr_t>(p))); }
