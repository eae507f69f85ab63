// The physics built-ins: the world of the current room, fixtures, the
// calling instance's body, joints, particles and particle groups. Positions,
// lengths and velocities from scripts are room pixels (per second) and are
// multiplied by the world's scale; pixel results are divided by it; angles
// are degrees unless said. Every built-in reads exactly the arguments it is
// registered with.
#include "physics/physics_functions.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "assets/sprite.h"
#include "data/buffer_table.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "physics/physics_fixture.h"
#include "physics/physics_hooks.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_particle_system.h"
#include "physics/physics_world.h"
#include "value/gc.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "base/saturate.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/instance.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "value/stored_conversion.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Multiplying by this turns script degrees into the radians the kit works in: 90 becomes about
// 1.5708.
constexpr float kRadians = kPi / 180.0f;

// Texts shared by the handlers below. They are passed as arguments to a "%s" format, which also
// lets some handlers put the name of the built-in in front.
const char kNoWorld[] = "The current room does not have a physics world representation";
const char kNoRoom[] = "No room is available to create a physics world for";
const char kNoFixture[] = "The physics fixture does not exist";
const char kNoBindWorld[] = "Cannot bind a fixture if no physics world exists for the current room";
const char kNoBody[] = "The instance does not have an associated physics representation";
const char kNoJoint[] = "A joint does not exist";

// Gives the handlers one signature, so that each can be a template argument of Builtin_Padded in
// the REG rows. It also follows a template header, where it declares a family of handlers. The
// parameter names are fixed here, and the bodies below rely on them.
#define PHYSICS_HANDLER(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

float F(RValue* args, int i) { return KXGetFloat(args, i); }
int32_t I(RValue* args, int i) { return KXGetInt32Sat(args, i); }
bool B(RValue* args, int i) { return KXGetBool(args, i); }
uint32_t U(RValue* args, int i) { return KXGetUint32(args, i); }
// A colour: its 32 bits as the particles keep them.
int32_t C(RValue* args, int i) { return int32_t(KXGetUint32(args, i)); }
void SetReal(RValue* result, double d) { Builtin_SetReal(result, d); }

// Looked up on each call and not kept, since the current room and its world can change between
// built-ins.
CPhysicsWorld* World() { return Physics_CurrentWorld(); }

// The world or, after error W, null.
CPhysicsWorld* WorldOrError() {
  CPhysicsWorld* w = World();
  if (!w) VM_Error("%s", kNoWorld);
  return w;
}

// The calling instance's physics object or, after error I, null.
CPhysicsObject* BodyOrError(KXObjectBase* self) {
  // Three cases end in the same error: a caller that is not an instance, an instance without a
  // physics object, and an object without a body. Callers that get a non-null object may therefore
  // use its body, and may take the caller to be an instance, without testing again.
  CInstance* inst = CInstance_From(self);
  CPhysicsObject* object = inst ? inst->m_pPhysicsObject : nullptr;
  if (!object || !object->GetBody()) {
    VM_Error("%s", kNoBody);
    return nullptr;
  }
  return object;
}

// The argument is a fixture id, not a pointer, so an id whose fixture has been deleted is caught
// here: ids are not reused, and the lookup finds nothing.
CPhysicsFixture* FixtureOrError(RValue* args, int i) {
  CPhysicsFixture* f = PhysicsFixture_Find(I(args, i));
  if (!f) VM_Error("%s", kNoFixture);
  return f;
}

// Like fixtures, joints are named by id and looked up on each use. Callers have to stop on null,
// as the error has been raised already.
PhysicsJoint* JointOrError(RValue* args, int i) {
  PhysicsJoint* j = PhysicsJoint_Find(I(args, i));
  if (!j) VM_Error("%s", kNoJoint);
  return j;
}

// The rate the world's sub-steps follow: the frame timer's in the newer
// runtime mode, else the room speed.
int32_t GameUpdateSpeed() { return Saturate_ToInt32(FrameTimer_GameSpeed()); }

// The instances the target names, destroyed and deactivated ones left out.
template <typename Visit>
void ForEachLive(int32_t target, CInstance* self, Visit&& visit) {
  // Wraps the visitor's address so that it passes through the callback's void pointer; the visitor
  // stays on the caller's stack, which outlives the walk. A visitor returns true to go on and
  // false to stop. A skipped instance returns true, so a destroyed one early in the list does not
  // end the walk.
  struct Context {
    Visit* visit;
  } context{&visit};
  Physics_ForEachTarget(
      target, self,
      [](CInstance* inst, void* c) {
        if (inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) return true;
        return (*static_cast<Context*>(c)->visit)(inst);
      },
      &context);
}

// ---- world -----------------------------------------------------------------------

PHYSICS_HANDLER(F_PhysicsWorldCreate) {
  // There are two levels here: a null slot means there is no room to hold a world, while a slot
  // that holds null means the room has no world yet.
  CPhysicsWorld** slot = Physics_CurrentWorldSlot();
  if (!slot) {
    VM_Error("%s", kNoRoom);
    return;
  }
  const float scale = F(args, 0);
  // A second call keeps the existing world and changes only its scale and update speed. Gravity is
  // left alone, so a value set by the script survives; the default of (0, 10) is given to a new
  // world only.
  if (*slot) {
    (*slot)->SetScale(scale);
    (*slot)->SetUpdateSpeed(GameUpdateSpeed());
    return;
  }
  *slot = new CPhysicsWorld(scale, GameUpdateSpeed());
  (*slot)->SetGravity(0.0f, 10.0f);
}

PHYSICS_HANDLER(F_PhysicsWorldGravity) {
  // The room is tested first so that a missing room is reported as such and not as a missing
  // world. The update speed and iteration setters below keep the same order.
  if (!Physics_CurrentWorldSlot()) return VM_Error("%s", kNoRoom);
  // The two components are handed on as the script gave them, without the world's scale, unlike
  // the lengths in the shape and joint built-ins.
  if (CPhysicsWorld* w = WorldOrError()) w->SetGravity(F(args, 0), F(args, 1));
}

PHYSICS_HANDLER(F_PhysicsWorldUpdateSpeed) {
  if (!Physics_CurrentWorldSlot()) return VM_Error("%s", kNoRoom);
  if (CPhysicsWorld* w = WorldOrError()) w->SetUpdateSpeed(I(args, 0));
}

