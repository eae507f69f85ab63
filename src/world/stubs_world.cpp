// Neutral forms of game-world services used before the world exists.
#include "world/instance_lists.h"
#include "world/script.h"

#include <cstring>
#include <vector>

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
