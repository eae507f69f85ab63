#include "world/instance_tree.h"
#include "world/object.h"

// stub: replaced when world is built
void CObject::AddInstance(CObject*, CInstance*) {}
// stub: replaced when world is built
void CObject::RemoveInstance(CObject*, CInstance*) {}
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

#include "world/script.h"
// stub: replaced when world is built
int Script_FindByName(const char*) { return -1; }

#include "value/instance.h"
#include "world/bounding_box.h"
// stub: replaced when world is built
void Compute_BoundingBox(CInstance* inst, bool) { inst->m_instFlags &= ~INSTFLAG_BBOX_STALE; }
