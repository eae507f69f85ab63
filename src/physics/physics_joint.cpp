/*
 * Creates, finds, tunes and destroys joints, pairing kit joints with PhysicsJoint records that
 * callers reach by an integer id. A create method checks its bodies and numbers, wakes the bodies,
 * fills a kit definition and passes it to Finish, which records the joint and returns its id, or
 * -1 on failure. The record keeps the settings the kit does not hold in the form they were given,
 * such as a spring's frequency. GetValue and SetValue work in pixels for lengths, while the create
 * methods hand theirs to the kit unscaled. One table serves all worlds, so removal goes through
 * PhysicsJoint_Destroy.
 */
#include "physics/physics_joint.h"

#include <algorithm>
#include <cmath>

#include "base/id_counter.h"
#include "base/hash_table.h"
#include "physics/physics_kit.h"
#include "physics/physics_world.h"

namespace {

// Degrees per radian, about 57.3: multiply to get degrees, divide to get radians.
constexpr float kDegrees = 180.0f / b2_pi;

// The joint table of the process, the id counter (never reset) and the
// number of gear records (a joint that may be geared is checked only then).
struct JointTable {
  CHash<PhysicsJoint> table{512};
  int32_t lastId = 0;
  // Raised in PhysicsJoint_Create and lowered in PhysicsJoint_Destroy; if it read 0 while a gear
  // existed, the gear would outlive a joint it points to.
  int32_t gears = 0;
  ~JointTable() { table.Clear(1); }
};

// A function-local static is built on first use, so the table is ready even for a call made during
// static initialization.
JointTable& Joints() {
  static JointTable joints;
  return joints;
}

// The kit does not wake bodies when a joint is created, so a sleeping pair would not react to the
// new joint until something else woke it.
void WakeBoth(b2Body* a, b2Body* b) {
  PhysicsKit_Wake(a);
  PhysicsKit_Wake(b);
}

int32_t Finish(CPhysicsWorld* world, const b2JointDef& def, PhysicsJointKind kind) {
  b2Joint* joint = world->Kit()->CreateJoint(&def);
  // The kit returns null when asked for a joint in the middle of a step; nothing has been recorded
  // by then, so there is nothing to undo.
  if (!joint) return -1;
  return PhysicsJoint_Create(world, joint, kind)->id;
}

bool AllSane(std::initializer_list<float> values) {
  for (float v : values)
    if (!PhysicsKit_IsSane(v)) return false;
  return true;
}

// The kit needs the two bodies in this world and the values it can take.
bool Joinable(const CPhysicsWorld* world, b2Body* a, b2Body* b, std::initializer_list<float> values) {
  // The null tests come first because GetWorld is called on both bodies. A body cannot be joined
  // to itself, and a body of another world would link two separate simulations.
  return PhysicsKit_Check(a && b && a != b && a->GetWorld() == world->Kit() && b->GetWorld() == world->Kit(),
                          L"two bodies of this world") &&
         PhysicsKit_Check(AllSane(values), L"b2IsValid(value)");
}

// A distance joint's spring: rigid at its length without a frequency, a
// spring about it (no limits) with one.
void ApplyDistanceSpring(PhysicsJoint* r) {
  auto* j = static_cast<b2DistanceJoint*>(r->joint);
  float stiffness, damping;
  // The kit takes stiffness and damping, not frequency and ratio. They are worked out from both
  // bodies, so they are computed again whenever either setting changes.
  PhysicsKit_Spring(r->frequency, r->dampingRatio, j->GetBodyA(), j->GetBodyB(), false, &stiffness, &damping);
  j->SetStiffness(stiffness);
  j->SetDamping(damping);
  const float length = j->GetLength();
  // With a spring, the limits are opened wide so that only the spring holds the length. Without
  // one, equal minimum and maximum are what make the joint rigid.
  if (r->frequency > 0.0f) {
    j->SetMinLength(0.0f);
    j->SetMaxLength(b2_maxFloat);
  } else if (length > j->GetMaxLength()) {
    // The kit clamps each limit against the other, so the order matters. Going from 2 to 5, the
    // maximum must rise first, or a minimum of 5 would be cut back to 2.
    j->SetMaxLength(length);
    j->SetMinLength(length);
  } else {
    // The opposite case: going from 5 to 2, the minimum drops first, or a maximum of 2 would be
    // pushed back up to 5.
    j->SetMinLength(length);
    j->SetMaxLength(length);
  }
}

// Kinds without a spring fall through untouched. That includes the rope, which is a kit distance
// joint too but must keep its own limits.
void ApplySpring(PhysicsJoint* r) {
  float stiffness, damping;
  b2Joint* j = r->joint;
  if (r->kind == PHYSICS_JOINT_DISTANCE) {
    ApplyDistanceSpring(r);
  } else if (r->kind == PHYSICS_JOINT_WHEEL) {
    PhysicsKit_Spring(r->frequency, r->dampingRatio, j->GetBodyA(), j->GetBodyB(), false, &stiffness, &damping);
    static_cast<b2WheelJoint*>(j)->SetStiffness(stiffness);
    static_cast<b2WheelJoint*>(j)->SetDamping(damping);
  } else if (r->kind == PHYSICS_JOINT_WELD) {
    // The weld's spring acts on rotation, hence the true flag where the distance and wheel joints
    // pass false.
    PhysicsKit_Spring(r->frequency, r->dampingRatio, j->GetBodyA(), j->GetBodyB(), true, &stiffness, &damping);
    static_cast<b2WeldJoint*>(j)->SetStiffness(stiffness);
    static_cast<b2WeldJoint*>(j)->SetDamping(damping);
  }
}

// Finish for a kind with a spring: the record keeps frequency and ratio.
int32_t FinishWithSpring(CPhysicsWorld* world, const b2JointDef& def, PhysicsJointKind kind, float frequency,
                         float ratio) {
  const int32_t id = Finish(world, def, kind);
  // The spring is set after creation because ApplySpring reads the bodies from the finished joint
  // and the two settings from its record.
  if (PhysicsJoint* r = PhysicsJoint_Find(id)) {
    r->frequency = frequency;
    r->dampingRatio = ratio;
    ApplySpring(r);
  }
  return id;
}

void ApplyRevoluteLimits(PhysicsJoint* r) {
  // The kit requires lower <= upper, while the record keeps the limits as they were given. Limits
  // of 30 and -10 degrees reach the kit as -10 to 30, yet read back as 30 and -10.
  static_cast<b2RevoluteJoint*>(r->joint)->SetLimits(std::min(r->lowerLimit, r->upperLimit),
                                                     std::max(r->lowerLimit, r->upperLimit));
}

}  // namespace

