#include "base/runner_state.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "base/command_line.h"
#include "base/console.h"
#include "host/process_env.h"
#include "host/window.h"

namespace fs = std::filesystem;

namespace {

struct RunnerProcess {
  int exitCode = 0;
  std::thread::id mainThread;
  bool mainThreadKnown = false;
  bool firstTurn = true;  // the "restarted" flag: 1 at start, 0 after each turn
  bool quitRequested = false;
  int32_t pointerTable[kPointerTableWords] = {};
  RunnerGameSources sources = {};
  std::string exePath;
  bool exePathKnown = false;
  std::string gameDirectory;
  bool gameDirectoryKnown = false;
  std::string savePrefix;
  std::string workingDirectory;  // the game file's folder, kept once per process
  bool workingDirectoryKept = false;
};

RunnerProcess g_process;

// The game's name as one folder name under the data folder: a separator in
// the name ("/", or "\\" which game names use for folders) becomes "_", and a
// name of only "." or ".." would climb or stay put, so its dots become "_".
std::string SaveFolderName(const char* name) {
  std::string folder = name;
  for (char& c : folder)
    if (c == '/' || c == '\\') c = '_';
  if (folder == "." || folder == "..") folder.assign(folder.size(), '_');
  return folder;
}

const char* GameFile() {
  const char* loaded = g_process.sources.gameFile ? g_process.sources.gameFile() : nullptr;
  return loaded && *loaded ? loaded : Runner_CommandLine().gameFile.c_str();
}

}  // namespace

void Runner_RecordMainThread() {
  g_process.mainThread = std::this_thread::get_id();
  g_process.mainThreadKnown = true;
}

bool Runner_IsMainThread() {
  if (!g_process.mainThreadKnown) Runner_RecordMainThread();
  return std::this_thread::get_id() == g_process.mainThread;
}

int Runner_GetExitCode() { return g_process.exitCode; }
void Runner_SetExitCode(int code) { g_process.exitCode = code; }
bool Runner_IsFirstTurn() { return g_process.firstTurn; }
void Runner_SetFirstTurn(bool first) { g_process.firstTurn = first; }
bool Runner_QuitRequested() { return g_process.quitRequested; }
void Runner_SetQuitRequested(bool requested) { g_process.quitRequested = requested; }
int32_t* Runner_PointerTable() { return g_process.pointerTable; }

void Runner_SetGameSources(const RunnerGameSources& sources) { g_process.sources = sources; }

const char* RunnerGetExePath() {
  if (!g_process.exePathKnown) {
    g_process.exePath = HostProcess_ExecutablePath();
    g_process.exePathKnown = true;
  }
  return g_process.exePath.c_str();
}

const char* RunnerGetGameDirectory() {
  if (!g_process.gameDirectoryKnown) {
    // The loader's name once it has resolved one, else the command line's.
    const std::string game = GameFile();
    size_t cut = game.rfind('/');
    if (cut == std::string::npos) cut = game.rfind('\\');
    // A game file without a folder lies in the working folder (never the
    // file system's root, which would make every file part of the bundle).
    if (cut == std::string::npos) {
      std::error_code ec;
      const fs::path here = fs::current_path(ec);
      g_process.gameDirectory = ec ? std::string("./") : here.string() + "/";
    } else {
      g_process.gameDirectory = game.substr(0, cut) + "/";
    }
    g_process.gameDirectoryKnown = true;
  }
  return g_process.gameDirectory.c_str();
}

void RunnerForgetGameDirectory() {
  g_process.gameDirectory.clear();
  g_process.gameDirectoryKnown = false;
}

// The save area lies in the user's one data folder: the header flag that
// chooses the roaming folder over the local one (kHeaderRoamingSaveArea)
// chooses nothing here, as a Linux user has a single data folder
// ($XDG_DATA_HOME) and no roaming profile.
const char* RunnerGetSavePrefix() {
  if (!g_process.savePrefix.empty()) return g_process.savePrefix.c_str();
  const char* name = g_process.sources.gameName ? g_process.sources.gameName() : nullptr;
  if (!name || !*name) return g_process.savePrefix.c_str();
  const std::string folder = HostProcess_UserDataFolder();
  if (folder.empty()) return g_process.savePrefix.c_str();
  g_process.savePrefix = folder + "/" + SaveFolderName(name) + "/";
  ReleaseConsole->Output("SavePrePend = %s\n", g_process.savePrefix.c_str());
  return g_process.savePrefix.c_str();
}

void Runner_SetSavePrefix(const char* prefix) { g_process.savePrefix = prefix ? prefix : ""; }

void Runner_SetWorkingDirectory(const char* gameFile) {
  if (g_process.workingDirectoryKept || !gameFile) return;
  const char* cut = std::strrchr(gameFile, '/');
  if (!cut) cut = std::strrchr(gameFile, '\\');
  g_process.workingDirectory.assign(gameFile, cut ? static_cast<size_t>(cut - gameFile) + 1 : 0);
  g_process.workingDirectoryKept = true;
  if (!cut) return;
  static const char kRule[] = "#########################################################################\n";
  ReleaseConsole->Output(kRule);
  ReleaseConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_process.workingDirectory.c_str());
  ReleaseConsole->Output(kRule);
}

const char* Runner_WorkingDirectory() {
  return g_process.workingDirectoryKept ? g_process.workingDirectory.c_str() : nullptr;
}

void RunnerPostQuit() { HostWindow_PostMessage(WM_QUIT); }
