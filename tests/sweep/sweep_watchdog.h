// The sweep's watchdog: names a call that does not return, and does not
// mistake slow work on a loaded machine for one.
//
// Wall-clock time alone cannot tell the two apart: a built-in that draws ten
// million glyphs under the sanitizers runs for a minute of wall time on a
// quiet machine and for several on a busy one. The watchdog therefore reads
// the calling thread's own CPU clock as well (CLOCK_THREAD_CPUTIME_ID of the
// thread that called Start, read from the watchdog's thread through
// pthread_getcpuclockid), and names a hang in two shapes only:
// - a runaway: one call has used `cpuSeconds` of the calling thread's CPU
//   time without returning (a loop that never ends; load only makes it take
//   longer in wall time, never makes it look shorter);
// - a stall: over a window of `stallSeconds` of wall time the calling thread
//   got less than `stallShare` of it as CPU time (blocked on a lock, a wait
//   or a sleeping poll loop that never ends). A runnable thread gets far
//   more than that share even on a machine loaded several times over.
// A call that returns is progress and starts both measures again.
//
// In a sanitizer build a report that ends the process names the call too.
#pragma once
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  double stallSeconds = 60;   // the wall-time window of a stall
  double stallShare = 0.02;   // the least share of that window a working call gets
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

  void Watch() {
    uint64_t seen = progress_.load();
    double callCpu = Cpu(), windowCpu = callCpu, windowWall = Wall();
    bool named = false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, std::chrono::duration<double>(limits_.tickSeconds));
      if (stop_) break;
      const uint64_t now = progress_.load();
      const double cpu = Cpu(), wall = Wall();
      if (now != seen) {
        seen = now;
        named = false;
        callCpu = windowCpu = cpu;
        windowWall = wall;
        continue;
      }
      if (named) continue;
      std::string why;
      char text[160];
      if (cpu - callCpu >= limits_.cpuSeconds) {
        std::snprintf(text, sizeof text, "%.1f s of its thread's CPU time", cpu - callCpu);
        why = text;
      } else if (wall - windowWall >= limits_.stallSeconds) {
        if (cpu - windowCpu < limits_.stallShare * (wall - windowWall)) {
          std::snprintf(text, sizeof text, "%.2f s of CPU time in %.1f s: blocked", cpu - windowCpu,
                        wall - windowWall);
          why = text;
        }
        windowCpu = cpu;
        windowWall = wall;
      }
      if (why.empty()) continue;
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
  std::string current_;
  std::thread thread_;
};

}  // namespace sweep
