#include "game/game_chunks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "anim/anim_curve.h"
#include "anim/particle_system.h"
#include "anim/sequence.h"
#include "anim/timeline.h"
#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/sound.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "draw/views.h"
#include "game/code_chunks.h"
#include "game/debug_data.h"
#include "game/extension_load.h"
#include "base/game_header.h"
#include "game/header_chunk.h"
#include "game/game_loading.h"
#include "game/languages.h"
#include "game/options.h"
#include "game/script_chunk.h"
#include "game/tag_manager.h"
#include "game/texture_pages.h"
#include "gfx/camera_manager.h"
#include "gfx/embedded_image.h"
#include "gfx/shader.h"
#include "gfx/texture_group.h"
#include "value/global_object.h"
#include "vm/extension_package.h"
#include "vm/script.h"
#include "vm/vm_strings.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {
void (*g_buildAssetObject)() = nullptr;
}  // namespace

// ---- pre-pass -----------------------------------------------------------------------

static constexpr uint32_t ChunkTag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

// The CODE entries are resolved in the pre-pass, once, so that every reader
// of the main pass (objects, rooms and scripts come before CODE in the file)
// can make code objects by index and the chains can be checked against the
// code blocks.
static void PreLoadCode(const uint8_t* body, uint32_t length) {
  if (g_GameData.hasCode) return;
  g_GameData.hasCode = true;
  g_GameData.codeTable = GameData_ChunkList(body, length, "code table");
  Code_Load(body, length, g_GameData.image);
}

// The first chunk tagged `tag` at or after file offset `pos`: false when
// there is none (or the rest of the file is no chain of chunks, which the
// walk reports when it gets there).
static bool FindChunkFrom(size_t pos, uint32_t tag, GameDataChunk* found) {
  const GameDataState& g = g_GameData;
  while (pos + 8 <= g.length) {
    uint32_t length = GameData_U32(g.image + pos + 4);
    if (length > g.length - pos - 8) return false;
    if (GameData_U32(g.image + pos) == tag) {
      *found = {{}, tag, g.image + pos + 8, length};
      return true;
    }
    pos += 8 + static_cast<size_t>(length);
  }
  return false;
}

static void PreLoadVisit(const GameDataChunk& c, void*) {
  if (c.length == 0) return;
  switch (c.tagValue) {
    case ChunkTag("GEN7"):
    case ChunkTag("GEN8"):
    case ChunkTag("GENL"):
      ReleaseConsole->Output("Get Header Information\n");
      GameHeader_PreLoad(c.body, c.length);
      break;
    case ChunkTag("CODE"):
      ReleaseConsole->Output("Code_Load()\n");
      PreLoadCode(c.body, c.length);
      break;
    case ChunkTag("STRG"): {
      ReleaseConsole->Output("ID_STRG\n");
      GameDataList strings = GameData_ChunkList(c.body, c.length, "string table");
      // Every record is checked once here, so ".s" operands can read the
      // text without further checks: length word, text, terminating zero.
      for (int32_t i = 0; i < strings.count; ++i) {
        uint32_t offset = strings.Word(i);
        const uint8_t* record = GameData_At(offset, 4, "string record");
        uint32_t textLength = GameData_U32(record);
        const uint8_t* text = GameData_At(offset + 4u, static_cast<size_t>(textLength) + 1, "string text");
        if (text[textLength] != 0)
          GameData_Damaged("string %d is not terminated by a zero byte", i);
      }
      g_GameData.stringTable = strings;
      VM_Strings_SetGameRecords(g_GameData.image, strings.words, strings.count);
      break;
    }
    case ChunkTag("VARI"):
      ReleaseConsole->Output("VARI_Load()\n");
      // Variable places must lie in code blocks, so the code comes first
      // even when the file puts it later.
      if (GameDataChunk code; !g_GameData.hasCode &&
                              FindChunkFrom(static_cast<size_t>(c.body - g_GameData.image) + c.length,
                                            ChunkTag("CODE"), &code))
        PreLoadCode(code.body, code.length);
      (void)VARI_Load(c.body, c.length, g_GameData.image);  // (a chunk too short for its header: no variables)
      break;
    default:
      break;
  }
}

static void ResetImageTables(uint8_t* image, size_t length) {
  GameDataState& g = g_GameData;
  g.image = image;
  g.length = image ? length : 0;
  g.end = image ? image + length : nullptr;
  g.damaged = false;
}