// ---- the table ------------------------------------------------------------------

PhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, b2Joint* joint, PhysicsJointKind kind) {
  JointTable& t = Joints();
  auto* r = new PhysicsJoint();
  r->world = world;
  r->joint = joint;
  // The counter does not step back when a joint is destroyed, so the next joint does not take over
  // the id of one just removed.
  r->id = t.lastId = IdCounter_After(t.lastId, 1);
  r->kind = kind;
  // The kit joint points back to its record, which lets PhysicsJoint_FindByJoint work without
  // searching the table. The pointer is valid only until PhysicsJoint_Destroy frees the record.
  joint->GetUserData().pointer = uintptr_t(r);
  t.table.Insert(r->id, r);
  if (kind == PHYSICS_JOINT_GEAR) ++t.gears;
  return r;
}

PhysicsJoint* PhysicsJoint_Find(int32_t id) { return Joints().table.Find(id); }

// Gives null for a null joint and for one whose user pointer was never set. The const_cast is
// needed because the kit's GetUserData is not a const method.
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint) {
  return joint ? reinterpret_cast<PhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer) : nullptr;
}

// Returns false for an id that is not in the table. The joint is destroyed in the world its record
// names, not the one passed in, which is why the inner call can pass nullptr.
bool PhysicsJoint_Destroy(CPhysicsWorld*, int32_t id) {
  JointTable& t = Joints();
  PhysicsJoint* r = t.table.Find(id);
  if (!r) return false;
  // The kit's gear joint reads the joints it couples: it goes first.
  if (t.gears > 0 && (r->kind == PHYSICS_JOINT_REVOLUTE || r->kind == PHYSICS_JOINT_PRISMATIC)) {
    // Each pass finds at most one gear that uses this joint and destroys it after the walk, since
    // deleting inside ForEach would change the table being walked. Passes repeat until none is
    // found. The inner call is for a gear, which skips this block, so the recursion is one level
    // deep.
    for (int32_t again = 1; again;) {
      again = 0;
      t.table.ForEach([&](int32_t, PhysicsJoint* g) {
        if (again || g->kind != PHYSICS_JOINT_GEAR) return;
        auto* gear = static_cast<b2GearJoint*>(g->joint);
        if (gear->GetJoint1() == r->joint || gear->GetJoint2() == r->joint) again = g->id;
      });
      if (again) PhysicsJoint_Destroy(nullptr, again);
    }
  }
  // The table entry goes first, but the record's kind, world and joint are still read below, so
  // the record itself is freed last.
  t.table.Delete(id);
  if (r->kind == PHYSICS_JOINT_GEAR) --t.gears;
  r->world->Kit()->DestroyJoint(r->joint);
  delete r;
  return true;
}

