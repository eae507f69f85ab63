// The sweep's watchdog: names a call that does not return, and does not
// mistake slow work on a loaded machine for one.
//
// Wall-clock time alone cannot tell the two apart: a built-in that draws ten
// million glyphs under the sanitizers runs for a minute of wall time on a
// quiet machine and for several on a busy one, and a runnable thread on a
// loaded machine can wait for a processor far longer than any window one
// could guess. The watchdog therefore reads the calling thread's own
// accounts (of the thread that called Start, from the watchdog's thread):
// its CPU clock (CLOCK_THREAD_CPUTIME_ID through pthread_getcpuclockid), and
// from the kernel its time spent waiting for a processor and whether it is
// runnable now (/proc/self/task/TID/schedstat and stat). It names a hang in
// two shapes only:
// - a runaway: one call has used `cpuSeconds` of the calling thread's CPU
//   time without returning (a loop that never ends; load only makes it take
//   longer in wall time, never makes it look shorter);
// - a stall: the calling thread has slept `stallSeconds` (wall time that it
//   neither ran nor waited for a processor), used less than `stallShare` of
//   that as CPU time, and is asleep still (blocked on a lock, a wait or a
//   sleeping poll loop that never ends). Load adds to the time a thread
//   waits for a processor, never to the time it sleeps: a runnable thread
//   is never a stall however little of the machine it gets.
// A call that returns is progress and starts both measures again.
//
// In a sanitizer build a report that ends the process names the call too.
#pragma once
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#if defined(CORVANTIS_SANITIZE) || defined(CORVANTIS_FUZZ)
#include <sanitizer/common_interface_defs.h>
#endif

namespace sweep {

struct WatchdogLimits {
  double cpuSeconds = 180;    // CPU time of one call that is a runaway
  double stallSeconds = 60;   // time asleep that makes a stall
  double stallShare = 0.02;   // the least share of that time a working call gets as CPU time
  double tickSeconds = 0.25;  // how often the clocks are read
};

class Watchdog {
 public:
  // Called on the watchdog's thread with the call's description and why it
  // is a hang; the default writes both and ends the process.
  using OnHang = std::function<void(const std::string& call, const std::string& why)>;

  static void ExitNamingTheCall(const std::string& call, const std::string& why) {
    std::fprintf(stderr, "sweep: no return from %s: %s\n", call.c_str(), why.c_str());
    std::fflush(stderr);
    _exit(3);
  }

  explicit Watchdog(WatchdogLimits limits = {}, OnHang onHang = ExitNamingTheCall)
      : limits_(limits), onHang_(std::move(onHang)) {}

  // On the thread whose calls are watched.
  void Start() {
    if (pthread_getcpuclockid(pthread_self(), &clock_) != 0) clock_ = CLOCK_PROCESS_CPUTIME_ID;
    const long tid = syscall(SYS_gettid);
    std::snprintf(schedstat_, sizeof schedstat_, "/proc/self/task/%ld/schedstat", tid);
    std::snprintf(stat_, sizeof stat_, "/proc/self/task/%ld/stat", tid);
    thread_ = std::thread([this] { Watch(); });
#if defined(CORVANTIS_SANITIZE) || defined(CORVANTIS_FUZZ)
    Dying() = this;
    __sanitizer_set_death_callback(NameTheCallOnDeath);
#endif
  }

  // CORVANTIS_SWEEP_TRACE=1 writes every call to standard error first: a
  // call that ends the process at once (a crash filter, _exit) is the last.
  const bool trace = std::getenv("CORVANTIS_SWEEP_TRACE") != nullptr;
  void Enter(const std::string& what) {
    if (trace) std::fprintf(stderr, "sweep: %s\n", what.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = what;
    progress_.fetch_add(1);
  }
  std::string Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }
  // How many times the watchdog has read the clocks.
  uint64_t Ticks() const { return ticks_.load(); }

  ~Watchdog() {
    if (Dying() == this) Dying() = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // The watchdog whose call a sanitizer report that ends the process names.
  static Watchdog*& Dying() {
    static Watchdog* w = nullptr;
    return w;
  }
  static void NameTheCallOnDeath() {
    Watchdog* w = Dying();
    // The report may come from inside Enter: the call is then not named.
    if (!w || !w->mutex_.try_lock()) return;
    std::fprintf(stderr, "sweep: the process ended during %s\n", w->current_.c_str());
    w->mutex_.unlock();
  }

  double Cpu() const {
    timespec t{};
    clock_gettime(clock_, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  static double Wall() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  // The seconds the thread has waited for a processor while runnable (0
  // where the kernel keeps no such account).
  double WaitedForAProcessor() const {
    unsigned long long onCpu = 0, waited = 0;
    FILE* f = std::fopen(schedstat_, "r");
    if (!f) return 0;
    const int read = std::fscanf(f, "%llu %llu", &onCpu, &waited);
    std::fclose(f);
    return read == 2 ? double(waited) * 1e-9 : 0;
  }
  // Whether the thread is running or waiting for a processor now (false,
  // as asleep, where the kernel does not say).
  bool Runnable() const {
    char line[512] = {};
    FILE* f = std::fopen(stat_, "r");
    if (!f) return false;
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const char* close = std::strrchr(line, ')');
    return close && close[1] == ' ' && close[2] == 'R';
  }

  struct Reading {
    double cpu, waited, wall;
  };
  Reading Read() const { return {Cpu(), WaitedForAProcessor(), Wall()}; }

  void Watch() {
    uint64_t seen = progress_.load();
    Reading start = Read(), window = start;
    bool named = false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, std::chrono::duration<double>(limits_.tickSeconds));
      if (stop_) break;
      const uint64_t now = progress_.load();
      const Reading r = Read();
      ticks_.fetch_add(1);
      if (now != seen) {
        seen = now;
        named = false;
        start = window = r;
        continue;
      }
      if (named) continue;
      std::string why;
      char text[160];
      // Asleep: the wall time the thread neither ran nor waited for a
      // processor. A wait still going on is not yet in the kernel's account
      // and reads as sleep until the thread runs, so a stall is named only
      // while the thread is found asleep.
      const double cpu = r.cpu - window.cpu;
      const double asleep = (r.wall - window.wall) - cpu - (r.waited - window.waited);
      if (r.cpu - start.cpu >= limits_.cpuSeconds) {
        std::snprintf(text, sizeof text, "%.1f s of its thread's CPU time", r.cpu - start.cpu);
        why = text;
      } else if (asleep >= limits_.stallSeconds) {
        const bool working = cpu >= limits_.stallShare * asleep;
        if (!working && !Runnable()) {
          std::snprintf(text, sizeof text, "%.3f s of CPU time in %.1f s asleep: blocked", cpu, asleep);
          why = text;
        }
        // A window of work starts the next; one asleep waits for the
        // thread to be found asleep.
        if (working) window = r;
      }
      if (why.empty()) continue;
      window = r;
      const std::string call = current_;
      lock.unlock();
      onHang_(call, why);
      lock.lock();
      // Named once: the measures start again at the next call.
      named = true;
    }
  }

  WatchdogLimits limits_;
  OnHang onHang_;
  clockid_t clock_ = CLOCK_PROCESS_CPUTIME_ID;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<uint64_t> progress_{0};
  std::atomic<uint64_t> ticks_{0};
  char schedstat_[64] = {};
  char stat_[64] = {};
  std::string current_;
  std::thread thread_;
};

}  // namespace sweep
