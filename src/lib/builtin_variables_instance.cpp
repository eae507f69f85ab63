// The per-instance built-in variables: position, motion, flags, alarms,
// sprite and image state, path and timeline state and the physics body of
// the instance passed as self. Registered first, in the order of the table
// at the end (index 0 is `x`).
#include <cmath>
#include <cstring>

#include "base/frame_timer.h"
#include "assets/sprite.h"
#include "game/run.h"
#include "gfx/graphics_core.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/arg_readers.h"
#include "lib/builtin_variable_conversions.h"
#include "lib/builtin_variable_tables.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/script_error.h"
#include "world/event_context.h"
#include "world/instance_geometry.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_layers.h"

namespace {

// The f suffix rounds pi to float before it is widened, so the constant is about 3.14159274 and
// not the double value 3.14159265. Using a more exact pi would change the low digits of the angles
// that scripts read back.
constexpr double kPi = 3.1415927f;  // the float value of pi, as angles have always used

using Getter = BuiltinVariableGetter;
using Setter = BuiltinVariableSetter;

// ---- fields -------------------------------------------------------------------

#define FLOAT_FIELD(NAME, FIELD)                                  \
  bool Get_##NAME(CInstance* self, int32_t, RValue* out) {        \
    BV_SetReal(out, self->FIELD);                                 \
    return true;                                                  \
  }                                                               \
  bool Set_##NAME(CInstance* self, int32_t, RValue* value) {      \
    self->FIELD = BV_Float(value);                                \
    return true;                                                  \
  }
// These fields are written directly, with no call into the instance, so a write changes nothing
// but the field itself. A variable whose change must reach other state belongs in SETTER_FIELD or
// needs its own setter.
FLOAT_FIELD(xprevious, i_xprevious)
FLOAT_FIELD(yprevious, i_yprevious)
FLOAT_FIELD(xstart, i_xstart)
FLOAT_FIELD(ystart, i_ystart)
FLOAT_FIELD(friction, i_friction)
FLOAT_FIELD(gravity, i_gravity)
FLOAT_FIELD(gravity_direction, i_gravitydir)
FLOAT_FIELD(image_speed, i_imagespeed)
#undef FLOAT_FIELD

// A field read as a real, set through the instance's setter with F.
#define SETTER_FIELD(NAME, FIELD, SETTER)                    \
  bool Get_##NAME(CInstance* self, int32_t, RValue* out) {   \
    BV_SetReal(out, self->FIELD);                            \
    return true;                                             \
  }                                                          \
  bool Set_##NAME(CInstance* self, int32_t, RValue* value) { \
    self->SETTER(BV_Float(value));                           \
    return true;                                             \
  }
SETTER_FIELD(hspeed, i_hspeed, SetHSpeed)
SETTER_FIELD(vspeed, i_vspeed, SetVSpeed)
SETTER_FIELD(direction, i_direction, SetDirection)
SETTER_FIELD(speed, i_speed, SetSpeed)
SETTER_FIELD(image_xscale, i_imagescalex, SetImageScaleX)
SETTER_FIELD(image_yscale, i_imagescaley, SetImageScaleY)
SETTER_FIELD(image_angle, i_imageangle, SetImageAngle)
#undef SETTER_FIELD

// A flag read as 0 or 1 and set by Bfl.
#define FLAG_FIELD(NAME, FLAG, CONVERT)                                 \
  bool Get_##NAME(CInstance* self, int32_t, RValue* out) {              \
    BV_SetReal(out, (self->m_instFlags & (FLAG)) ? 1.0 : 0.0);          \
    return true;                                                        \
  }                                                                     \
  bool Set_##NAME(CInstance* self, int32_t, RValue* value) {            \
    if (CONVERT(value))                                                 \
      self->m_instFlags |= (FLAG);                                      \
    else                                                                \
      self->m_instFlags &= ~(FLAG);                                     \
    return true;                                                        \
  }
FLAG_FIELD(visible, INSTFLAG_VISIBLE, BV_BoolFloat)
FLAG_FIELD(persistent, INSTFLAG_PERSISTENT, BV_BoolFloat)
FLAG_FIELD(timeline_running, INSTFLAG_TIMELINE_RUNNING, BV_Bool)
FLAG_FIELD(timeline_loop, INSTFLAG_TIMELINE_LOOP, BV_Bool)
#undef FLAG_FIELD

