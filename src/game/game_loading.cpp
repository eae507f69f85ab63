/*
 * Turns a game file name into a running game's content in three stages that share g_RunnerLoad and
 * must run in order. RunnerLoadGame settles the file's path, applies the "options.ini" and debug
 * file beside it, then reads the whole image and hands it to GameData_SetImage. RunnerInitGraphics
 * starts the device from g_GameHeader and g_Options, so the header and options must already hold
 * the game's values. PrepareGame then runs the subsystems' preparation steps from one table and
 * stops at the first that reports a failure.
 */
#include "game/game_loading.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/sequence.h"
#include "anim/timeline.h"
#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "base/common.h"
#include "base/console.h"
#include "base/file_system.h"
#include "base/ini_file.h"
#include "base/load_save.h"
#include "base/os_queries.h"
#include "base/runner_state.h"
#include "data/ds_secure.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "game/code_constant.h"
#include "game/debug_data.h"
#include "game/game_chunks.h"
#include "base/game_header.h"
#include "game/options.h"
#include "game/resource_functions.h"
#include "game/run_game.h"
#include "game/script_chunk.h"
#include "gfx/graphics_display.h"
#include "gfx/render_state.h"
#include "input/virtual_buttons.h"
#include "physics/physics_errors.h"
#include "value/builtin_variables.h"
#include "vm/extension.h"
#include "vm/vm_error.h"
#include "world/object.h"
#include "world/room.h"

RunnerLoadState g_RunnerLoad;

