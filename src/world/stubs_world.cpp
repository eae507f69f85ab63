// Neutral bodies for calls into parts of this area that are not built yet.
#include "world/game_commands.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room.h"
#include "world/script.h"

// stub: replaced when world is built
void Game_End(int32_t) {}
// stub: replaced when world is built
void Object_Init() {}
// stub: replaced when world is built
bool Object_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when world is built
bool Object_Prepare() { return true; }
// stub: replaced when world is built
void Path_Free() {}
// stub: replaced when world is built
void Path_FreeAll() {}
// stub: replaced when world is built
bool Path_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when world is built
void Room_Init() {}
// stub: replaced when world is built
bool Room_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when world is built
void Room_Prepare() {}
// stub: replaced when world is built
void Room_SetLastInstanceId(int32_t) {}
// stub: replaced when world is built
void Room_SetLastTileId(int32_t) {}
// stub: replaced when world is built
void Room_SetOrder(int32_t, const uint8_t*) {}
// stub: replaced when world is built
void Script_Init() {}
// stub: replaced when world is built
bool Script_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when world is built
bool Script_Prepare() { return true; }
