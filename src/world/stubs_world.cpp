// Neutral bodies for calls into parts of this area that are not built yet.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "world/game_commands.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room.h"
#include "world/instance_lists.h"
#include "world/script.h"
#include "world/game_functions.h"
#include "world/layer_functions.h"
#include "world/mp_grid.h"
#include "value/instance.h"
#include "world/bounding_box.h"
#include "world/instance_tree.h"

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

// stub: replaced when world is built
void CObject::AddInstance(CObject*, CInstance*) {}
// stub: replaced when world is built
void CObject::RemoveInstance(CObject*, CInstance*) {}
// stub: replaced when world is built -- a plain table of scripts made in
// memory, enough for code that runs without a game file.
class CScript {
 public:
  const char* m_pName;
  CCode* m_pCode;
};
namespace {
std::vector<CScript*> g_StubScripts;
}
// stub: replaced when world is built
int Script_AddInMemory(const char* name, CCode* code) {
  g_StubScripts.push_back(new CScript{name, code});
  return int(g_StubScripts.size()) - 1;
}
// stub: replaced when world is built
void Script_ClearInMemory() {
  for (CScript* s : g_StubScripts) delete s;
  g_StubScripts.clear();
}
// stub: replaced when world is built
int Script_FindByName(const char* name) {
  for (int i = int(g_StubScripts.size()) - 1; i >= 0; --i)
    if (g_StubScripts[size_t(i)] && std::strcmp(g_StubScripts[size_t(i)]->m_pName, name) == 0) return i;
  return -1;
}
// stub: replaced when world is built
CScript* Script_Find(int index) {
  return index >= 0 && size_t(index) < g_StubScripts.size() ? g_StubScripts[size_t(index)] : nullptr;
}
// stub: replaced when world is built
CCode* CScript_GetCode(CScript* script) { return script ? script->m_pCode : nullptr; }
// stub: replaced when world is built
const char* CScript_GetName(CScript* script) { return script ? script->m_pName : "<undefined>"; }
// stub: replaced when world is built
bool World_HasRoom() { return false; }
// stub: replaced when world is built
void World_ForEachRoomInstance(InstanceVisitor, void*) {}
// stub: replaced when world is built
bool World_ForEachObjectInstance(int, InstanceVisitor, void*) { return false; }
// stub: replaced when world is built
void World_ForEachPendingObjectChange(InstanceVisitor, void*) {}
// stub: replaced when world is built
void World_ForEachPendingActivation(InstanceVisitor, void*) {}
// stub: replaced when world is built
bool World_InstanceIsObject(CInstance*, int, bool) { return false; }
#include "world/event_context.h"
// stub: replaced when world is built
EventContext g_EventContext;
// stub: replaced when world is built
const char* Event_GetName(int type, int) { return type == 0 ? "Create Event" : "<Unknown Event>"; }
// stub: replaced when world is built
CObject* Object_FindByIndex(int) { return nullptr; }
// stub: replaced when world is built
const char* Object_GetName(int) { return "<undefined>"; }
// stub: replaced when world is built
void InstanceTree_MarkMoved(CInstance*) {}
// stub: replaced when world is built
void InstanceTree_Remove(CInstance*) {}
// stub: replaced when world is built
bool InstanceTree_KeepsAllInstances() { return false; }
// stub: replaced when world is built
void Compute_BoundingBox(CInstance* inst, bool) { inst->m_instFlags &= ~INSTFLAG_BBOX_STALE; }

// stub: replaced when world is built -- straight paths made at run time, enough
// for instances to follow them before the path table exists.
namespace {
struct StubPathTable {
  CPath** paths = nullptr;
  int32_t count = 0;
};
StubPathTable g_StubPaths;

void StubPath_Compute(CPath* p) {
  KX_FREE(p->m_computed);
  int32_t n = p->m_pointCount + (p->m_closed && p->m_pointCount > 0 ? 1 : 0);
  p->m_computed = n ? static_cast<CPathComputedPoint*>(KX_ALLOC(sizeof(CPathComputedPoint) * size_t(n))) : nullptr;
  p->m_computedCount = n;
  p->m_length = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const CPathPoint& src = p->m_points[i % p->m_pointCount];
    float d = 0.0f;
    if (i > 0) {
      float dx = src.x - p->m_computed[i - 1].x, dy = src.y - p->m_computed[i - 1].y;
      d = p->m_computed[i - 1].distance + std::sqrt(dx * dx + dy * dy);
    }
    p->m_computed[i] = {src.x, src.y, src.speed, d};
    p->m_length = d;
  }
}
}  // namespace

