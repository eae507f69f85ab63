/*
 * Carries blocks of state into an instance: from another instance, from an object, from a path or
 * from a save buffer. Besides the instance's own fields, its standing elsewhere has to keep step:
 * its object's lists, the collision tree and the physics world. Copying and loading join the
 * object's lists at once when asked to link, whereas an object change is queued and leaves the
 * lists for later. That change also calls the fixture builder, which reads the new object and
 * sprite from the instance and so needs both in place.
 */
#include "world/instance_behaviour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/skeleton_instance.h"
#include "base/console.h"
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "assets/sprite.h"
#include "world/deferred_lists.h"
#include "base/game_header.h"
#include "base/scope_exit.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "vm/vm_error.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room.h"
#include "world/save_fields.h"

namespace {

// NaN fails both comparisons and comes back unchanged.
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// Id and flags come over too, so a caller that wants an independent instance sets its own id and
// masks the flags afterwards, as Command_InstanceCopy does.
void CInstance_CopyFrom(CInstance* dest, const CInstance* src, bool link) {
  // Has to come before m_pObject is overwritten: the old object is reached through that pointer,
  // and its lists would otherwise go on holding dest.
  if (dest->m_pObject) {
    CObject::RemoveInstance(dest->m_pObject, dest);
    dest->m_pObject = nullptr;
  }
  dest->m_skeletonFrameCount = -1.0f;
  dest->i_id = src->i_id;
  dest->i_spriteindex = src->i_spriteindex;
  dest->i_imageindex = src->i_imageindex;
  dest->i_imagespeed = src->i_imagespeed;
  dest->i_imagescalex = src->i_imagescalex;
  dest->i_imagescaley = src->i_imagescaley;
  dest->i_imageangle = src->i_imageangle;
  dest->i_imagealpha = src->i_imagealpha;
  dest->i_imageblend = src->i_imageblend;
  dest->i_maskindex = src->i_maskindex;
  dest->i_depth = src->i_depth;
  dest->i_x = src->i_x;
  dest->i_y = src->i_y;
  dest->i_xstart = src->i_xstart;
  dest->i_ystart = src->i_ystart;
  dest->i_xprevious = src->i_xprevious;
  dest->i_yprevious = src->i_yprevious;
  dest->i_direction = src->i_direction;
  dest->i_speed = src->i_speed;
  dest->i_friction = src->i_friction;
  dest->i_gravitydir = src->i_gravitydir;
  dest->i_gravity = src->i_gravity;
  dest->i_hspeed = src->i_hspeed;
  dest->i_vspeed = src->i_vspeed;
  // A stale box is copied as it stands, together with its flag, so the collision tree is told that
  // dest has moved.
  if (src->m_instFlags & INSTFLAG_BBOX_STALE) InstanceTree_MarkMoved(dest);
  dest->i_bbox = src->i_bbox;
  dest->i_objindex = src->i_objindex;
  dest->m_pObject = src->m_pObject;
  if (link && dest->m_pObject) CObject::AddInstance(dest->m_pObject, dest);
  std::memcpy(dest->i_timer, src->i_timer, sizeof dest->i_timer);

  if (src->m_yyvarsMap) {
    WriteTargetScope target(dest);
    int32_t cursor = 0;
    // A cell dest already has for the key is reused and a missing one is allocated; variables dest
    // holds under other keys stay.
    while (auto* e = src->m_yyvarsMap->NextEntry(cursor)) {
      RValue* cell = dest->FindOrAllocOwnSlot(e->key);
      RValue_Assign(cell, e->value);
    }
  }
  dest->m_instFlags = src->m_instFlags;

  // A source without a record leaves dest's record, if it has one, as it is. PathTimeline()
  // supplies the one to fill.
  if (const CPathTimelineState* p = src->m_pPathAndTimeline) {
    CPathTimelineState* d = dest->PathTimeline();
    d->pathIndex = p->pathIndex;
    d->pathPosition = Clamp01(p->pathPosition);
    d->pathSpeed = p->pathSpeed;
    d->pathScale = p->pathScale;
    d->pathOrientation = p->pathOrientation;
    d->pathEndAction = p->pathEndAction;
    d->pathPositionPrevious = p->pathPositionPrevious;
    d->timelineIndex = p->timelineIndex;
    d->timelinePosition = p->timelinePosition;
    d->timelineRunning = p->timelineRunning;
    d->timelineSpeed = p->timelineSpeed;
  }
  dest->m_pPreCreateCode = src->m_pPreCreateCode;
  dest->m_pCreationCode = src->m_pCreationCode;
  if (src->m_pSkeletonAnimation) {
    // dest gets a skeleton state of its own, and the one it held is deleted before the pointer to
    // it is overwritten.
    Skeleton_DeleteInstance(dest->m_pSkeletonAnimation);
    dest->m_pSkeletonAnimation = CSkeletonInstance::CopyFrom(*src->m_pSkeletonAnimation);
  }
  dest->m_layerId = src->m_layerId;
}

// The instance stays in its old object's lists for now. The flag says so: Command_InstanceNumber
// passes over flagged instances in those lists and counts them from the pending changes, by their
// new index.
void CInstance_SetObject(CInstance* inst, int32_t objectIndex) {
  Run_QueueObjectChange(inst);
  inst->m_instFlags |= INSTFLAG_OBJECT_CHANGE;
  // Only the first change before the deferred step records the previous object. Going from A to B
  // to C keeps A here, the object whose lists still hold the instance.
  if (!inst->m_pPrevObject) inst->m_pPrevObject = inst->m_pObject;
  inst->i_objindex = objectIndex;
  CObject* obj = Object_FindByIndex(objectIndex);
  inst->m_pObject = obj;
  // With no such object the index and the null pointer stay set, and the rest of the instance
  // keeps its old values.
  if (!obj) return;
  inst->i_maskindex = obj->m_maskIndex;
  if (!g_GameHeader.newerRuntime) inst->i_depth = float(obj->m_depth);
  if (obj->m_flags & OBJECT_SOLID) {
    inst->m_instFlags |= INSTFLAG_SOLID | INSTFLAG_BBOX_STALE;
    InstanceTree_MarkMoved(inst);
  } else {
    inst->m_instFlags &= ~INSTFLAG_SOLID;
    // A non-solid instance is taken out only if the tree does not hold all instances anyway and
    // the object has neither of the two flags that call for tracking.
    if (!InstanceTree_KeepsAllInstances() && !(obj->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED)))
      InstanceTree_Remove(inst);
  }
  if (obj->m_flags & OBJECT_VISIBLE)
    inst->m_instFlags |= INSTFLAG_VISIBLE;
  else
    inst->m_instFlags &= ~INSTFLAG_VISIBLE;
  if (obj->m_flags & OBJECT_PERSISTENT)
    inst->m_instFlags |= INSTFLAG_PERSISTENT;
  else
    inst->m_instFlags &= ~INSTFLAG_PERSISTENT;
  inst->SetSpriteIndex(obj->m_spriteIndex);
  // Goes with the depth taken over above: newer runtimes leave the instance's depth alone and have
  // nothing to queue.
  if (!g_GameHeader.newerRuntime) Run_QueueDepthChange(inst);
  CRoom* room = Room_Current();
  if (inst->m_pPhysicsObject && room && room->m_pPhysicsWorld) {
    // The world lets go of the body first, as it needs the physics object that is deleted next.
    CPhysicsWorld::DestroyBody(room->m_pPhysicsWorld, inst->m_pPhysicsObject);
    delete inst->m_pPhysicsObject;
    inst->m_pPhysicsObject = nullptr;
  }
  // Comes after SetSpriteIndex, since the builder refuses an instance whose sprite does not exist.
  // It also checks for a null room.
  if (obj->m_usesPhysics) CInstance_CreatePhysicsFixture(inst, room);
  inst->m_instFlags |= INSTFLAG_BBOX_STALE;
  InstanceTree_MarkMoved(inst);
}