// The options chunk's "VersionMajor", read before the header registers the
// built-ins: a game that gives its version there rather than in the header
// gets the built-ins of its version too. A damaged file is left to the walk
// that follows to report.
static void PeekOptionsVersion(const GameDataChunk& c, void*) {
  if (c.tagValue == ChunkTag("OPTN") && c.length > 0) {
    const int32_t major = Option_PeekVersionMajor(c.body, c.length);
    if (major > 0) g_Options.versionMajor = major;
  }
}

GameDataStatus GameData_PreLoadPass(uint8_t* image, size_t length) {
  ResetImageTables(image, length);
  g_Options.versionMajor = 0;
  try {
    GameData_WalkChunks(image, length, PeekOptionsVersion, nullptr, "game file");
  } catch (const GameDataError&) {
  }
  GameDataState& g = g_GameData;
  g.hasCode = false;
  g.codeTable = {};
  g.stringTable = {};
  VM_Strings_SetGameRecords(nullptr, nullptr, 0);
  bool walked = false;
  return GameData_WalkReportingDamage(image, length, PreLoadVisit, nullptr, "game file", &walked);
}

void PreLoadGameData(uint8_t* image, size_t length) {
  if (GameData_PreLoadPass(image, length) == GameDataStatus::Damaged) GameData_FailureRule();
}

// ---- main pass ----------------------------------------------------------------------

// Readers take (body, body length, image base) and ignore what they do not need.
static void ReadGEN8(const uint8_t* body, uint32_t length, uint8_t*) { GEN8_Load(body, length); }
static void ReadOldHeader(const uint8_t* body, uint32_t length, uint8_t*) {
  g_GameData.formatGeneration = 700;
  GEN8_Load(body, length);
}
static void ReadOPTN(const uint8_t* body, uint32_t length, uint8_t*) {
  // A layout this runner does not read is said, not refused: the options
  // keep their defaults.
  if (!Option_Load(body, length))
    ErrorConsole->Output("The options chunk has a layout version this runner does not read: defaults kept\n");
  Audio_SetNewAudioOption(g_Options.newAudioSystem);
}
static void ReadLANG(const uint8_t* body, uint32_t length, uint8_t*) { Language_Load(body, length); }
static void ReadEXTN(const uint8_t* body, uint32_t length, uint8_t* base) { Extension_Load(body, length, base); }
static void ReadSOND(const uint8_t* body, uint32_t length, uint8_t* base) {
  if (g_Options.newAudioSystem)
    Audio_Load(body, length, base);
  else
    Sound_Init(body, length, base);
}
static void ReadAGRP(const uint8_t* body, uint32_t length, uint8_t* base) {
  if (g_Options.newAudioSystem) AudioGroup_Load(body, length, base);
}
static void ReadAUDO(const uint8_t* body, uint32_t length, uint8_t* base) {
  if (g_Options.newAudioSystem)
    Audio_WAVs(body, length, base, 0);
  else
    Wave_Init(body, length, base);
}
static void ReadSPRT(const uint8_t* body, uint32_t length, uint8_t* base) { Sprite_Load(body, length, base); }
static void ReadBGND(const uint8_t* body, uint32_t length, uint8_t* base) { Background_Load(body, length, base); }
static void ReadFONT(const uint8_t* body, uint32_t length, uint8_t* base) { Font_Load(body, length, base); }
static void ReadPATH(const uint8_t* body, uint32_t length, uint8_t* base) { Path_Load(body, length, base); }
static void ReadSCPT(const uint8_t* body, uint32_t length, uint8_t* base) { Script_Load(body, length, base); }
static void ReadOBJT(const uint8_t* body, uint32_t length, uint8_t* base) { Object_Load(body, length, base); }
static void ReadROOM(const uint8_t* body, uint32_t length, uint8_t* base) { Room_Load(body, length, base); }
static void ReadTMLN(const uint8_t* body, uint32_t length, uint8_t* base) { TimeLine_Load(body, length, base); }
static void ReadSEQN(const uint8_t* body, uint32_t length, uint8_t* base) { Sequence_Load(body, length, base); }
static void ReadACRV(const uint8_t* body, uint32_t length, uint8_t* base) { AnimCurve_Load(body, length, base); }
static void ReadSHDR(const uint8_t* body, uint32_t length, uint8_t* base) { Shader_Load(body, length, base); }
static void ReadTGIN(const uint8_t* body, uint32_t length, uint8_t* base) {
  (void)TextureGroup_Load(body, length, base);  // (a newer layout: no groups, as the format's readers do)
}
static void ReadEMBI(const uint8_t* body, uint32_t length, uint8_t* base) {
  if (!EmbeddedImage_Load(body, length, base))
    ErrorConsole->Output("The embedded images chunk has a version this runner does not read: none used\n");
  Particle_InitShapes();
}
static void ReadTPAG(const uint8_t* body, uint32_t length, uint8_t*) {
  g_GameData.tpagBody = body;
  g_GameData.tpagLength = length;
}
static void ReadTXTR(const uint8_t* body, uint32_t length, uint8_t*) { TXTR_Load(body, length); }
static void ReadTAGS(const uint8_t* body, uint32_t length, uint8_t* base) {
  (void)TagManager_Load(body, length, base);  // (a version it does not read is said on the debug console: no tags)
}
static void ReadFUNC(const uint8_t* body, uint32_t length, uint8_t* base) { FUNC_Load(body, length, base); }
static void ReadGLOB(const uint8_t* body, uint32_t length, uint8_t*) {
  g_GameData.globalInit = GameData_ChunkList(body, length, "global-initialisation list");
}
static void ReadQVEN(const uint8_t* body, uint32_t length, uint8_t*) {
  g_GameData.gameEnd = GameData_ChunkList(body, length, "game-end list");
}
static void ReadNINE(const uint8_t*, uint32_t, uint8_t*) {
  ErrorConsole->Output("Nine-slice resource type not handled yet\n");
}
static void ReadNothing(const uint8_t*, uint32_t, uint8_t*) {}

