// Neutral bodies of calls into the game loader and frame loop, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "core/command_line.h"
#include "core/console.h"
#include "core/message_box.h"
#include "core/runner.h"
#include "core/startup.h"
#include "game/caption.h"
#include "game/game_header.h"
#include "game/game_loader.h"
#include "game/game_options.h"
#include "game/high_score.h"
#include "game/resource_functions.h"
#include "game/run_game.h"
#include "host/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
bool g_stubGameRunning = false;

bool Readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}
}  // namespace

// stub: replaced when the game loader and frame loop is built. It only finds
// the game file: a missing or unreadable file is reported and ends the
// process with code 1; a headless run without a game file loads nothing.
void RunnerLoadGame() {
  RunnerCommandLine& cmd = Runner_CommandLine();
  ReleaseConsole->Output("RunnerLoadGame: %s\n", cmd.gameFile.c_str());
  std::string name = cmd.gameFile;
  if (name.empty()) {
    if (cmd.headless) return;
    std::string chosen;
    if (!HostDialogs().OpenFile("All Files (*.*)|*.*", "", nullptr, nullptr, chosen) || chosen.empty()) {
      ErrorConsole->Output("No game file to run: name one with -game FILE\n");
      std::exit(1);
    }
    name = chosen;
  }
  if (!Readable(name)) {
    char message[4200];
    std::snprintf(message, sizeof message, "Unable to find game!!: %s", name.c_str());
    Common_ShowMessage(message);
    std::exit(1);
  }
  cmd.gameFile = name;
}

// stub: replaced when the game loader and frame loop is built
void PreLoadGameData() { InitQVLFunctions(); }

// stub: replaced when the game loader and frame loop is built
bool RunnerInitGraphics() { return true; }

// stub: replaced when the game loader and frame loop is built
bool LoadGameData() { return false; }

// stub: replaced when the game loader and frame loop is built
bool PrepareGame() { return false; }

// stub: replaced when the game loader and frame loop is built
void GameData_Free() {}

// stub: replaced when the game loader and frame loop is built
const char* GameHeader_GetName() { return ""; }

// stub: replaced when the game loader and frame loop is built
const char* GameHeader_GetDisplayName() { return ""; }

// stub: replaced when the game loader and frame loop is built
void GameHeader_ClearName() {}

// stub: replaced when the game loader and frame loop is built
int GameHeader_GetWindowWidth() { return 640; }

// stub: replaced when the game loader and frame loop is built
int GameHeader_GetWindowHeight() { return 480; }

// stub: replaced when the game loader and frame loop is built
uint32_t GameHeader_GetOptionFlags() { return 0; }

// stub: replaced when the game loader and frame loop is built
bool GameHeader_DebuggerDisabled() { return true; }

// stub: replaced when the game loader and frame loop is built
bool Option_ShowCursor() { return true; }

// stub: replaced when the game loader and frame loop is built
bool Option_FullscreenKey() { return true; }

// stub: replaced when the game loader and frame loop is built
bool Run_GameRunning() { return g_stubGameRunning; }

// stub: replaced when the game loader and frame loop is built
void Run_SetGameRunning(bool running) { g_stubGameRunning = running; }

// stub: replaced when the game loader and frame loop is built
void Run_Frame() {}

// stub: replaced when the game loader and frame loop is built
void Run_Start() {}

// stub: replaced when the game loader and frame loop is built
void Run_EndGame() {}

// stub: replaced when the game loader and frame loop is built
void Run_ClearPendingLists() {}

// stub: replaced when the game loader and frame loop is built
void Run_FreeAllInstances() {}

// stub: replaced when the game loader and frame loop is built
void Game_End(int exitCode) { g_stubGameRunning = false; }

// stub: replaced when the game loader and frame loop is built
void Caption_Init() {}

// stub: replaced when the game loader and frame loop is built
void Caption_Free() { RunnerForgetGameDirectory(); }

// stub: replaced when the game loader and frame loop is built
void HighScore_Load() {}

// stub: replaced when the game loader and frame loop is built
void HighScore_Clear() {}

// stub: replaced when the game loader and frame loop is built
void HighScore_SaveIfChanged() {}

// stub: replaced when the game loader and frame loop is built
void InitResourceFunctions() {}
