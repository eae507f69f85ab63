// Neutral bodies of calls into the game world, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "world/game_functions.h"
#include "world/layer_functions.h"
#include "world/mp_grid.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room.h"
#include "world/script.h"

// stub: replaced when the game world is built
void InitGameFunctions() {}

// stub: replaced when the game world is built
void InitLayerFunctions() {}

// stub: replaced when the game world is built
void Path_Init() {}

// stub: replaced when the game world is built
void MPGrid_FreeAll() {}

// stub: replaced when the game world is built
void Room_FreeAll() {}

// stub: replaced when the game world is built
bool Room_CurrentSize(int& width, int& height) {
  width = height = 0;
  return false;
}

// stub: replaced when the game world is built
bool Room_ViewDrawsToScreen(int view) { return false; }

// stub: replaced when the game world is built
void Object_FreeEventLists() {}

// stub: replaced when the game world is built
void Object_FreeAll() {}

// stub: replaced when the game world is built
void Script_Free() {}
