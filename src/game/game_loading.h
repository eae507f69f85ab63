// Finding and reading the game: the game file, "options.ini" beside it and
// the debug-information file (RunnerLoadGame), the graphics start-up
// (RunnerInitGraphics) and the preparation of every subsystem's content in a
// fixed order before the game starts (PrepareGame).
#pragma once
#include <cstdint>
#include <string>

class CIniFile;

// Module state: what the command line tells the loader (the shell fills the
// first group before RunnerLoadGame) and what loading found.
struct RunnerLoadState {
  // From the command line.
  std::string gameFileName;  // "-game", else "data.win" beside the program; empty when none is known
  bool headless = false;     // "-headless": no file dialog
  bool inAWindow = false;    // "-inawindow": full-screen flags cleared
  bool sleepMarginGiven = false;  // "-sleepmargin": the ini key is ignored
  bool steam = false;        // "-steam"
  bool gameChange = false;   // this game was started by another game's game change
  bool debug = false;        // "-debug" or the ini key Debug
  bool trace = false;        // "-trace" or the ini key Trace: VM tracing

  // Found while loading.
  bool readFromBundle = true;
  std::string firstGameName;  // first game file of the process, kept across restarts
  CIniFile* optionsIni = nullptr;  // kept for the life of the process
  bool orientLandscape = false, orientLandscapeFlipped = false;
  bool orientPortrait = false, orientPortraitFlipped = false;
  bool networkDebugger = false;  // "NewDebugger", or a debugIP with a port
  std::string debugAddress;      // "debugIP" without its port
  std::string debugBindAddress;  // "DebuggerBindAddress": where the debugger server listens (127.0.0.1 when empty)
  int32_t debugAddressPort = 0;
};
extern RunnerLoadState g_RunnerLoad;

// Tells the process record which game file and game name its paths derive
// from, and the interpreter's error display what it follows of the game's
// settings (the option that every error aborts, headless runs) and how an
// aborting error ends the game (room-change code -400) (listed in the
// shell's start-up hook list).
void GameLoading_InstallHooks();

// Ends the game by the loader's failure rule when no game can be read.
void RunnerLoadGame();
void ReadOptionsIni(CIniFile* ini);
bool RunnerInitGraphics();
[[nodiscard]] bool PrepareGame();
// The chosen file name or null; there is no file dialog in this runner yet.
const char* RunnerOpenGameDialog();
// Show nothing on this platform.
bool RunnerShowImage(const char* name);
bool RunnerShowVideo(const char* name);
bool RunnerShowText(const char* name);

// Parsing rules of "options.ini" values.
int32_t OptionsIni_Integer(const char* text);  // leading decimal, 0 without digits
bool OptionsIni_Boolean(const char* text);     // "True", "False", else leading integer != 0
