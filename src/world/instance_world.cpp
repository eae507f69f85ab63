/*
 * Builds instances, keeps their motion, sprite, skeleton and object fields consistent, writes them
 * to saves and tears them down. The setters share one pattern: store the value, derive the fields
 * that depend on it, flag the bounding box stale and call MarkMoved, so the box is computed later,
 * when it is needed. Speed is held both as direction with length and as two components, and a
 * change to either form rewrites the other. Teardown has two stages: PreFree takes the instance
 * out of the world, and the destructor releases the rest, doing the first stage itself when
 * PreFree has not run.
 */
#include "world/instance_world.h"

#include <algorithm>
#include <cmath>

#include "anim/skeleton_instance.h"
#include "base/console.h"
#include "base/saturate.h"
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "assets/sprite.h"
#include "world/deferred_lists.h"
#include "world/event_context.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "world/instance_geometry.h"
#include "world/instance_tree.h"
#include "world/object.h"

namespace {

// Single precision, so cos of 90 degrees comes out near -4e-8 rather than 0; Snap removes that
// residue from the speeds.
constexpr float kPi = 3.1415927f;

// Rounds only what lies within 0.0001 of a whole number: 2.99995 becomes 3, while 2.9995 stays as
// it is.
float Snap(double v) {
  double r = std::nearbyint(v);
  return static_cast<float>(std::fabs(v - r) < 0.0001 ? r : v);
}

// Into the game save's stream, which marks a value it cannot take.
void WriteNumber(IBuffer* b, int type, double d) {
  // A real is a double, which holds every s32 and u32 exactly, so ids, flags and colours pass
  // through it unchanged.
  RValue v = RValue_Real(d);
  (void)b->Write(type, &v);
}

}  // namespace

// ---- construction and release -------------------------------------------------

CInstance::CInstance(float x, float y, int id, int objectIndex, bool addToObject)
    : KXObjectBase(Code_Variable_InstanceCount(), KIND_UNSET) {
  m_objectKind = OBJKIND_INSTANCE;
  for (int32_t& t : i_timer) t = -1;
  // Runs before the position is set. That order works because the box is only flagged stale here,
  // not computed from the coordinates.
  SetObjectIndex(objectIndex, addToObject);
  i_x = i_xstart = i_xprevious = x;
  i_y = i_ystart = i_yprevious = y;
  i_id = id;
  m_queryStamp = Run_CurrentEventStamp();
  RegisterWithCollector();

  // The instance is not rooted yet: keep it alive while its accessors and
  // prototype are made.
  WriteTargetScope hold(this);
  if (g_JSObjectModel.enabled) {
    int count = Variable_BuiltIn_Count();
    for (int i = 0; i < count; ++i) {
      CBuiltinVariable* var = Variable_BuiltIn_Record(i);
      // Global built-ins do not belong to an instance, so they get no accessor on it.
      if (!var || !var->name || Variable_IsGlobalBuiltinName(var->name)) continue;
      // (writable while its setter takes stores: freezing the instance
      // makes it read-only)
      if (KXObjectBase* accessor = JS_CreateCppAccessor(var->getter, var->setter)) {
        // Marks the object as a built-in variable's accessor, to tell it from an ordinary object
        // stored under that name.
        accessor->m_flags |= OBJFLAG_VARIABLE_ACCESSOR;
        AddObject(var->name, accessor, var->canSet ? FLAG_ENUMERABLE | FLAG_WRITABLE : FLAG_ENUMERABLE);
      }
    }
  }
  m_objectKind = OBJKIND_INSTANCE;
  SetRunnerPrototype(CInstance_SharedPrototype());
}

CInstance* CInstance_New(float x, float y, int id, int objectIndex, bool addToObject) {
  return new CInstance(x, y, id, objectIndex, addToObject);
}

// m_unlinked says that PreFree has already done the world part; otherwise it is done here, in the
// same order. The path and timeline state is deleted in both cases, while the sequence instance
// pointer is only cleared, not deleted.
CInstance::~CInstance() {
  if (!m_unlinked) {
    UnlinkFromLists();
    delete m_pPhysicsObject;
    Skeleton_DeleteInstance(m_pSkeletonAnimation);
    m_pPhysicsObject = nullptr;
    m_pSkeletonAnimation = nullptr;
    CInstance_ForgetId(this);
  }
  delete m_pPathAndTimeline;
  m_pPathAndTimeline = nullptr;
  m_pSequenceInstance = nullptr;
  // A slot of 0 or more means the collector still has the instance registered, so it must leave
  // the roots, generations and registry before its memory goes.
  if (m_gcSlot >= 0) {
    // Deleted outside a collection (the game's end): no hold can keep it.
    GCRoots_Forget(this);
    GC_RemoveFromGenerations(this);
    GC_UnregisterObject(this);
  }
}