bool Get_x(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->i_x);
  return true;
}
// The position goes through SetPosition as a pair, so the other coordinate is passed back
// unchanged. Contrast xprevious and xstart, which are bare field writes.
bool Set_x(CInstance* self, int32_t, RValue* value) {
  self->SetPosition(BV_Float(value), self->i_y);
  return true;
}
bool Get_y(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->i_y);
  return true;
}
bool Set_y(CInstance* self, int32_t, RValue* value) {
  self->SetPosition(self->i_x, BV_Float(value));
  return true;
}

// Reports INSTFLAG_IN_TREE without changing it. The table registers no setter, so scripts cannot
// alter tree membership through this name.
bool Get_in_collision_tree(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, (self->m_instFlags & INSTFLAG_IN_TREE) ? 1.0 : 0.0);
  return true;
}
bool Get_in_sequence(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, (self->m_instFlags & INSTFLAG_SEQUENCE) ? 1.0 : 0.0);
  return true;
}
bool Get_object_index(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->i_objindex);
  return true;
}
bool Get_id(CInstance* self, int32_t, RValue* out) {
  // An instance whose class name is exactly "Object" reports -1 in place of its i_id. The null
  // test has to come first, because strcmp on a null pointer is undefined.
  const bool plainObject = self->m_className && std::strcmp(self->m_className, "Object") == 0;
  BV_SetReal(out, plainObject ? -1 : self->i_id);
  return true;
}

// The two directions are not mirror images. Turning solid on marks the bounding box stale and
// reports the instance as moved; turning it off clears the flag and may take the instance out of
// the tree.
bool Set_solid(CInstance* self, int32_t, RValue* value) {
  if (BV_BoolFloat(value)) {
    // INSTFLAG_BBOX_STALE is set together with the solid flag and before InstanceTree_MarkMoved,
    // so the next read of a bbox variable that still finds it set recomputes the box first.
    self->m_instFlags |= INSTFLAG_SOLID | INSTFLAG_BBOX_STALE;
    InstanceTree_MarkMoved(self);
    return true;
  }
  self->m_instFlags &= ~INSTFLAG_SOLID;
  const CObject* obj = self->m_pObject;
  // A non-solid instance stays in the tree if the tree keeps all instances or if its object
  // carries either of the two tree flags. A null m_pObject counts as having neither flag, so such
  // an instance is removed unless the tree keeps everything.
  const bool keep = InstanceTree_KeepsAllInstances() || (obj && (obj->m_flags & (OBJECT_IN_TREE | OBJECT_IN_TREE2)));
  if (!keep) InstanceTree_Remove(self);
  return true;
}
bool Get_solid(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, (self->m_instFlags & INSTFLAG_SOLID) ? 1.0 : 0.0);
  return true;
}

bool Get_depth(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->i_depth);
  return true;
}
bool Set_depth(CInstance* self, int32_t, RValue* value) {
  const float depth = BV_Float(value);
  // Only a real change is queued, so a script that writes the same depth every step causes no
  // depth work. The comparison uses the value already narrowed to float: two script numbers that
  // round to the same float count as equal.
  if (depth != self->i_depth) {
    // The field is updated before the instance is queued, so a read straight after the write
    // already gives the new depth.
    self->i_depth = depth;
    Run_QueueDepthChange(self);
  }
  return true;
}

// The getter and the setter both pass the index through BV_Index with the same 12, so they resolve
// an index alike. Change the two together.
bool Get_alarm(CInstance* self, int32_t index, RValue* out) {
  BV_SetReal(out, self->GetAlarm(BV_Index(index, 12)));
  return true;
}
bool Set_alarm(CInstance* self, int32_t index, RValue* value) {
  // Narrowed to a float, rounded down, truncated to 32 bits.
  const double d = std::floor(static_cast<double>(BV_Float(value)));
  // The range test must precede the cast, since converting an out-of-range double to int32_t is
  // undefined. 2.7 is stored as 2, -0.5 as -1, and 3000000000, infinity or NaN as 0.
  const int32_t steps = std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<int32_t>(d) : 0;
  self->SetAlarm(BV_Index(index, 12), steps);
  return true;
}

// The bounding box, recomputed first when it is stale.
#define BBOX_FIELD(NAME, FIELD)                                                       \
  bool Get_##NAME(CInstance* self, int32_t, RValue* out) {                            \
    if (self->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(self, true);     \
    BV_SetReal(out, self->i_bbox.FIELD);                                              \
    return true;                                                                      \
  }
