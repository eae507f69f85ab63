#include "shell/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "anim/particle_system.h"
#include "anim/sequence.h"
#include "anim/sprite_sequences.h"
#include "anim/timeline.h"
#include "audio/alc_device.h"
#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "base/command_line.h"
#include "base/console.h"
#include "base/crc32.h"
#include "base/error_place.h"
#include "gfx/embedded_images.h"
#include "gfx/texture_group.h"
#include "host/audio_device.h"
#include "host/dialogs.h"
#include "host/file_write.h"
#include "host/gamepads.h"
#include "host/gpu.h"
#include "shell/error_form.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "shell/main_window.h"
#include "base/matrix.h"
#include "base/memory_manager.h"
#include "base/runner_state.h"
#include "base/message_pump.h"
#include "shell/process_messages.h"
#include "shell/runner.h"
#include "base/thread.h"
#include "base/timing.h"
#include "base/window_views.h"
#include "data/async_requests.h"
#include "data/buffer_manager.h"
#include "data/ds_manager.h"
#include "data/file_registrar.h"
#include "assets/background.h"
#include "assets/font.h"
#include "draw/text.h"
#include "draw/graphic_functions.h"
#include "assets/sprite.h"
#include "game/anim_world.h"
#include "game/caption.h"
#include "game/code_constant.h"
#include "game/dialog_form.h"
#include "base/frame_timer.h"
#include "game/code_chunks.h"
#include "game/debug_overlay.h"
#include "base/game_header.h"
#include "game/header_chunk.h"
#include "gfx/graphics_display.h"
#include "game/game_chunks.h"
#include "game/game_loading.h"
#include "game/game_save.h"
#include "game/options.h"
#include "game/high_score.h"
#include "game/resource_functions.h"
#include "game/run_game.h"
#include "gfx/camera_functions.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/model_3d.h"
#include "gfx/shader.h"
#include "gfx/shader_table.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "input/gamepad.h"
#include "input/gesture.h"
#include "input/io_main.h"
#include "input/io_update.h"
#include "lib/action_functions.h"
#include "lib/builtin_variable_tables.h"
#include "lib/function_method.h"
#include "lib/interaction_functions.h"
#include "lib/js_standard_objects.h"
#include "lib/math_functions.h"
#include "lib/misc_functions.h"
#include "game/debug_link_game.h"
#include "net/debug_link.h"
#include "net/networking.h"
#include "services/achievements.h"
#include "services/platform_services.h"
#include "net/profiler.h"
#include "services/other_platforms.h"
#include "services/steam_functions.h"
#include "physics/physics_functions.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_string.h"
#include "value/declared_globals.h"
#include "value/variable_access.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_hooks.h"
#include "world/camera_world.h"
#include "world/event_dispatch.h"
#include "lib/game_functions.h"
#include "world/instance_lists.h"
#include "lib/layer_functions.h"
#include "world/mp_grid.h"
#include "game/sequence_hooks.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/path.h"
#include "world/physics_link.h"
#include "world/room.h"
#include "lib/buffer_functions.h"

