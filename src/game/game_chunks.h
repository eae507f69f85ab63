// The two passes over the game image's chunks: the pre-pass for what start-up
// needs before the window exists, and the main pass that hands every chunk to
// the reader of its subsystem. Damaged data ends the game by the loader's
// failure rule.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/game_data.h"

// Pre-pass over GEN8/GEN7/GENL, CODE, STRG and VARI; registers the built-ins on
// the header. A damaged file ends the game by the loader's failure rule.
void PreLoadGameData(uint8_t* image, size_t length);
// The pre-pass without the failure rule, for callers that handle the status.
GameDataStatus GameData_PreLoadPass(uint8_t* image, size_t length);
// Main pass over every chunk; false for an unknown chunk or damaged data.
[[nodiscard]] bool ProcessGameChunks(uint8_t* image, size_t length);
// Main pass over the loaded image; a damaged file ends the game by the
// loader's failure rule, an unknown chunk makes it return false, and so does
// a game that the failure rule ended (then nothing more of it is read).
[[nodiscard]] bool LoadGameData();
// Builds the asset-name object after a main pass over a game of the script
// object model (the library installs it; nothing is built until then).
void GameData_InstallAssetObjectBuilder(void (*build)());
// Takes ownership of a MemoryManager block holding the whole game file.
void GameData_SetImage(uint8_t* image, size_t length);
// Frees the image, the debug image and the tables built from them.
void GameData_Free();

// The loader's failure rule: a game started by another game's game change is
// ended (exit code 0) and marked so that it is loaded and started no further,
// and the restart loop returns to its starter; otherwise the process exits
// with code 1, after the runner's shutdown freed what the load made.
void GameData_FailureRule();
// The shutdown the failure rule runs before the exit (the shell fills it).
void GameData_InstallFailureShutdown(void (*shutdown)());
