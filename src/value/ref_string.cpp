#include "value/ref_string.h"

#include <cstring>
#include <new>

#include "core/memory_manager.h"
#include "core/mutex.h"

namespace {
// The reference-count lock, separate from the allocator's own lock.
CMutex& RefCountMutex() {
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
  if (text) {
    s->m_thing = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(s->m_thing, text, length);
    s->m_thing[length] = '\0';
  }
  return s;
}

void RefString::Dec(RefString* s) {
  LockMutex();
  if (--s->m_refCount <= 0) {
    KX_FREE(s->m_thing);
    s->m_thing = nullptr;
    s->m_size = 0;
    KX_FREE(s);
  }
  UnlockMutex();
}

void RefString_CreateMutex() { RefCountMutex(); }
