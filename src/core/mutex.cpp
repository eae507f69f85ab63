/*
 * Wraps a pthread mutex held on the C heap, created by Init or, failing that, by the first Lock.
 */
#include "core/mutex.h"

#include <cstdlib>

void CMutex::Init(const char*) {
  if (m_cs) return;
  m_cs = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Lets the holding thread lock again; each Lock then needs its own Unlock.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(m_cs, &attr);
  pthread_mutexattr_destroy(&attr);
}

CMutex::~CMutex() {
  if (!m_cs) return;
  pthread_mutex_destroy(m_cs);
  std::free(m_cs);
}

bool CMutex::Lock() {
  if (!m_cs) Init(nullptr);
  pthread_mutex_lock(m_cs);
  return true;
}

void CMutex::Unlock() {
  if (m_cs) pthread_mutex_unlock(m_cs);
}
