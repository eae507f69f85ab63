#include "world/game_commands.h"

#include <memory>

#include "base/console.h"
#include "base/error_place.h"
#include "base/memory_manager.h"
#include "base/runner_state.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "data/zip_archive.h"
#include "world/run_state.h"
#include "gfx/graphics_display.h"
#include "gfx/image_decode.h"
#include "vm/vm_debug.h"
#include "value/arg_readers.h"
#include "vm/code_entry.h"
#include "value/gc.h"
#include "vm/vm_error.h"
#include "world/room_table.h"

namespace {

struct GameCommandState {
  bool gameEndScriptsRunning = false;
};
GameCommandState g_GameCommands;

// Sets the room-change code to a room index, checking first that it
// exists: a request refused with an error that a try catches leaves the
// change that was pending (none, as a rule), so the game goes on in its
// room. While errors are quiet the refusal ends the game.
void RequestRoom(int32_t room) {
  if (!Room_Exists(room)) {
    VM_Error("Unexisting room number: %d", room);
    Run_SetRoomChangeCode(ROOM_CHANGE_ABORT);
    return;
  }
  Run_SetRoomChangeCode(room);
  Run_State().transitionKind = 0;
}

}  // namespace

void Command_RoomGoto(int32_t room) { RequestRoom(room); }

void Command_RoomRestart() { RequestRoom(Run_RoomIndex()); }

void Command_RoomGotoNext() {
  if (Run_RoomIndex() == Room_Last()) {
    VM_Error("Moving to next room after the last room.");
    Run_SetRoomChangeCode(ROOM_CHANGE_ABORT);
    return;
  }
  RequestRoom(Room_Next(Run_RoomIndex()));
}

void Command_RoomGotoPrevious() {
  if (Run_RoomIndex() == Room_First()) {
    VM_Error("Moving to previous room before the first room.");
    Run_SetRoomChangeCode(ROOM_CHANGE_ABORT);
    return;
  }
  RequestRoom(Room_Previous(Run_RoomIndex()));
}

void Command_GameEnd() {
  if (VM_DebugLink_RestartPending()) return;
  g_GameCommands.gameEndScriptsRunning = true;
  KXObjectBase* global = g_GC.globalObject;
  GameDataList& scripts = g_GameData.gameEnd;
  for (int32_t i = 0; i < scripts.count; ++i) {
    const std::unique_ptr<CCode> code(new CCode(int32_t(scripts.Word(i)), false));
    const ErrorPlaceScope place("the game's end code");
    const RValue undefined = RValue_OfKind(KIND_UNDEFINED);
    HeldValue result(&undefined);
    try {
      Code_Execute(global, global, code.get(), &result.v);
    } catch (...) {
      g_GameCommands.gameEndScriptsRunning = false;
      throw;
    }
  }
  scripts.count = -1;
  g_GameCommands.gameEndScriptsRunning = false;
  Run_SetRoomChangeCode(ROOM_CHANGE_END_GAME);
}

void Game_End(int32_t argc, RValue* args) {
  if (argc >= 1) Runner_SetExitCode(KXGetInt32Sat(args, 0));
  if (!g_GameCommands.gameEndScriptsRunning) Command_GameEnd();
}

void Command_GameRestart() {
  Run_SetRoomChangeCode(ROOM_CHANGE_RESTART);
  if (g_GameHeader.newerRuntime && g_GameHeader.debugOff == 0) VM_DebugLink_AddMessage(2, "Game restarted");
}

// The back buffer is read in the PNG writer's byte order already (RGBA), so
// no bytes are swapped.
void Command_ScreenSave(const char* fileName) {
  if (!fileName || !*fileName) {
    VM_Error("Trying to save screen to empty image file name.");
    return;
  }
  int width = 0, height = 0;
  Graphics_GetBackBufferSize(&width, &height);
  uint8_t* pixels = Graphics_ReadBackBuffer(0, 0, &width, &height);
  if (!pixels) return;
  if (!write_png_file(fileName, pixels, width, height))
    ErrorConsole->Output("screen_save: unable to write \"%s\"\n", fileName);
  KX_FREE(pixels);
}

int32_t Command_Unzip(const char* archive, const char* destination) { return Zip_ExtractAll(archive, destination); }