// Every tag the main pass knows, with its reader.
#define GAME_DATA_CHUNKS(X)                                                                             \
  X("GEN8", ReadGEN8) X("GEN7", ReadOldHeader) X("GENL", ReadOldHeader) X("OPTN", ReadOPTN)             \
  X("LANG", ReadLANG) X("EXTN", ReadEXTN) X("SOND", ReadSOND) X("AGRP", ReadAGRP) X("AUDO", ReadAUDO)   \
  X("SPRT", ReadSPRT) X("BGND", ReadBGND) X("FONT", ReadFONT) X("PATH", ReadPATH) X("SCPT", ReadSCPT)   \
  X("OBJT", ReadOBJT) X("ROOM", ReadROOM) X("TMLN", ReadTMLN) X("SEQN", ReadSEQN) X("ACRV", ReadACRV)   \
  X("SHDR", ReadSHDR) X("TGIN", ReadTGIN) X("EMBI", ReadEMBI) X("TPAG", ReadTPAG) X("TXTR", ReadTXTR)   \
  X("TAGS", ReadTAGS) X("CODE", ReadNothing) X("FUNC", ReadFUNC) X("GLOB", ReadGLOB) X("QVEN", ReadQVEN)   \
  X("NINE", ReadNINE) X("STRG", ReadNothing) X("VARI", ReadNothing) X("DAFL", ReadNothing)              \
  X("HELP", ReadNothing) X("RASP", ReadNothing) X("PSPS", ReadNothing) X("STAT", ReadNothing)

struct MainPassContext {
  bool unknown = false;
};

static void MainVisit(const GameDataChunk& c, void* context) {
  ReleaseConsole->Output("Process Chunk: %s   %d\n", c.tag, static_cast<int>(c.length));
  if (c.length == 0) return;
  uint8_t* base = g_GameData.image;
  switch (c.tagValue) {
#define GAME_DATA_CASE(tag, reader) \
  case ChunkTag(tag):               \
    reader(c.body, c.length, base); \
    break;
    GAME_DATA_CHUNKS(GAME_DATA_CASE)
#undef GAME_DATA_CASE
    default:
      ErrorConsole->Output("unknown Chunk %s:%d\n", c.tag, static_cast<int32_t>(c.tagValue));
      static_cast<MainPassContext*>(context)->unknown = true;
      break;
  }
}

