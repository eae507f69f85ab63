// The process entry: the one main thread of the runner. It prepares the
// process once (main thread, command line, a one-time tidy of the working
// folder), then runs turns of the restart loop: each turn is one whole life
// of a game, from the command line through start-up, the frame loop and
// shutdown to the decision whether another turn follows. It also owns the
// crash path and the three process paths (program file, game folder, save
// prefix).
#pragma once
#include <cstdint>
#include <string>

struct HostCrashInfo;

// The entry: the program's arguments (argv[0] first); returns the exit code.
int WinMain(int argc, char** argv);

// The main thread is the thread that entered WinMain (before that, the thread
// that first asked).
bool Runner_IsMainThread();

// The process exit code (0 at entry; the game-end code sets it).
int Runner_GetExitCode();
void Runner_SetExitCode(int code);

// True in the first turn of the process; false in every turn after a restart
// (the game-launch built-ins read it).
bool Runner_IsFirstTurn();

// Set when the quit message has been taken from the queue: the game loop and
// the debugger's pause wait end on it.
bool Runner_QuitRequested();
void Runner_SetQuitRequested(bool requested);

// The window-side pointer table: 128 records of five 32-bit words, filled by
// the window procedure and copied whole into the input module before every
// frame. Record 0 mirrors the left mouse button.
constexpr int kPointerTableWords = 640;
int32_t* Runner_PointerTable();

// Moves every plain file of the working folder whose name contains "@" into
// sub-folders, once per process: "a@b@c" becomes the file "c" in "a/b".
void RunnerMoveAtFiles();
// Moves one file of `folder` (the working folder for the one-argument form).
// Names with an empty, "." or ".." part, names whose folders are links or are
// not folders, and moves onto an existing file are refused: a file never
// leaves the folder and nothing is overwritten. True when the file was moved.
bool RunnerMoveAtFile(const char* name);
bool RunnerMoveAtFile(const std::string& folder, const char* name);

// The program file's full path (cached for the process).
const char* RunnerGetExePath();
// The game file's folder ending in "/" (cached until RunnerForgetGameDirectory).
const char* RunnerGetGameDirectory();
void RunnerForgetGameDirectory();
// The save-area prefix "<data folder>/<game name>/", or "" while the game has
// no name or no data folder is known (tried again on the next call). Cached.
const char* RunnerGetSavePrefix();
// Replaces the cached prefix ("" forgets it).
void Runner_SetSavePrefix(const char* prefix);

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

// Posts the quit message to the main window's queue.
void RunnerPostQuit();
