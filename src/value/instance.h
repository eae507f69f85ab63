// CInstance: one live game object in a room. Its script variables live in
// the property map of the object base; the fixed fields below are what the
// engine reads every frame. Setters keep the derived state consistent:
// hspeed/vspeed against direction/speed, the plain-draw flag, the stale
// bounding box and the collision tree's moved list.
//
// The record, its id table, its collector operations and the fields without
// effects beyond it are the value floor's (value/instance.cpp), so the
// interpreter and the collector reach instances directly. What ties an
// instance to the world (construction and release, object lists, the
// collision tree, sprites, skeletons, physics, motion, paths, rotated boxes,
// the save record) is defined by the world: world/instance_world.cpp,
// world/instance_motion.cpp, world/rotated_box.cpp.
#pragma once
#include <cstdint>

#include "value/object_base.h"

class CCode;
class CObject;
class CPhysicsObject;
class CPhysicsWorld;
class CSkeletonInstance;
class IBuffer;
struct tagIConsole;

// Instance flags.
enum : uint32_t {
  INSTFLAG_DESTROYED = 0x1,
  INSTFLAG_DEACTIVATED = 0x2,
  INSTFLAG_CREATED = 0x4,  // creation events done
  INSTFLAG_BBOX_STALE = 0x8,
  INSTFLAG_VISIBLE = 0x10,
  INSTFLAG_SOLID = 0x20,
  INSTFLAG_PERSISTENT = 0x40,
  INSTFLAG_DESTROY_BEGUN = 0x80,  // set before the destroy event, never cleared
  INSTFLAG_CARRIED = 0x100,       // carried into the room: its creation events are skipped once
  INSTFLAG_PRECISE = 0x200,       // its shape sprite has precise masks
  INSTFLAG_ON_LAYER = 0x400,
  INSTFLAG_TIMELINE_RUNNING = 0x800,
  INSTFLAG_TIMELINE_LOOP = 0x1000,
  INSTFLAG_WAS_OUTSIDE = 0x2000,  // outside the room at the last outside-room test
  INSTFLAG_PLAIN_DRAW = 0x4000,
  INSTFLAG_IN_TREE = 0x8000,
  INSTFLAG_SEQUENCE_OWNER = 0x10000,  // with 0x20000: owned by a sequence instance
  INSTFLAG_SEQUENCE = 0x20000,
  INSTFLAG_OBJECT_CHANGE = 0x40000,        // object change waiting for the deferred lists
  INSTFLAG_IN_DEACTIVATED_LIST = 0x80000,  // in the room's deactivated list
  INSTFLAG_ENDING_EVENTS = 0x100000,       // its own destroy or clean-up event is running
};

// An instance's path and timeline record, made on first use.
struct CPathTimelineState {
  int32_t pathIndex = -1;
  float pathPosition = 0.0f;
  float pathPositionPrevious = 0.0f;
  float pathSpeed = 0.0f;
  float pathScale = 0.0f;
  float pathOrientation = 0.0f;
  int32_t pathEndAction = 0;
  float pathXStart = 0.0f;
  float pathYStart = 0.0f;
  int32_t timelineIndex = -1;
  float timelinePositionPrevious = 0.0f;
  float timelinePosition = 0.0f;
  float timelineSpeed = 1.0f;
  bool timelineRunning = false;
};

struct InstanceBBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One of the instance's places on the collision tree's lists.
struct CInstanceTreeLink {
  void* next = nullptr;
  void* prev = nullptr;
  void* list = nullptr;
};

class CInstance final : public KXObjectBase {
 public:
  CInstance(float x, float y, int id, int objectIndex, bool addToObject);
  ~CInstance() override;

  bool Mark(uint32_t* bitmap, int bitCount) override;
  void Free(bool keepMap) override;
  void FreeDeferred(bool keepMap, DeferralRecord* record) override;
  // Unlinks from the world and deletes the physics body and skeleton state
  // (once: an instance that left the world already is left as it is).
  void PreFree() override;

  // The instance with that id, null for a negative or unknown id.
  static CInstance* Find(int id);
  void SetId(int id, bool moveInTable);

  void SetObjectIndex(int objectIndex, bool addToObject);
  void SetSpriteIndex(int index);
  void SetImageIndex(float value);
  void SetMaskIndex(int index);
  void SetPosition(float x, float y);
  void SetDirection(float value);
  void SetSpeed(float value);
  void SetHSpeed(float value);
  void SetVSpeed(float value);
  void SetImageAngle(float value);
  void SetImageScaleX(float value);
  void SetImageScaleY(float value);
  void SetAlarm(int n, int value);
  int GetAlarm(int n) const;
  float GetImageIndex();
  int GetImageNumber();
  CSkeletonInstance* GetSkeletonAnimation();
  void SetDeactivated(bool deactivated);

  // Sets or clears the plain-draw flag from scales, angle, blend and alpha.
  void UpdatePlainDraw();
  // Timeline record setter (the record is made first when missing).
  void SetTimelineIndex(int index);

  // Path record setters (the record is made first when missing).
  CPathTimelineState* PathTimeline();
  void SetPathIndex(int index);
  void SetPathPosition(float value);
  void SetPathPositionPrevious(float value);
  void SetPathSpeed(float value);
  void SetPathScale(float value);
  void SetPathOrientation(float value);
  void SetPathXStart(float value);
  void SetPathYStart(float value);

  // hspeed/vspeed from direction/speed and back; results within 0.0001 of an
  // integer snap to it; both mark the instance moved.
  void UpdateHVSpeed();
  void UpdateDirectionSpeed();

