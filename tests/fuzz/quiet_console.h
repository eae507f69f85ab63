// A console that drops every line: fuzz targets run silent.
#pragma once
#include <cstdarg>

#include "base/console.h"

struct QuietConsole final : tagIConsole {
  void OutputV(const char*, va_list) override {}
};

// Points the three consoles at one quiet console.
inline void Fuzz_SilenceConsoles() {
  static QuietConsole quiet;
  ReleaseConsole = ErrorConsole = DebugConsole = &quiet;
}
