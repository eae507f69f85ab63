/*
 * Runs an entry function on a POSIX thread and stops it by request, not by force. Start hands the
 * object itself to ThreadProc, which applies the priority, runs the entry and publishes its
 * result. The object must therefore outlive the thread, which the destructor ensures by stopping
 * it before deleting the mutex that QuitRequested locks.
 */
#include "base/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/mutex.h"
#include "host/host_clock.h"

namespace {
thread_local bool t_isMainThread = false;

// Nice values: below normal is one step nicer than the creator; time critical
// asks for a much higher priority, which an unprivileged process is refused
// (the thread then keeps the normal one).
void ApplyPriority(int priority) {
  if (priority != 0 && priority != 2) return;
  pid_t tid = gettid();
  int nice = getpriority(PRIO_PROCESS, id_t(tid));
  setpriority(PRIO_PROCESS, id_t(tid), priority == 0 ? nice + 1 : nice - 10);
}
}  // namespace

void Thread_MarkMainThread() { t_isMainThread = true; }
bool Thread_IsMainThread() { return t_isMainThread; }

bool Thread_RunAsBatch() {
  sched_param param{};
  param.sched_priority = 0;
  return pthread_setschedparam(pthread_self(), SCHED_BATCH, &param) == 0;
}

void Thread_Sleep(uint32_t milliseconds) { HostClock_System().SleepMicros(uint64_t(milliseconds) * 1000); }

CThread::CThread() : m_termMutex(new CMutex("TermMutex")) {}

CThread::~CThread() {
  if (m_joinable) Stop();
  delete m_termMutex;
}

bool CThread::Start(CThreadEntry entry, void* argument, const char*, int priority) {
  // m_joinable stays set after the entry function returns, so a finished thread must still be
  // joined before another Start.
  if (m_joinable || !entry) return false;
  m_argument = argument;
  m_entry = entry;
  m_priority = priority;
  // Set before the thread exists; set afterwards, it could overwrite the 0 that a quickly
  // finishing thread stores.
  m_running.store(1, std::memory_order_release);
  int err = pthread_create(&m_handle, nullptr, ThreadProc, this);
  if (err != 0) {
    m_lastError = uint32_t(err);
    m_running.store(0, std::memory_order_release);
    return false;
  }
  m_joinable = true;
  return true;
}

void* CThread::ThreadProc(void* self) {
  auto* t = static_cast<CThread*>(self);
  t_isMainThread = false;
  ApplyPriority(t->m_priority);
  t->m_exitCode = t->m_entry(t);
  // The release store comes after the exit code, so whoever sees Running() turn false also sees
  // the code.
  t->m_running.store(0, std::memory_order_release);
  return nullptr;
}

void CThread::Join() {
  if (!m_joinable) return;
  pthread_join(m_handle, nullptr);
  m_joinable = false;
}

void CThread::RequestQuit() {
  CMutexLock lock(*m_termMutex);
  m_quitRequested.store(1, std::memory_order_release);
}

void CThread::Stop() {
  RequestQuit();
  Join();
}

bool CThread::QuitRequested() {
  CMutexLock lock(*m_termMutex);
  return m_quitRequested.load(std::memory_order_acquire) != 0;
}
