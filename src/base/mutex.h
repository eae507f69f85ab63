// CMutex: the program's one lock type, re-entrant (the holder may take it
// again), with a name for diagnostics. Every named lock of the program
// ("MemoryManagerMutex", "HttpMutex", "DsMutex", "TermMutex" and the rest) is
// one of these; none is a reader-writer lock.
#pragma once
#include <pthread.h>

#include <atomic>

class CMutex {
 public:
  // Constant-initialised: a global CMutex is usable before static
  // constructors run and is made on its first Lock.
  constexpr CMutex() = default;
  explicit CMutex(const char* name) { Init(name); }
  ~CMutex();
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  // Makes the lock; a second call (or a race of first calls) keeps the first.
  // Used on mutex objects created lazily in globals.
  void Init(const char* name);
  void Lock();
  void Unlock();

 private:
  // From the C heap, so the allocator's own lock can exist before the allocator.
  std::atomic<pthread_mutex_t*> m_cs{nullptr};
};

// Scoped lock over a CMutex.
class CMutexLock {
 public:
  explicit CMutexLock(CMutex& m) : m_(m) { m_.Lock(); }
  ~CMutexLock() { m_.Unlock(); }
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

 private:
  CMutex& m_;
};
