// Fuzz target of the game-file loader: both chunk passes over any bytes, and
// the same bytes read as a debug-information file. Damaged input must give a
// message, never a crash, a hang or a read outside the image.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "base/console.h"
#include "quiet_console.h"
#include "shell/startup.h"
#include "base/memory_manager.h"
#include "game/debug_data.h"
#include "game/game_chunks.h"
#include "game/game_loading.h"
#include "anim/timeline.h"
#include "value/gc.h"
#include "vm/extension_package.h"
#include "vm/script.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SilenceConsoles();
  static const bool wired = (Runner_InstallHooks(), true);  // the floors' hooks, as at start-up
  (void)wired;
  // A game started by another game: the failure rule ends the game instead
  // of the process, so an unknown name stops loading without an exit.
  g_RunnerLoad.gameChange = true;

  auto* image = static_cast<uint8_t*>(KX_ALLOC(size + 1));
  if (size) std::memcpy(image, data, size);
  GameData_SetImage(image, size);
  if (GameData_PreLoadPass(image, size) == GameDataStatus::Ok) ProcessGameChunks(image, size);
  // What the main pass built from the image goes first, as at shutdown:
  // event and script code may point into it.
  Room_FreeAll();
  Object_FreeEventLists();
  Object_FreeAll();
  Script_Free();
  TimeLine_FreeAll();
  Extension_Free();
  GameData_Free();
  GC_ReleaseGlobalObject();  // the main pass makes a new global object each time
  GC_CollectAll();            // and the old one is garbage, as after a game change

  auto* debug = static_cast<uint8_t*>(KX_ALLOC(size + 1));
  if (size) std::memcpy(debug, data, size);
  LoadDebugData(debug, size);
  for (int32_t i = -1; i < 4; ++i) {
    DebugData_GetCodeSource(i);
    DebugData_GetCodeText(i);
  }
  DebugData_FindInstance(0);
  DebugData_Free();
  return 0;
}
