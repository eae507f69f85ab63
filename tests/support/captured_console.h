// A console that keeps what is written to it, for tests that swap it in for
// one of the program's consoles.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/console.h"

struct CapturedConsole final : tagIConsole {
  std::string text;
  void OutputV(const char* fmt, va_list args) override {
    char line[2048];
    std::vsnprintf(line, sizeof line, fmt, args);
    text += line;
  }
};