// These getters are not pure reads: a stale box makes them call Compute_BoundingBox, which can
// update the instance. The flag is tested on each read, so the four sides can be read in any
// order. The table gives them no setters.
BBOX_FIELD(bbox_left, left)
BBOX_FIELD(bbox_right, right)
BBOX_FIELD(bbox_top, top)
BBOX_FIELD(bbox_bottom, bottom)
#undef BBOX_FIELD

bool Get_layer(CInstance* self, int32_t, RValue* out) {
  // The result stays -1 unless three things hold: the instance is flagged as on a layer, that
  // layer is found in the current room, and the layer is not being removed. A script therefore
  // does not get the id of a layer that is on its way out.
  int32_t id = -1;
  if (self->m_instFlags & INSTFLAG_ON_LAYER) {
    CLayer* layer = Layer_FindById(Room_Current(), self->m_layerId);
    if (layer && !Layer_IsBeingRemoved(layer)) id = self->m_layerId;
  }
  BV_SetReal(out, id);
  return true;
}
bool Set_layer(CInstance* self, int32_t, RValue* value) {
  CRoom* room = Room_Current();
  // Removal comes first, while m_layerId still holds the old id; after the next line the old id is
  // lost.
  Layer_RemoveInstance(room, self);
  self->m_layerId = BV_Trunc(value);
  // An id that matches no layer in the room is still stored, but the instance joins no layer.
  // Get_layer then gives -1, because its own lookup in that room fails as well.
  if (CLayer* layer = Layer_FindById(room, self->m_layerId)) Layer_AddInstanceToLayer(room, layer, self);
  return true;
}

// Without a sequence instance the read succeeds and yields undefined, so scripts can test for it
// without raising an error.
bool Get_sequence_instance(CInstance* self, int32_t, RValue* out) {
  if (self->m_pSequenceInstance) {
    *out = RValue_OfKind(KIND_OBJECT);
    // The pointer has to be set after RValue_OfKind, whose result overwrites the whole value.
    out->pObj = self->m_pSequenceInstance;
  } else {
    *out = RValue_OfKind(KIND_UNDEFINED);
  }
  return true;
}

// ---- sprite and image ------------------------------------------------------------

bool Get_sprite_index(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->i_spriteindex);
  return true;
}
bool Set_sprite_index(CInstance* self, int32_t, RValue* value) {
  self->SetSpriteIndex(RValue_ToInt32(value));
  return true;
}
bool Get_image_index(CInstance* self, int32_t, RValue* out) {
  // The frame goes through GetImageIndex and SetImageIndex here, whereas image_single below works
  // on i_imageindex directly. The two names can therefore follow different rules for the same
  // frame.
  BV_SetReal(out, self->GetImageIndex());
  return true;
}
bool Set_image_index(CInstance* self, int32_t, RValue* value) {
  self->SetImageIndex(BV_Float(value));
  return true;
}
// Combines speed and frame in one number: -1 while image_speed is non-zero, otherwise the frame
// held in i_imageindex.
bool Get_image_single(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->i_imagespeed != 0.0f ? -1.0 : self->i_imageindex);
  return true;
}
bool Set_image_single(CInstance* self, int32_t, RValue* value) {
  const double r = BV_Real(value);
  // A negative value starts animation at speed 1 and leaves the current frame alone; the speed
  // used before a stop is not restored. Writing 3 gives speed 0 and frame 3, and then reads 3.
  // Writing -1 gives speed 1, and then reads -1.
  if (r < 0.0) {
    self->i_imagespeed = 1.0f;
  } else {
    self->i_imagespeed = 0.0f;
    self->i_imageindex = static_cast<float>(r);
  }
  return true;
}
bool Get_image_number(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->GetImageNumber());
  return true;
}

// Sprite sizes and origins scaled by the instance; 0 without a sprite.
#define SPRITE_SCALED(NAME, FIELD, SCALE)                                               \
  bool Get_##NAME(CInstance* self, int32_t, RValue* out) {                              \
    const CSprite* sprite = Sprite_Exists(self->i_spriteindex) ? Sprite_Data(self->i_spriteindex) : nullptr; \
    BV_SetReal(out, sprite ? sprite->FIELD * static_cast<double>(self->SCALE) : 0.0);    \
    return true;                                                                        \
  }
