// Start-up and shutdown order of one turn of the restart loop. The order is
// the contract: built-in names exist before the game's code is linked, the
// window before the graphics device, the graphics device before the splash;
// the frees run from the most dependent subsystem to the most basic. Every
// start-up step writes a progress line to the start-up console.
#pragma once

// Start-up before the game file is read; always true.
// Fills the hooks through which lower floors reach the areas above them
// (each area's installer, in one list). Called once at process start, before
// anything else runs; idempotent.
void Runner_InstallHooks();

void RunnerInit();
// The load-and-start chain: error form, banner, game file, header pre-pass,
// window, graphics, input, splash, particles, VM, debugger server, then
// RunnerLoadAndStart. Returns early when the graphics do not start.
void RunnerStart();
// Loads, prepares and starts the game; true when it started.
[[nodiscard]] bool RunnerLoadAndStart();
// Calls every built-in registrar in the fixed order (built-in ids are table
// indices in registration order, so this order fixes every id).
void InitQVLFunctions();
// Calls the same registrars into the table as it stands (and the camera
// family's, which start-up registers once before any game), without the
// bookkeeping of a game that replaces its starter's families and without
// reading the high-score table: the game builder lists the built-ins a game
// of a given header can call this way (with the header's mode set and the
// table swapped for one of its own).
void Runner_RegisterBuiltinFamilies();
// The end steps after the frame loop.
void RunnerFinish();
// Frees every subsystem in the fixed order.
void RunnerShutdown();

// The splash: five frames of the built-in picture (option flag 0x10000) or of
// "splash.png" from the bundle; nothing when headless.
bool RunnerHasSplash();
void RunnerShowSplash();
// Draws splash frame n; a negative n releases the picture.
void RunnerDrawSplash(int frame);

// Where a picture of w x h goes in a window of W x H: aspect kept, centred,
// equal bars on the two sides that have room to spare.
struct SplashRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
SplashRect Runner_SplashFit(float windowWidth, float windowHeight, float pictureWidth, float pictureHeight);

// The allocator's out-of-memory callback: raises the text as a run-time error
// on the main thread. Scripts run there only: on any other thread (HTTP
// requests, audio, the collector) it returns, and the failed allocation
// answers null to its caller.
void RunnerOutOfMemory(const char* text);
// qvl_release_mode: true selects the checking handlers of ds_grid_get/set and
// of the vertex built-ins.
void RunnerSetReleaseMode(bool validating);
bool Runner_ReleaseModeValidating();
// The skeletal-animation kit's error hook: logged, kept and counted; the
// start-up raises them once the game is loaded.
void SpineErrorCallback(const char* text);
int Runner_SpineErrorCount();

// The names of the registrar groups and of the shutdown steps, in order, for
// the documentation and the tests.
int Runner_RegistrarGroupCount();
const char* Runner_RegistrarGroupLabel(int index);
int Runner_ShutdownStepCount();
const char* Runner_ShutdownStepName(int index);