void CInstance_StartPath(CInstance* inst, int32_t path, float speed, float scale, float orientation, bool relative,
                         int32_t endAction) {
  CPathTimelineState* p = inst->PathTimeline();
  p->pathIndex = path;
  // Only the index is written here; speed, position and the other path fields keep their values.
  if (path < 0) return;
  CPath* record = Path_Find(path);
  if (!record || record->GetLength() <= 0) {
    p->pathIndex = -1;
    return;
  }
  p->pathSpeed = speed;
  // Positions are fractions of the path, 0 at its start and 1 at its end, so a speed of -2 begins
  // at 1.
  p->pathPosition = speed >= 0 ? 0.0f : 1.0f;
  p->pathPositionPrevious = p->pathPosition;
  p->pathScale = scale;
  // A negative scale also ends the path, while a scale of zero is accepted.
  if (scale < 0) {
    p->pathIndex = -1;
    return;
  }
  p->pathOrientation = orientation;
  p->pathEndAction = endAction;
  // The instance does not move; the place where it stands becomes the path's start.
  if (relative) {
    p->pathXStart = inst->i_x;
    p->pathYStart = inst->i_y;
    return;
  }
  float x, y, pointSpeed;
  record->GetPosition(speed < 0 ? 1.0f : 0.0f, &x, &y, &pointSpeed);
  inst->SetPosition(x, y);
  // The start recorded is the path's point at 0 whatever the direction: with speed -2 the instance
  // is placed at the end, yet pathXStart and pathYStart hold the beginning.
  record->GetPosition(0.0f, &p->pathXStart, &p->pathYStart, &pointSpeed);
}

