// The options chunk (OPTN): the game's run-time options and the named
// constants of its options. The options are plain module state read by the
// subsystems named beside each field.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Option flags of the new layout, by bit.
enum OptionFlag : uint32_t {
  kOptionFullScreen = 1u << 0,
  kOptionNewAudio = 1u << 2,
  kOptionShowCursor = 1u << 4,
  kOptionChangeDisplayMode = 1u << 7,
  kOptionFullScreenToggleKey = 1u << 9,
  kOptionFreezeWhenInactive = 1u << 15,
  kOptionAbortOnEveryError = 1u << 21,
  kOptionStrictVariableReads = 1u << 22,
  kOptionOption34 = 1u << 23,
  kOptionSandboxOff = 1u << 28,
};

struct OptionsState {
  bool fullScreen = false;         // no reader; the header flag decides
  bool option1 = false;
  bool newAudioSystem = false;     // chooses the sound chunk readers and audio built-ins; not reset
  bool option3 = false;
  bool showCursor = true;          // main window, Run_ResetGameGlobals
  int32_t valueA = 100;
  bool option6 = false, option7 = false;
  uint32_t windowColour = 0xFFFFFF;
  bool changeDisplayMode = false;  // RunnerInitGraphics
  int32_t colourDepthCode = 0, resolutionCode = 0, frequencyCode = 0;
  bool option13 = false;
  int32_t valueB = 0;
  bool fullScreenToggleKey = true;  // Alt+Enter toggles full screen
  bool options16to20[5] = {true, true, true, true, true};
  int32_t valueC = 0;
  bool freezeWhenInactive = false;  // main step skipped while the window is inactive
  bool option23 = true;
  bool option24 = false, option25 = false;  // not reset
  const uint8_t* textD = nullptr;           // address in the image; not reset
  bool option27 = false;
  int32_t valueE = 255;
  bool option29 = true;
  bool option31 = false;
  bool abortOnEveryError = false;   // every error shown aborts
  bool strictVariableReads = false; // unset instance variables fail instead of reading 0
  bool option34 = false;            // not reset; only from header version 5 on
  bool sandboxOff = false;          // not reset; file paths may leave bundle and save area

  // Named constants of the options, in chunk order, without the two special
  // entries; Code_Constant_Prepare turns the names into script constants.
  std::vector<std::string> constantNames;
  std::vector<std::string> constantValues;

  int32_t versionMajor = 0, versionMinor = 0;  // "VersionMajor", "VersionMinor"
  int32_t sleepMargin = 10;  // milliseconds of the frame wait left to the message pump
  // "@@DrawColour"; the default one is handed to the draw state as well.
  uint32_t drawColour = 0xFFFFFF, defaultDrawColour = 0xFFFFFF;
};
extern OptionsState g_Options;

inline int32_t Option_ConstantCount() { return static_cast<int32_t>(g_Options.constantNames.size()); }

// Every option with a default back to it; the constants list emptied.
void Option_ResetDefaults();
// The OPTN reader: false only for a new-layout body whose layout version is not 2.
[[nodiscard]] bool Option_Load(const uint8_t* body, uint32_t length);
// The "VersionMajor" constant of an options chunk, without reading anything
// else; 0 when it has none. Throws GameDataError as Option_Load does.
int32_t Option_PeekVersionMajor(const uint8_t* body, uint32_t length);
