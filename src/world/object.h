// Objects.
#pragma once
#include <cstddef>
#include <cstdint>

void Object_Init();
// OBJT reader.
bool Object_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Object_Prepare();

// Frees the per-event object lists.
void Object_FreeEventLists();
// Frees every object.
void Object_FreeAll();

class CInstance;

// Object flags.
enum : uint32_t {
  OBJECT_SOLID = 0x1,
  OBJECT_VISIBLE = 0x2,
  OBJECT_PERSISTENT = 0x4,
  OBJECT_IN_TREE = 0x8,  // 0x8 and 0x20 keep instances in the collision tree even when not solid
  OBJECT_COLLISIONS = 0x10,
  OBJECT_IN_TREE2 = 0x20,
};

// The object record (the fields instances read).
class CObject {
 public:
  const char* m_pName = nullptr;
  int32_t m_index = 0;
  CObject* m_pParent = nullptr;
  int32_t m_spriteIndex = -1;
  float m_depth = 0.0f;
  int32_t m_maskIndex = -1;
  bool m_usesPhysics = false;
  uint32_t m_flags = 0;

  // Appends the instance to the object's instance list (and its parents').
  static void AddInstance(CObject* obj, CInstance* inst);
  // Removes the instance; nothing when it is not there.
  static void RemoveInstance(CObject* obj, CInstance* inst);
};

// The object record of an index, null when absent.
CObject* Object_FindByIndex(int index);
// The object's name, "<undefined>" when there is none.
const char* Object_GetName(int index);

// Rebuilds the per-event object lists and the collision tables.
void Object_BuildEventLists();