namespace {

using Step = void (*)();

// Built-in registrars, group by group; the label of each group goes to the
// start-up console before it.
struct RegistrarGroup {
  const char* label;
  Step registrars[4];
};

// A game refused at load ends the process: what the load made so far goes
// as at the end of any game (the pads, the sound and the profiler first,
// then the tables), whether the window was made or not.
void RunnerFailureShutdown() {
  HostAudio_SetLeaveDevicesToExit(true);
  RunnerFinish();
  RunnerShutdown();
}

// Each area that serves a lower floor fills that floor's hooks here.
void InstallShellHooks() {
  GameHeader_SetRegistrar(InitQVLFunctions);
  PlatformServices_SetReleaseModeHook(RunnerSetReleaseMode);
  GameData_InstallFailureShutdown(RunnerFailureShutdown);
}

constexpr Step kHookInstallers[] = {
    InstallShellHooks,
    ProcessMessages_InstallHook,
    VM_InstallHooks,
    JSStandardObjects_InstallHook,
    BuiltinVariableTables_InstallHook,
    Script_InstallHooks,
    Room_InstallHooks,
    Graphics_InstallHooks,
    DebugOverlay_InstallHooks,
    GameLoading_InstallHooks,
    CodeChunks_InstallHooks,
    ErrorForm_InstallHooks,
    IO_InstallHooks,
    EventDispatch_InstallHooks,
    InstanceLists_InstallHooks,
    PhysicsLink_InstallHooks,
    CameraWorld_InstallHooks,
    AsyncRequests_InstallHooks,
    DebugLink_InstallHooks,
    DebugLinkGame_InstallHooks,
    Profiler_InstallHooks,
    FunctionMethod_InstallHook,
    AnimWorld_InstallHooks,
    SequenceWorld_InstallHooks,
    Sequence_InstallHooks,
};

const RegistrarGroup kRegistrarGroups[] = {
    {"HighScore..", {HighScore_Load}},
    {"Game..", {InitGameFunctions}},
    {"Math..", {InitMathFunctions}},
    {"Graphic..", {InitGraphicFunctions}},
    {"Action..", {InitActionFunctions}},
    {"File..", {InitFileFunctions}},
    {"Resource..", {InitResourceFunctions}},
    {"Interaction..", {InitInteractionFunctions}},
    {"3D..", {Init3DFunctions}},
    {"Particle..", {InitParticleFunctions}},
    {"Misc..", {InitMiscFunctions}},
    {"DS..", {InitDSFunctions}},
    {"Sound..", {InitSoundFunctions}},
    {"Physics..", {InitPhysicsFunctions}},
    {"Gamepad..", {InitGamepadFunctions}},
    {"Buffers..", {InitBufferFunctions, InitVertexBufferFunctions}},
    {"Networking..", {InitNetworkingFunctions}},
    {"Shaders..", {InitShaderFunctions, InitVertexFormatFunctions, InitSteamFunctions, InitPushFunctions}},
    {"Orbo..", {InitOrboFunctions, InitWin8Functions, InitLayerFunctions}},
};

void DestroyMainWindow() {
  if (!Window_State().exists) return;
  Window_Destroy();
  Window_State().displayResetPending = true;
}

// The frees, from the most dependent subsystem to the most basic. Each step
// leaves its subsystem empty for the next turn.
struct ShutdownStep {
  const char* name;
  Step run;
};

const ShutdownStep kShutdownSteps[] = {
    {"Gesture_Shutdown", Gesture_Shutdown},
    {"Orbo_FlushAchievementCache", Orbo_FlushAchievementCache},
    // The debugger's client is a stream like any other: what still waits
    // for the tool goes (or is named) in the network's last wait.
    {"Debug_DestroyServer", Debug_DestroyServer},
    {"Network_Shutdown", Network_Shutdown},
    {"Steam_Shutdown", Steam_Shutdown},
    {"Sequence_Shutdown", Sequence_Shutdown},
    {"HighScore_SaveIfChanged", HighScore_SaveIfChanged},
    {"Run_ClearQueuedLoad", Run_ClearQueuedLoad},
    {"Code_Constant_Free", Code_Constant_Free},
    {"Code_Function_Clear", Code_Function_Clear},
    {"MPGrid_FreeAll", MPGrid_FreeAll},
    {"Room_FreeAll", Room_FreeAll},
    {"Instance_DeleteAll", Instance_DeleteAll},
    {"Run_FreeAllInstances", Run_FreeAllInstances},
    {"Object_FreeEventLists", Object_FreeEventLists},
    {"Object_FreeAll", Object_FreeAll},
    {"Particle_FreeAll", Particle_FreeAll},
    {"Sprite_FreeAll", Sprite_FreeAll},
    {"VertexFormat_FreeAll", VertexFormat_FreeAll},
    {"VertexBuffer_FreeAll", VertexBuffer_FreeAll},
    {"Shader_FreeAll", Shader_FreeAll},
    {"GR_Model_FreeAll", GR_Model_FreeAll},
    {"Background_FreeAll", Background_FreeAll},
    {"GR_Text_Free", GR_Text_Free},
    {"Font_FreeTextures", Font_FreeTextures},
    {"TextureGroup_Free", TextureGroup_Free},
    {"Texture_FreeAll", Texture_FreeAll},
    {"Script_Free", Script_Free},
    {"Variable_BuiltIn_Shutdown", Variable_BuiltIn_Shutdown},
    {"Debug_FreeTexts", Debug_FreeTexts},
    {"File_CloseAll", File_CloseAll},
    {"TimeLine_FreeAll", TimeLine_FreeAll},
    {"GameData_Free", GameData_Free},
    {"Sound_FreeAll", Sound_FreeAll},
    {"CProfiler::Free", CProfiler::Free},
    {"GR_Shutdown", GR_Shutdown},
    {"Window_Destroy", DestroyMainWindow},
    {"Buffer_FreeAll", Buffer_FreeAll},
    {"VM_ClearUnhandledHandler", VM_ClearUnhandledHandler},
    // The global object and the root container are forgotten, not freed:
    // they go with the last collection, as everything they kept does, so
    // that what still names the global object (a struct, say) never names
    // freed memory.
    {"GC_ReleaseGlobals", GC_ReleaseGlobals},
    {"DS_FreeAll", DS_FreeAll},
    {"GC_CollectAll", GC_CollectAll},
    {"GC_Shutdown", GC_Shutdown},
};

struct StartupModule {
  bool releaseModeValidating = false;
  int spineErrors = 0;
  char spineLastError[1024] = {};
  // The splash picture: the built-in one is kept for later turns, a bundle
  // "splash.png" is read once per turn.
  DeviceTexture* splashTexture = nullptr;
  bool splashIsBuiltIn = false;
  uint8_t* splashFile = nullptr;
  int32_t splashFileSize = 0;
  int splashWidth = 0;
  int splashHeight = 0;
  int splashFramesDrawn = 0;  // never reset: only the first frame of the process skips the pause
};
StartupModule g_startup;

// A native catch point: a script exception that reaches it is handed to the
// unhandled-exception report; the remaining steps are skipped.
template <class Fn>
void CatchPoint(Fn&& body) {
  try {
    body();
  } catch (...) {
    VM_HandleNativeCatch(std::current_exception());
  }
}

// The application's pointer table is cleared at start-up; nothing else of
// the desktop's common controls exists here.
void RunnerInitCommonControls() { std::memset(Runner_PointerTable(), 0, kPointerTableWords * sizeof(int32_t)); }

// The debugger server starts only when the game is started for debugging
// (options.ini's "NewDebugger", or a "debugIP" with its port) and the header
// lets it.
void StartDebuggerServer() {
  if (g_GameHeader.debugOff || !g_RunnerLoad.networkDebugger || Debug_ServerExists()) return;
  DebugConsole->Output("Start debug server\n");
  const RunnerLoadState& r = g_RunnerLoad;
  if (Debug_StartServer(r.debugBindAddress.c_str(), r.debugAddress.c_str(), r.debugAddressPort))
    Console_Settings().debuggerForward = Debug_ForwardConsoleText;
  else
    DebugConsole->Output("[DbgServer]Failed\n");
}

uint32_t ReadBigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t ReadLittleEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The pixel size of a PNG file or a "RAW " block.
bool PictureSize(const uint8_t* data, int32_t size, int& width, int& height) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data && size >= 24 && std::memcmp(data, kPng, 8) == 0) {
    width = int(ReadBigEndian32(data + 16));
    height = int(ReadBigEndian32(data + 20));
    return true;
  }
  if (data && size >= 16 && std::memcmp(data, "RAW ", 4) == 0) {
    width = int(ReadLittleEndian32(data + 4));
    height = int(ReadLittleEndian32(data + 8));
    return true;
  }
  return false;
}

