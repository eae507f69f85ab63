#include "game/header_chunk.h"

#include <cmath>

#include "base/console.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "game/game_loading.h"
#include "gfx/graphics_core.h"
#include "value/js_conversions.h"
#include "value/js_setup.h"
#include "vm/vm_exec.h"
#include "world/room.h"

namespace {
void (*g_registerBuiltins)() = nullptr;
}  // namespace

static uint32_t Word(const uint8_t* body, uint32_t length, size_t k) {
  return GameData_BodyWord(body, length, k, "header");
}

// Two words, low first, as one 64-bit value.
static int64_t Word64(const uint8_t* body, uint32_t length, size_t k) {
  uint64_t low = Word(body, length, k);
  uint64_t high = Word(body, length, k + 1);
  return static_cast<int64_t>(low | high << 32);
}

// Window size and flags: from the header from version 8 on, else defaults.
static void ReadWindow(const uint8_t* body, uint32_t length) {
  GameHeaderState& h = g_GameHeader;
  if (h.version >= 8) {
    h.windowWidth = static_cast<int32_t>(Word(body, length, 15));
    h.windowHeight = static_cast<int32_t>(Word(body, length, 16));
    h.flags = Word(body, length, 17);
  } else {
    h.windowWidth = 800;
    h.windowHeight = 480;
    h.flags = kHeaderSyncVertical;
  }
  if (g_RunnerLoad.inAWindow) h.flags &= ~static_cast<uint32_t>(kHeaderFullScreen);
}

// Below version 8 the room order starts at word 10: words 10 and 11 are
// room indices when the order is long enough to reach them, and then hold
// neither the project name nor the runtime generation.
static bool OverlapsRoomOrder(const uint8_t* body, uint32_t length, size_t k) {
  const GameHeaderState& h = g_GameHeader;
  const size_t countWord = static_cast<size_t>(GameHeader_RoomOrderWord(h.version));
  if (k <= countWord) return false;
  const int32_t rooms = static_cast<int32_t>(Word(body, length, countWord));
  return rooms > 0 && k - countWord <= static_cast<size_t>(rooms);
}

void GameHeader_PreLoad(const uint8_t* body, uint32_t length) {
  GameHeaderState& h = g_GameHeader;
  h.body = body;
  h.length = length;
  Word(body, length, 0);
  h.debugOff = body[0];
  h.version = body[1];
  // The registrars that run below may reach the save area, whose folder is
  // named after the game: the name must be this game's, not the previous
  // one's (whose image is freed on a restart).
  h.gameName = GameData_Text(Word(body, length, 1), "game name");

  const char* config = GameData_Text(Word(body, length, 2), "configuration name");
  h.configName = config ? config : "Default";
  const char* project = OverlapsRoomOrder(body, length, 10)
                            ? nullptr
                            : GameData_Text(Word(body, length, 10), "project name");
  h.hasProjectName = project != nullptr;
  h.projectName = project ? project : "";
  h.gameId = static_cast<int32_t>(Word(body, length, 5));

  h.value64 = h.version >= 11 ? Word64(body, length, 26) : 0;
  h.optionMask = h.version >= 12 ? Word64(body, length, 28) : -1;
  if (h.version >= 13) h.steamAppId = static_cast<int32_t>(Word(body, length, 30));
  h.debugPort = h.version >= 14 ? static_cast<int32_t>(Word(body, length, 31)) : 6502;

  ReadWindow(body, length);
  h.scriptObjectModel = (h.flags & kHeaderScriptObjectModel) != 0;
  g_JSObjectModel.enabled = h.scriptObjectModel;
  h.steam = (h.flags & kHeaderUseSteam) || g_RunnerLoad.gameChange || g_RunnerLoad.steam;

  g_GameData.formatGeneration = 800;
  h.newerBytecode = h.version >= 15;
  ReleaseConsole->Output("InitQVLFunctions\n");
  h.runtimeGeneration = OverlapsRoomOrder(body, length, 11) ? 0 : static_cast<int32_t>(Word(body, length, 11));
  h.newerRuntime = h.runtimeGeneration >= 2;
  // The interpreter and the graphics core keep their own copy of the mode
  // for their hot paths; all three are set here, before any code runs.
  g_VM.newerRuntime = h.newerRuntime;
  GR_SetLayerMode(h.newerRuntime);
  if (g_registerBuiltins) g_registerBuiltins();
}

void GameHeader_SetRegistrar(void (*registerBuiltins)()) { g_registerBuiltins = registerBuiltins; }

void GEN8_Load(const uint8_t* body, uint32_t length) {
  GameHeaderState& h = g_GameHeader;
  h.body = body;
  h.length = length;
  Word(body, length, 0);
  h.version = body[1];
  h.gameName = GameData_Text(Word(body, length, 1), "game name");
  for (int k = 0; k < 5; ++k) h.words5to9[k] = Word(body, length, 5 + k);
  h.gameId = static_cast<int32_t>(h.words5to9[0]);
  h.lastInstanceId = static_cast<int32_t>(Word(body, length, 3));
  h.lastTileId = static_cast<int32_t>(Word(body, length, 4));
  Room_SetLastInstanceId(h.lastInstanceId);
  Room_SetLastTileId(h.lastTileId);
  ReadWindow(body, length);
  for (int k = 0; k < 7; ++k) h.words18to24[k] = Word(body, length, 18 + k);

  size_t countWord = static_cast<size_t>(GameHeader_RoomOrderWord(h.version));
  int32_t rooms = static_cast<int32_t>(Word(body, length, countWord));
  if (rooms < 0 || static_cast<size_t>(rooms) > length / 4 - countWord - 1)
    GameData_Damaged("the room order's %d entries do not fit in the header", rooms);
  h.roomOrder.count = rooms;
  h.roomOrder.words = body + 4 * (countWord + 1);
  Room_SetOrder(h.roomOrder.count, h.roomOrder.words);

  if (h.scriptObjectModel) JS_Setup();
  else JS_TearDown();
  if (h.version >= 14 && h.newerRuntime) {
    Word(body, length, 43 + static_cast<size_t>(rooms));
    const float speed = GameData_F32(body + 4 * (43 + static_cast<size_t>(rooms)));
    // The frame loop paces by this rate: one that is no number cannot run.
    if (!std::isfinite(speed)) GameData_Damaged("the game speed is not a finite number");
    h.gameSpeed = speed;
    CFrameTimer_SetFPS(h.gameSpeed);
  }
}