// Fills a temporary fixture description with shape, then material values, then binds it. Without a
// physics object, an existing sprite or a physics world it returns quietly.
void CInstance_CreatePhysicsFixture(CInstance* inst, CRoom* room) {
  CObject* obj = inst->m_pObject;
  if (!obj || !obj->m_usesPhysics || !Sprite_Exists(inst->i_spriteindex) || !room || !room->m_pPhysicsWorld) return;
  CPhysicsWorld* world = room->m_pPhysicsWorld;
  CPhysicsFixture* fixture = PhysicsFixture_Create();
  // The description goes on every way out, a raised error included.
  ScopeExit release([id = fixture->m_id] { PhysicsFixture_Delete(id); });
  const float s = world->GetScale();
  float offsetX = 0, offsetY = 0;
  const float* v = obj->m_vertices;
  const char* name = obj->m_pName ? obj->m_pName : "";
  if (obj->m_shape == 0) {
    // The circle's centre is the first vertex and its radius the x of the second, v[2], hence at
    // least two. With v = {8, 8, 16}, s = 0.1 and both scales 2, the radius is 3.2 and the offsets
    // are -16; s is not applied to offsets.
    if (obj->m_vertexCount < 2) {
      VM_Error("Corrupt shape data for %s\n", name);
    } else {
      float d = inst->i_imagescalex;
      // Signs count: scales of 2 and -2 differ by 4 and are refused. If the error returns, the
      // circle is built at scale 1.
      if (std::fabs(inst->i_imagescalex - inst->i_imagescaley) >= 0.0001f) {
        VM_Error("Image scale for physics object using circle collision should not vary across axes: %s\n", name);
        d = 1.0f;
      }
      fixture->SetCircleShape(v[2] * s * d);
      offsetX = -(v[0] * d);
      offsetY = -(v[1] * d);
    }
  } else if (obj->m_shape == 1 || obj->m_shape == 2) {
    fixture->SetPolygonShape();
    // One negative scale flips the shape and would reverse the winding of its points, so they are
    // walked backwards: of 4 points, the order is 3, 2, 1, 0. Two negative scales amount to a half
    // turn and keep the order.
    const bool mirrored = inst->i_imagescalex * inst->i_imagescaley < 0;
    // A polygon takes as many points as its list holds; a shape with more
    // (a damaged file) is said, and keeps the points the list took.
    const int32_t count = std::min(obj->m_vertexCount, fixture->GetPointCapacity());
    if (count < obj->m_vertexCount)
      ErrorConsole->Output("The physics shape of %s has %d points, more than a polygon's %d: the rest are left out\n",
                           name, int(obj->m_vertexCount), int(count));
    for (int32_t k = 0; k < count; ++k) {
      int32_t i = mirrored ? obj->m_vertexCount - 1 - k : k;
      // (a concave shape is raised by the fixture itself; its points still go in, as the kit's hull wraps them)
      (void)fixture->AddPoint(v[2 * i] * s * inst->i_imagescalex, v[2 * i + 1] * s * inst->i_imagescaley);
    }
  }
  fixture->m_linearDamping = obj->m_linearDamping;
  fixture->m_angularDamping = obj->m_angularDamping;
  fixture->m_sensor = obj->m_sensor;
  fixture->m_group = int16_t(obj->m_group);
  fixture->m_density = obj->m_density;
  fixture->m_restitution = obj->m_restitution;
  fixture->m_friction = obj->m_friction;
  fixture->m_awake = obj->m_awake;
  fixture->m_kinematic = obj->m_kinematic;
  // Comes last, because the description must be complete when bound and is deleted on return. Only
  // circles pass offsets other than zero.
  world->BindFixture(fixture, inst, offsetX, offsetY);
}

