// The declared-global flags: one per script variable id from 100000 on, set
// when the game declares the variable global.
#pragma once
#include <cstdint>

// The flag of an id (false below 100000 or past the table).
bool Variable_Global_IsDeclared(int id);
// Sets the flag of an id from 100000 on; the table grows as needed. Ids below
// 100000 are ignored.
void Variable_Global_Declare(int id);
// A fresh table of 10000 cleared flags (game load).
void Variable_DeclaredGlobals_Reset();
// A table of that many cleared flags (0 frees it).
void Variable_DeclaredGlobals_Resize(int32_t length);
// The flag table's length (entries from id 100000 on).
int32_t Variable_DeclaredGlobals_Length();
// Frees the flag table (runner shutdown).
void Variable_DeclaredGlobals_Free();
