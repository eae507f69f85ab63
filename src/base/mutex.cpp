/*
 * Builds a recursive pthread mutex on first use and publishes it through an atomic pointer, so
 * threads that race to Init or Lock end up with the same one.
 */
#include "base/mutex.h"

#include <cstdio>
#include <cstdlib>

void CMutex::Init(const char*) {
  if (m_cs.load(std::memory_order_acquire)) return;
  auto* made = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
  if (!made) {
    // (a failure of the standard streams has nowhere left to be said)
    (void)std::fputs("CMutex: out of memory\n", stderr);
    std::abort();
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(made, &attr);
  pthread_mutexattr_destroy(&attr);
  pthread_mutex_t* expected = nullptr;
  // The loser of a race finds the pointer already set, destroys the mutex it made and leaves the
  // winner's in place.
  if (!m_cs.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    pthread_mutex_destroy(made);
    std::free(made);
  }
}

CMutex::~CMutex() {
  pthread_mutex_t* cs = m_cs.load();
  if (!cs) return;
  pthread_mutex_destroy(cs);
  std::free(cs);
}

void CMutex::Lock() {
  pthread_mutex_t* cs = m_cs.load(std::memory_order_acquire);
  if (!cs) {
    Init(nullptr);
    cs = m_cs.load(std::memory_order_acquire);
  }
  pthread_mutex_lock(cs);
}

void CMutex::Unlock() {
  // With no mutex made, nothing can be held, so this does nothing.
  if (pthread_mutex_t* cs = m_cs.load(std::memory_order_acquire)) pthread_mutex_unlock(cs);
}
