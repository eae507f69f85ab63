// The object resource built-ins: an object's sprite, mask, depth, flags and
// parent, and objects added and deleted at run time.
#include "base/console.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "value/instance.h"
#include "value/script_error.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

CObject* ObjectArg(RValue* args, int index) { return Object_FindByIndex(KXGetInt32Sat(args, index)); }

const char* NameOrUndefined(int32_t index) {
  const char* name = Object_Exists(index) ? Object_GetName(index) : nullptr;
  return name ? name : "<undefined>";
}

RESOURCE_HANDLER(F_ObjectGetName) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetString(result, NameOrUndefined(KXGetInt32Sat(a, 0)));
}

RESOURCE_HANDLER(F_ObjectExists) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, Object_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

// Getters: -1 for numbers of a missing object, 0 for its flags.
template <int32_t (*Field)(const CObject*), int32_t Missing>
RESOURCE_HANDLER(F_ObjectGet) {
  BuiltinArgs<1> a(args, argc);
  const CObject* obj = ObjectArg(a, 0);
  Resource_SetReal(result, obj ? Field(obj) : Missing);
}

int32_t Sprite(const CObject* o) { return o->m_spriteIndex; }
int32_t Depth(const CObject* o) { return o->m_depth; }
int32_t Mask(const CObject* o) { return o->m_maskIndex; }
int32_t Parent(const CObject* o) { return o->m_parentIndex; }
int32_t Physics(const CObject* o) { return o->m_usesPhysics ? 1 : 0; }
template <uint32_t Bit>
int32_t Flag(const CObject* o) {
  return (o->m_flags & Bit) ? 1 : 0;
}

RESOURCE_HANDLER(F_ObjectSetSprite) {
  BuiltinArgs<2> a(args, argc);
  if (CObject* obj = ObjectArg(a, 0)) obj->m_spriteIndex = KXGetInt32Sat(a, 1);
}

RESOURCE_HANDLER(F_ObjectSetMask) {
  BuiltinArgs<2> a(args, argc);
  if (CObject* obj = ObjectArg(a, 0)) obj->m_maskIndex = KXGetInt32Sat(a, 1);
}

RESOURCE_HANDLER(F_ObjectSetDepth) {
  BuiltinArgs<2> a(args, argc);
  if (CObject* obj = ObjectArg(a, 0)) obj->m_depth = KXGetInt32Sat(a, 1);
}

template <uint32_t Bit>
RESOURCE_HANDLER(F_ObjectSetFlag) {
  BuiltinArgs<2> a(args, argc);
  CObject* obj = ObjectArg(a, 0);
  if (!obj) return;
  if (KXGetBool(a, 1))
    obj->m_flags |= Bit;
  else
    obj->m_flags &= ~Bit;
}

RESOURCE_HANDLER(F_ObjectIsAncestor) {
  BuiltinArgs<2> a(args, argc);
  Resource_SetReal(result, 0);
  const CObject* obj = ObjectArg(a, 0);
  const int32_t ancestor = KXGetInt32Sat(a, 1);
  // The parent relation has no cycles (object_set_parent keeps it so); the
  // walk is bounded by the object count all the same.
  for (int32_t steps = 0; obj && steps <= Object_Count(); ++steps) {
    if (obj->m_parentIndex == ancestor) {
      Resource_SetReal(result, 1);
      return;
    }
    obj = Object_FindByIndex(obj->m_parentIndex);
  }
}

RESOURCE_HANDLER(F_ObjectSetParent) {
  BuiltinArgs<2> a(args, argc);
  const int32_t index = KXGetInt32Sat(a, 0), parent = KXGetInt32Sat(a, 1);
  if (index == parent) return;
  CObject* obj = Object_FindByIndex(index);
  if (!obj) return;
  obj->RemoveInheritedEvents();
  // A refused change keeps the old parent, whose events then come back.
  struct Reinherit {
    CObject* obj;
    ~Reinherit() {
      obj->InheritEvents();
      // Built after the events are inherited, so the new parent's events
      // fire for this object's instances from the next pass on.
      Object_BuildEventLists();
    }
  } reinherit{obj};
  if (parent < 0) {
    // No parent at all: the record goes too, so its instances leave the old
    // ancestors' lists.
    obj->SetParentIndex(-1);
  } else if (CObject* p = Object_FindByIndex(parent); !p) {
    VM_Error("Setting a non-existing parent.");
  } else if (p->IsDescendantOf(index)) {
    VM_Error("Creating a cycle in the parent relation.");
  } else {
    obj->SetParentIndex(parent);
  }
}

RESOURCE_HANDLER(F_ObjectAdd) { Resource_SetReal(result, Object_AddInternal()); }

