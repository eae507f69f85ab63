// Fatal signals. The core installs one handler that writes its crash report;
// the host catches the signals (on a stack of its own, so a stack overflow is
// reported too) and hands over what it knows.
#pragma once
#include <cstdio>

struct HostCrashInfo {
  int signal = 0;
  const char* signalName = "";
  int code = 0;               // the signal's sub-code (si_code)
  void* address = nullptr;    // the faulting address, where the signal has one
};

using HostCrashHandler = void (*)(const HostCrashInfo& info);

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT from now on. The handler
// must not return; if it does, the process ends with the signal's default
// action. Installing again only replaces the handler.
void HostCrash_Install(HostCrashHandler handler);
bool HostCrash_Installed();

// Makes a folder and every missing folder above it ("/" separates them),
// without allocating (usable inside the handler). True when the folder
// exists afterwards; false too for a path longer than PATH_MAX.
[[nodiscard]] bool HostCrash_MakeFolders(const char* folder);

// Writes the process's memory map (one mapping a line) to the stream.
void HostCrash_WriteMemoryMap(std::FILE* out);

// Writes the native call stack of the calling thread to the stream, one frame
// a line, without allocating (usable inside the handler).
void HostCrash_WriteBacktrace(std::FILE* out);