PHYSICS_HANDLER(F_PhysicsWorldUpdateIterations) {
  if (!Physics_CurrentWorldSlot()) return VM_Error("%s", kNoRoom);
  if (CPhysicsWorld* w = WorldOrError()) w->SetIterations(I(args, 0));
}

PHYSICS_HANDLER(F_PhysicsWorldDrawDebug) {
  if (CPhysicsWorld* w = WorldOrError()) w->DrawDebug(U(args, 0));
}

PHYSICS_HANDLER(F_PhysicsPauseEnable) {
  CPhysicsWorld* w = World();
  // Asks World directly instead of WorldOrError, because this built-in puts its own name before
  // the shared text.
  if (!w) return VM_Error("physics_pause_enable() %s", kNoWorld);
  w->SetPaused(B(args, 0));
}

// ---- fixtures ------------------------------------------------------------------------

PHYSICS_HANDLER(F_PhysicsFixtureCreate) { SetReal(result, PhysicsFixture_Create()->m_id); }

// A setter of one fixture value.
template <void (*Set)(CPhysicsFixture*, RValue*)>
PHYSICS_HANDLER(F_FixtureSetter) {
  // Finds the fixture once for a whole family of setters; Set runs only when it exists. Argument 0
  // is always the fixture id, so the setters read their value from index 1.
  if (CPhysicsFixture* f = FixtureOrError(args, 0)) Set(f, args);
}
// Takes no value and can only switch the flag on; no setter in this table switches it off again.
void SetKinematic(CPhysicsFixture* f, RValue*) { f->m_kinematic = true; }
void SetAwake(CPhysicsFixture* f, RValue* a) { f->m_awake = B(a, 1); }
void SetDensity(CPhysicsFixture* f, RValue* a) { f->m_density = F(a, 1); }
void SetRestitution(CPhysicsFixture* f, RValue* a) { f->m_restitution = F(a, 1); }
// A negative friction is raised to 0, so -0.5 is stored as 0. Density and restitution above are
// stored as given.
void SetFriction(CPhysicsFixture* f, RValue* a) { f->m_friction = std::max(F(a, 1), 0.0f); }
// Clamped before the narrowing to 16 bits: 40000 is stored as 32767, where a bare cast would wrap
// it to -25536, a group of the opposite sign with the opposite collision rule.
void SetGroup(CPhysicsFixture* f, RValue* a) { f->m_group = int16_t(std::clamp(I(a, 1), -32768, 32767)); }
void SetSensor(CPhysicsFixture* f, RValue* a) { f->m_sensor = B(a, 1); }
void SetLinearDamping(CPhysicsFixture* f, RValue* a) { f->m_linearDamping = F(a, 1); }
void SetAngularDamping(CPhysicsFixture* f, RValue* a) { f->m_angularDamping = F(a, 1); }
// Leaves the fixture with an empty point list and no usable shape; the points come from later
// physics_fixture_add_point calls. The chain setter works the same way.
void SetPolygon(CPhysicsFixture* f, RValue*) { f->SetPolygonShape(); }
void SetChain(CPhysicsFixture* f, RValue* a) { f->SetChainShape(B(a, 1)); }

