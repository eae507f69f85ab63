// The debugger's look-up of a variable by name.
#pragma once

// Type 0 instance, 1 global, 2 local, 4 any: the built-in index when the name
// is a built-in; for types 4, 1 and 0 the variable id; for types 4 and 2
// while a run is active, the name's position in the game's string table +
// 100000; else -1.
int Code_Variable_FindByType(const char* name, int type);
