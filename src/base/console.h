// Consoles: every diagnostic line of the runner goes through one of three
// console objects, so callers write printf-style lines without knowing where
// they end up (standard output, the debugger link, the debug channel, or a
// file named on the command line).
//
// The three consoles live for the whole process:
//   ReleaseConsole  start-up progress; silent unless "-debugoutput" names a
//                   file, then it writes like the main console
//   ErrorConsole    the main console: warnings and errors; its lines also go
//                   to the "-debugoutput" file
//   DebugConsole    the game's debug messages; its lines also go to the
//                   "-output" file
// Consoles may be called from any thread and take no lock; each call writes
// its whole line to every destination.
#pragma once
#include <cstdarg>
#include <cstddef>

struct tagIConsole {
  constexpr tagIConsole() = default;
  virtual ~tagIConsole() = default;
  // Answers true in every console of this program.
  virtual bool IsValid() { return true; }
  virtual void OutputV(const char* fmt, va_list args) = 0;
  void Output(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Where console lines go besides standard output. Owned texts.
struct ConsoleSettings {
  char* outputFile = nullptr;       // "-output": lines of consoles whose file flag is 0
  char* debugOutputFile = nullptr;  // "-debugoutput": lines of consoles whose file flag is set
  // Set once the debugger server runs: every line also goes to the debugger.
  void (*debuggerForward)(const char* line) = nullptr;
  bool outputDebugString = false;   // "-outputdebugstring": also to the debug channel (standard error)
};

// A console line beyond this many bytes (terminator included) reaches the
// files and the debugger cut; standard output gets it whole.
constexpr size_t kConsoleLineBytes = 4096;

// A console that writes nothing.
struct DummyConsole final : tagIConsole {
  constexpr DummyConsole() = default;
  void OutputV(const char*, va_list) override {}
};

// The working console: standard output, then the debugger link, the debug
// channel and its file. Each line is appended to the file with the file opened
// and closed around it, so the file is complete after every line.
struct TConsole final : tagIConsole {
  constexpr TConsole(int fileFlag, ConsoleSettings* settings) : m_fileFlag(fileFlag), m_settings(settings) {}
  void OutputV(const char* fmt, va_list args) override;

  int m_reserved = 0;
  int m_fileFlag;  // nonzero: the "-debugoutput" file; 0: the "-output" file
  ConsoleSettings* m_settings;
};

// Start-up progress (silent unless "-debugoutput" names a file).
extern tagIConsole* ReleaseConsole;
// Warnings and errors.
extern tagIConsole* ErrorConsole;
// The game's debug messages.
extern tagIConsole* DebugConsole;

ConsoleSettings& Console_Settings();
// Set the files of "-output" and "-debugoutput" (a copy is kept; null or an
// empty text clears). Naming a "-debugoutput" file turns the start-up console
// into a working console for the rest of the process.
void Console_SetOutputFile(const char* path);
void Console_SetDebugOutputFile(const char* path);