// The scale keeps its sign, so a mirrored instance has negative sizes and offsets: a sprite 32
// wide at an xscale of -2 reads -64. Sprite_Exists is asked before Sprite_Data, so an index
// without a sprite never reaches the lookup.
SPRITE_SCALED(sprite_width, m_width, i_imagescalex)
SPRITE_SCALED(sprite_height, m_height, i_imagescaley)
SPRITE_SCALED(sprite_xoffset, m_xOrigin, i_imagescalex)
SPRITE_SCALED(sprite_yoffset, m_yOrigin, i_imagescaley)
#undef SPRITE_SCALED

bool Get_image_alpha(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->i_imagealpha);
  return true;
}
bool Set_image_alpha(CInstance* self, int32_t, RValue* value) {
  self->i_imagealpha = BV_Float(value);
  // UpdatePlainDraw takes no arguments, so the new alpha must be in the field before the call.
  // image_blend follows the same order, and a new setter for either field has to keep it.
  self->UpdatePlainDraw();
  return true;
}
bool Get_image_blend(CInstance* self, int32_t, RValue* out) {
  // The cast to unsigned keeps a colour with its top bit set positive: a stored 0xFFFFFFFF reads
  // as 4294967295 and not as -1.
  BV_SetReal(out, static_cast<uint32_t>(self->i_imageblend));
  return true;
}
bool Set_image_blend(CInstance* self, int32_t, RValue* value) {
  self->i_imageblend = KXGetUint32(value, 0);
  self->UpdatePlainDraw();
  return true;
}
bool Get_mask_index(CInstance* self, int32_t, RValue* out) {
  BV_SetReal(out, self->i_maskindex);
  return true;
}
bool Set_mask_index(CInstance* self, int32_t, RValue* value) {
  self->SetMaskIndex(BV_IntFloat(value));
  return true;
}

// ---- path and timeline ------------------------------------------------------------

// A field of the path and timeline record, read as `absent` without one.
#define RECORD_GETTER(NAME, FIELD, ABSENT)                                       \
  bool Get_##NAME(CInstance* self, int32_t, RValue* out) {                       \
    const CPathTimelineState* p = self->m_pPathAndTimeline;                      \
    BV_SetReal(out, p ? static_cast<double>(p->FIELD) : (ABSENT));               \
    return true;                                                                 \
  }
// Reading tests the raw pointer and creates no record. Without one, path_index and the three
// timeline values read -1, while the other path values read 0. path_index is read-only in the
// table, although the rest of this group can be set.
RECORD_GETTER(path_index, pathIndex, -1.0)
RECORD_GETTER(path_position, pathPosition, 0.0)
RECORD_GETTER(path_positionprevious, pathPositionPrevious, 0.0)
RECORD_GETTER(path_speed, pathSpeed, 0.0)
RECORD_GETTER(path_scale, pathScale, 0.0)
RECORD_GETTER(path_orientation, pathOrientation, 0.0)
RECORD_GETTER(path_endaction, pathEndAction, 0.0)
RECORD_GETTER(timeline_index, timelineIndex, -1.0)
RECORD_GETTER(timeline_position, timelinePosition, -1.0)
RECORD_GETTER(timeline_speed, timelineSpeed, -1.0)
#undef RECORD_GETTER

bool Set_path_position(CInstance* self, int32_t, RValue* value) {
  self->SetPathPosition(BV_Float(value));
  return true;
}
bool Set_path_positionprevious(CInstance* self, int32_t, RValue* value) {
  self->SetPathPositionPrevious(BV_Float(value));
  return true;
}
bool Set_path_speed(CInstance* self, int32_t, RValue* value) {
  self->SetPathSpeed(BV_Float(value));
  return true;
}
bool Set_path_scale(CInstance* self, int32_t, RValue* value) {
  self->SetPathScale(BV_Float(value));
  return true;
}
bool Set_path_orientation(CInstance* self, int32_t, RValue* value) {
  self->SetPathOrientation(BV_Float(value));
  return true;
}
bool Set_path_endaction(CInstance* self, int32_t, RValue* value) {
  // The write goes through PathTimeline() and not through m_pPathAndTimeline, which the getters
  // above treat as possibly null.
  self->PathTimeline()->pathEndAction = BV_IntFloat(value);
  return true;
}
bool Set_timeline_index(CInstance* self, int32_t, RValue* value) {
  self->SetTimelineIndex(BV_IntFloat(value));
  return true;
}
bool Set_timeline_position(CInstance* self, int32_t, RValue* value) {
  // The position is stored directly in the record, as is the speed below, while timeline_index
  // goes through an instance method.
  self->PathTimeline()->timelinePosition = BV_Float(value);
  return true;
}
bool Set_timeline_speed(CInstance* self, int32_t, RValue* value) {
  self->PathTimeline()->timelineSpeed = BV_Float(value);
  return true;
}