// The order of the reads is the record's format; moving one shifts the meaning of everything
// behind it. On false the instance keeps what was read so far, and SetObjectIndex has already run.
bool CInstance_LoadFromBuffer(CInstance* inst, IBuffer* b, bool link) {
  using namespace save_fields;
  inst->i_id = ReadS32(b);
  const uint32_t flags = ReadU32(b);
  // Whether the instance is on a layer is a matter of its present state, so that bit is kept from
  // the instance and not taken from the record.
  inst->m_instFlags = (flags & ~uint32_t(INSTFLAG_ON_LAYER)) | (inst->m_instFlags & INSTFLAG_ON_LAYER);
  const bool linking = link && !(flags & INSTFLAG_DEACTIVATED);
  // Whatever this call sets in the fields read below is overwritten by the saved values.
  inst->SetObjectIndex(ReadS32(b), linking);
  inst->m_skeletonFrameCount = -1.0f;
  inst->i_spriteindex = ReadS32(b);
  inst->i_imageindex = ReadF32(b);
  inst->i_imagespeed = ReadF32(b);
  inst->i_imagescalex = ReadF32(b);
  inst->i_imagescaley = ReadF32(b);
  inst->i_imageangle = ReadF32(b);
  inst->i_imagealpha = ReadF32(b);
  inst->i_imageblend = ReadU32(b);
  inst->i_maskindex = ReadS32(b);
  inst->i_depth = ReadF32(b);
  for (float* f : {&inst->i_x, &inst->i_y, &inst->i_xstart, &inst->i_ystart, &inst->i_xprevious, &inst->i_yprevious,
                   &inst->i_direction, &inst->i_speed, &inst->i_friction, &inst->i_gravitydir, &inst->i_gravity,
                   &inst->i_hspeed, &inst->i_vspeed})
    *f = ReadF32(b);
  inst->i_bbox.left = ReadS32(b);
  inst->i_bbox.right = ReadS32(b);
  inst->i_bbox.top = ReadS32(b);
  inst->i_bbox.bottom = ReadS32(b);
  // This separate word has the last say on persistence, over the bit in the flags read above.
  if (ReadS32(b))
    inst->m_instFlags |= INSTFLAG_PERSISTENT;
  else
    inst->m_instFlags &= ~INSTFLAG_PERSISTENT;
  // The record holds no count of alarms: the length of i_timer is part of the format.
  for (int32_t& t : inst->i_timer) t = ReadS32(b);
  // A zero means that no path and timeline fields follow, and the next word is the layer id.
  if (ReadS32(b)) {
    CPathTimelineState* p = inst->PathTimeline();
    p->pathIndex = ReadS32(b);
    p->pathPosition = Clamp01(ReadF32(b));
    p->pathPositionPrevious = Clamp01(ReadF32(b));
    p->pathSpeed = ReadF32(b);
    p->pathScale = ReadF32(b);
    p->pathOrientation = ReadF32(b);
    p->pathEndAction = ReadS32(b);
    p->pathXStart = ReadF32(b);
    p->pathYStart = ReadF32(b);
    p->timelineIndex = ReadS32(b);
    p->timelinePosition = ReadF32(b);
    p->timelineRunning = ReadF32(b) != 0;
    p->timelineSpeed = ReadF32(b);
  }
  inst->m_layerId = ReadS32(b);
  // The position and the frame become integers (box, frame index): a save
  // holding values that are not numbers is damaged.
  if (!std::isfinite(inst->i_x) || !std::isfinite(inst->i_y) || !std::isfinite(inst->i_imageindex)) return false;
  // Variables are stored by name (count, then name and value of each), so
  // every script variable comes back whatever the variable tables hold.
  // Each takes at least a name's terminator and a kind word.
  const int32_t count = ReadCount(b, 1 + 4);
  if (count < 0) return false;
  WriteTargetScope target(inst);
  for (int32_t i = 0; i < count; ++i) {
    char* name = b->BytesLeft() > 0 ? b->ReadString() : nullptr;
    if (!name) return false;
    const int id = Code_Variable_IdOf(name);
    KX_FREE(name);
    RValue value = RValue_Real(0);
    // Read even when the name has no id, so that the buffer stands at the next name.
    RValue_Deserialise(&value, b);
    if (id >= 0) RValue_Assign(inst->FindOrAllocOwnSlot(id), &value);
    RValue_Free(&value);
  }
  return true;
}