void PhysicsJoint_DestroyWorldJoints(CPhysicsWorld* world) {
  // The list head is read afresh on each turn because destroying one revolute or prismatic joint
  // may also remove gears. A next pointer saved beforehand could then point to a freed joint.
  while (b2Joint* j = world->Kit()->GetJointList()) {
    PhysicsJoint* r = PhysicsJoint_FindByJoint(j);
    if (r)
      PhysicsJoint_Destroy(world, r->id);
    else
      world->Kit()->DestroyJoint(j);
  }
}

bool CPhysicsWorld::DestroyJoint(int32_t id) { return PhysicsJoint_Destroy(this, id); }

// ---- creation --------------------------------------------------------------------

int32_t CPhysicsWorld::CreateDistanceJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2,
                                           bool collide) {
  if (!Joinable(this, a, b, {x1, y1, x2, y2})) return -1;
  WakeBoth(a, b);
  b2DistanceJointDef def;
  // Initialize takes the length from the distance between the two anchors and sets both limits to
  // it, so the joint starts rigid.
  def.Initialize(a, b, b2Vec2(x1, y1), b2Vec2(x2, y2));
  def.collideConnected = collide;
  return Finish(this, def, PHYSICS_JOINT_DISTANCE);
}

int32_t CPhysicsWorld::CreateFrictionJoint(b2Body* a, b2Body* b, float x, float y, float maxForce, float maxTorque,
                                           bool collide) {
  if (!Joinable(this, a, b, {x, y, maxForce, maxTorque})) return -1;
  WakeBoth(a, b);
  b2FrictionJointDef def;
  def.Initialize(a, b, b2Vec2(x, y));
  // Negative maxima become 0, as the kit accepts only values of 0 or more: -5 gives a joint that
  // applies no friction force.
  def.maxForce = std::max(maxForce, 0.0f);
  def.maxTorque = std::max(maxTorque, 0.0f);
  def.collideConnected = collide;
  return Finish(this, def, PHYSICS_JOINT_FRICTION);
}

int32_t CPhysicsWorld::CreateGearJoint(b2Body* a, b2Body* b, PhysicsJoint* joint1, PhysicsJoint* joint2,
                                       float ratio) {
  // The kit can gear only revolute and prismatic joints. Requiring this world's records also
  // guards the two pointers read below, since a null record fails here.
  auto geared = [&](const PhysicsJoint* r) {
    return r && r->world == this && (r->kind == PHYSICS_JOINT_REVOLUTE || r->kind == PHYSICS_JOINT_PRISMATIC);
  };
  if (!geared(joint1) || !geared(joint2) || !Joinable(this, a, b, {ratio})) return -1;
  WakeBoth(a, b);
  b2GearJointDef def;
  // The gear definition has no Initialize, so the bodies and joints are filled in by hand.
  // PhysicsJoint_Destroy relies on these two joint pointers to find the gear later.
  def.bodyA = a;
  def.bodyB = b;
  def.joint1 = joint1->joint;
  def.joint2 = joint2->joint;
  def.ratio = ratio;
  def.collideConnected = false;
  return Finish(this, def, PHYSICS_JOINT_GEAR);
}

int32_t CPhysicsWorld::CreatePrismaticJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY,
                                            float lower, float upper, bool limit, float maxForce, float speed,
                                            bool motor, bool collide) {
  if (!Joinable(this, a, b, {x, y, axisX, axisY, lower, upper, maxForce, speed})) return -1;
  WakeBoth(a, b);
  b2PrismaticJointDef def;
  def.Initialize(a, b, b2Vec2(x, y), b2Vec2(axisX, axisY));
  // Swapped limits are put in order: 5 and -3 become -3 to 5. Unlike the revolute joint, the
  // record does not keep them.
  def.lowerTranslation = std::min(lower, upper);
  def.upperTranslation = std::max(lower, upper);
  def.enableLimit = limit;
  def.maxMotorForce = maxForce;
  def.motorSpeed = speed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return Finish(this, def, PHYSICS_JOINT_PRISMATIC);
}