// A shape setter that scales by the world's scale.
template <void (*Set)(CPhysicsFixture*, RValue*, float)>
PHYSICS_HANDLER(F_FixtureScaledSetter) {
  // The fixture is tested before the world, so a bad id is the error reported when both are
  // missing. The scale is applied now and the result stored in metres: 32 pixels at a scale of 0.1
  // become 3.2, and a later change of the world's scale does not touch a shape already set.
  CPhysicsFixture* f = FixtureOrError(args, 0);
  if (!f) return;
  if (CPhysicsWorld* w = WorldOrError()) Set(f, args, w->GetScale());
}
void SetCircle(CPhysicsFixture* f, RValue* a, float s) { f->SetCircleShape(F(a, 1) * s); }
// Both values are half extents, so a box of 64 by 32 pixels is described by 32 and 16.
void SetBox(CPhysicsFixture* f, RValue* a, float s) { f->SetBoxShape(F(a, 1) * s, F(a, 2) * s); }
void SetEdge(CPhysicsFixture* f, RValue* a, float s) {
  f->SetEdgeShape(F(a, 1) * s, F(a, 2) * s, F(a, 3) * s, F(a, 4) * s);
}
void AddPoint(CPhysicsFixture* f, RValue* a, float s) {
  // A false result covers several cases with this one text: a ninth polygon point, points in a
  // concave or anti-clockwise order, and a shape that takes no points, such as a circle or a box.
  if (!f->AddPoint(F(a, 1) * s, F(a, 2) * s))
    VM_Error("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

void BindToInstances(KXObjectBase* self, RValue* args, float offsetX, float offsetY, RValue* result) {
  // Written first so that each early exit leaves -1; the result of the binding replaces it at the
  // end.
  SetReal(result, -1);
  CPhysicsFixture* f = FixtureOrError(args, 0);
  if (!f) return;
  // PhysicsFixture_BindToInstances also gives -1 without a world, but silently. This test is what
  // raises the error.
  if (!World()) {
    VM_Error("%s", kNoBindWorld);
    return;
  }
  SetReal(result, PhysicsFixture_BindToInstances(CInstance_From(self), f, I(args, 1), offsetX, offsetY));
}

PHYSICS_HANDLER(F_PhysicsFixtureBind) { BindToInstances(self, args, 0.0f, 0.0f, result); }
// The offsets go on in the script's units, without the scale being applied here. The plain bind is
// the same call with both at 0.
PHYSICS_HANDLER(F_PhysicsFixtureBindExt) { BindToInstances(self, args, F(args, 2), F(args, 3), result); }
// The answer of the delete is dropped, so an unknown id passes without an error, unlike in the
// setters above.
PHYSICS_HANDLER(F_PhysicsFixtureDelete) { PhysicsFixture_Delete(I(args, 0)); }

// ---- the calling instance's body ------------------------------------------------------------

// A body operation: I, then W when the row lists it.
template <bool NeedsWorld, void (*Do)(CPhysicsObject*, RValue*, float)>
PHYSICS_HANDLER(F_BodyOperation) {
  // Shared front of the body built-ins: the body is tested first, then the world if the row asks
  // for it. A row with false runs without a world and gets a scale of 1. The angular impulse
  // ignores the scale but is registered with true, so it still needs a world; torque is registered
  // with false and does not.
  CPhysicsObject* o = BodyOrError(self);
  if (!o) return;
  float scale = 1.0f;
  if constexpr (NeedsWorld) {
    CPhysicsWorld* w = WorldOrError();
    if (!w) return;
    scale = w->GetScale();
  }
  Do(o, args, scale);
}
// Arguments 0 and 1 are the point in room pixels and are scaled; 2 and 3 are the force and go on
// unscaled. The impulse and the two local variants split their arguments the same way.
void ApplyForce(CPhysicsObject* o, RValue* a, float s) { o->ApplyForce(F(a, 0) * s, F(a, 1) * s, F(a, 2), F(a, 3)); }
void ApplyImpulse(CPhysicsObject* o, RValue* a, float s) {
  o->ApplyImpulse(F(a, 0) * s, F(a, 1) * s, F(a, 2), F(a, 3));
}
void ApplyAngularImpulse(CPhysicsObject* o, RValue* a, float) { o->ApplyAngularImpulse(F(a, 0)); }
void ApplyLocalForce(CPhysicsObject* o, RValue* a, float s) {
  o->ApplyLocalForce(F(a, 0) * s, F(a, 1) * s, F(a, 2), F(a, 3));
}
void ApplyLocalImpulse(CPhysicsObject* o, RValue* a, float s) {
  o->ApplyLocalImpulse(F(a, 0) * s, F(a, 1) * s, F(a, 2), F(a, 3));
}
void ApplyTorque(CPhysicsObject* o, RValue* a, float) { o->ApplyTorque(F(a, 0)); }
void MassProperties(CPhysicsObject* o, RValue* a, float s) {
  // Only the centre of mass, arguments 1 and 2, is a length and gets the scale. The mass and the
  // inertia are given in the kit's own units. False means the values were refused.
  if (!o->SetMassData(F(a, 0), F(a, 1) * s, F(a, 2) * s, F(a, 3)))
    VM_Error("physics_mass_properties: the values must be finite numbers, with an inertia above mass x the "
             "squared distance of the centre of mass");
}

PHYSICS_HANDLER(F_PhysicsDrawDebug) {
  CPhysicsWorld* w = WorldOrError();
  if (!w) return;
  CInstance* inst = CInstance_From(self);
  // Passes the inverse of the scale, which turns metres back into pixels: a scale of 0.1 gives a
  // factor of 10. An instance without a physics object draws nothing and raises nothing.
  if (inst && inst->m_pPhysicsObject) inst->m_pPhysicsObject->DrawDebug(1.0f / w->GetScale());
}

PHYSICS_HANDLER(F_PhysicsTestOverlap) {
  SetReal(result, 0);
  // Passing this test also proves that the caller is an instance, which is why me is used below
  // without a null check.
  if (!BodyOrError(self)) return;
  CInstance* me = CInstance_From(self);
  int32_t target = I(args, 3);
  // The self keyword becomes the caller's own id, so the walk looks for that one instance by id.
  if (target == -1) target = me->i_id;
  CPhysicsWorld* w = WorldOrError();
  if (!w) return;
  // The pose to test comes from the arguments, with the position scaled to metres and the angle
  // turned from degrees to radians. All of it is computed once, before the walk over the targets.
  const float s = w->GetScale(), x = F(args, 0) * s, y = F(args, 1) * s, angle = F(args, 2) * kRadians;
  bool found = false;
  ForEachLive(target, me, [&](CInstance* it) {
    found = w->TestOverlap(me, it, x, y, angle);
    // Stops at the first hit, as one overlap settles the answer. Without the stop, a later target
    // that misses would overwrite found with false.
    return !found;
  });
  if (found) SetReal(result, 1);
}

PHYSICS_HANDLER(F_PhysicsRemoveFixture) {
  SetReal(result, -1);
  if (!World()) return VM_Error("%s", kNoBindWorld);
  // Read once before the walk, so that each target is asked about the same fixture id.
  const int32_t id = I(args, 1);
  ForEachLive(I(args, 0), CInstance_From(self), [&](CInstance* it) {
    // Instances without a body are passed over. With several targets the last one that has a body
    // decides the result, so 1 followed by 0 ends as 0; -1 remains when no target had a body.
    if (it->m_pPhysicsObject && it->m_pPhysicsObject->GetBody())
      SetReal(result, it->m_pPhysicsObject->RemoveFixture(id) ? 1 : 0);
    return true;
  });
}

template <float (CPhysicsObject::*Get)(int32_t) const>
PHYSICS_HANDLER(F_BodyFixtureGetter) {
  // Serves friction, density and restitution through a member pointer. Without a body the result
  // stays at -1, which is set before the body is looked up.
  SetReal(result, -1);
  if (CPhysicsObject* o = BodyOrError(self)) SetReal(result, (o->*Get)(I(args, 0)));
}

template <void (CPhysicsObject::*Set)(int32_t, float), bool NotNegative>
PHYSICS_HANDLER(F_BodyFixtureSetter) {
  // The result is 0 whether or not the value could be set.
  SetReal(result, 0);
  CPhysicsObject* o = BodyOrError(self);
  if (!o) return;
  // The clamp below is chosen by the row: friction is registered with true, so -2 is set as 0,
  // while density and restitution go through unchanged.
  const float v = F(args, 1);
  (o->*Set)(I(args, 0), NotNegative ? std::max(v, 0.0f) : v);
}

// ---- joints -------------------------------------------------------------------------

// -1 self, -2 other, an object index the first instance of its own list,
// anything else the instance with that id.
CInstance* Physics_GetInstance(int32_t id, KXObjectBase* self, KXObjectBase* other) {
  // The two keywords have to be tested before the range check, because -1 and -2 are also below
  // 100000 and would be taken for object indices. With the threshold as it is, 5 asks for the
  // first instance of object 5 and 100001 for the instance with that id.
  if (id == -1) return CInstance_From(self);
  if (id == -2) return CInstance_From(other);
  if (id < 100000) return Physics_FirstObjectInstance(id);
  return CInstance::Find(id);
}

// The two instances' bodies and the world, after the errors of a joint
// built-in; false after an error.
struct JointParties {
  // Filled in by JointSetUp. The bodies are written only on success, while the world may be set
  // even when the setup fails, so the struct is to be used only after a true result.
  b2Body* a = nullptr;
  b2Body* b = nullptr;
  CPhysicsWorld* world = nullptr;
};
bool JointSetUp(const char* bodyText, KXObjectBase* self, KXObjectBase* other, RValue* args, JointParties* out) {
  // Arguments 0 and 1 name the two instances in each joint built-in that uses this function, so
  // the joint's own values start at index 2. Both ids are read before either lookup, and the first
  // instance that cannot be found is the one reported.
  const int32_t idA = I(args, 0), idB = I(args, 1);
  CInstance* a = Physics_GetInstance(idA, self, other);
  if (!a) {
    VM_Error("Unable to find instance: %d", idA);
    return false;
  }
  CInstance* b = Physics_GetInstance(idB, self, other);
  if (!b) {
    VM_Error("Unable to find instance: %d", idB);
    return false;
  }
  out->world = World();
  const bool bodies = a->m_pPhysicsObject && a->m_pPhysicsObject->GetBody() && b->m_pPhysicsObject &&
                      b->m_pPhysicsObject->GetBody();
  if (!bodies) {
    // Without a world, missing bodies are to be expected, so the missing world is reported as the
    // cause; the caller's own text appears only when a world exists.
    VM_Error("%s", out->world ? bodyText : kNoWorld);
    return false;
  }
  // Reached when both bodies exist but the current room has no world to hold the joint.
  if (!out->world) {
    VM_Error("%s", kNoWorld);
    return false;
  }
  out->a = a->m_pPhysicsObject->GetBody();
  out->b = b->m_pPhysicsObject->GetBody();
  return true;
}

// Joins two string literals at compile time, so the argument has to be a literal too: a const char
// pointer would not compile.
#define JOINT_BODY_TEXT(name) name ": An instance does not have an associated physics representation"

PHYSICS_HANDLER(F_PhysicsJointDistanceCreate) {
  SetReal(result, -1);
  JointParties p;
  if (!JointSetUp(JOINT_BODY_TEXT("physics_joint_distance_create"), self, other, args, &p)) return;
  const float s = p.world->GetScale();
  // Arguments 2 to 5 are lengths in room pixels and are scaled; the last one is a flag. The other
  // joint built-ins follow this pattern, and the thing to check in each is which arguments get the
  // scale, which are angles and which go on as given.
  SetReal(result, p.world->CreateDistanceJoint(p.a, p.b, F(args, 2) * s, F(args, 3) * s, F(args, 4) * s,
                                               F(args, 5) * s, B(args, 6)));
}

PHYSICS_HANDLER(F_PhysicsJointRopeCreate) {
  SetReal(result, -1);
  JointParties p;
  if (!JointSetUp(JOINT_BODY_TEXT("physics_rope_distance_create"), self, other, args, &p)) return;
  const float s = p.world->GetScale();
  SetReal(result, p.world->CreateRopeJoint(p.a, p.b, F(args, 2) * s, F(args, 3) * s, F(args, 4) * s, F(args, 5) * s,
                                           F(args, 6) * s, B(args, 7)));
}

PHYSICS_HANDLER(F_PhysicsJointRevoluteCreate) {
  SetReal(result, -1);
  JointParties p;
  if (!JointSetUp(JOINT_BODY_TEXT("physics_joint_revolute_create"), self, other, args, &p)) return;
  const float s = p.world->GetScale();
  // Arguments 2 and 3 are scaled as lengths, 4 and 5 are degrees turned into radians, and 7 and 8
  // go on without any conversion.
  SetReal(result, p.world->CreateRevoluteJoint(p.a, p.b, F(args, 2) * s, F(args, 3) * s, F(args, 4) * kRadians,
                                               F(args, 5) * kRadians, B(args, 6), F(args, 7), F(args, 8), B(args, 9),
                                               B(args, 10)));
}

PHYSICS_HANDLER(F_PhysicsJointPrismaticCreate) {
  SetReal(result, -1);
  JointParties p;
  if (!JointSetUp(JOINT_BODY_TEXT("physics_joint_prismatic_create"), self, other, args, &p)) return;
  const float s = p.world->GetScale();
  // Arguments 4 and 5 go on unscaled although they stand between two scaled pairs, 2 and 3 before
  // them and 6 and 7 after.
  SetReal(result, p.world->CreatePrismaticJoint(p.a, p.b, F(args, 2) * s, F(args, 3) * s, F(args, 4), F(args, 5),
                                                F(args, 6) * s, F(args, 7) * s, B(args, 8), F(args, 9), F(args, 10),
                                                B(args, 11), B(args, 12)));
}

PHYSICS_HANDLER(F_PhysicsJointPulleyCreate) {
  SetReal(result, -1);
  JointParties p;
  if (!JointSetUp(JOINT_BODY_TEXT("physics_joint_pulley_create"), self, other, args, &p)) return;
  const float s = p.world->GetScale(), ratio = F(args, 10);
  // Written as a negated comparison so that a NaN is refused as well; a test for ratio <= 0 would
  // let it through. It comes after the setup, so missing instances or bodies are reported before a
  // bad ratio.
  if (!(ratio > 0.0f))
    return VM_Error("physics_joint_pulley_create: the ratio must be above 0");
  SetReal(result, p.world->CreatePulleyJoint(p.a, p.b, F(args, 2) * s, F(args, 3) * s, F(args, 4) * s, F(args, 5) * s,
                                             F(args, 6) * s, F(args, 7) * s, F(args, 8) * s, F(args, 9) * s, ratio,
                                             B(args, 11)));
}

PHYSICS_HANDLER(F_PhysicsJointWheelCreate) {
  SetReal(result, -1);
  JointParties p;
  if (!JointSetUp(JOINT_BODY_TEXT("physics_joint_wheel_create"), self, other, args, &p)) return;
  const float s = p.world->GetScale();
  // Only arguments 2 and 3 are scaled; 4 and 5 and the four numbers from 7 to 10 go on as the
  // script gave them.
  SetReal(result, p.world->CreateWheelJoint(p.a, p.b, F(args, 2) * s, F(args, 3) * s, F(args, 4), F(args, 5),
                                            B(args, 6), F(args, 7), F(args, 8), F(args, 9), F(args, 10), B(args, 11)));
}

PHYSICS_HANDLER(F_PhysicsJointGearCreate) {
  SetReal(result, -1);
  // Repeats the steps of JointSetUp by hand because its order differs: the two joints are looked
  // up after the bodies and before the final test for a world. It also reads no lengths, so no
  // scale is needed.
  const int32_t idA = I(args, 0), idB = I(args, 1);
  CInstance* a = Physics_GetInstance(idA, self, other);
  if (!a) return VM_Error("Unable to find instance: %d", idA);
  CInstance* b = Physics_GetInstance(idB, self, other);
  if (!b) return VM_Error("Unable to find instance: %d", idB);
  CPhysicsWorld* w = World();
  if (!(a->m_pPhysicsObject && a->m_pPhysicsObject->GetBody() && b->m_pPhysicsObject && b->m_pPhysicsObject->GetBody()))
    return VM_Error("%s", w ? JOINT_BODY_TEXT("physics_joint_gear_create") : kNoWorld);
  PhysicsJoint* j1 = JointOrError(args, 2);
  if (!j1) return;
  PhysicsJoint* j2 = JointOrError(args, 3);
  if (!j2) return;
  // Tested last, so with both bodies present an unknown joint id is reported ahead of a missing
  // world.
  if (!w) return VM_Error("%s", kNoWorld);
  SetReal(result, w->CreateGearJoint(a->m_pPhysicsObject->GetBody(), b->m_pPhysicsObject->GetBody(), j1, j2,
                                     F(args, 4)));
}

PHYSICS_HANDLER(F_PhysicsJointWeldCreate) {
  SetReal(result, -1);
  JointParties p;
  if (!JointSetUp(JOINT_BODY_TEXT("physics_joint_weld_create"), self, other, args, &p)) return;
  const float s = p.world->GetScale();
  // The reference angle is in degrees, as the subsystem's other angles.
  SetReal(result, p.world->CreateWeldJoint(p.a, p.b, F(args, 2) * s, F(args, 3) * s, F(args, 4) * kRadians,
                                           F(args, 5), F(args, 6), B(args, 7)));
}

PHYSICS_HANDLER(F_PhysicsJointFrictionCreate) {
  SetReal(result, -1);
  JointParties p;
  if (!JointSetUp(JOINT_BODY_TEXT("physics_joint_friction_create"), self, other, args, &p)) return;
  const float s = p.world->GetScale();
  // The position is scaled, while arguments 4 and 5 go on unscaled.
  SetReal(result, p.world->CreateFrictionJoint(p.a, p.b, F(args, 2) * s, F(args, 3) * s, F(args, 4), F(args, 5),
                                               B(args, 6)));
}

PHYSICS_HANDLER(F_PhysicsJointEnableMotor) {
  if (PhysicsJoint* j = JointOrError(args, 0)) j->EnableMotor(B(args, 1));
}

PHYSICS_HANDLER(F_PhysicsJointGetValue) {
  // The result is written only when the joint exists; after the error this handler leaves it as it
  // was.
  if (PhysicsJoint* j = JointOrError(args, 0)) SetReal(result, j->GetValue(I(args, 1)));
}

PHYSICS_HANDLER(F_PhysicsJointSetValue) {
  if (PhysicsJoint* j = JointOrError(args, 0)) j->SetValue(I(args, 1), F(args, 2));
}

PHYSICS_HANDLER(F_PhysicsJointDelete) {
  // Hands the id straight to the world instead of using JointOrError, so the only error raised
  // here is the one for a missing world.
  if (CPhysicsWorld* w = WorldOrError()) w->DestroyJoint(I(args, 0));
}

// ---- particles ------------------------------------------------------------------------

// The world of a particle built-in or, after "<prefix>" W, null; the result
// is -1 first for the rows that answer -1 without one. A null prefix is the
// built-in's own name followed by "() ".
CPhysicsWorld* ParticleWorld(const char* prefix, RValue* result, bool minusOne) {
  // The -1 is set before the world is looked up, so it also stands for any later early exit in the
  // caller, such as a missing buffer. Rows that pass false leave the result untouched here.
  if (minusOne) SetReal(result, -1);
  CPhysicsWorld* w = World();
  if (w) return w;
  if (prefix)
    VM_Error("%s%s", prefix, kNoWorld);
  else
    VM_Error("%s() %s", g_ArgReaders.currentBuiltinName, kNoWorld);
  return nullptr;
}

PHYSICS_HANDLER(F_PhysicsParticleCreate) {
  // The particle built-ins hand over positions and velocities without applying the scale, unlike
  // the joint and shape ones. Multiplying here by habit would change what the world receives.
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_create() ", result, true))
    SetReal(result, w->CreateParticle(U(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5),
                                      F(args, 6), I(args, 7)));
}

PHYSICS_HANDLER(F_PhysicsParticleDelete) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete() ", result, false)) w->DeleteParticle(I(args, 0));
}

PHYSICS_HANDLER(F_PhysicsParticleDeleteRegionCircle) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_circle() ", result, false))
    w->DeleteParticlesInCircle(F(args, 0), F(args, 1), F(args, 2));
}

