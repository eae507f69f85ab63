// CThread: the runner's thread type (collector, debugger link, audio). Its
// owner stops it cooperatively: RequestQuit sets the quit flag under the
// thread's "TermMutex", the entry function sees it between units of work and
// returns, and Join waits for that. Also the main-thread mark and
// Thread_Sleep.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

class CMutex;
class CThread;

using CThreadEntry = uint32_t (*)(CThread* thread);

class CThread {
 public:
  CThread();
  // A thread still running is asked to quit and joined first.
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Runs entry(this) on a new thread. priority: 0 below normal, 1 normal,
  // 2 time critical (raised only as far as the system allows); any other
  // value leaves the priority alone. The name is not used. False when the
  // thread could not be made; LastError then holds the system's error.
  [[nodiscard]] bool Start(CThreadEntry entry, void* argument, const char* name, int priority);
  // Waits, without limit, for the entry function to return. Nothing for a
  // thread that never started or was already joined.
  void Join();
  // The stop protocol: the quit flag under "TermMutex", then Join.
  void RequestQuit();
  void Stop();
  // Read by the entry function between units of work.
  bool QuitRequested();

  bool Running() const { return m_running.load(std::memory_order_acquire) != 0; }
  void* Argument() const { return m_argument; }
  uint32_t LastError() const { return m_lastError; }
  // The entry function's result once joined.
  uint32_t ExitCode() const { return m_exitCode; }

 private:
  static void* ThreadProc(void* self);

  pthread_t m_handle{};
  uint32_t m_lastError = 0;
  std::atomic<uint8_t> m_quitRequested{0};
  std::atomic<uint8_t> m_running{0};
  bool m_joinable = false;
  int m_priority = 1;
  void* m_argument = nullptr;
  CThreadEntry m_entry = nullptr;
  uint32_t m_exitCode = 0;
  CMutex* m_termMutex;  // "TermMutex"
};

// The main-thread mark: the start-up sets it on the main thread; threads
// started through CThread clear it. The message pump works only where it is set.
void Thread_MarkMainThread();
bool Thread_IsMainThread();

void Thread_Sleep(uint32_t milliseconds);

// The calling thread keeps its share of the processor but no longer takes it
// from the thread that wakes it (the batch policy): a helper handed work by
// the game's thread starts on a free processor, or when the game's thread
// next waits, instead of stopping it mid-frame. False where the system
// refuses.
[[nodiscard]] bool Thread_RunAsBatch();