// ---- global values registered with the instance variables ----------------------

bool Get_async_load(CInstance*, int32_t, RValue* out) {
  // The getters in this section leave the instance parameter unnamed because they do not use it:
  // the result is the same whichever instance is passed as self.
  BV_SetReal(out, Run_AsyncLoad());
  return true;
}
bool Get_event_data(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Run_EventData());
  return true;
}
bool Get_iap_data(CInstance*, int32_t, RValue* out) {
  // A constant: this name is kept readable and gives -1 in every case, just as webgl_enabled below
  // gives 1.
  BV_SetReal(out, -1);
  return true;
}
bool Get_display_aa(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Graphics_MultisampleMask());
  return true;
}
bool Get_delta_time(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, static_cast<double>(Run_DeltaTime()));
  return true;
}
bool Get_webgl_enabled(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, 1);
  return true;
}

// ---- physics --------------------------------------------------------------------

// The current room's physics world, null without a room or without physics.
CPhysicsWorld* World() {
  // The room is looked up on each call and nothing is cached, so after a room change the next
  // access already uses the new room's world and scale.
  CRoom* room = Room_Current();
  return room ? room->m_pPhysicsWorld : nullptr;
}

// The factor between the phy_speed variables and the body's linear velocity: reads divide by it
// and writes multiply by it. At a rate of 60, a velocity of 120 reads as a speed of 2.
double Rate() { return FrameTimer_GameSpeed(); }

// Raises a script error naming the object and returns false, so a setter can end with its result.
// Only writes use it; a read without a body goes to Undefined instead.
bool NoBody(CInstance* self) {
  VM_Error("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
           Object_GetName(self->i_objindex));
  return false;
}

// Returns true because the read itself counts as handled: the script receives undefined and no
// error is raised.
bool Undefined(RValue* out) {
  *out = RValue_OfKind(KIND_UNDEFINED);
  return true;
}

// The body's angle is in radians and is turned into degrees here, so pi / 2 reads as 90. No world
// is needed, since angles do not depend on the scale.
bool Get_phy_rotation(CInstance* self, int32_t, RValue* out) {
  if (!self->m_pPhysicsObject) return Undefined(out);
  BV_SetReal(out, self->m_pPhysicsObject->GetAngle() * 180.0 / kPi);
  return true;
}
bool Set_phy_rotation(CInstance* self, int32_t, RValue* value) {
  if (!self->m_pPhysicsObject) return NoBody(self);
  // The script's number is passed on as it is. Unlike the getter, this side does no conversion
  // between degrees and radians, and the angular velocity setter below works the same way.
  self->m_pPhysicsObject->SetRotation(BV_Float(value));
  return true;
}
bool Get_phy_angular_velocity(CInstance* self, int32_t, RValue* out) {
  if (!self->m_pPhysicsObject) return Undefined(out);
  BV_SetReal(out, self->m_pPhysicsObject->GetAngularVelocity() * 180.0 / kPi);
  return true;
}
bool Set_phy_angular_velocity(CInstance* self, int32_t, RValue* value) {
  if (!self->m_pPhysicsObject) return NoBody(self);
  self->m_pPhysicsObject->SetAngularVelocity(BV_Float(value));
  return true;
}

// A world getter of an (x, y) pair of the body, divided by the scale (and,
// for speeds, by the rate).
template <int Axis, bool Speed>
bool GetBodyPair(CInstance* self, RValue* out, void (CPhysicsObject::*read)(float*, float*) const) {
  // Both the body and the world are required, because the world supplies the scale. If either is
  // missing, the value reads as undefined.
  CPhysicsWorld* world = World();
  if (!self->m_pPhysicsObject || !world) return Undefined(out);
  // The body's reader fills both components at once, and Axis then picks one: 0 for x, 1 for y.
  float v[2];
  (self->m_pPhysicsObject->*read)(&v[0], &v[1]);
  // Worked example with a scale of 0.1 and a rate of 60: a body velocity of 12 reads as 120 for
  // phy_linear_velocity_x, and as 2 for phy_speed_x, where Speed adds the division by the rate.
  double r = v[Axis] / static_cast<double>(world->GetScale());
  if (Speed) r /= Rate();
  BV_SetReal(out, r);
  return true;
}

