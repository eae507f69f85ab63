#include "host/crash.h"

#include <execinfo.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

struct CrashModule {
  HostCrashHandler handler = nullptr;
  bool installed = false;
};
CrashModule g_crash;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  HostCrashInfo crash;
  crash.signal = sig;
  crash.signalName = SignalName(sig);
  crash.code = info ? info->si_code : 0;
  crash.address = info ? info->si_addr : nullptr;
  if (g_crash.handler) g_crash.handler(crash);
  // The handler came back: let the default action end the process (the
  // handlers were installed to reset themselves).
  raise(sig);
}

}  // namespace

void HostCrash_Install(HostCrashHandler handler) {
  g_crash.handler = handler;
  if (g_crash.installed) return;
  g_crash.installed = true;

  static char* altStack = nullptr;
  const size_t altSize = 256 * 1024;
  if (!altStack) altStack = static_cast<char*>(std::malloc(altSize));
  if (altStack) {
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = altSize;
    sigaltstack(&ss, nullptr);
  }
  // Resolve the unwinder now: its first use loads a library, which must not
  // happen inside the handler.
  void* warm[2];
  backtrace(warm, 2);

  struct sigaction sa{};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

bool HostCrash_Installed() { return g_crash.installed; }

void HostCrash_WriteBacktrace(std::FILE* out) {
  if (!out) return;
  void* frames[64];
  int n = backtrace(frames, 64);
  (void)std::fflush(out);  // a failure marks the stream's error, which its writer reads
  backtrace_symbols_fd(frames, n, fileno(out));
}

bool HostCrash_MakeFolders(const char* folder) {
  if (!folder || !*folder) return false;
  // Only mkdir(2) and stat(2) on a copy on the stack: both are safe in a
  // signal handler, where the save area may be made for the first time.
  char path[PATH_MAX];
  const size_t length = std::strlen(folder);
  if (length >= sizeof path) return false;
  std::memcpy(path, folder, length + 1);
  for (size_t i = 1; i <= length; ++i) {
    if (path[i] != '/' && path[i] != 0) continue;
    const char kept = path[i];
    path[i] = 0;
    // (an existing folder is fine; one that cannot be made fails the report's
    // open, which says so below)
    if (path[i - 1] != '/') (void)mkdir(path, 0777);
    path[i] = kept;
  }
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void HostCrash_WriteMemoryMap(std::FILE* out) {
  if (!out) return;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return;
  char buffer[4096];
  size_t n;
  // A short write marks the stream's error, which its writer reads; the copy ends there.
  while ((n = std::fread(buffer, 1, sizeof buffer, maps)) > 0 && std::fwrite(buffer, 1, n, out) == n) {
  }
  (void)std::fclose(maps);  // read only
}
