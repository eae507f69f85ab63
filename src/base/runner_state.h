// The process record of the runner that every area reads: the main thread,
// the exit code, the turn and quit flags, the window-side pointer table and
// the three process paths (program file, game folder, save prefix). The
// process shell drives it (it marks the main thread and ends turns); the game
// area tells it which game file and game name the paths derive from.
#pragma once
#include <cstdint>

// The main thread is the thread that entered the process shell (before that,
// the thread that first asked).
bool Runner_IsMainThread();
void Runner_RecordMainThread();

// The process exit code (0 at entry; the game-end code sets it).
int Runner_GetExitCode();
void Runner_SetExitCode(int code);

// True in the first turn of the process; false in every turn after a restart
// (the game-launch built-ins read it).
bool Runner_IsFirstTurn();
void Runner_SetFirstTurn(bool first);

// Set when the quit message has been taken from the queue: the game loop and
// the debugger's pause wait end on it.
bool Runner_QuitRequested();
void Runner_SetQuitRequested(bool requested);

// The window-side pointer table: 128 records of five 32-bit words, filled by
// the window procedure and copied whole into the input module before every
// frame. Record 0 mirrors the left mouse button.
constexpr int kPointerTableWords = 640;
int32_t* Runner_PointerTable();

// Where the game paths come from: the game file's path (the loader's once it
// resolved one, else the command line's) and the game's name ("" or null
// while unknown). Unset entries fall back to the command line's game file
// and no name.
struct RunnerGameSources {
  const char* (*gameFile)();
  const char* (*gameName)();
};
void Runner_SetGameSources(const RunnerGameSources& sources);

// The program file's full path (cached for the process).
const char* RunnerGetExePath();
// The game file's folder ending in "/" (cached until RunnerForgetGameDirectory).
const char* RunnerGetGameDirectory();
void RunnerForgetGameDirectory();
// The save-area prefix "<data folder>/<game name>/", or "" while the game has
// no name or no data folder is known (tried again on the next call). Cached.
// The name is one folder inside the data folder whatever it holds: its
// separators become "_", and a name "." or ".." becomes "_" or "__".
const char* RunnerGetSavePrefix();
// Replaces the cached prefix ("" forgets it).
void Runner_SetSavePrefix(const char* prefix);

// First call in a process keeps the game file's folder as `working_directory`,
// on which the file sandbox re-roots paths.
void Runner_SetWorkingDirectory(const char* gameFile);
// The kept folder (with its separator), null until it is set.
const char* Runner_WorkingDirectory();

// Posts the quit message to the main window's queue.
void RunnerPostQuit();
