// The global-variable section of game saves and the declared-global flags.
//
// Section layout (every number a little-endian s32 through the buffer's
// typed writes): count N; N entries of (variable name as a buffer string,
// serialised value); flag count L; L flags as 0 or 1.
//
// The entries are the global object's cells by name, in id order: every
// script variable (and every member named like an instance built-in) whose
// value can be serialised. Cells holding objects (structs, methods) are not
// saved and a load leaves them as they are.
#pragma once
#include <cstdint>

class IBuffer;

void Variable_Global_SaveState(IBuffer* buffer);
// Restores the saved globals: cells of saveable kinds the save does not name
// become unset. False (after "Save game format has changed") when the
// section is damaged; the loader then stops.
bool Variable_Global_LoadState(IBuffer* buffer);

// The declared-global flag of an id from 100000 on; the table grows as
// needed. Ids below 100000 are ignored.
void Variable_Global_Declare(int id);
// The flag table's length (entries from id 100000 on).
int32_t Variable_DeclaredGlobals_Length();
// Frees the flag table (runner shutdown).
void Variable_DeclaredGlobals_Free();