PHYSICS_HANDLER(F_PhysicsParticleDeleteRegionBox) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_box() ", result, false))
    w->DeleteParticlesInBox(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

PHYSICS_HANDLER(F_PhysicsParticleDeleteRegionPoly) {
  CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_poly() ", result, false);
  if (!w) return;
  CDS_List* list = DS_GetList(I(args, 0));
  // A missing list and an empty one both end the call quietly, without an error.
  if (!list || list->Size() == 0) return;
  // Two values make a point and an odd last value is dropped, so 7 values give 3 points. The cap
  // at the kit's polygon limit also keeps the loops below inside xy: 20 values give 8 points, not
  // 10.
  const int32_t points = std::min(list->Size() / 2, int32_t(b2_maxPolygonVertices));
  // The coordinates are copied before they are read as numbers: a struct's
  // valueOf may change or destroy the list.
  std::vector<std::unique_ptr<HeldValue>> held;
  for (int32_t i = 0; i < 2 * points; ++i) held.push_back(std::make_unique<HeldValue>(list->Get(i)));
  float xy[2 * b2_maxPolygonVertices];
  {
    const StoredConversionScope copies;
    for (int32_t i = 0; i < 2 * points; ++i) xy[i] = float(RValue_ToReal(&held[size_t(i)]->v));
  }
  // (and the world: it is asked again)
  if (CPhysicsWorld* now = ParticleWorld("physics_particle_delete_region_poly() ", result, false))
    now->DeleteParticlesInPolygon(xy, points);
}

PHYSICS_HANDLER(F_PhysicsParticleSetFlags) {
  if (CPhysicsWorld* w = ParticleWorld(nullptr, result, false))
    w->SetParticleFlags(I(args, 0), U(args, 1));
}

PHYSICS_HANDLER(F_PhysicsParticleSetCategoryFlags) {
  if (CPhysicsWorld* w = ParticleWorld(nullptr, result, false))
    w->SetCategoryFlags(I(args, 0), U(args, 1));
}

PHYSICS_HANDLER(F_PhysicsParticleDraw) {
  CPhysicsWorld* w = ParticleWorld("physics_particles_draw() ", result, false);
  // A sprite that does not exist means that nothing is drawn and no error is raised. The test
  // comes after the one for the world, whose absence is an error. The extended version does the
  // same.
  if (!w || !Sprite_Data(I(args, 2))) return;
  w->DrawParticles(U(args, 0), I(args, 1), I(args, 2), I(args, 3));
}

PHYSICS_HANDLER(F_PhysicsParticleDrawExt) {
  CPhysicsWorld* w = ParticleWorld("physics_particles_draw() ", result, false);
  if (!w || !Sprite_Data(I(args, 2))) return;
  // Only argument 6 is converted, from degrees to radians; argument 7 is read as a colour and so
  // keeps its 32 bits.
  w->DrawParticlesExt(U(args, 0), I(args, 1), I(args, 2), I(args, 3), F(args, 4), F(args, 5), F(args, 6) * kRadians,
                      C(args, 7), F(args, 8));
}

PHYSICS_HANDLER(F_PhysicsParticleCount) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_count() ", result, true))
    SetReal(result, w->Particles()->Count());
}

