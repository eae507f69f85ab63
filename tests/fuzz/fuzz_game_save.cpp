// Fuzz target of saved games: the bytes loaded as a save into a running
// game (tests/sweep/sweep.game, built once at start: a room with an
// instance, sprites, a font, sounds, a path). A save that is cut short, of
// another version, or whose counts or values do not fit must be refused
// whole, quickly, never crash, hang or reach an integer cast out of range.
//
// With CORVANTIS_FUZZ_WRITE_SEEDS=DIR the target writes the running game's
// own save into DIR and ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/memory_manager.h"
#include "data/buffer.h"
#include "fuzz_setup.h"
#include "game/game_chunks.h"
#include "game/game_loading.h"
#include "game/game_save.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "value/builtin_variables.h"
#include "game/script_chunk.h"
#include "game/run_game.h"
#include "vm/vm_error.h"
#include "world/run_state.h"

namespace {

bool StartGame() {
  const std::string root = Fuzz_SourceDir();
  std::ifstream in(root + "/tests/sweep/sweep.game", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  gamebuild::GameBuilder game;
  gamebuild::SourceError e;
  if (!gamebuild::ParseGameSource(text, root + "/demo", game, &e)) return false;
  const std::vector<uint8_t> bytes = game.Build();
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size() + 1));
  std::memcpy(image, bytes.data(), bytes.size());
  GameData_SetImage(image, bytes.size());
  Variable_BuiltIn_Init();
  if (GameData_PreLoadPass(image, bytes.size()) != GameDataStatus::Ok) return false;
  if (!ProcessGameChunks(image, bytes.size()) || !Script_Prepare()) return false;
  try {
    Run_SetGameRunning(true);
    Run_StartGame();
  } catch (const KXQVLException&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz_Prepare();
  if (!StartGame()) std::abort();
  if (const char* dir = std::getenv("CORVANTIS_FUZZ_WRITE_SEEDS")) {
    Buffer_Standard stream(4096, buffer_grow, 1);
    Run_WriteGame(&stream);
    std::ofstream(std::string(dir) + "/sweep_game", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.m_pData), stream.m_Position);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  try {
    Run_LoadGameFromBytes(data, int32_t(size));
  } catch (const KXQVLException&) {
    // A value that cannot be applied may raise a script error.
  }
  return 0;
}
