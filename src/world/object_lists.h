// The per-event object lists that the event passes walk, and the collision
// tables that the collision tree and the physics world read.
//
// For event type t and subtype s, the list holds, in rising index order, the
// objects whose event table has (t, s). Lists are built for type 0 and 1
// subtype 0, type 2 subtypes 0-12, type 3 subtypes 0-16, types 5, 6, 7, 9, 10
// and 13 subtypes 0-128, type 8 subtypes 0-77 and type 14 subtype 0. Type 4
// has none (the collision tables serve instead); types 11 and 12 stay empty.
#pragma once
#include <cstdint>

class CObject;

struct ObjectEventList {
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t* indices = nullptr;
};

struct ObjectCollisionPair {
  int32_t a, b;
  CObject* objectA;
  CObject* objectB;
  bool active;
};

// The list of (type 0-14, subtype 0-255); an empty list for anything else.
const ObjectEventList& Object_EventList(int32_t type, int32_t subtype);
// Rebuilds the event lists and the collision tables.
void Object_BuildEventLists();
// Rebuilds the collision tables: the collision-interest flag of every object
// that has a collision event or is the other object of one, and, when any
// object uses physics or option bit 57 is set, the list of object pairs.
void Object_BuildCollisionTables();
int32_t Object_CollisionPairCount();
const ObjectCollisionPair* Object_CollisionPairs();
// Frees every list and the pair list (shutdown).
void Object_FreeEventLists();