// Whether an instance anywhere in the run (a live room's lists, the
// persistent instances being carried) still uses the object.
bool ObjectInUse(const CObject* obj) {
  auto uses = [obj](const CInstance* inst) {
    return inst->m_pObject == obj || inst->m_pPrevObject == obj || inst->i_objindex == obj->m_index;
  };
  const RunState& s = Run_State();
  for (int32_t i = 0; i < s.liveRoomCount; ++i) {
    const CRoom* room = s.liveRooms[i];
    if (!room) continue;
    for (const CInstanceList* list : {&room->m_active, &room->m_deactivated})
      for (const CInstance* inst = list->head; inst; inst = inst->m_pNextDepth)
        if (uses(inst)) return true;
  }
  if (const CRoom* room = Room_Current())
    for (const CInstanceList* list : {&room->m_active, &room->m_deactivated})
      for (const CInstance* inst = list->head; inst; inst = inst->m_pNextDepth)
        if (uses(inst)) return true;
  for (int32_t i = 0; i < s.carriedCount; ++i)
    if (s.carried[i] && uses(s.carried[i])) return true;
  return false;
}

RESOURCE_HANDLER(F_ObjectDelete) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, 0);
  const int32_t index = KXGetInt32Sat(a, 0);
  CObject* obj = Object_FindByIndex(index);
  if (!obj) {
    VM_Error("Trying to delete non-existing object.");
    return;
  }
  // An object whose instances still live is kept: freeing it would leave
  // them pointing at freed memory.
  if (ObjectInUse(obj)) {
    Resource_Warning("object_delete: object %d still has instances and is not deleted\n", index);
    return;
  }
  Object_Delete(index);
  Object_BuildEventLists();
  Resource_SetReal(result, 1);
}

RESOURCE_HANDLER(F_ObjectEventClear) {
  BuiltinArgs<3> a(args, argc);
  CObject* obj = ObjectArg(a, 0);
  CEvent* event = obj ? obj->FindOwnEvent(KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2)) : nullptr;
  if (!event) return;
  event->Clear();
  Object_BuildEventLists();
}

RESOURCE_HANDLER(F_ObjectEventAdd) {
  Resource_Warning("object_event_add :: deprecated function\n");
  Resource_SetReal(result, 0);
}

constexpr auto Always = ResourceVariant::Always;
constexpr auto Older = ResourceVariant::Older;

const ResourceFunction kObjectFunctions[] = {
    {"object_name", F_ObjectGetName, 1, Always},
    {"object_get_name", F_ObjectGetName, 1, Always},
    {"object_exists", F_ObjectExists, 1, Always},
    {"object_get_sprite", F_ObjectGet<Sprite, -1>, 1, Always},
    {"object_get_solid", F_ObjectGet<Flag<OBJECT_SOLID>, 0>, 1, Always},
    {"object_get_visible", F_ObjectGet<Flag<OBJECT_VISIBLE>, 0>, 1, Always},
    {"object_get_depth", F_ObjectGet<Depth, -1>, 1, Older},
    {"object_set_depth", F_ObjectSetDepth, 2, Older},
    {"object_get_persistent", F_ObjectGet<Flag<OBJECT_PERSISTENT>, 0>, 1, Always},
    {"object_get_mask", F_ObjectGet<Mask, -1>, 1, Always},
    {"object_get_parent", F_ObjectGet<Parent, -1>, 1, Always},
    {"object_get_physics", F_ObjectGet<Physics, 0>, 1, Always},
    {"object_is_ancestor", F_ObjectIsAncestor, 2, Always},
    {"object_set_sprite", F_ObjectSetSprite, 2, Always},
    {"object_set_solid", F_ObjectSetFlag<OBJECT_SOLID>, 2, Always},
    {"object_set_visible", F_ObjectSetFlag<OBJECT_VISIBLE>, 2, Always},
    {"object_set_persistent", F_ObjectSetFlag<OBJECT_PERSISTENT>, 2, Always},
    {"object_set_mask", F_ObjectSetMask, 2, Always},
    {"object_set_parent", F_ObjectSetParent, 2, Always},
    {"object_set_collisions", F_ObjectSetFlag<OBJECT_COLLISIONS>, 2, Always},
    {"object_add", F_ObjectAdd, 0, Always},
    {"object_delete", F_ObjectDelete, 1, Always},
    {"object_event_clear", F_ObjectEventClear, 3, Always},
    {"object_event_add", F_ObjectEventAdd, 4, Always},
};

}  // namespace

void Resource_RegisterObjectFunctions() { Resource_Register(kObjectFunctions); }