// Writes one axis of a pair by reading both components, replacing one and writing both back,
// because the body takes x and y together. Position chooses between position and linear velocity,
// and Speed adds the rate factor.
template <int Axis, bool Speed, bool Position>
bool SetBodyPair(CInstance* self, RValue* value) {
  // Without a room nothing happens; a room without physics is an error
  // before the instance's own body is looked at.
  CRoom* room = Room_Current();
  if (!room) return true;
  CPhysicsWorld* world = room->m_pPhysicsWorld;
  if (!world) {
    VM_Error("Can not set any physics properties as physics has not been in this room.");
    return false;
  }
  if (!self->m_pPhysicsObject) return NoBody(self);
  CPhysicsObject* body = self->m_pPhysicsObject;
  float v[2];
  // The current pair must be read before v[Axis] is assigned: the read fills both slots, so doing
  // it later would overwrite the new value, and skipping it would send an uninitialised component
  // to the body.
  if (Position)
    body->GetPosition(&v[0], &v[1]);
  else
    body->GetLinearVelocity(&v[0], &v[1]);
  // The inverse of GetBodyPair, so a change to one needs the same change in the other. With a
  // scale of 0.1 and a rate of 60, writing 2 to phy_speed_x sets a body velocity of 2 * 0.1 * 60 =
  // 12.
  double scaled = BV_Float(value) * static_cast<double>(world->GetScale());
  if (Speed) scaled *= Rate();
  v[Axis] = static_cast<float>(scaled);
  if (Position)
    body->SetPosition(v[0], v[1]);
  else
    body->SetLinearVelocity(v[0], v[1]);
  return true;
}

bool Get_phy_position_x(CInstance* s, int32_t, RValue* o) { return GetBodyPair<0, false>(s, o, &CPhysicsObject::GetPosition); }
bool Get_phy_position_y(CInstance* s, int32_t, RValue* o) { return GetBodyPair<1, false>(s, o, &CPhysicsObject::GetPosition); }
bool Set_phy_position_x(CInstance* s, int32_t, RValue* v) { return SetBodyPair<0, false, true>(s, v); }
bool Set_phy_position_y(CInstance* s, int32_t, RValue* v) { return SetBodyPair<1, false, true>(s, v); }
bool Get_phy_linear_velocity_x(CInstance* s, int32_t, RValue* o) { return GetBodyPair<0, false>(s, o, &CPhysicsObject::GetLinearVelocity); }
bool Get_phy_linear_velocity_y(CInstance* s, int32_t, RValue* o) { return GetBodyPair<1, false>(s, o, &CPhysicsObject::GetLinearVelocity); }
bool Set_phy_linear_velocity_x(CInstance* s, int32_t, RValue* v) { return SetBodyPair<0, false, false>(s, v); }
bool Set_phy_linear_velocity_y(CInstance* s, int32_t, RValue* v) { return SetBodyPair<1, false, false>(s, v); }
// The phy_speed pair and the phy_linear_velocity pair are two views of the same body velocity, so
// a write through one shows up in the other.
bool Get_phy_speed_x(CInstance* s, int32_t, RValue* o) { return GetBodyPair<0, true>(s, o, &CPhysicsObject::GetLinearVelocity); }
bool Get_phy_speed_y(CInstance* s, int32_t, RValue* o) { return GetBodyPair<1, true>(s, o, &CPhysicsObject::GetLinearVelocity); }
bool Set_phy_speed_x(CInstance* s, int32_t, RValue* v) { return SetBodyPair<0, true, false>(s, v); }
bool Set_phy_speed_y(CInstance* s, int32_t, RValue* v) { return SetBodyPair<1, true, false>(s, v); }
// The centre of mass is scaled like a position but has no setter here, so the table lists it as
// read-only.
bool Get_phy_com_x(CInstance* s, int32_t, RValue* o) { return GetBodyPair<0, false>(s, o, &CPhysicsObject::GetWorldCenter); }
bool Get_phy_com_y(CInstance* s, int32_t, RValue* o) { return GetBodyPair<1, false>(s, o, &CPhysicsObject::GetWorldCenter); }

