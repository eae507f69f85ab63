// What an instance does that involves its object or its saved state:
// copying itself from another instance, changing its object, starting on a
// path, making its physics fixture, and reading its saved-game record.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;
class IBuffer;

// Copies id, sprite and image, mask, depth, motion, box, object, alarms,
// variables, flags, path and timeline record, creation codes, skeleton state
// and layer id; with link the destination joins its object's lists.
void CInstance_CopyFrom(CInstance* dest, const CInstance* src, bool link);
// Queues the object change (carried out after the pass) and takes over the
// new object's mask, flags, sprite and, in older games, depth.
void CInstance_SetObject(CInstance* inst, int32_t objectIndex);
// A negative path (or one that does not exist or has no length) ends the
// instance's path; otherwise it starts at the start (or, for a negative
// speed, the end) of the path, relative to where the instance stands or
// placed on the path.
void CInstance_StartPath(CInstance* inst, int32_t path, float speed, float scale, float orientation, bool relative,
                         int32_t endAction);
// The instance's fixture from its object's shape, bound in the room's world.
void CInstance_CreatePhysicsFixture(CInstance* inst, CRoom* room);
// Reads one instance record of a saved game; with link (and the record not
// deactivated) the instance joins its object's lists. False when the record
// is damaged: a variable count the bytes left cannot hold, a variable
// without its name, a position or frame that is not a finite number.
[[nodiscard]] bool CInstance_LoadFromBuffer(CInstance* inst, IBuffer* buffer, bool link);