int32_t CPhysicsWorld::CreatePulleyJoint(b2Body* a, b2Body* b, float groundX1, float groundY1, float groundX2,
                                         float groundY2, float localX1, float localY1, float localX2, float localY2,
                                         float ratio, bool collide) {
  // The ratio is tested separately because the kit divides by it when it sets up the pulley, so
  // zero and negative ratios are refused before a definition is built.
  if (!Joinable(this, a, b, {groundX1, groundY1, groundX2, groundY2, localX1, localY1, localX2, localY2, ratio}) ||
      !PhysicsKit_Check(ratio > b2_epsilon, L"ratio > b2_epsilon"))
    return -1;
  WakeBoth(a, b);
  b2PulleyJointDef def;
  // The body anchors arrive in each body's local space, but Initialize expects world points, so
  // they go through the body transforms. The ground anchors are world points already.
  def.Initialize(a, b, b2Vec2(groundX1, groundY1), b2Vec2(groundX2, groundY2),
                 b2Mul(a->GetTransform(), b2Vec2(localX1, localY1)), b2Mul(b->GetTransform(), b2Vec2(localX2, localY2)),
                 ratio);
  def.collideConnected = collide;
  return Finish(this, def, PHYSICS_JOINT_PULLEY);
}

int32_t CPhysicsWorld::CreateRevoluteJoint(b2Body* a, b2Body* b, float x, float y, float lower, float upper,
                                           bool limit, float maxTorque, float speed, bool motor, bool collide) {
  if (!Joinable(this, a, b, {x, y, lower, upper, maxTorque, speed})) return -1;
  WakeBoth(a, b);
  b2RevoluteJointDef def;
  def.Initialize(a, b, b2Vec2(x, y));
  def.lowerAngle = std::min(lower, upper);
  def.upperAngle = std::max(lower, upper);
  def.enableLimit = limit;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = speed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  const int32_t id = Finish(this, def, PHYSICS_JOINT_REVOLUTE);
  // The limits are kept in radians and in the order given, so that GetValue can return them and
  // SetValue can later change one without losing the other.
  if (PhysicsJoint* r = PhysicsJoint_Find(id)) {
    r->lowerLimit = lower;
    r->upperLimit = upper;
  }
  return id;
}

int32_t CPhysicsWorld::CreateRopeJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide) {
  if (!Joinable(this, a, b, {x1, y1, x2, y2, maxLength})) return -1;
  WakeBoth(a, b);
  // A rope is a distance joint with no stiffness and a minimum of 0: it hangs slack up to
  // maxLength and pulls only there. Its own kind keeps it apart from rigid distance joints in
  // GetValue, SetValue and ApplySpring.
  b2DistanceJointDef def;
  def.bodyA = a;
  def.bodyB = b;
  def.localAnchorA = a->GetLocalPoint(b2Vec2(x1, y1));
  def.localAnchorB = b->GetLocalPoint(b2Vec2(x2, y2));
  def.minLength = 0.0f;
  def.maxLength = std::max(maxLength, 0.0f);
  def.length = def.maxLength;
  def.collideConnected = collide;
  return Finish(this, def, PHYSICS_JOINT_ROPE);
}

int32_t CPhysicsWorld::CreateWeldJoint(b2Body* a, b2Body* b, float x, float y, float referenceAngle,
                                       float frequency, float ratio, bool collide) {
  if (!Joinable(this, a, b, {x, y, referenceAngle, frequency, ratio})) return -1;
  WakeBoth(a, b);
  b2WeldJointDef def;
  def.Initialize(a, b, b2Vec2(x, y));
  // Must follow Initialize, which sets this to the current angle between the bodies. With bodies
  // at 0 and 0.5 radians it would hold 0.5; passing 0 makes the weld turn them to the same angle.
  def.referenceAngle = referenceAngle;
  def.collideConnected = collide;
  return FinishWithSpring(this, def, PHYSICS_JOINT_WELD, frequency, ratio);
}