// The 24-byte vertex of the batcher: u, v, colour, x, y, z.
struct SplashVertex {
  float u, v;
  uint32_t colour;
  float x, y, z;
};
static_assert(sizeof(SplashVertex) == 24);

constexpr int kTriangleFan = 6;
// Game header option: show the built-in splash picture.
constexpr uint32_t kBuiltInSplashFlag = 0x10000;

// The loader reads what the command line says about the game file and the
// settings it overrides.
void HandCommandLineToLoader() {
  const RunnerCommandLine& cmd = Runner_CommandLine();
  RunnerLoadState& load = g_RunnerLoad;
  load.gameFileName = cmd.gameFile;
  load.headless = cmd.headless;
  load.inAWindow = cmd.inAWindow;
  load.sleepMarginGiven = cmd.sleepMarginGiven;
  load.steam = cmd.steam;
  load.gameChange = cmd.launchedByPlayer;
  load.debug = cmd.debugMode;
  load.trace = cmd.trace;
  Graphics_OverlayFlags() = cmd.debugOverlayFlags;
  RunnerForgetGameDirectory();
}
constexpr int kMatrixView = 0;
constexpr int kMatrixProjection = 1;

// The textures keep their contents, so that what a game loaded still reads
// back (a sprite saved, its pixels read); what is drawn is not rendered.
GpuDevice* NullDevice(void*, bool, std::string*) { return Gpu_CreateNullDevice(true); }