// Text without leading digits gives 0 because strtol does, so "abc" and "0" look the same to
// callers. The clamp matters where long is 64 bits wide: "3000000000" becomes 2147483647 instead
// of wrapping to a negative number.
int32_t OptionsIni_Integer(const char* text) {
  if (!text) return 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The two words are matched with their exact case. "true" therefore falls through to the integer
// rule, has no digits and reads as false, while "1" and "-1" read as true.
bool OptionsIni_Boolean(const char* text) {
  if (!text) return false;
  if (std::strcmp(text, "True") == 0) return true;
  if (std::strcmp(text, "False") == 0) return false;
  return OptionsIni_Integer(text) != 0;
}

// Null stands for a missing ini as well as a missing key, which lets callers keep an earlier
// setting instead of overwriting it with a default. The text returned belongs to the ini's entry,
// so it must be copied if it has to outlive the ini.
static const char* IniValue(CIniFile* ini, const char* section, const char* key) {
  const CIniFile::Entry* entry = ini ? ini->FindKey(section, key) : nullptr;
  return entry ? entry->value : nullptr;
}

void ReadOptionsIni(CIniFile* ini) {
  RunnerLoadState& r = g_RunnerLoad;
  // A margin from the command line wins over the ini; a negative ini value is raised to 0.
  if (ini && !r.sleepMarginGiven) {
    if (const char* v = IniValue(ini, "Windows", "SleepMargin")) {
      int32_t margin = OptionsIni_Integer(v);
      g_Options.sleepMargin = margin < 0 ? 0 : margin;
    }
  }
  // Each orientation flag changes only when its key is present, and the lock below then uses all
  // four together, including values kept from before.
  if (const char* v = IniValue(ini, "DEFAULT", "OrientLandscape")) r.orientLandscape = OptionsIni_Boolean(v);
  if (const char* v = IniValue(ini, "DEFAULT", "OrientLandscapeFlipped"))
    r.orientLandscapeFlipped = OptionsIni_Boolean(v);
  if (const char* v = IniValue(ini, "DEFAULT", "OrientPortrait")) r.orientPortrait = OptionsIni_Boolean(v);
  if (const char* v = IniValue(ini, "DEFAULT", "OrientPortraitFlipped"))
    r.orientPortraitFlipped = OptionsIni_Boolean(v);
  OS_LockOrientation(r.orientLandscape, r.orientPortrait, r.orientLandscapeFlipped, r.orientPortraitFlipped);

  // This key can only switch debugging on: "Debug=0" leaves a "-debug" from the command line in
  // force. Trace below differs, since a present key overwrites the flag either way.
  if (OptionsIni_Integer(IniValue(ini, "DEFAULT", "Debug")) != 0) {
    r.debug = true;
    Graphics_OverlayFlags() = 2;
    Physics_InstallErrorHandler();
  }
  if (const char* v = IniValue(ini, "DEFAULT", "Trace")) r.trace = OptionsIni_Integer(v) != 0;
  // Called even when the key is absent, and then with null.
  DS_SecureSetKey(IniValue(ini, "DEFAULT", "SecureMapKey"));
  if (const char* v = IniValue(ini, "DEFAULT", "NewDebugger")) r.networkDebugger = OptionsIni_Integer(v) != 0;
  if (const char* v = IniValue(ini, "DEFAULT", "DebuggerBindAddress")) r.debugBindAddress = v;
  if (const char* v = IniValue(ini, "DEFAULT", "debugIP")) {
    r.debugAddress = v;
    // Searching for the last colon splits "host:6502" into "host" and 6502. The port must be read
    // before the resize cuts it off. A port also turns the network debugger on after NewDebugger
    // was read, so it overrides "NewDebugger=0"; without a colon, port and flag stay as they were.
    size_t colon = r.debugAddress.rfind(':');
    if (colon != std::string::npos) {
      r.debugAddressPort = OptionsIni_Integer(r.debugAddress.c_str() + colon + 1);
      r.debugAddress.resize(colon);
      r.networkDebugger = true;
    }
    ErrorConsole->Output("debugIP=%s Port=%d\n", r.debugAddress.c_str(), r.debugAddressPort);
  }
}

// "options.ini" in the game file's folder; the kept ini stays in use for a
// game started by another game.
static void LoadOptionsIni(const std::string& gameFile) {
  RunnerLoadState& r = g_RunnerLoad;
  // The backslash is tried only when the name has no forward slash. "games/demo/data.win" leads to
  // "games/demo/options.ini"; a bare "data.win" has no folder part and returns before any option
  // is applied.
  size_t sep = gameFile.rfind('/');
  if (sep == std::string::npos) sep = gameFile.rfind('\\');
  ReleaseConsole->Output("KXG Game launching. Game file: %s\n", gameFile.c_str());
  if (sep == std::string::npos) return;
  std::string path = gameFile.substr(0, sep) + "/options.ini";
  ReleaseConsole->Output("Checking if INIFile exists at %s\n", path.c_str());
  if (!File_Exists(path.c_str())) return;
  ReleaseConsole->Output("INIFile %s Exists, loading....\n", path.c_str());
  // After a game change the ini already held is applied again and the new game's file is not read,
  // though that file must exist to get this far. Otherwise the old ini is replaced, and if the
  // read fails a new one with nothing opened takes its place.
  if (!(r.gameChange && r.optionsIni)) {
    delete r.optionsIni;
    // The runner's own file beside the game, read where it is: not a
    // script's name for the sandbox to judge.
    r.optionsIni = new CIniFile();
    int32_t size = 0;
    if (uint8_t* bytes = LoadSave_ReadFile(path.c_str(), &size)) {
      r.optionsIni->OpenFromString(reinterpret_cast<const char*>(bytes));
      KX_FREE(bytes);
    }
  }
  IO_ReadVirtualButtonsIni(r.optionsIni, Code_Constant_FindNoCase);
  ReadOptionsIni(r.optionsIni);
}

// The debug file is optional, so each missing piece returns quietly and loading goes on. The image
// is handed to LoadDebugData and not freed here.
static void LoadDebugFile(const std::string& gameFile) {
  std::vector<char> name(gameFile.size() + 12);
  if (!DebugData_FileName(gameFile.c_str(), name.data(), name.size())) return;
  if (!LoadSave_BundleFileExists(name.data())) return;
  int32_t length = 0;
  uint8_t* image = LoadSave_ReadBundleFile(name.data(), &length);
  if (image) LoadDebugData(image, static_cast<size_t>(length));
}

namespace {

// The game file the player named is read wherever a link of its own leads,
// as a file picked in a dialog is; a script's names are judged by the
// sandbox.
void AllowGameFile(const std::string& name) {
  // The full path is added only if the list does not already allow it, so loading the same game
  // again adds no second entry.
  char full[4096];
  if (LoadSave_FullPath(name.c_str(), full, sizeof full) && !LoadSave_IsAllowedPath(g_LoadSave.bundleAllowList, full))
    LoadSave_AddAllowedPath(&g_LoadSave.bundleAllowList, full, false);
}

}  // namespace

void RunnerLoadGame() {
  RunnerLoadState& r = g_RunnerLoad;
  ReleaseConsole->Output("RunnerLoadGame: %s\n", r.gameFileName.c_str());
  std::string resolved;
  if (!r.gameFileName.empty()) {
    Variable_SetProgramDirectory(r.gameFileName.c_str());
    Runner_SetWorkingDirectory(r.gameFileName.c_str());
    AllowGameFile(r.gameFileName);
    std::vector<char> buffer(4096);
    // The save area is read only when it holds the file and the bundle does
    // not: a game file found in neither is missing from the bundle.
    r.readFromBundle =
        LoadSave_BundleFileExists(r.gameFileName.c_str()) || !LoadSave_SaveAreaHolds(r.gameFileName.c_str());
    const Status found =
        r.readFromBundle ? LoadSave_BundleFileName(buffer.data(), static_cast<int>(buffer.size()), r.gameFileName.c_str())
                         : LoadSave_SaveFileName(buffer.data(), static_cast<int>(buffer.size()), r.gameFileName.c_str());
    // A name the sandbox refuses resolves to nothing; keep it for the messages.
    resolved = found ? buffer.data() : r.gameFileName;
    ReleaseConsole->Output("RunnerLoadGame() - %s\n", resolved.c_str());
  } else {
    // A headless run never asks for a file. The failure rule can return when the game came from a
    // game change, so the return after it is what keeps an empty name from being loaded.
    const char* chosen = r.headless ? nullptr : RunnerOpenGameDialog();
    if (!chosen) {
      ErrorConsole->Output("No game file given\n");
      GameData_FailureRule();
      return;
    }
    resolved = chosen;
    Runner_SetWorkingDirectory(chosen);
    r.readFromBundle = true;
  }
  // From here the resolved path replaces the given name, also for the hooks that report the game
  // file. The program directory is set again because it was first derived from the unresolved
  // name.
  r.gameFileName = resolved;
  Variable_SetProgramDirectory(resolved.c_str());

  // Options are applied before the image is read, so debug and trace settings already hold when
  // the game data is processed.
  LoadOptionsIni(resolved);
  LoadDebugFile(resolved);

  ReleaseConsole->Output("Reading File %s\n", resolved.c_str());
  int32_t length = 0;
  uint8_t* image = r.readFromBundle ? LoadSave_ReadBundleFile(resolved.c_str(), &length)
                                    : LoadSave_ReadSaveFile(resolved.c_str(), &length);
  if (image) {
    ReleaseConsole->Output("Loaded File %s(%d)\n", resolved.c_str(), static_cast<int>(length));
    // The tag only decides a log line; data with another tag is passed on just the same. The
    // length test keeps memcmp inside a file shorter than four bytes.
    if (length >= 4 && (std::memcmp(image, "FORM", 4) == 0 || std::memcmp(image, "MROF", 4) == 0))
      ReleaseConsole->Output("IFF wad found\n");
    // Ownership of the block passes on here, so it must not be freed in this method.
    GameData_SetImage(image, static_cast<size_t>(length));
  } else {
    DebugConsole->Output("FAILED to load File %s\n", resolved.c_str());
    char text[1100];
    std::snprintf(text, sizeof text, "Unable to find game!!: %s", resolved.c_str());
    Common_ShowMessage(text);
    GameData_FailureRule();
  }
  // Set once and then kept; after a failed read this is still reached if the failure rule
  // returned.
  if (r.firstGameName.empty()) r.firstGameName = resolved;
}

const char* RunnerOpenGameDialog() { return nullptr; }
bool RunnerShowImage(const char*) { return true; }
bool RunnerShowVideo(const char*) { return true; }
bool RunnerShowText(const char*) { return true; }

// Only a device that fails to start gives false; a refused display mode is logged and start-up
// goes on.
bool RunnerInitGraphics() {
  ReleaseConsole->Output("GR_D3D_Init()\n");
  const GameHeaderState& h = g_GameHeader;
  if (!GR_D3D_Init(h.windowWidth, h.windowHeight, h.flags)) return false;
  // The display mode the options ask for is set on the device, so once it
  // exists; a mode the display refuses leaves the one it has.
  const OptionsState& o = g_Options;
  if (o.changeDisplayMode) {
    static const int kWidth[] = {320, 640, 800, 1024, 1280, 1600};
    static const int kHeight[] = {240, 480, 600, 768, 1024, 1200};
    static const int kFrequency[] = {60, 70, 85, 100, 120};
    static const int kDepth[] = {16, 32};
    // Option codes count from 1 and the tables from 0. Resolution code 3 picks 800 and 600 from
    // the paired tables, depth code 2 picks 32, and a code outside its table, such as 0 or 7 for
    // the resolution, gives -1.
    auto pick = [](const int* table, int count, int code) { return code >= 1 && code <= count ? table[code - 1] : -1; };
    const int width = pick(kWidth, 6, o.resolutionCode), height = pick(kHeight, 6, o.resolutionCode);
    const int frequency = pick(kFrequency, 5, o.frequencyCode), depth = pick(kDepth, 2, o.colourDepthCode);
    if (!Graphics_SetDisplayMode(width, height, frequency, depth))
      ErrorConsole->Output("Unable to set the display mode %d x %d, %d Hz, %d bits: keeping the current one\n", width,
                           height, frequency, depth);
  }
  ReleaseConsole->Output("Background_InitTextures()\n");
  Background_InitTextures();
  ReleaseConsole->Output("Sprite_InitTextures()\n");
  Sprite_InitTextures();
  return true;
}

// These wrappers give every step the same shape, a plain function returning bool, so that one
// table can hold them. Steps that report no result return true.
static bool ExtensionPrepare() { return Extension_Prepare(Code_Constant_AddExtension); }
static bool SoundPrepare() {
  Sound_InitSystem();
  return Sound_Prepare();
}
static bool RoomPrepare() {
  Room_Prepare();
  return true;
}
static bool AudioPrepare() {
  Audio_Prepare();
  return true;
}
static bool RenderStatePrepare() {
  CRenderStateManager_Push();
  return true;
}

// The preparation steps in order: log line (null for none), step, message
// shown when the step fails (null when it cannot fail).
#define PREPARE_STEPS(X)                                                                                   \
  X("Extension_Prepare() \n", ExtensionPrepare, "Failed to prepare extension packages.")                  \
  X("Code_Constant_Prepare() \n", Code_Constant_Prepare, "Failed to define the constants.")                \
  X("Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts.")                               \
  X("TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines.")         \
  X("Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects.")                \
  X("Room_Prepare() \n", RoomPrepare, nullptr)                                                             \
  X("Sound_Prepare() \n", SoundPrepare, "Failed to prepare the sounds.")                                   \
  X(nullptr, Sequence_Prepare, "Failed to prepare Sequences")                                              \
  X(nullptr, AudioPrepare, nullptr)                                                                         \
  X("InitGraphics() \n", RenderStatePrepare, nullptr)

// The globals are reset before any step runs, so nothing a step sets is wiped. After a failure the
// steps already done are not undone here.
bool PrepareGame() {
  Run_ResetGameGlobals();
  struct Step {
    const char* log;
    bool (*run)();
    const char* failure;
  };
  static const Step kSteps[] = {
#define PREPARE_STEP(log, run, failure) {log, run, failure},
      PREPARE_STEPS(PREPARE_STEP)
#undef PREPARE_STEP
  };
  for (const Step& step : kSteps) {
    if (step.log) ReleaseConsole->Output("%s", step.log);
    // A false result counts only when the step has a message; a new step that can fail needs one,
    // or its failure is passed over.
    if (!step.run() && step.failure) {
      Common_ShowMessage(step.failure);
      return false;
    }
  }
  ReleaseConsole->Output("Finished PrepareGame() \n");
  return true;
}

void GameLoading_InstallHooks() {
  // The lambdas capture nothing and read the globals at each call, so installing them before a
  // game is loaded still reports later values. The file name pointer holds only until gameFileName
  // changes.
  Runner_SetGameSources({[] { return g_RunnerLoad.gameFileName.c_str(); }, [] { return g_GameHeader.gameName; }});
  VMErrorHooks& hooks = VM_ErrorHooks();
  hooks.abortsEveryError = [] { return g_Options.abortOnEveryError; };
  hooks.headless = [] { return g_RunnerLoad.headless; };
  hooks.endGame = [] { Run_SetRoomChangeCode(-400); };
  Sprite_SetWebLoadedHook(Resource_RefreshSpriteInstances);
}
