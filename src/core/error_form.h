// The error dialog (Abort, Ignore, Copy, Clear) and the main window's quit.
#pragma once
#include <cstdint>

class CErrorForm {
 public:
  const char* m_text = nullptr;  // UTF-8, not owned
  int32_t m_ignoreAllowed = 0;
  // 1 for Abort, 0 for Ignore.
  int ShowModal();
};
// The process's error form, made by the start-up; null before.
extern CErrorForm* g_ErrorForm;

// Posts the quit message to the main window.
void RunnerPostQuit();