// A headless run shows nothing, plays nothing and reads no pads: it draws on
// the null device, opens no sound device and leaves the pad interface shut,
// so that none of their libraries is started.
void ForgoDevicesWhenHeadless() {
  if (!Runner_IsHeadless()) return;
  Graphics_SetDeviceFactory(NullDevice);
  g_ALCDevices.host = HostAudio_Null();
  HostPads_Forgo();
}

}  // namespace

void RunnerInit() {
  CatchPoint([] {
    const ErrorPlaceNamed place("the runner's start-up");
    MemoryManager::SetOutOfMemoryCallback(RunnerOutOfMemory);
    EmbeddedImage_UseProgramTable();
    Timing_Init();
    CRC32_InitTable();
    RunnerInitCommonControls();
    File_InitTempDirectory();
    HostFileWrite_Install();
    GR_Draw_Init();
    Code_Constant_Init();
    Window_InitViews();
    Particle_ResetTables();
    Caption_Init();
    Variable_BuiltIn_Init();
    Path_Init();
    HighScore_Clear();
    Run_ClearPendingLists();
    InitCameraFunctions();
    RunnerProcessMessages();
  });
}

void RunnerStart() {
  CatchPoint([] {
    const ErrorPlaceNamed place("the runner's start-up");
    ReleaseConsole->Output("Create Error Form\n");
    ErrorForm_Create();
    MemoryManager::EnablePools();
    ReleaseConsole->Output(
        "\n***************************************\n*     Orbo Games Runner v%d.%d(%d)[r%d]    "
        "*\n***************************************\t \n",
        1, 0, 999, 32908);
    RefString_CreateMutex();
    Thread_MarkMainThread();
    HandCommandLineToLoader();
    ForgoDevicesWhenHeadless();
    HostDialogs_Choose(Runner_IsHeadless(), DialogForm_Provider());
    RunnerLoadGame();
    ReleaseConsole->Output("Get Resolution\n");
    if (g_GameData.image) PreLoadGameData(g_GameData.image, g_GameData.length);
    ReleaseConsole->Output("Create Window\n");
    Window_Create(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
    ReleaseConsole->Output("Init Graphics\n");
    if (!RunnerInitGraphics()) return;
    ReleaseConsole->Output("IO Init\n");
    // (RunnerLoadGame above read the virtual buttons of "options.ini": it
    // made the button table for them, which IO_Init keeps.)
    IO_Init();
    ReleaseConsole->Output("Process Messages\n");
    RunnerProcessMessages();
    ReleaseConsole->Output("Splash!\n");
    RunnerShowSplash();
    ReleaseConsole->Output("Start Frame\n");
    Start_Frame();
    ReleaseConsole->Output("Part Create Textures\n");
    Particle_Init();
    ReleaseConsole->Output("Debug Init Remote Interface\n");
    ReleaseConsole->Output("VM Init\n");
    VM_Init();
    StartDebuggerServer();
    ReleaseConsole->Output("Create Load Form\n");
    ReleaseConsole->Output("Do The Work\n");
    // (a failure has said so and leaves the game stopped: no frame runs)
    (void)RunnerLoadAndStart();
    if (g_startup.spineErrors > 0) {
      VM_Error(
          "Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
          g_startup.spineErrors, g_startup.spineLastError);
    }
  });
}

bool RunnerLoadAndStart() {
  std::srand(unsigned(std::time(nullptr)));
  CRC32_InitTable();
  if (!LoadGameData()) {
    ErrorConsole->Output("Failed to load the game\n");
    return false;
  }
  // The frame wait's margin: "-sleepmargin", else the game's own setting
  // ("options.ini" or the options chunk, both read by now).
  const RunnerCommandLine& cmd = Runner_CommandLine();
  Timing_SetSleepMargin(cmd.sleepMarginGiven ? cmd.sleepMargin : g_Options.sleepMargin);
  Variable_DeclaredGlobals_Reset();
  ReleaseConsole->Output("PrepareGame()\n");
  if (!PrepareGame()) return false;
  ReleaseConsole->Output("Run_Start\n");
  Run_Start();
  Audio_PostSystemStatus();
  return true;
}

void InitQVLFunctions() {
  // Each game's header registers the families afresh (their forms follow its
  // version). When the table ends with the families of the game before (a
  // game started by another game), they are replaced, never followed by a
  // second copy.
  static int32_t familiesStart = -1, familiesEnd = -1;
  BuiltinFunctionTable& t = g_BuiltinFunctions;
  if (familiesStart >= 0 && familiesEnd > familiesStart && t.count == familiesEnd) t.count = familiesStart;
  familiesStart = t.count;
  for (const RegistrarGroup& group : kRegistrarGroups) {
    ReleaseConsole->Output("%s", group.label);
    for (Step registrar : group.registrars) {
      if (registrar) registrar();
    }
  }
  familiesEnd = t.count;
  ReleaseConsole->Output("Fini\n");
}

void Runner_RegisterBuiltinFamilies() {
  InitCameraFunctions();  // (registered once at start-up, before any game)
  for (const RegistrarGroup& group : kRegistrarGroups)
    for (Step registrar : group.registrars)
      if (registrar && registrar != HighScore_Load) registrar();
}

void RunnerFinish() {
  CatchPoint([] {
    const ErrorPlaceNamed place("the runner's finish");
    IO_Shutdown();
    Audio_Finish();
    CProfiler::Finish();
  });
}

void RunnerShutdown() {
  CatchPoint([] {
    const ErrorPlaceNamed place("the runner's shutdown");
    for (const ShutdownStep& step : kShutdownSteps) step.run();
  });
}

void Runner_InstallHooks() {
  for (Step install : kHookInstallers) {
    if (install) install();
  }
}

int Runner_RegistrarGroupCount() { return int(sizeof kRegistrarGroups / sizeof kRegistrarGroups[0]); }
const char* Runner_RegistrarGroupLabel(int index) {
  return index >= 0 && index < Runner_RegistrarGroupCount() ? kRegistrarGroups[index].label : nullptr;
}
int Runner_ShutdownStepCount() { return int(sizeof kShutdownSteps / sizeof kShutdownSteps[0]); }
const char* Runner_ShutdownStepName(int index) {
  return index >= 0 && index < Runner_ShutdownStepCount() ? kShutdownSteps[index].name : nullptr;
}

bool RunnerHasSplash() {
  if (g_GameHeader.flags & kBuiltInSplashFlag) return true;
  return LoadSave_BundleFileExists("splash.png");
}

void RunnerShowSplash() {
  if (Runner_IsHeadless() || !RunnerHasSplash()) return;
  const bool filtering = GR_D3D_GetInterpolation();
  GR_D3D_SetInterpolation(true);
  for (int frame = 0; frame < 5; ++frame) {
    Start_Frame();
    GR_D3D_Clear(0xFF000000u);
    RunnerDrawSplash(frame);
    End_Frame(true);
    RunnerProcessMessages();
    Graphics_Flush();
  }
  GR_D3D_SetInterpolation(filtering);
  RunnerDrawSplash(-1);
}

SplashRect Runner_SplashFit(float W, float H, float w, float h) {
  SplashRect r{0, 0, W, H};
  if (H == 0 || h == 0) return r;
  const float window = W / H;
  const float picture = w / h;
  if (window > picture) {
    const float margin = (1.0f - picture / window) / 2.0f * W;
    r.left = margin;
    r.right = W - margin;
  } else if (window < picture) {
    const float margin = (1.0f - window / picture) / 2.0f * H;
    r.top = margin;
    r.bottom = H - margin;
  }
  return r;
}

void RunnerDrawSplash(int frame) {
  StartupModule& s = g_startup;
  if (frame < 0) {
    KX_FREE(s.splashFile);
    s.splashFile = nullptr;
    s.splashFileSize = 0;
    if (s.splashTexture) {
      Graphics_SetTextureInUse(s.splashTexture, false);
      if (!s.splashIsBuiltIn) {
        (void)Graphics_FreeTexture(s.splashTexture);  // (never a surface target, so it always goes)
        s.splashTexture = nullptr;
      }
    }
    return;
  }

  if (!s.splashTexture) {
    if (g_GameHeader.flags & kBuiltInSplashFlag) {
      constexpr int kSplashImage = 17;
      s.splashTexture = EmbeddedImage_Get(kSplashImage);
      s.splashIsBuiltIn = true;
      PictureSize(EmbeddedImage_GetData(kSplashImage), EmbeddedImage_GetSize(kSplashImage), s.splashWidth,
                  s.splashHeight);
    } else {
      if (!s.splashFile) s.splashFile = LoadSave_ReadBundleFile("splash.png", &s.splashFileSize);
      if (!s.splashFile) return;
      s.splashTexture = Graphics_CreateTextureFromData(s.splashFile, s.splashFileSize, nullptr, true);
      s.splashIsBuiltIn = false;
      PictureSize(s.splashFile, s.splashFileSize, s.splashWidth, s.splashHeight);
    }
    if (!s.splashTexture) return;
  }

  const float W = float(Window_GetWidth());
  const float H = float(Window_GetHeight());
  const SplashRect r = Runner_SplashFit(W, H, float(s.splashWidth), float(s.splashHeight));

  float identity[16] = {};
  for (int i = 0; i < 16; i += 5) identity[i] = 1.0f;
  float projection[16];
  Matrix_Ortho(projection, W, -H, 1.0f, 32000.0f);
  Graphics_SetMatrix(kMatrixView, identity);
  Graphics_SetMatrix(kMatrixProjection, projection);

  if (void* room = Graphics_AllocVerts(kTriangleFan, s.splashTexture, int(sizeof(SplashVertex)), 4)) {
    // The projection has its origin at the window's centre.
    const float cx = W / 2, cy = H / 2;
    const SplashVertex quad[4] = {
        {0, 0, 0xFFFFFFFFu, r.left - cx, r.top - cy, 1.0f},
        {1, 0, 0xFFFFFFFFu, r.right - cx, r.top - cy, 1.0f},
        {1, 1, 0xFFFFFFFFu, r.right - cx, r.bottom - cy, 1.0f},
        {0, 1, 0xFFFFFFFFu, r.left - cx, r.bottom - cy, 1.0f},
    };
    std::memcpy(room, quad, sizeof quad);
  }
  if (s.splashFramesDrawn++ > 0) Thread_Sleep(500);
}

void RunnerOutOfMemory(const char* text) {
  if (!Runner_IsMainThread()) return;
  VM_Error("%s", text ? text : "");
}

void RunnerSetReleaseMode(bool validating) {
  g_startup.releaseModeValidating = validating;
  DS_SetGridChecks(validating);
  VertexBuffer_SelectHandlers(validating);
}

bool Runner_ReleaseModeValidating() { return g_startup.releaseModeValidating; }

void SpineErrorCallback(const char* text) {
  if (!text) text = "";
  ErrorConsole->Output("Spine Error:%s\n", text);
  std::snprintf(g_startup.spineLastError, sizeof g_startup.spineLastError, "%s", text);
  ++g_startup.spineErrors;
}

int Runner_SpineErrorCount() { return g_startup.spineErrors; }
