// The game header chunk (GEN8; older files GEN7 or GENL): format version,
// names, id, window size and information flags, id counters, room order and
// game speed. The pre-pass takes what start-up needs before the window and
// the built-ins exist; GEN8_Load takes the rest in the main pass.
#pragma once
#include <cstdint>
#include <string>

#include "base/game_data.h"

// Information flags (header word 17).
enum GameHeaderFlag : uint32_t {
  kHeaderFullScreen = 0x1,
  kHeaderSyncVertical = 0x2,
  kHeaderInterpolate = 0x8,
  kHeaderKeepAspect = 0x10,
  kHeaderShowCursor = 0x20,
  kHeaderResizable = 0x40,
  kHeaderUseSteam = 0x1000,
  kHeaderRoamingSaveArea = 0x2000,  // no choice on Linux: see RunnerGetSavePrefix
  kHeaderBorderless = 0x4000,
  kHeaderScriptObjectModel = 0x8000,
  kHeaderNoSplash = 0x10000,
};

// Module state: the values the loader keeps from the header, read by many
// subsystems. They keep their values until the next header is read.
struct GameHeaderState {
  const uint8_t* body = nullptr;  // header body inside the image
  uint32_t length = 0;
  int version = 0;         // version byte V
  uint8_t debugOff = 1;    // byte 0: 0 lets the debugger and profiler start
  const char* gameName = nullptr;  // word 1, text inside the image
  std::string configName = "Default";
  std::string projectName;
  std::string displayName;  // empty when the header carries none
  bool hasProjectName = false;
  int32_t gameId = 0;
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
  int32_t windowWidth = 800;
  int32_t windowHeight = 480;
  uint32_t flags = kHeaderSyncVertical;
  int32_t runtimeGeneration = 0;  // word 11
  bool newerRuntime = false;      // word 11 >= 2
  bool newerBytecode = false;     // V >= 15: new CODE, FUNC and VARI layouts
  bool scriptObjectModel = false;
  bool steam = false;
  int64_t value64 = 0;       // words 26-27, kept
  int64_t optionMask = -1;   // words 28-29; all bits set before V 12
  int32_t steamAppId = 0;
  int32_t debugPort = 6502;
  double gameSpeed = 0;      // frames per second, V >= 14 in the newer-runtime mode
  uint32_t words5to9[5] = {};
  uint32_t words18to24[7] = {};
  GameDataList roomOrder;    // room indices in visiting order
};
extern GameHeaderState g_GameHeader;

// Word at which the room order's count lies, by version byte.
int GameHeader_RoomOrderWord(int version);