// The contents go first, while the instance is still whole. The pointer is dead once this returns.
void CInstance::Free(bool keepMap) {
  ReleaseContents(this, keepMap, nullptr);
  delete this;
}

// The same as Free, except that ReleaseContents is given the caller's deferral record.
void CInstance::FreeDeferred(bool keepMap, DeferralRecord* record) {
  ReleaseContents(this, keepMap, record);
  delete this;
}

// Takes the instance out of the world but keeps its memory, so remaining pointers to it stay
// readable until the delete. A second call does nothing. Afterwards m_pObject is null.
void CInstance::PreFree() {
  if (m_unlinked) return;
  UnlinkFromLists();
  delete m_pPhysicsObject;
  Skeleton_DeleteInstance(m_pSkeletonAnimation);
  m_pPhysicsObject = nullptr;
  m_pSkeletonAnimation = nullptr;
  // A freed instance must not be found by id.
  CInstance_ForgetId(this);
  m_unlinked = true;
}

void CInstance::UnlinkFromLists() {
  Run_RemoveFromPendingLists(this);
  InstanceTree_Remove(this);
  // While an object change waits, the instance is still in its previous
  // object's lists, and the flush that would have moved it no longer sees
  // it: it leaves them here.
  if (m_pPrevObject) CObject::RemoveInstance(m_pPrevObject, this);
  // With a change from object A to object B waiting, A is handled above and B here. The comparison
  // avoids a second removal when both are the same object.
  if (m_pObject && m_pObject != m_pPrevObject) CObject::RemoveInstance(m_pObject, this);
  m_pPrevObject = nullptr;
  // With the flag cleared, CInstance_ListedObject answers from m_pObject, which is null from here
  // on.
  m_instFlags &= ~INSTFLAG_OBJECT_CHANGE;
  m_pObject = nullptr;
}

CObject* CInstance_ListedObject(const CInstance* inst) {
  return (inst->m_instFlags & INSTFLAG_OBJECT_CHANGE) ? inst->m_pPrevObject : inst->m_pObject;
}

// ---- setters ----------------------------------------------------------------

void CInstance::MarkMoved() { InstanceTree_MarkMoved(this); }

// Takes over the object's mask, depth, solid, visible and persistent settings and its sprite.
// Index -1 is stored as 0. If no object has the index, the index is still stored and m_pObject is
// null, but the instance keeps its earlier mask, depth, flags and sprite.
void CInstance::SetObjectIndex(int objectIndex, bool addToObject) {
  i_objindex = objectIndex == -1 ? 0 : objectIndex;
  if (m_pObject) CObject::RemoveInstance(m_pObject, this);
  m_pObject = Object_FindByIndex(i_objindex);
  CObject* obj = m_pObject;
  if (!obj) return;
  // Without addToObject the instance refers to its object but is in none of its lists.
  if (addToObject) CObject::AddInstance(obj, this);
  i_maskindex = obj->m_maskIndex;
  i_depth = obj->m_depth;
  if (obj->m_flags & OBJECT_SOLID) {
    m_instFlags |= INSTFLAG_SOLID | INSTFLAG_BBOX_STALE;
    MarkMoved();
  } else {
    m_instFlags &= ~INSTFLAG_SOLID;
    // A non-solid instance stays in the tree only if all objects are tracked or its own object is
    // flagged for the tree.
    if (!InstanceTree_KeepsAllInstances() && !(obj->m_flags & (OBJECT_IN_TREE | OBJECT_IN_TREE2)))
      InstanceTree_Remove(this);
  }
  if (obj->m_flags & OBJECT_VISIBLE)
    m_instFlags |= INSTFLAG_VISIBLE;
  else
    m_instFlags &= ~INSTFLAG_VISIBLE;
  if (obj->m_flags & OBJECT_PERSISTENT)
    m_instFlags |= INSTFLAG_PERSISTENT;
  else
    m_instFlags &= ~INSTFLAG_PERSISTENT;
  // SetSpriteIndex returns early when the sprite is unchanged, so the box is flagged again below:
  // the mask may have changed even then.
  SetSpriteIndex(obj->m_spriteIndex);
  m_instFlags |= INSTFLAG_BBOX_STALE;
  MarkMoved();
}

