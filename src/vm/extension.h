// Extension packages.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;

// Drops the runner's own "OrboGames" package, hands every other package's
// constant names to addConstant in package order (its answer is not
// checked), builds the id tables and binds every function through
// DLL_Define. True.
[[nodiscard]] bool Extension_Prepare(bool (*addConstant)(const char* name));

// The id of an extension function by name (packages in load order), or -1.
int Extension_FindFunction(const char* name);
// The declared argument count of an extension function, -100 when no
// function has that id.
int Extension_GetArgCount(int id);
// Calls extension function `id` with `argc` values into `result`; false when
// no function has that id.
[[nodiscard]] bool Extension_CallFunction(int id, int argc, RValue* args, RValue* result);
