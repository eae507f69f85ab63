// The EXTN chunk reader (the loader's main pass): replaces the extension
// package list (vm/extension_package.h) with the chunk's packages. Damaged
// data throws GameDataError (game/game_data.h) and leaves the list as it was.
// Answers false, which the loader ignores.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest extension function id a game file of `fileLength` bytes may
// give: ids index tables of (highest id + 1) entries, so like the variable
// ids they are at most half the file's bytes. The loader refuses a larger
// one (or one below 0); the game builder refuses it at its line.
inline uint64_t Extension_LargestFunctionId(size_t fileLength) { return fileLength / 2; }

void Extension_Load(const uint8_t* body, uint32_t length, uint8_t* base);