bool Get_phy_speed(CInstance* self, int32_t, RValue* out) {
  CPhysicsWorld* world = World();
  if (!self->m_pPhysicsObject || !world) return Undefined(out);
  float vx, vy;
  self->m_pPhysicsObject->GetLinearVelocity(&vx, &vy);
  // Scale and rate are folded into one divisor for both components. With a scale of 0.1 and a rate
  // of 60, k is 6, so a velocity of (18, 24) becomes (3, 4) and reads as 5. The arithmetic is in
  // float while GetBodyPair divides in double, so low digits can differ from a length computed
  // from phy_speed_x and phy_speed_y.
  const float k = world->GetScale() * static_cast<float>(Rate());
  const float sx = vx / k, sy = vy / k;
  BV_SetReal(out, std::sqrt(sx * sx + sy * sy));
  return true;
}

// Plain body values, read and (for some) written without scale.
#define BODY_VALUE(NAME, READ)                                \
  bool Get_##NAME(CInstance* self, int32_t, RValue* out) {    \
    if (!self->m_pPhysicsObject) return Undefined(out);       \
    BV_SetReal(out, self->m_pPhysicsObject->READ);            \
    return true;                                              \
  }
// Only the body is needed here, not the world, as no scale is applied. Body type 2 reads as
// dynamic and type 1 as kinematic; any other type gives 0 for both. phy_sleeping is the reverse of
// IsAwake.
BODY_VALUE(phy_angular_damping, GetAngularDamping())
BODY_VALUE(phy_linear_damping, GetLinearDamping())
BODY_VALUE(phy_bullet, IsBullet() ? 1.0 : 0.0)
BODY_VALUE(phy_fixed_rotation, IsFixedRotation() ? 1.0 : 0.0)
BODY_VALUE(phy_active, IsActive() ? 1.0 : 0.0)
BODY_VALUE(phy_mass, GetMass())
BODY_VALUE(phy_inertia, GetInertia())
BODY_VALUE(phy_dynamic, GetBodyType() == 2 ? 1.0 : 0.0)
BODY_VALUE(phy_kinematic, GetBodyType() == 1 ? 1.0 : 0.0)
BODY_VALUE(phy_sleeping, IsAwake() ? 0.0 : 1.0)
#undef BODY_VALUE

#define BODY_SETTER(NAME, WRITE)                                  \
  bool Set_##NAME(CInstance* self, int32_t, RValue* value) {      \
    if (!self->m_pPhysicsObject) return NoBody(self);             \
    self->m_pPhysicsObject->WRITE;                                \
    return true;                                                  \
  }
BODY_SETTER(phy_angular_damping, SetAngularDamping(BV_Float(value)))
BODY_SETTER(phy_linear_damping, SetLinearDamping(BV_Float(value)))
BODY_SETTER(phy_bullet, SetBullet(BV_Real(value) > 0.5))
BODY_SETTER(phy_fixed_rotation, SetFixedRotation(BV_Real(value) > 0.5))
BODY_SETTER(phy_active, SetActive(BV_Real(value) > 0.5))
#undef BODY_SETTER

bool Get_phy_position_xprevious(CInstance* self, int32_t, RValue* out) {
  CPhysicsWorld* world = World();
  if (!self->m_pPhysicsObject || !world) return Undefined(out);
  // Divided by the scale just like phy_position_x, so the difference between the two is in the
  // same units.
  BV_SetReal(out, self->m_pPhysicsObject->m_prevX / static_cast<double>(world->GetScale()));
  return true;
}
bool Get_phy_position_yprevious(CInstance* self, int32_t, RValue* out) {
  CPhysicsWorld* world = World();
  if (!self->m_pPhysicsObject || !world) return Undefined(out);
  BV_SetReal(out, self->m_pPhysicsObject->m_prevY / static_cast<double>(world->GetScale()));
  return true;
}
bool Get_phy_collision_points(CInstance* self, int32_t, RValue* out) {
  // The world is only tested for presence; the count itself comes from a static call that is given
  // the instance.
  if (!self->m_pPhysicsObject || !World()) return Undefined(out);
  BV_SetReal(out, CPhysicsWorld::GetCollisionPointCount(self));
  return true;
}