// stub: replaced when world is built
CPath::~CPath() {
  KX_FREE(m_points);
  KX_FREE(m_computed);
}
// stub: replaced when world is built
int CPath::AddPoint(float x, float y, float speed) {
  auto* grown = static_cast<CPathPoint*>(KX_ALLOC(sizeof(CPathPoint) * size_t(m_pointCount + 1)));
  if (m_pointCount) std::memcpy(grown, m_points, sizeof(CPathPoint) * size_t(m_pointCount));
  KX_FREE(m_points);
  m_points = grown;
  m_points[m_pointCount++] = {x, y, speed};
  StubPath_Compute(this);
  return m_pointCount - 1;
}
// stub: replaced when world is built
void CPath::SetClosed(bool closed) {
  m_closed = closed;
  StubPath_Compute(this);
}
// stub: replaced when world is built
void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
  *x = 0.0f;
  *y = 0.0f;
  *speed = 100.0f;
  if (m_computedCount == 0) return;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const CPathComputedPoint* c = m_computed;
  if (m_computedCount == 1 || m_length == 0.0f || t == 0.0f) {
    *x = c[0].x, *y = c[0].y, *speed = c[0].speed;
    return;
  }
  if (t == 1.0f) {
    const CPathComputedPoint& last = c[m_computedCount - 1];
    *x = last.x, *y = last.y, *speed = last.speed;
    return;
  }
  float l = m_length * t;
  int32_t i = 0;
  while (i < m_computedCount - 2 && l >= c[i + 1].distance) ++i;
  float span = c[i + 1].distance - c[i].distance;
  if (span == 0.0f) {
    *x = c[i].x, *y = c[i].y, *speed = c[i].speed;
    return;
  }
  float f = (l - c[i].distance) / span;
  *x = c[i].x + (c[i + 1].x - c[i].x) * f;
  *y = c[i].y + (c[i + 1].y - c[i].y) * f;
  *speed = c[i].speed + (c[i + 1].speed - c[i].speed) * f;
}
// stub: replaced when world is built
float CPath::GetX(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return x;
}
// stub: replaced when world is built
float CPath::GetY(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return y;
}
// stub: replaced when world is built
CPath* Path_Find(int index) {
  return index >= 0 && index < g_StubPaths.count ? g_StubPaths.paths[index] : nullptr;
}
// stub: replaced when world is built
int Path_Add() {
  auto** grown = static_cast<CPath**>(KX_ALLOC(sizeof(CPath*) * size_t(g_StubPaths.count + 1)));
  if (g_StubPaths.count) std::memcpy(grown, g_StubPaths.paths, sizeof(CPath*) * size_t(g_StubPaths.count));
  KX_FREE(g_StubPaths.paths);
  g_StubPaths.paths = grown;
  g_StubPaths.paths[g_StubPaths.count] = new CPath();
  return g_StubPaths.count++;
}
// stub: replaced when world is built
void Path_FreeAll() {
  for (int32_t i = 0; i < g_StubPaths.count; ++i) delete g_StubPaths.paths[i];
  KX_FREE(g_StubPaths.paths);
  g_StubPaths = StubPathTable();
}
// stub: replaced when world is built
bool Script_Perform(int, CInstance*, CInstance*, int, RValue*, RValue*) { return false; }
const char* Room_GetName(int) { return "<undefined>"; }

#include "world/room_layers.h"
namespace {
struct StubRoomState {
  CRoom* current = nullptr;
};
StubRoomState g_StubRoom;
}  // namespace
// stub: replaced when world is built -- the room a test or tool sets.
CRoom* Room_Current() { return g_StubRoom.current; }
// stub: replaced when world is built
void Room_SetCurrent(CRoom* room) { g_StubRoom.current = room; }
// stub: replaced when world is built
int32_t Room_First() { return -1; }
// stub: replaced when world is built
int32_t Room_Last() { return -1; }
// stub: replaced when world is built
void Command_RoomGoto(int32_t, int32_t) {}
// stub: replaced when world is built -- no instance has events yet; the
// requests are counted so that callers can be checked.
namespace {
struct StubEventLog {
  int32_t type = -1, number = -1, count = 0;
};
StubEventLog g_StubEvents;
}  // namespace
void PerformEventAll(int32_t type, int32_t number) {
  if (g_StubEvents.type != type || g_StubEvents.number != number) g_StubEvents = {type, number, 0};
  ++g_StubEvents.count;
}
// stub: replaced when world is built
int32_t World_PerformEventAllCount(int32_t type, int32_t number) {
  return g_StubEvents.type == type && g_StubEvents.number == number ? g_StubEvents.count : 0;
}
// stub: replaced when world is built
void World_ClearPerformEventAllCount() { g_StubEvents = StubEventLog(); }
// stub: replaced when world is built -- rooms have no layers yet.
CLayer* Layer_FindById(CRoom*, int32_t) { return nullptr; }
// stub: replaced when world is built
bool Layer_IsBeingRemoved(CLayer*) { return false; }
// stub: replaced when world is built
void Layer_AddInstanceToLayer(CRoom*, CLayer*, CInstance* inst) { inst->m_instFlags |= INSTFLAG_ON_LAYER; }
// stub: replaced when world is built
void Layer_RemoveInstance(CRoom*, CInstance* inst) { inst->m_instFlags &= ~INSTFLAG_ON_LAYER; }