int32_t CPhysicsWorld::CreateWheelJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY,
                                        bool motor, float maxTorque, float speed, float frequency, float ratio,
                                        bool collide) {
  if (!Joinable(this, a, b, {x, y, axisX, axisY, maxTorque, speed, frequency, ratio})) return -1;
  WakeBoth(a, b);
  b2WheelJointDef def;
  // Initialize turns the world axis into the first body's local space, so the axis rotates with
  // that body.
  def.Initialize(a, b, b2Vec2(x, y), b2Vec2(axisX, axisY));
  def.enableMotor = motor;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = speed;
  def.collideConnected = collide;
  return FinishWithSpring(this, def, PHYSICS_JOINT_WHEEL, frequency, ratio);
}

// ---- values ----------------------------------------------------------------------

void PhysicsJoint::EnableMotor(bool on) {
  // Only these three kinds have a motor; for the others the call does nothing and wakes nobody.
  if (kind != PHYSICS_JOINT_REVOLUTE && kind != PHYSICS_JOINT_PRISMATIC && kind != PHYSICS_JOINT_WHEEL) return;
  WakeBoth(joint->GetBodyA(), joint->GetBodyB());
  if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on);
  if (kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on);
  if (kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(joint)->EnableMotor(on);
}

float PhysicsJoint::GetValue(int32_t index) const {
  // The scale is kit units per pixel: at 0.1, a length of 5 reads as 50 pixels, and SetValue turns
  // 50 back into 5.
  const float scale = world->GetScale(), toPixels = 1.0f / scale;
  // The reactions and motor values are asked for at 1 / update speed.
  const float invDt = world->GetUpdateSpeed() > 0 ? 1.0f / float(world->GetUpdateSpeed()) : 0.0f;
  // Cast only once the kind is known: the joint is of one kind alone.
  auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
  auto prismatic = [this] { return static_cast<b2PrismaticJoint*>(joint); };
  auto wheel = [this] { return static_cast<b2WheelJoint*>(joint); };
  const bool isRevolute = kind == PHYSICS_JOINT_REVOLUTE, isPrismatic = kind == PHYSICS_JOINT_PRISMATIC,
             isWheel = kind == PHYSICS_JOINT_WHEEL;
  // An index that does not apply to the joint's kind reads as 0, which cannot be told apart from a
  // real 0.
  switch (index) {
    case 0: return joint->GetAnchorA().x * toPixels;
    case 1: return joint->GetAnchorA().y * toPixels;
    case 2: return joint->GetAnchorB().x * toPixels;
    case 3: return joint->GetAnchorB().y * toPixels;
    case 4: return joint->GetReactionForce(invDt).x;
    case 5: return joint->GetReactionForce(invDt).y;
    case 6: return joint->GetReactionTorque(invDt);
    case 7:
      return isRevolute ? revolute()->GetMotorSpeed()
             : isPrismatic ? prismatic()->GetMotorSpeed()
             : isWheel ? wheel()->GetMotorSpeed() : 0.0f;
    case 8:
      // Both angles are in radians as the kit gives them, unlike the limits at 19 and 20, which
      // are in degrees.
      return isRevolute ? revolute()->GetJointAngle()
             : kind == PHYSICS_JOINT_WELD ? static_cast<b2WeldJoint*>(joint)->GetReferenceAngle() : 0.0f;
    case 9: return isRevolute ? revolute()->GetMotorTorque(invDt) : isWheel ? wheel()->GetMotorTorque(invDt) : 0.0f;
    case 10: return isRevolute ? revolute()->GetMaxMotorTorque() : isWheel ? wheel()->GetMaxMotorTorque() : 0.0f;
    case 11:
      return isPrismatic ? prismatic()->GetJointTranslation() * toPixels
             : isWheel ? wheel()->GetJointTranslation() * toPixels : 0.0f;
    case 12: return isPrismatic ? prismatic()->GetJointSpeed() : isWheel ? wheel()->GetJointLinearSpeed() : 0.0f;
    case 13: return isPrismatic ? prismatic()->GetMotorForce(invDt) : 0.0f;
    case 14: return isPrismatic ? prismatic()->GetMaxMotorForce() : 0.0f;
    case 15:
      // For a distance joint this is the length it is set to hold, not the present distance
      // between its anchors. For a pulley it is the current length of the first side.
      if (kind == PHYSICS_JOINT_DISTANCE) return static_cast<b2DistanceJoint*>(joint)->GetLength() * toPixels;
      if (kind == PHYSICS_JOINT_PULLEY) return static_cast<b2PulleyJoint*>(joint)->GetCurrentLengthA() * toPixels;
      return 0.0f;
    case 16:
      return kind == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(joint)->GetCurrentLengthB() * toPixels : 0.0f;
    case 17:
    case 18:
      if (kind != PHYSICS_JOINT_DISTANCE && !isWheel && kind != PHYSICS_JOINT_WELD) return 0.0f;
      // Read from the record, because the kit holds only the stiffness and damping derived from
      // these two.
      return index == 17 ? dampingRatio : frequency;
    case 19: return isRevolute ? lowerLimit * kDegrees : 0.0f;
    case 20: return isRevolute ? upperLimit * kDegrees : 0.0f;
    case 21: return isRevolute && revolute()->IsLimitEnabled() ? 1.0f : 0.0f;
    case 22:
      return kind == PHYSICS_JOINT_ROPE ? static_cast<b2DistanceJoint*>(joint)->GetMaxLength() * toPixels : 0.0f;
    case 23: return kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0.0f;
    case 24: return kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0.0f;
    default: return 0.0f;
  }
}