void CInstance::SetSpriteIndex(int index) {
  if (index == i_spriteindex) return;
  // A negative count means not measured yet, so GetImageIndex will not rescale the frame by the
  // old sprite's length.
  m_skeletonFrameCount = -1.0f;
  i_spriteindex = index;
  int frames = 0;
  if (Sprite_Exists(index)) {
    CSprite* sprite = Sprite_Data(index);
    frames = sprite ? sprite->m_numFrames : 0;
    Skeleton_DeleteInstance(m_pSkeletonAnimation);
    m_pSkeletonAnimation = nullptr;
    GetSkeletonAnimation();
  }
  // Frame 5 on a new sprite of 4 frames goes back to 0, while frame 2 is kept. With no such sprite
  // the count is 0, so frame 0 or above is reset. i_spriteindex is already the new one, which
  // SetImageIndex relies on.
  if (Saturate_ToInt32(i_imageindex) >= frames) SetImageIndex(0.0f);
  m_instFlags |= INSTFLAG_BBOX_STALE;
  MarkMoved();
}

// Returns the state matching the current sprite, making it on first use, or null when the sprite
// is missing or not skeletal. Callers should use the returned pointer, since an earlier one may be
// deleted here.
CSkeletonInstance* CInstance::GetSkeletonAnimation() {
  // The state belongs to the skeleton the sprite holds now: a sprite
  // deleted, assigned or replaced since leaves the state on the skeleton it
  // held then (kept alive by the state), and a new state is made.
  CSprite* sprite = Sprite_Exists(i_spriteindex) ? Sprite_Data(i_spriteindex) : nullptr;
  const bool skeletal = sprite && sprite->m_type == SPRITE_TYPE_SKELETON;
  if (m_pSkeletonAnimation && (!skeletal || m_pSkeletonAnimation->Sprite() != sprite->m_skeletonData)) {
    Skeleton_DeleteInstance(m_pSkeletonAnimation);
    m_pSkeletonAnimation = nullptr;
    m_skeletonFrameCount = -1.0f;
  }
  if (!m_pSkeletonAnimation && skeletal) m_pSkeletonAnimation = new CSkeletonInstance(sprite->m_skeletonData);
  return m_pSkeletonAnimation;
}

void CInstance::SetImageIndex(float value) {
  CSprite* sprite = Sprite_Exists(i_spriteindex) ? Sprite_Data(i_spriteindex) : nullptr;
  int keys = sprite ? Sprite_FramesKeyframeCount(sprite) : 0;
  // With no keyframes there is nothing to wrap against: the value is stored as given and the
  // sequence position stays as it was.
  if (keys < 1) {
    i_imageindex = value;
    return;
  }
  // A frame that is no number names the first; wrapping keeps the rest in
  // range (rounding may still give the count itself).
  if (!std::isfinite(value)) value = 0;
  // With 4 keys, 5.25 wraps to 1.25, which is key 1 and a quarter of the way through it. If that
  // key starts at 2 and lasts 4, the position is 2 + 0.25 * 4 = 3.
  value = WrapFloat(value, static_cast<float>(keys));
  i_imageindex = value;
  // If rounding gives the count itself, the clamp picks the last key and the position becomes that
  // key's end, so no key past the last is asked for.
  int key = std::clamp(Saturate_ToInt32(value), 0, keys - 1);
  float start = 0.0f, length = 0.0f;
  Sprite_FramesKeyframe(sprite, key, &start, &length);
  float pos = start + (value - static_cast<float>(key)) * length;
  m_sequenceFramePos[0] = m_sequenceFramePos[1] = pos;
}

// Not a plain getter: for a skeleton it may rewrite i_imageindex and the state's last frame. It
// never makes a first state, as it calls GetSkeletonAnimation only when one exists.
float CInstance::GetImageIndex() {
  if (CSkeletonInstance* skeleton = m_pSkeletonAnimation ? GetSkeletonAnimation() : nullptr) {
    // Needs no null check: a non-null state means GetSkeletonAnimation has just found this sprite.
    CSprite* sprite = Sprite_Data(i_spriteindex);
    const float count = static_cast<float>(skeleton->GetAnimationFrames(sprite, 0));
    // Keeps the relative place when the animation's length changes: frame 5 of 10 becomes frame 10
    // of 20. The first measurement only records the count.
    if (m_skeletonFrameCount > 0.0f && m_skeletonFrameCount != count) {
      float scale = count / m_skeletonFrameCount;
      i_imageindex *= scale;
      skeleton->lastFrame *= scale;
    }
    m_skeletonFrameCount = count;
  }
  return i_imageindex;
}