// The buffer of a data built-in or, after "Illegal Buffer Index", null.
IBuffer* DataBuffer(RValue* args, int i) {
  // Callers test for null, as the error has been raised by then. The -1 they set through
  // ParticleWorld stays as their result.
  IBuffer* b = Buffer_Get(I(args, i));
  if (!b) VM_Error("Illegal Buffer Index");
  return b;
}

PHYSICS_HANDLER(F_PhysicsParticleGetData) {
  CPhysicsWorld* w = ParticleWorld("physics_particle_data() ", result, true);
  if (!w) return;
  // (the data built-ins give -1 in every case: a buffer that cannot take all
  // of the data is left with what it took, its position at the first value)
  if (IBuffer* b = DataBuffer(args, 0)) (void)w->WriteParticleData(b, U(args, 1), 0, w->Particles()->Count());
}

PHYSICS_HANDLER(F_PhysicsParticleGetDataParticle) {
  CPhysicsWorld* w = ParticleWorld("physics_particle_get_data_particle() ", result, true);
  if (!w) return;
  // The particle is written as a range of one, so 5 gives 5 up to but not including 6. For
  // INT32_MAX the comparison adds 0, which gives an empty range instead of a signed overflow.
  const int32_t index = I(args, 0);
  if (IBuffer* b = DataBuffer(args, 1))
    (void)w->WriteParticleData(b, U(args, 2), index, index + (index < INT32_MAX));  // (-1 in every case, above)
}

