// The global-variable section of game saves (the declared-global flags are
// value/declared_globals.h).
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
// section is damaged; the loader then stops. The section is read whole and
// checked first: a refused load leaves the globals and flags as they were.
bool Variable_Global_LoadState(IBuffer* buffer);
