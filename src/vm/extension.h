// Extension packages.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;

// The EXTN chunk reader (the loader's main pass): replaces the package list
// with the chunk's packages. Damaged data throws GameDataError (game/
// game_data.h) and leaves the list as it was. Answers false, which the loader
// ignores.
bool Extension_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Extension_Prepare();

// The id of an extension function by name (packages in load order), or -1.
int Extension_FindFunction(const char* name);
// The declared argument count of an extension function, -100 when no
// function has that id.
int Extension_GetArgCount(int id);
// Calls extension function `id` with `argc` values into `result`; false when
// no function has that id.
bool Extension_CallFunction(int id, int argc, RValue* args, RValue* result);