// Contact point or normal n of the collision being handled; unset when
// there is none.
template <int Axis, bool Normal>
bool GetContact(CInstance* self, int32_t index, RValue* out) {
  // A missing body or world gives undefined, which is a different outcome from a missing contact
  // further down.
  if (!self->m_pPhysicsObject || !World()) return Undefined(out);
  float v[2];
  const bool found = Normal ? CPhysicsWorld::GetCollisionNormal(self, index, &v[0], &v[1])
                            : CPhysicsWorld::GetCollisionPoint(self, index, &v[0], &v[1]);
  // If no contact matches, out keeps whatever the caller put there and the function still returns
  // true. A contact that is found is returned without division by the world scale, unlike the
  // position variables.
  if (found) BV_SetReal(out, v[Axis]);
  return true;
}
bool Get_phy_collision_x(CInstance* s, int32_t i, RValue* o) { return GetContact<0, false>(s, i, o); }
bool Get_phy_collision_y(CInstance* s, int32_t i, RValue* o) { return GetContact<1, false>(s, i, o); }
bool Get_phy_col_normal_x(CInstance* s, int32_t i, RValue* o) { return GetContact<0, true>(s, i, o); }
bool Get_phy_col_normal_y(CInstance* s, int32_t i, RValue* o) { return GetContact<1, true>(s, i, o); }

// ---- the registration list -------------------------------------------------------

// name, getter, setter (null: read-only); the order gives the indexes.
#define INSTANCE_VARIABLES(RW, RO)                                                            \
  RW(x) RW(y) RW(xprevious) RW(yprevious) RW(xstart) RW(ystart) RW(hspeed) RW(vspeed)         \
  RW(direction) RW(speed) RW(friction) RW(gravity) RW(gravity_direction) RO(in_collision_tree) \
  RO(object_index) RO(id) RW(alarm) RW(solid) RW(visible) RW(persistent) RW(depth)            \
  RO(bbox_left) RO(bbox_right) RO(bbox_top) RO(bbox_bottom) RW(sprite_index) RW(image_index)  \
  RW(image_single) RO(image_number) RO(sprite_width) RO(sprite_height) RO(sprite_xoffset)     \
  RO(sprite_yoffset) RW(image_xscale) RW(image_yscale) RW(image_angle) RW(image_alpha)        \
  RW(image_blend) RW(image_speed) RW(mask_index) RO(path_index) RW(path_position)             \
  RW(path_positionprevious) RW(path_speed) RW(path_scale) RW(path_orientation)                \
  RW(path_endaction) RW(timeline_index) RW(timeline_position) RW(timeline_speed)              \
  RW(timeline_running) RW(timeline_loop) RO(async_load) RO(event_data) RO(iap_data)           \
  RW(phy_rotation) RW(phy_position_x) RW(phy_position_y) RW(phy_angular_velocity)             \
  RW(phy_linear_velocity_x) RW(phy_linear_velocity_y) RW(phy_speed_x) RW(phy_speed_y)         \
  RW(phy_angular_damping) RW(phy_linear_damping) RW(phy_bullet) RW(phy_fixed_rotation)        \
  RW(phy_active) RO(phy_mass) RO(phy_inertia) RO(phy_com_x) RO(phy_com_y) RO(phy_speed)       \
  RO(phy_dynamic) RO(phy_kinematic) RO(phy_sleeping) RO(phy_position_xprevious)               \
  RO(phy_position_yprevious) RO(phy_collision_points) RO(phy_collision_x)                     \
  RO(phy_collision_y) RO(phy_col_normal_x) RO(phy_col_normal_y) RO(display_aa)                \
  RO(delta_time) RO(webgl_enabled) RW(layer) RO(in_sequence) RO(sequence_instance)

// One row of the table. The name points to a string literal made from the macro argument, so it
// stays valid for the whole run.
struct VariableEntry {
  const char* name;
  Getter getter;
  Setter setter;
};

// The name and both function names come from one token: RW(x) becomes {"x", Get_x, Set_x}. A
// listed variable without its matching functions fails to compile.
#define ENTRY_RW(NAME) {#NAME, Get_##NAME, Set_##NAME},
#define ENTRY_RO(NAME) {#NAME, Get_##NAME, nullptr},
// Position in the list is the only source of the index: x is 0, y is 1 and hspeed is 6. Inserting
// or removing a name shifts every later one, so adding at the end disturbs the fewest.
constexpr VariableEntry kInstanceVariables[] = {INSTANCE_VARIABLES(ENTRY_RW, ENTRY_RO)};
#undef ENTRY_RW
#undef ENTRY_RO

}  // namespace

void Variable_BuiltIn_RegisterInstance() {
  // No index is passed along, so the order of these calls is what matters, and any registration
  // made earlier would take the place expected for x.
  for (const VariableEntry& e : kInstanceVariables) Variable_BuiltIn_Add(e.name, e.getter, e.setter);
}