int CInstance::GetImageNumber() {
  if (!Sprite_Exists(i_spriteindex)) return 0;
  CSprite* sprite = Sprite_Data(i_spriteindex);
  if (!sprite) return 0;
  // A skeleton's length comes from its animation, not from the sprite's own frame count.
  if (sprite->m_type == SPRITE_TYPE_SKELETON) {
    CSkeletonInstance* skeleton = GetSkeletonAnimation();
    return skeleton ? skeleton->GetAnimationFrames(sprite, 0) : 0;
  }
  return sprite->m_numFrames;
}

void CInstance::SetMaskIndex(int index) {
  if (index == i_maskindex) return;
  m_instFlags |= INSTFLAG_BBOX_STALE;
  i_maskindex = index;
  MarkMoved();
}

void CInstance::SetPosition(float x, float y) {
  // An instance with skeleton state goes on even at an unchanged position, so its box is computed
  // again.
  if (x == i_x && y == i_y && !m_pSkeletonAnimation) return;
  m_instFlags |= INSTFLAG_BBOX_STALE;
  i_x = x;
  i_y = y;
  MarkMoved();
}

// The field must be one of this instance's own that shapes its box. UpdatePlainDraw comes after
// the store so that it sees the new value.
void CInstance::SetDrawField(float* field, float value) {
  if (value == *field) return;
  *field = value;
  UpdatePlainDraw();
  m_instFlags |= INSTFLAG_BBOX_STALE;
  MarkMoved();
}

void CInstance::SetImageAngle(float value) { SetDrawField(&i_imageangle, value); }
void CInstance::SetImageScaleX(float value) { SetDrawField(&i_imagescalex, value); }
void CInstance::SetImageScaleY(float value) { SetDrawField(&i_imagescaley, value); }

void CInstance::UpdateHVSpeed() {
  double a = static_cast<double>(i_direction) * kPi / 180.0;
  // Room y grows downwards, hence the minus on the sine: direction 90 at speed 4 gives hspeed 0
  // and vspeed -4.
  i_hspeed = Snap(std::cos(a) * i_speed);
  i_vspeed = Snap(-std::sin(a) * i_speed);
  m_instFlags |= INSTFLAG_BBOX_STALE;
  MarkMoved();
}

void CInstance::UpdateDirectionSpeed() {
  // Vertical motion gets exact angles without atan2. With both components 0 the direction becomes
  // 0, whereas SetSpeed(0) leaves the direction alone.
  if (i_hspeed == 0.0f) {
    i_direction = i_vspeed > 0.0f ? 270.0f : (i_vspeed < 0.0f ? 90.0f : 0.0f);
  } else {
    double d = std::atan2(static_cast<double>(i_vspeed), static_cast<double>(i_hspeed)) * 180.0 / kPi;
    // Turns atan2's downward-positive angle into 0 to 360 counter-clockwise: hspeed 3 with vspeed
    // 3 gives 45, so 315; with vspeed -3 it gives -45, so 45.
    double dir = d > 0.0 ? 360.0 - d : -d;
    // Snap can round 359.99995 up to 360, which fmod brings back to 0.
    i_direction = std::fmod(Snap(dir), 360.0f);
  }
  // A length is never negative, so a negative speed turns positive here, with the direction
  // reversed to match.
  i_speed = Snap(std::sqrt(static_cast<double>(i_hspeed) * i_hspeed + static_cast<double>(i_vspeed) * i_vspeed));
  m_instFlags |= INSTFLAG_BBOX_STALE;
  MarkMoved();
}

void CInstance::SetDirection(float value) {
  // fmod keeps the sign of its input: 725 gives 5, and -90 stays -90 until 360 is added to make
  // 270.
  float d = std::fmod(value, 360.0f);
  if (d < 0.0f) d += 360.0f;
  i_direction = d + 0.0f;  // -0 reads as 0
  UpdateHVSpeed();
}

void CInstance::SetSpeed(float value) {
  if (value == i_speed) return;
  // A negative speed is kept and moves the instance backwards: -4 in direction 0 gives hspeed -4.
  i_speed = value;
  UpdateHVSpeed();
}

