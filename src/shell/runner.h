// The process entry: the one main thread of the runner. It prepares the
// process once (main thread, hooks, command line, a one-time tidy of the
// working folder), then runs turns of the restart loop: each turn is one
// whole life of a game, from the command line through start-up, the frame
// loop and shutdown to the decision whether another turn follows. It also
// owns the crash path. The process record it drives is base/runner_state.
#pragma once
#include <cstdint>
#include <string>

#include "base/runner_state.h"

struct HostCrashInfo;

// The entry: the program's arguments (argv[0] first); returns the exit code.
int WinMain(int argc, char** argv);

// Moves every plain file of the working folder whose name contains "@" into
// sub-folders, once per process: "a@b@c" becomes the file "c" in "a/b".
void RunnerMoveAtFiles();
// Moves one file of `folder` (the working folder for the one-argument form).
// Names with an empty, "." or ".." part, names whose folders are links or are
// not folders, and moves onto an existing file are refused: a file never
// leaves the folder and nothing is overwritten. True when the file was moved.
[[nodiscard]] bool RunnerMoveAtFile(const char* name);
[[nodiscard]] bool RunnerMoveAtFile(const std::string& folder, const char* name);

// The crash filter: reports the crash (console lines, then the crash report)
// and ends the process with exit code 1.
[[noreturn]] void RunnerExceptionFilter(const HostCrashInfo& info);
// The run-time check failure report; ends the process with exit code 1.
[[noreturn]] void RunnerRTCErrorHandler(int type, const char* file, int line, const char* module);
// Writes one text crash report (the stand-in for a minidump) into the
// "-minidumpdir" folder or the save prefix. Returns the file written, or ""
// when it could not be written. info may be null.
std::string CreateMiniDump(const HostCrashInfo* info);
// The report's path: the folder, one separator unless it ends in one, then
// "<id>.txt". An empty folder means the working folder.
std::string Runner_CrashReportPath(const std::string& folder, const std::string& id);
