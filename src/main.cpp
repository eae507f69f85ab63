// Process entry of the runner (provisional until the process shell lands):
// reads "-game FILE" and "-headless", loads, walks and prepares the game.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/console.h"
#include "core/load_save.h"
#include "game/game_data.h"
#include "game/game_loading.h"

namespace {
std::string g_gameDirectory;
const char* GameDirectory() { return g_gameDirectory.c_str(); }
const char* NoFolder() { return ""; }
}  // namespace

int main(int argc, char** argv) {
  g_RunnerLoad.gameFileName = "data.win";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-game") == 0 && i + 1 < argc)
      g_RunnerLoad.gameFileName = argv[++i];
    else if (std::strcmp(argv[i], "-headless") == 0)
      g_RunnerLoad.headless = true;
    else if (std::strcmp(argv[i], "-inawindow") == 0)
      g_RunnerLoad.inAWindow = true;
  }
  // The bundle is the game file's folder.
  std::error_code ec;
  std::filesystem::path game = std::filesystem::absolute(g_RunnerLoad.gameFileName, ec);
  g_gameDirectory = game.parent_path().string() + "/";
  g_LoadSave.roots = {GameDirectory, NoFolder, GameDirectory};
  RunnerLoadGame();
  PreLoadGameData(g_GameData.image, g_GameData.length);
  if (!LoadGameData()) {
    ErrorConsole->Output("Failed to load the game\n");
    GameData_Free();
    return 1;
  }
  ReleaseConsole->Output("PrepareGame()\n");
  bool prepared = PrepareGame();
  GameData_Free();
  return prepared ? 0 : 1;
}
