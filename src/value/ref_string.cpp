/*
 * Builds, joins, extends and frees counted strings, each a small holder plus a separate block for
 * its text. A new holder starts with count 1; m_size leaves out the closing NUL while m_capacity
 * includes it. Joining and repeating work out the full length first, then fill a single block.
 * Destroy and Append neither read the count nor take the lock, so an append shows through every
 * pointer to that holder.
 */
#include "value/ref_string.h"

#include <cstring>
#include <new>

#include "base/memory_manager.h"
#include "base/mutex.h"
#include "value/script_error.h"

namespace {
// The reference-count lock, separate from the allocator's own lock.
CMutex& RefCountMutex() {
  // Constructed on the first call, which RefString_CreateMutex can force early.
  static CMutex mutex("MemoryManagerMutex");
  return mutex;
}
}  // namespace

void RefString::LockMutex() { RefCountMutex().Lock(); }
void RefString::UnlockMutex() { RefCountMutex().Unlock(); }

RefString* RefString::Create(const char* text) {
  return Create(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

RefString* RefString::Create(const char* text, int32_t length) {
  auto* s = static_cast<RefString*>(KX_ALLOC(sizeof(RefString)));
  s->m_refCount = 1;
  s->m_size = text ? length : 0;
  s->m_thing = nullptr;
  s->m_capacity = 0;
  // Null text leaves the holder without a block, whereas "" gets a one-byte block holding just the
  // NUL.
  if (text) {
    s->m_thing = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(s->m_thing, text, length);
    s->m_thing[length] = '\0';
    s->m_capacity = length + 1;
  }
  return s;
}

RefString* RefString::CreateForFill(int32_t length, char** text) {
  auto* s = static_cast<RefString*>(KX_ALLOC(sizeof(RefString)));
  s->m_refCount = 1;
  s->m_size = length;
  s->m_thing = static_cast<char*>(MemoryManager::Alloc(size_t(length) + 1, __FILE__, __LINE__, false));
  s->m_thing[length] = '\0';
  s->m_capacity = length + 1;
  *text = s->m_thing;
  return s;
}

namespace {

// A holder of `length` bytes for the caller to fill; null after the error
// when the length passes the limit.
RefString* CreateFilled(int64_t length, char** text) {
  // Tested while the length is still 64 bits wide, before the cast below narrows it.
  if (length > RefString::kMaxLength) {
    VM_Error("string too long (%lld bytes)", static_cast<long long>(length));
    return nullptr;
  }
  return RefString::CreateForFill(static_cast<int32_t>(length), text);
}

}  // namespace

RefString* RefString::Concat(const char* a, size_t lengthA, const char* b, size_t lengthB) {
  char* text = nullptr;
  RefString* s = CreateFilled(int64_t(lengthA) + int64_t(lengthB), &text);
  // Callers get an empty string here, not null, once the error has been raised.
  if (!s) return Create("");
  std::memcpy(text, a, lengthA);
  std::memcpy(text + lengthA, b, lengthB);
  return s;
}

RefString* RefString::Repeat(const char* text, size_t length, int64_t times) {
  if (times <= 0 || length == 0) return Create("");
  // Past the limit either way; the product of two such numbers cannot wrap.
  const int64_t total =
      times > kMaxLength || int64_t(length) > kMaxLength ? kMaxLength + 1 : int64_t(length) * times;
  char* out = nullptr;
  RefString* s = CreateFilled(total, &out);
  if (!s) return Create("");
  for (int64_t i = 0; i < times; ++i) std::memcpy(out + size_t(i) * length, text, length);
  return s;
}

void RefString::Destroy(RefString* s) {
  KX_FREE(s->m_thing);
  s->m_thing = nullptr;
  s->m_size = 0;
  KX_FREE(s);
}

bool RefString::Append(RefString* s, const char* text, int32_t length) {
  const int32_t size = s->m_thing ? s->m_size : 0;
  if (length <= 0) return true;
  // The extra 1 is the NUL. A refusal leaves the string as it was.
  if (int64_t(size) + length + 1 > INT32_MAX) return false;
  const int32_t need = size + length + 1;
  if (!s->m_thing || need > s->m_capacity) {
    // Doubling keeps repeated small appends cheap. Adding 3 bytes to "hello" (capacity 6) needs 9;
    // doubling gives 12, and the minimum lifts it to 16.
    int64_t capacity = int64_t(s->m_capacity) * 2;
    if (capacity < need) capacity = need;
    if (capacity < 16) capacity = 16;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    auto* block = static_cast<char*>(MemoryManager::Alloc(size_t(capacity), __FILE__, __LINE__, false));
    if (!block) return false;
    if (size) std::memcpy(block, s->m_thing, size_t(size));
    std::memcpy(block + size, text, size_t(length));  // before the old block (which text may lie in) goes
    KX_FREE(s->m_thing);
    s->m_thing = block;
    s->m_capacity = int32_t(capacity);
  } else {
    // The text may come from this same block, so the ranges can overlap.
    std::memmove(s->m_thing + size, text, size_t(length));
  }
  s->m_size = size + length;
  s->m_thing[s->m_size] = '\0';
  return true;
}

void RefString_CreateMutex() { RefCountMutex(); }