  // Motion of one step (world/instance_motion.cpp). Friction moves speed
  // toward 0 without crossing it; gravity adds its vector to hspeed/vspeed.
  void ApplyFrictionGravity();
  // Adds the vector (direction in degrees, speed) to hspeed/vspeed.
  void AddMotion(float direction, float speed);
  // Moves one step along the path and applies the end action; true when the
  // start or end was reached with a non-zero path speed.
  bool AdvancePath();

  // Rotated-rectangle tests of the instance's mask (world/rotated_box.cpp).
  void GetRotatedBox(struct RotatedBox* box);
  bool OverlapInstanceRotated(CInstance* other);
  bool OverlapRectangleRotated(float x1, float y1, float x2, float y2);
  bool OverlapEllipseRotated(float x1, float y1, float x2, float y2);
  bool OverlapLineRotated(float x1, float y1, float x2, float y2);
  bool ContainsPointRotated(float x, float y);

  // Leaves the previous object's list, joins the current one's and, unless
  // deactivated, re-sorts into the room's depth list.
  void RelinkObjectAndDepth(struct CInstanceList* roomList);
  // Removes the body from the room's physics world (a new body is made by the
  // physics world when the object uses physics).
  void RecreatePhysics(CPhysicsWorld* world);
  void UnlinkFromLists();

  // The game-save record.
  void SaveState(IBuffer* buffer);
  // The debugging dump, one line per field.
  void Dump(tagIConsole* console);

  // Fields, in order (after the object base).
  // The event stamp when the instance was made: an event pass skips
  // instances newer than its own stamp (the mouse enter and leave pass also
  // marks the instances it updated here).
  uint64_t m_queryStamp = 0;
  CObject* m_pObject = nullptr;
  CPhysicsObject* m_pPhysicsObject = nullptr;
  CSkeletonInstance* m_pSkeletonAnimation = nullptr;
  KXObjectBase* m_pSequenceInstance = nullptr;
  uint32_t m_instFlags = 0;
  int32_t i_id = 0;
  int32_t i_objindex = 0;
  int32_t i_spriteindex = -1;
  float m_sequenceFramePos[2] = {0.0f, 0.0f};  // the head in the sprite's sequence and its last value
  float m_sequenceHeadDirection = 1.0f;
  float m_frameScale = 1.0f;
  float i_imageindex = 0.0f;
  float i_imagespeed = 1.0f;
  float i_imagescalex = 1.0f;
  float i_imagescaley = 1.0f;
  float i_imageangle = 0.0f;
  float i_imagealpha = 1.0f;
  uint32_t i_imageblend = 0xFFFFFF;
  float i_x = 0.0f;
  float i_y = 0.0f;
  float i_xstart = 0.0f;
  float i_ystart = 0.0f;
  float i_xprevious = 0.0f;
  float i_yprevious = 0.0f;
  float i_direction = 0.0f;
  float i_speed = 0.0f;
  float i_friction = 0.0f;
  float i_gravitydir = 270.0f;
  float i_gravity = 0.0f;
  float i_hspeed = 0.0f;
  float i_vspeed = 0.0f;
  InstanceBBox i_bbox;
  int32_t i_timer[12];
  CPathTimelineState* m_pPathAndTimeline = nullptr;
  CObject* m_pPrevObject = nullptr;
  int32_t m_layerId = -1;
  int32_t i_maskindex = -1;
  int16_t m_mouseOver = 2;
  CInstance* m_pNextDepth = nullptr;
  CInstance* m_pPrevDepth = nullptr;
  CInstanceTreeLink m_treeLinks[3];
  float i_depth = 0.0f;
  float m_listDepth = 0.0f;
  float m_skeletonFrameCount = -1.0f;
  int32_t m_collisionStamp = -1;
  // A placed instance's codes (entries of the code table, not owned).
  CCode* m_pPreCreateCode = nullptr;
  CCode* m_pCreationCode = nullptr;

  // Set once the instance has left the world (PreFree); the destructor, which
  // may run on the collector's thread, then touches no shared state.
  bool m_unlinked = false;

 private:
  void MarkMoved();
  // Stores a changed scale or angle and updates the plain-draw flag.
  void SetDrawField(float* field, float value);
};

// The "[[Instance]]" static object every instance has as its prototype, made
// on first use.
KXObjectBase* CInstance_SharedPrototype();
// Forgets the shared "[[Instance]]" prototype: it dies with the root
// container when the global object is released.
void CInstance_ForgetSharedObjects();
// Ends every instance of the id table and empties it (shutdown): each
// leaves the world (CInstance_LeaveToCollector).
void CInstance_DeleteAll();
// An instance the runner ends outside a collection (the game's end) leaves
// the world: its object's lists, the collision tree, its physics body and
// skeleton, the id table. Its memory is left to the collector, which frees
// it once nothing in the object graph names it (at the latest the last
// collection, after the global object is released): a struct, an array or
// a function that still names it never names freed memory. Without the
// collector's generations (nothing collects, nothing walks the graph) it
// is deleted at once. An instance the collector is already freeing (no
// slot) is left as it is.
void CInstance_LeaveToCollector(CInstance* inst);
// Removes the instance's entry from the id table (when the entry is its own).
void CInstance_ForgetId(CInstance* inst);
// The instance behind an object pointer, null when it is not an instance.
CInstance* CInstance_From(KXObjectBase* obj);

// A room's depth-ordered list of instances (ascending list depth).
struct CInstanceList {
  CInstance* head = nullptr;
  CInstance* tail = nullptr;
  int32_t count = 0;

  // Inserts after the last member whose list depth is not above the
  // instance's depth (searching from the tail).
  static void InsertByDepth(CInstanceList* list, CInstance* inst);
  static void Remove(CInstanceList* list, CInstance* inst);
};

// The shutdown step's name for CInstance_DeleteAll.
inline void Instance_DeleteAll() { CInstance_DeleteAll(); }
