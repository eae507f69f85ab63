// The instance's ties to the world: the CInstance members that construct and
// release an instance, link it to its object's list, the collision tree,
// its sprite, skeleton and physics body, move it, and write its save record
// and dump (declared with the record in value/instance.h).
#pragma once
#include "value/instance.h"

// Allocates and constructs an instance.
CInstance* CInstance_New(float x, float y, int id, int objectIndex, bool addToObject);

// The object whose instance lists hold an active instance: while an object
// change waits for the deferred lists, still the previous one.
CObject* CInstance_ListedObject(const CInstance* inst);
