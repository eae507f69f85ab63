// What every fuzz target does before an input: quiet consoles, the floors'
// hooks installed once (as at start-up), and the value model's globals.
#pragma once

#include <string>

#include "quiet_console.h"
#include "shell/startup.h"
#include "value/code_variable.h"
#include "value/gc.h"

inline void Fuzz_Prepare() {
  Fuzz_SilenceConsoles();
  static const bool wired = (Runner_InstallHooks(), true);
  (void)wired;
  if (!g_GC.globalObject) {
    Code_Variable_Init(0, 0, 0);
    GC_CreateGlobals(0);
  }
}

// The repository's top folder (this file lies in tests/fuzz/).
inline std::string Fuzz_SourceDir() {
  std::string here = __FILE__;
  for (int up = 0; up < 3; ++up) here.resize(here.rfind('/'));
  return here;
}