void CInstance::SetHSpeed(float value) {
  if (value == i_hspeed) return;
  // The component is stored exactly as given; only direction and speed are derived, so rounding
  // never feeds back into it.
  i_hspeed = value;
  UpdateDirectionSpeed();
}

void CInstance::SetVSpeed(float value) {
  if (value == i_vspeed) return;
  i_vspeed = value;
  UpdateDirectionSpeed();
}

// Changes only the flag and moves the instance between no lists itself. The active lists are
// reported as changed only on a real switch, and coming back also marks the instance moved so that
// its tree entry is refreshed.
void CInstance::SetDeactivated(bool deactivated) {
  bool was = (m_instFlags & INSTFLAG_DEACTIVATED) != 0;
  if (!deactivated && was) MarkMoved();
  if (deactivated)
    m_instFlags |= INSTFLAG_DEACTIVATED;
  else
    m_instFlags &= ~INSTFLAG_DEACTIVATED;
  if (was != deactivated) Run_MarkActiveListsChanged();
}

// ---- room lists -----------------------------------------------------------------

void CInstance::RelinkObjectAndDepth(CInstanceList* roomList) {
  // Completes a waiting object change by leaving the old object's lists before joining the new
  // one's. The object-change flag is not cleared here, and while it is set CInstance_ListedObject
  // answers the previous object, which is now null.
  if (m_pPrevObject) CObject::RemoveInstance(m_pPrevObject, this);
  m_pPrevObject = nullptr;
  // An instance in the deactivated list is in no object's lists; it joins
  // its new object's when it comes back.
  if (m_pObject && !(m_instFlags & INSTFLAG_IN_DEACTIVATED_LIST)) CObject::AddInstance(m_pObject, this);
  if (!(m_instFlags & INSTFLAG_DEACTIVATED) && roomList) {
    // Taken out and put back because the list is ordered by depth and the depth may have changed.
    CInstanceList::Remove(roomList, this);
    CInstanceList::InsertByDepth(roomList, this);
  }
}

// Only tears down: no new body is made here. The world destroys the body first, while the physics
// object that leads to it still exists.
void CInstance::RecreatePhysics(CPhysicsWorld* world) {
  if (!m_pPhysicsObject) return;
  CPhysicsWorld::DestroyBody(world, m_pPhysicsObject);
  delete m_pPhysicsObject;
  m_pPhysicsObject = nullptr;
}

// ---- save record and dump ------------------------------------------------------

// The variables are written by name (not by position), so that a load
// restores every variable the instance holds, including those added at run
// time: s32 count, then per variable its name (string) and its value.
void CInstance::SaveState(IBuffer* b) {
  // The box edges are part of the record, so a stale box is computed before anything is written.
  // The order and type of the writes below are the format, and a reader must follow them exactly.
  if (m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(this, true);
  WriteNumber(b, eBuffer_S32, i_id);
  WriteNumber(b, eBuffer_U32, m_instFlags);
  WriteNumber(b, eBuffer_S32, i_objindex);
  WriteNumber(b, eBuffer_S32, i_spriteindex);
  for (float f : {i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle, i_imagealpha})
    WriteNumber(b, eBuffer_F32, f);
  WriteNumber(b, eBuffer_U32, i_imageblend);
  WriteNumber(b, eBuffer_S32, i_maskindex);
  WriteNumber(b, eBuffer_F32, i_depth);
  for (float f : {i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction,
                  i_gravitydir, i_gravity, i_hspeed, i_vspeed})
    WriteNumber(b, eBuffer_F32, f);
  for (int32_t v : {i_bbox.left, i_bbox.right, i_bbox.top, i_bbox.bottom}) WriteNumber(b, eBuffer_S32, v);
  WriteNumber(b, eBuffer_S32, (m_instFlags & INSTFLAG_PERSISTENT) ? 1 : 0);
  for (int32_t t : i_timer) WriteNumber(b, eBuffer_S32, t);
  // A presence mark: after 1 the path and timeline fields follow, after 0 the layer id comes next.
  WriteNumber(b, eBuffer_S32, m_pPathAndTimeline ? 1 : 0);
  if (const CPathTimelineState* p = m_pPathAndTimeline) {
    WriteNumber(b, eBuffer_S32, p->pathIndex);
    for (float f : {p->pathPosition, p->pathPositionPrevious, p->pathSpeed, p->pathScale, p->pathOrientation})
      WriteNumber(b, eBuffer_F32, f);
    WriteNumber(b, eBuffer_S32, p->pathEndAction);
    WriteNumber(b, eBuffer_F32, p->pathXStart);
    WriteNumber(b, eBuffer_F32, p->pathYStart);
    WriteNumber(b, eBuffer_S32, p->timelineIndex);
    WriteNumber(b, eBuffer_F32, p->timelinePosition);
    WriteNumber(b, eBuffer_F32, p->timelineRunning ? 1.0 : 0.0);
    WriteNumber(b, eBuffer_F32, p->timelineSpeed);
  }
  WriteNumber(b, eBuffer_S32, m_layerId);
  // The count precedes the variables, so the map is walked twice, and both walks must apply the
  // same test or a reader loses its place. Six entries, of which one is unset and two are
  // accessors, give a count of 3 and three name and value pairs.
  int count = 0;
  if (m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = m_yyvarsMap->NextEntry(cursor))
      if (e->value->Kind() != KIND_UNSET && e->key >= VARIABLE_ID_SCRIPT && RValue_IsOwnValueCell(e->value)) ++count;
  }
  WriteNumber(b, eBuffer_S32, count);
  if (m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = m_yyvarsMap->NextEntry(cursor)) {
      // (the built-in variables' accessors are the runner's, made again with
      // the loaded instance)
      if (e->value->Kind() == KIND_UNSET || e->key < VARIABLE_ID_SCRIPT || !RValue_IsOwnValueCell(e->value)) continue;
      (void)b->WriteString(Code_Variable_Name(nullptr, -1, e->key));  // (the save stream marks a failure)
      (void)RValue_Serialise(e->value, b);
    }
  }
}