PHYSICS_HANDLER(F_PhysicsParticleGroupBegin) {
  // Starts a group whose shape and points come from the calls that follow and which
  // physics_particle_group_end finishes. Those calls carry no group id, so the world is what ties
  // them together, and two groups cannot be described side by side in one world.
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_begin() ", result, false))
    w->BeginParticleGroup(U(args, 0), U(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                          F(args, 7), C(args, 8), F(args, 9), F(args, 10), I(args, 11));
}

PHYSICS_HANDLER(F_PhysicsParticleGroupCircle) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_circle() ", result, false)) w->SetGroupCircle(F(args, 0));
}

PHYSICS_HANDLER(F_PhysicsParticleGroupBox) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_box() ", result, false))
    w->SetGroupBox(F(args, 0), F(args, 1));
}

PHYSICS_HANDLER(F_PhysicsParticleGroupPolygon) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_polygon() ", result, false)) w->SetGroupPolygon();
}

PHYSICS_HANDLER(F_PhysicsParticleGroupAddPoint) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_add_point() ", result, false))
    w->AddGroupPoint(F(args, 0), F(args, 1));
}

PHYSICS_HANDLER(F_PhysicsParticleGroupEnd) {
  // The value from the world becomes the script's result; -1 stands only when there is no world.
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_end() ", result, true))
    SetReal(result, w->EndParticleGroup());
}

PHYSICS_HANDLER(F_PhysicsParticleGroupJoin) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_join() ", result, false))
    w->JoinParticleGroups(I(args, 0), I(args, 1));
}

PHYSICS_HANDLER(F_PhysicsParticleGroupDelete) {
  if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_delete() ", result, false))
    w->DeleteParticleGroup(I(args, 0));
}

PHYSICS_HANDLER(F_PhysicsParticleGroupGetData) {
  CPhysicsWorld* w = ParticleWorld("physics_particle_group_get_data() ", result, true);
  if (!w) return;
  // The group id is argument 0 and the buffer argument 1, so the buffer is checked before the id
  // is read.
  if (IBuffer* b = DataBuffer(args, 1)) (void)w->WriteGroupData(b, U(args, 2), I(args, 0));  // (-1 in every case, above)
}

// A group read: -1 without a world, else the value (0 for an empty slot).
template <CPhysicsWorld::GroupRead Read>
PHYSICS_HANDLER(F_GroupRead) {
  // One handler is made for each kind of value, with the kind fixed at compile time. A further
  // reading needs a GroupRead value that GroupValue understands and a row in the table, but no new
  // handler.
  if (CPhysicsWorld* w = ParticleWorld(nullptr, result, true)) SetReal(result, w->GroupValue(I(args, 0), Read));
}

PHYSICS_HANDLER(F_PhysicsParticleSetGroupFlags) {
  if (CPhysicsWorld* w = ParticleWorld(nullptr, result, false))
    w->SetGroupFlags(I(args, 0), U(args, 1));
}