void PhysicsJoint::SetValue(int32_t index, float value) {
  // An invalid number is refused before any index is looked at, so it reaches neither the record
  // nor the kit.
  if (!PhysicsKit_Check(PhysicsKit_IsSane(value), L"b2IsValid(value)")) return;
  const float scale = world->GetScale();
  // Cast only once the kind is known: the joint is of one kind alone.
  auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
  auto prismatic = [this] { return static_cast<b2PrismaticJoint*>(joint); };
  auto wheel = [this] { return static_cast<b2WheelJoint*>(joint); };
  const bool isRevolute = kind == PHYSICS_JOINT_REVOLUTE, isPrismatic = kind == PHYSICS_JOINT_PRISMATIC,
             isWheel = kind == PHYSICS_JOINT_WHEEL;
  // Indices with no case here, such as the anchors, reactions and joint angle, can only be read;
  // setting them does nothing.
  switch (index) {
    case 7:
      if (!isRevolute && !isPrismatic && !isWheel) return;
      WakeBoth(joint->GetBodyA(), joint->GetBodyB());
      if (isRevolute) revolute()->SetMotorSpeed(value);
      if (isPrismatic) prismatic()->SetMotorSpeed(value);
      if (isWheel) wheel()->SetMotorSpeed(value);
      return;
    case 10:
      if (isRevolute) revolute()->SetMaxMotorTorque(value);
      if (isWheel) wheel()->SetMaxMotorTorque(value);
      return;
    case 14:
      if (isPrismatic) prismatic()->SetMaxMotorForce(value);
      return;
    case 15:
      if (kind == PHYSICS_JOINT_DISTANCE) {
        static_cast<b2DistanceJoint*>(joint)->SetLength(value * scale);
        // SetLength alone leaves the limits at the old length, and those are what hold a rigid
        // joint, so they have to be moved as well.
        ApplyDistanceSpring(this);
      }
      return;
    case 17:
    case 18:
      if (kind != PHYSICS_JOINT_DISTANCE && !isWheel && kind != PHYSICS_JOINT_WELD) return;
      (index == 17 ? dampingRatio : frequency) = value;
      // Both settings go into the kit's damping, so a change to either one recomputes the whole
      // spring.
      ApplySpring(this);
      return;
    case 19:
    case 20:
      if (!isRevolute) return;
      (index == 19 ? lowerLimit : upperLimit) = value / kDegrees;
      // The two limits may cross between calls. Moving 0 to 30 degrees up to 60 to 90, setting the
      // lower one first gives the kit 30 to 60, and setting the upper one then gives 60 to 90.
      ApplyRevoluteLimits(this);
      return;
    case 21:
      // Any value above 0.5 turns the limits on, matching the 1 or 0 that GetValue returns.
      if (isRevolute) revolute()->EnableLimit(value > 0.5f);
      return;
    case 22:
      // A negative length is treated as 0 before it reaches the kit.
      if (kind == PHYSICS_JOINT_ROPE) static_cast<b2DistanceJoint*>(joint)->SetMaxLength(std::max(value * scale, 0.0f));
      return;
    case 23:
      if (kind == PHYSICS_JOINT_FRICTION) static_cast<b2FrictionJoint*>(joint)->SetMaxForce(std::max(value, 0.0f));
      return;
    case 24:
      if (kind == PHYSICS_JOINT_FRICTION) static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(std::max(value, 0.0f));
      return;
    default:
      return;
  }
}
