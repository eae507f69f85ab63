// What the library's own files share: the scoped context lock and the
// checked record lookups.
#pragma once
#include "audio/kxopenal.h"

// Takes the current context's lock for a scope; get() is null (and nothing is
// locked) without a current context, and every operation then does nothing.
class ALContextLock {
 public:
  ALContextLock() : m_context(g_AL.current.load(std::memory_order_acquire)) {
    if (m_context) m_context->lock.Lock();
  }
  ~ALContextLock() {
    if (m_context) m_context->lock.Unlock();
  }
  ALContextLock(const ALContextLock&) = delete;
  ALContextLock& operator=(const ALContextLock&) = delete;
  ALCcontext* get() const { return m_context; }

 private:
  ALCcontext* m_context;
};

// Frees a buffer record and, when it owns them, its bytes (the buffer is out
// of every list already).
void AL_FreeBufferRecord(ALbuffer* buffer);
// Takes a buffer out of the queue that holds it (links mended, counts kept
// in step); nothing for a buffer in no queue.
void AL_RemoveFromQueue(ALbuffer* buffer);