// A particle-system setting read: -1 without a world.
template <const char* Prefix, double (*Read)(const CPhysicsWorld&)>
PHYSICS_HANDLER(F_ParticleSettingGet) {
  // The prefix is a template argument, so each setting gets its own handler and its own error text
  // without a lookup at run time.
  if (CPhysicsWorld* w = ParticleWorld(Prefix, result, true)) SetReal(result, Read(*w));
}
// Named arrays and not literals in the rows, because a string literal cannot be a template
// argument while the address of a namespace-scope array can.
constexpr char kMaxCountPrefix[] = "physics_particle_max_count() ";
constexpr char kRadiusPrefix[] = "physics_particle_radius() ";
constexpr char kDensityPrefix[] = "physics_particle_density() ";
constexpr char kDampingPrefix[] = "physics_particle_damping() ";
constexpr char kGravityScalePrefix[] = "physics_particle_gravity_scale() ";
double MaxCount(const CPhysicsWorld& w) { return w.Particles()->MaxCount(); }
// The system keeps the radius in metres, so it is divided by the scale to answer in pixels: 1.6 at
// a scale of 0.1 reads as 16. The other settings are returned as they are kept.
double Radius(const CPhysicsWorld& w) { return double(w.Particles()->Radius()) / double(w.GetScale()); }
double Density(const CPhysicsWorld& w) { return w.Particles()->Density(); }
double Damping(const CPhysicsWorld& w) { return w.Particles()->Damping(); }
double GravityScale(const CPhysicsWorld& w) { return w.Particles()->GravityScale(); }

template <void (*Write)(CPhysicsWorld&, RValue*)>
PHYSICS_HANDLER(F_ParticleSettingSet) {
  // Write gets a reference because the world is known to exist here; without one the error is
  // raised and the arguments are not read.
  if (CPhysicsWorld* w = ParticleWorld(nullptr, result, false)) Write(*w, args);
}
void SetMaxCount(CPhysicsWorld& w, RValue* a) { w.Particles()->SetMaxCount(I(a, 0)); }
void SetRadius(CPhysicsWorld& w, RValue* a) { w.Particles()->SetRadius(F(a, 0) * w.GetScale()); }
void SetParticleDensity(CPhysicsWorld& w, RValue* a) { w.Particles()->SetDensity(F(a, 0)); }
void SetDamping(CPhysicsWorld& w, RValue* a) { w.Particles()->SetDamping(F(a, 0)); }
void SetGravityScale(CPhysicsWorld& w, RValue* a) { w.Particles()->SetGravityScale(F(a, 0)); }

// One row of the table below: the name scripts call, the padded handler and the count that goes to
// the registration.
struct Registration {
  const char* name;
  BuiltinFunctionHandler handler;
  int argCount;
};

// The count is written once and used twice, for the padding and for the registration, so the two
// cannot drift apart. It has to cover the highest index the handler reads: a handler that reads
// args[3] needs at least 4. A handler with a comma in its template arguments goes in parentheses,
// since the preprocessor would otherwise split it into two macro arguments.
#define REG(NAME, HANDLER, ARGC) {NAME, Builtin_Padded<HANDLER, ARGC>, ARGC}

