// CMutex: the program's one lock type, re-entrant, with a name for diagnostics.
#pragma once
#include <pthread.h>

class CMutex {
 public:
  CMutex() = default;
  explicit CMutex(const char* name) { Init(name); }
  ~CMutex();
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  // Makes the lock; used on mutex objects created lazily in globals.
  void Init(const char* name);
  bool Lock();
  void Unlock();

 private:
  pthread_mutex_t* m_cs = nullptr;  // malloc'd, so the allocator's own lock can exist first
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