// Empties every resource table the previous game filled, in a fixed order.
static void ResetResourceTables() {
  Sound_Reset();
  Sprite_Reset();
  Background_Reset();
  Path_Free();
  Script_Init();
  Font_Init();
  TextureGroup_Free();
  TimeLine_Reset();
  Sequence_FreeTables();
  Object_Init();
  Room_Init();
  Option_ResetDefaults();
  // A game without an EXTN chunk has no extension packages: none of the
  // game before it is bound, initialised or called.
  Extension_Free();
  // Every game starts with a GUI layer that follows the window: no size,
  // no maximising, whatever the game before it set.
  Views_ResetGUISize();
  if (g_GameHeader.newerRuntime) {
    CCameraManager_Reset();
    Camera_CreateDefault();
  }
}

bool ProcessGameChunks(uint8_t* image, size_t length) {
  ReleaseConsole->Output("initialise everything!\n");
  ResetImageTables(image, length);
  GameDataState& g = g_GameData;
  g.tpagBody = nullptr;
  g.tpagLength = 0;
  g.globalInit = {};
  g.gameEnd = {};
  ResetResourceTables();
  GlobalObject_Create(std::max(g_Variables.globalCount, g_Variables.instanceCount));
  if (!image) return false;

  MainPassContext context;
  bool walked = false;
  if (GameData_WalkReportingDamage(image, length, MainVisit, &context, "game file", &walked) != GameDataStatus::Ok)
    return false;
  if (g_GameHeader.scriptObjectModel && g_buildAssetObject) g_buildAssetObject();
  return !context.unknown;
}

void GameData_InstallAssetObjectBuilder(void (*build)()) { g_buildAssetObject = build; }

// The runner's shutdown, filled by the shell (null: none, in tests of the
// loader alone).
static void (*g_failureShutdown)() = nullptr;

bool LoadGameData() {
  ReleaseConsole->Output("LoadGameData()\n");
  // A game that the failure rule ended (its file missing or its pre-pass
  // failing) is not read further.
  if (g_GameData.ended) return false;
  bool ok = ProcessGameChunks(g_GameData.image, g_GameData.length);
  // No code runs before every code entry has passed the check.
  if (!g_GameData.damaged && !g_GameData.ended && !Code_VerifyEntries()) g_GameData.damaged = true;
  if (g_GameData.damaged) GameData_FailureRule();
  return ok && !g_GameData.ended;
}

void GameData_InstallFailureShutdown(void (*shutdown)()) { g_failureShutdown = shutdown; }

void GameData_FailureRule() {
  if (g_RunnerLoad.gameChange) {
    // Ended as game_end would end it, but without its game-end code: none of
    // this game's code may run, its links are not all written.
    g_GameData.ended = true;
    Run_SetRoomChangeCode(ROOM_CHANGE_END_GAME);
    return;
  }
  // What the load made so far is freed first: the exit's static destructors
  // free the tables but not what they hold.
  if (g_failureShutdown) g_failureShutdown();
  (void)std::fflush(stdout);  // (a failure of the standard streams has nowhere left to be said)
  std::exit(1);
}

void GameData_SetImage(uint8_t* image, size_t length) {
  if (g_GameData.image && g_GameData.image != image) {
    KX_FREE(g_GameData.image);
    VM_Strings_SetGameRecords(nullptr, nullptr, 0);  // they lay in the image just freed
    g_GameHeader.gameName = nullptr;                 // so did the game's name
  }
  ResetImageTables(image, length);
  g_GameData.ended = false;
}

void GameData_Free() {
  TagManager_Free();
  CCameraManager_Reset();  // the rooms' cameras go with the rooms' data
  // Sprites, backgrounds, fonts and texture groups point into the image:
  // they go before it.
  Sprite_Reset();
  Background_Reset();
  Font_FreeTextures();
  TextureGroup_Free();
  Path_FreeAll();
  TimeLine_Reset();
  Code_FreeTables();
  DebugData_Free();
  Language_Free();
  TXTR_Free();
  // The embedded images name page entries of the image, and the particle
  // shapes are drawn from them: a game without its own keeps none of these.
  EmbeddedImage_Free();
  Particle_InitShapes();
  GameDataState& g = g_GameData;
  if (g.image) KX_FREE(g.image);
  g = GameDataState{};
  VM_Strings_SetGameRecords(nullptr, nullptr, 0);
  g_GameHeader.gameName = nullptr;  // it lay in the image
}