// In the published order: world, fixtures, instance bodies, joints,
// particles, particle groups, particle settings.
const Registration kPhysicsFunctions[] = {
    REG("physics_world_create", F_PhysicsWorldCreate, 1),
    REG("physics_world_gravity", F_PhysicsWorldGravity, 2),
    REG("physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1),
    REG("physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1),
    REG("physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1),
    REG("physics_pause_enable", F_PhysicsPauseEnable, 1),

    REG("physics_fixture_create", F_PhysicsFixtureCreate, 0),
    REG("physics_fixture_set_kinematic", F_FixtureSetter<SetKinematic>, 1),
    REG("physics_fixture_set_awake", F_FixtureSetter<SetAwake>, 2),
    REG("physics_fixture_set_density", F_FixtureSetter<SetDensity>, 2),
    REG("physics_fixture_set_restitution", F_FixtureSetter<SetRestitution>, 2),
    REG("physics_fixture_set_friction", F_FixtureSetter<SetFriction>, 2),
    REG("physics_fixture_set_collision_group", F_FixtureSetter<SetGroup>, 2),
    REG("physics_fixture_set_sensor", F_FixtureSetter<SetSensor>, 2),
    REG("physics_fixture_set_linear_damping", F_FixtureSetter<SetLinearDamping>, 2),
    REG("physics_fixture_set_angular_damping", F_FixtureSetter<SetAngularDamping>, 2),
    REG("physics_fixture_set_circle_shape", F_FixtureScaledSetter<SetCircle>, 2),
    REG("physics_fixture_set_box_shape", F_FixtureScaledSetter<SetBox>, 3),
    REG("physics_fixture_set_edge_shape", F_FixtureScaledSetter<SetEdge>, 5),
    REG("physics_fixture_set_polygon_shape", F_FixtureSetter<SetPolygon>, 1),
    REG("physics_fixture_set_chain_shape", F_FixtureSetter<SetChain>, 2),
    REG("physics_fixture_add_point", F_FixtureScaledSetter<AddPoint>, 3),
    REG("physics_fixture_bind", F_PhysicsFixtureBind, 2),
    REG("physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4),
    REG("physics_fixture_delete", F_PhysicsFixtureDelete, 1),

    REG("physics_apply_force", (F_BodyOperation<true, ApplyForce>), 4),
    REG("physics_apply_impulse", (F_BodyOperation<true, ApplyImpulse>), 4),
    REG("physics_apply_angular_impulse", (F_BodyOperation<true, ApplyAngularImpulse>), 1),
    REG("physics_apply_local_force", (F_BodyOperation<true, ApplyLocalForce>), 4),
    REG("physics_apply_local_impulse", (F_BodyOperation<true, ApplyLocalImpulse>), 4),
    REG("physics_apply_torque", (F_BodyOperation<false, ApplyTorque>), 1),
    REG("physics_mass_properties", (F_BodyOperation<true, MassProperties>), 4),
    REG("physics_draw_debug", F_PhysicsDrawDebug, 0),
    REG("physics_test_overlap", F_PhysicsTestOverlap, 4),
    REG("physics_remove_fixture", F_PhysicsRemoveFixture, 2),
    REG("physics_get_friction", F_BodyFixtureGetter<&CPhysicsObject::GetFriction>, 1),
    REG("physics_get_density", F_BodyFixtureGetter<&CPhysicsObject::GetDensity>, 1),
    REG("physics_get_restitution", F_BodyFixtureGetter<&CPhysicsObject::GetRestitution>, 1),
    REG("physics_set_friction", (F_BodyFixtureSetter<&CPhysicsObject::SetFriction, true>), 2),
    REG("physics_set_density", (F_BodyFixtureSetter<&CPhysicsObject::SetDensity, false>), 2),
    REG("physics_set_restitution", (F_BodyFixtureSetter<&CPhysicsObject::SetRestitution, false>), 2),

    REG("physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7),
    REG("physics_joint_rope_create", F_PhysicsJointRopeCreate, 8),
    REG("physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11),
    REG("physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13),
    REG("physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12),
    REG("physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12),
    REG("physics_joint_gear_create", F_PhysicsJointGearCreate, 5),
    REG("physics_joint_weld_create", F_PhysicsJointWeldCreate, 8),
    REG("physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7),
    REG("physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2),
    REG("physics_joint_get_value", F_PhysicsJointGetValue, 2),
    REG("physics_joint_set_value", F_PhysicsJointSetValue, 3),
    REG("physics_joint_delete", F_PhysicsJointDelete, 1),

    REG("physics_particle_create", F_PhysicsParticleCreate, 8),
    REG("physics_particle_delete", F_PhysicsParticleDelete, 1),
    REG("physics_particle_delete_region_circle", F_PhysicsParticleDeleteRegionCircle, 3),
    REG("physics_particle_delete_region_box", F_PhysicsParticleDeleteRegionBox, 4),
    REG("physics_particle_delete_region_poly", F_PhysicsParticleDeleteRegionPoly, 1),
    REG("physics_particle_set_flags", F_PhysicsParticleSetFlags, 2),
    REG("physics_particle_set_category_flags", F_PhysicsParticleSetCategoryFlags, 2),
    REG("physics_particle_draw", F_PhysicsParticleDraw, 4),
    REG("physics_particle_draw_ext", F_PhysicsParticleDrawExt, 9),
    REG("physics_particle_count", F_PhysicsParticleCount, 0),
    REG("physics_particle_get_data", F_PhysicsParticleGetData, 2),
    // Registered with the three arguments it reads.
    REG("physics_particle_get_data_particle", F_PhysicsParticleGetDataParticle, 3),

    REG("physics_particle_group_begin", F_PhysicsParticleGroupBegin, 12),
    // The group shapes are registered with the arguments they read (one
    // fewer than the counts they were long listed with): scripts pass that
    // many, and a count of one more would have each such call reported as
    // short by the count check of the game builder.
    REG("physics_particle_group_circle", F_PhysicsParticleGroupCircle, 1),
    REG("physics_particle_group_box", F_PhysicsParticleGroupBox, 2),
    REG("physics_particle_group_polygon", F_PhysicsParticleGroupPolygon, 0),
    REG("physics_particle_group_add_point", F_PhysicsParticleGroupAddPoint, 2),
    REG("physics_particle_group_end", F_PhysicsParticleGroupEnd, 0),
    REG("physics_particle_group_join", F_PhysicsParticleGroupJoin, 2),
    REG("physics_particle_group_delete", F_PhysicsParticleGroupDelete, 1),
    REG("physics_particle_group_count", F_GroupRead<CPhysicsWorld::kGroupCount>, 1),
    REG("physics_particle_group_get_data", F_PhysicsParticleGroupGetData, 3),
    REG("physics_particle_group_get_mass", F_GroupRead<CPhysicsWorld::kGroupMass>, 1),
    REG("physics_particle_group_get_inertia", F_GroupRead<CPhysicsWorld::kGroupInertia>, 1),
    REG("physics_particle_group_get_centre_x", F_GroupRead<CPhysicsWorld::kGroupCentreX>, 1),
    REG("physics_particle_group_get_centre_y", F_GroupRead<CPhysicsWorld::kGroupCentreY>, 1),
    REG("physics_particle_group_get_vel_x", F_GroupRead<CPhysicsWorld::kGroupVelocityX>, 1),
    REG("physics_particle_group_get_vel_y", F_GroupRead<CPhysicsWorld::kGroupVelocityY>, 1),
    REG("physics_particle_group_get_ang_vel", F_GroupRead<CPhysicsWorld::kGroupAngularVelocity>, 1),
    REG("physics_particle_group_get_x", F_GroupRead<CPhysicsWorld::kGroupX>, 1),
    REG("physics_particle_group_get_y", F_GroupRead<CPhysicsWorld::kGroupY>, 1),
    REG("physics_particle_group_get_angle", F_GroupRead<CPhysicsWorld::kGroupAngle>, 1),
    REG("physics_particle_set_group_flags", F_PhysicsParticleSetGroupFlags, 2),
    REG("physics_particle_get_group_flags", F_GroupRead<CPhysicsWorld::kGroupFlags>, 1),

    REG("physics_particle_get_max_count", (F_ParticleSettingGet<kMaxCountPrefix, MaxCount>), 0),
    REG("physics_particle_get_radius", (F_ParticleSettingGet<kRadiusPrefix, Radius>), 0),
    REG("physics_particle_get_density", (F_ParticleSettingGet<kDensityPrefix, Density>), 0),
    REG("physics_particle_get_damping", (F_ParticleSettingGet<kDampingPrefix, Damping>), 0),
    REG("physics_particle_get_gravity_scale", (F_ParticleSettingGet<kGravityScalePrefix, GravityScale>), 0),
    REG("physics_particle_set_max_count", F_ParticleSettingSet<SetMaxCount>, 1),
    REG("physics_particle_set_radius", F_ParticleSettingSet<SetRadius>, 1),
    REG("physics_particle_set_density", F_ParticleSettingSet<SetParticleDensity>, 1),
    REG("physics_particle_set_damping", F_ParticleSettingSet<SetDamping>, 1),
    REG("physics_particle_set_gravity_scale", F_ParticleSettingSet<SetGravityScale>, 1),
};

}  // namespace

// Registers the rows from first to last, so their place in the table decides the order in which
// the functions are added. A handler without a row there cannot be reached through this
// registration.
void InitPhysicsFunctions() {
  for (const Registration& r : kPhysicsFunctions) Code_Function_Add(r.name, r.handler, r.argCount);
}