void CInstance::Dump(tagIConsole* console) {
  console->Output("%-22s = %d\n", "i_id", i_id);
  console->Output("%-22s = %d(%s)\n", "i_spriteindex", i_spriteindex, Sprite_Name(i_spriteindex));
  const struct {
    const char* name;
    float value;
  } images[] = {{"i_imageindex", i_imageindex}, {"i_imagespeed", i_imagespeed}, {"i_imagescalex", i_imagescalex},
                {"i_imagescaley", i_imagescaley}, {"i_imageangle", i_imageangle}, {"i_imagealpha", i_imagealpha}};
  for (const auto& f : images) console->Output("%-22s = %f\n", f.name, f.value);
  console->Output("%-22s = %d\n", "i_imageblend", static_cast<int>(i_imageblend));
  console->Output("%-22s = %d\n", "i_maskindex", i_maskindex);
  const struct {
    const char* name;
    float value;
  } motion[] = {{"i_depth", i_depth},         {"i_x", i_x},
                {"i_y", i_y},                 {"i_xstart", i_xstart},
                {"i_ystart", i_ystart},       {"i_xprevious", i_xprevious},
                {"i_yprevious", i_yprevious}, {"i_direction", i_direction},
                {"i_speed", i_speed},         {"i_friction", i_friction},
                {"i_gravitydir", i_gravitydir}, {"i_gravity", i_gravity},
                {"i_hspeed", i_hspeed},       {"i_vspeed", i_vspeed}};
  for (const auto& f : motion) console->Output("%-22s = %f\n", f.name, f.value);
  console->Output("%-22s = %d\n", "i_bbox.left", i_bbox.left);
  console->Output("%-22s = %d\n", "i_bbox.right", i_bbox.right);
  console->Output("%-22s = %d\n", "i_bbox.top", i_bbox.top);
  console->Output("%-22s = %d\n", "i_bbox.bottom", i_bbox.bottom);
  console->Output("%-22s = %d\n", "i_objindex", i_objindex);
  for (int i = 0; i < 12; ++i) console->Output("i_timer[%d]           = %d\n", i, i_timer[i]);
  // A variable's text may run its toString, which may change the variables:
  // each id is looked up again.
  for (const int32_t id : Object_PropertyIds(this)) {
    const RValue* cell = Object_PropertyCell(this, id);
    // An earlier variable's toString may have removed this one since the ids were gathered.
    if (!cell || cell->Kind() == KIND_UNSET) continue;
    char* text = RValue_ToText(cell);
    console->Output("%s = %s\n", Code_Variable_Name(nullptr, -1, id), text);
    // The text was allocated for this call, so it is freed on each pass.
    KX_FREE(text);
  }
}
