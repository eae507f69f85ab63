// The process's command line as parsed: which game file to run, where crash
// reports go, which diagnostics are on, and which of the game's own settings
// are overridden. The process shell parses it at the start of every turn of
// the restart loop, so the line that a turn builds for the next one (a game
// launched by a script, or the return to the game that launched it)
// configures that turn; every area reads it here.
//
// Texts are owned; an empty text means "not given".
#pragma once
#include <string>
#include <vector>

// Bounds of the parser's fixed buffers: a longer token is cut to
// kCommandLineTokenBytes - 1 bytes, and tokens past the
// kCommandLineMaxArgs-th are still acted on but not kept; both with a message.
constexpr int kCommandLineTokenBytes = 4096;
constexpr int kCommandLineMaxArgs = 100;

struct RunnerCommandLine {
  // --- reset by every parse -------------------------------------------------
  bool debugMode = false;         // "-debug"
  bool externalCallsOff = false;  // "-ext": external library calls return at once
  bool recordInput = false;       // "-record"
  bool playbackInput = false;     // "-playback"
  bool codeExecution = true;      // cleared by "-oldexec"
  bool noAudio = false;           // "-noaudio"
  bool inAWindow = false;         // "-inawindow": ignore the game's fullscreen start
  int debugOverlayFlags = 0;      // 2 with "-debug"; 0x10 added by "-audiodebug"

  // --- kept from turn to turn ------------------------------------------------
  bool trace = false;              // "-trace": log every script call
  bool noErrors = false;           // "-noerrors": no error dialog
  bool crashFilter = false;        // "-minidump", "-fullminidump", "-headless"
  bool fullMiniDump = false;       // "-fullminidump"
  bool headless = false;           // "-headless"
  bool outputDebugString = false;  // "-outputdebugstring"
  bool steam = false;              // "-steam"
  bool networkDebug = false;       // "-networkdebug"
  bool manualVSync = false;        // "-manualvsync"
  bool noDirectInput = false;      // "-nodirectinput"
  std::string miniDumpDir;         // "-minidumpdir"
  std::string gameFile;            // "-game", or "data.win" beside the program
  std::string inputFile;           // "-record" and "-playback" share it; the later one wins
  std::string outputFile;          // "-output": the debug console's file
  std::string debugOutputFile;     // "-debugoutput": the main and start-up consoles' file
  std::string profileDumpFile;     // "-profiledump" file
  int profileDumpFrames = 0;       // "-profiledump" count
  int sleepMargin = 10;            // "-sleepmargin": the frame wait's margin (base/timing), milliseconds
  bool sleepMarginGiven = false;   // the game's own SleepMargin setting is then ignored
  int vertexBufferMethod = 0;      // 1 "-multivb", 2 "-novb"
  bool vertexBufferMethodGiven = false;
  std::string launchText;          // from a "qvplayer:" token

  // --- restart inputs (set by the game-launch built-in) ----------------------
  std::string pendingGame;         // the game a script asked to launch
  std::string returnGame;          // the game to return to: "-exit", or the launching game
  std::string launchSaveFolder;    // the save folder chosen for the launched game
  bool launchedByPlayer = false;   // this game was launched by another game
  bool restartRequested = false;   // another turn follows this one

  // --- the line and its tokens -----------------------------------------------
  std::string commandLine;         // the line of this turn (UTF-8)
  char token[kCommandLineTokenBytes] = {};
  std::vector<std::string> args;   // every token in order, at most kCommandLineMaxArgs
  bool argsOverflowed = false;     // more tokens than the table keeps (reported once a parse)
};

// The process's command line.
RunnerCommandLine& Runner_CommandLine();

// The game-launch built-in's request: run `game` next; `returnTo` (may be
// empty) is run again after it; `saveFolder` becomes its save prefix.
void Runner_RequestGameLaunch(const char* game, const char* returnTo, const char* saveFolder);

// Settings that other modules read.
inline bool Runner_IsHeadless() { return Runner_CommandLine().headless; }
// Parameters for parameter_count and parameter_string.
int Runner_GetParameterCount();
const char* Runner_GetParameter(int index);  // null outside the table
