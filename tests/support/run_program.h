// Runs a program (the real runner, a tool) as a child process and collects
// what it wrote, for tests that check whole-process behaviour.
#pragma once
#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;   // -1 when the program did not end normally
  int signal = 0;      // the signal that ended it, if any
  std::string out;     // standard output
  std::string err;     // standard error
  bool timedOut = false;  // ended by the time limit
  bool outputCut = false;  // ended for printing more than its limit
  double secondsAfterSignal = -1;  // from the first signal sent to the end, when one was sent
};

// Signals to send once the program has printed a text on standard output:
// `signal` `count` times, a tenth of a second apart.
struct ProgramSignal {
  std::string whenPrinted;
  int signal = 0;
  int count = 1;
};

// argv[0] is the program's path; cwd, when not empty, is its working folder.
// A report of the leak check on its standard error fails the test.
// The test main's SDL_VIDEODRIVER and SDL_AUDIODRIVER are inherited. With a
// time limit (seconds, above 0) a program still running then is killed; the
// runner with the collector's reference check (CORVANTIS_GC_CHECK=1) is
// given five times the limit. With a limit of output too (bytes, above 0,
// with a time limit), a program whose standard output passes it is killed
// (a program that prints for ever fills no disk while its time runs).
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = {},
                         int timeoutSeconds = 0, const ProgramSignal* send = nullptr, long outputLimit = 0);

// A sanitizer's report in what a program wrote on standard error (an
// AddressSanitizer or LeakSanitizer error, an UndefinedBehaviorSanitizer
// "runtime error:") fails the test, whatever exit code the test expects of
// the run: a game expected to end with an error must not hide one.
void ExpectNoSanitizerReport(const ProgramResult& r);

// The whole content of a file ("" when it cannot be read).
std::string ReadFileText(const std::string& path);
