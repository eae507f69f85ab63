/*
 * Forwards game calls to one Box2D body after checking that the body is still there and, in the
 * setters and force calls, that the numbers are sane. Fixtures are reached through a per-body id,
 * which leads to the first kit fixture of a binding and a count along the body's list. Calls that
 * move the body, retype it, enable it or destroy fixtures go through the world object; the rest go
 * straight to the body. Once ForgetBody has cleared both pointers, getters answer zero or false
 * and setters do nothing.
 */
#include "physics/physics_object.h"

#include <box2d/box2d.h>

#include <cmath>

#include "gfx/primitives.h"
#include "physics/physics_joint.h"
#include "physics/physics_kit.h"
#include "physics/physics_world.h"
#include "base/id_counter.h"

namespace {

constexpr float kPi = 3.14159265358979f;

}  // namespace

// The body must not be null, since its position is read here. Seeding the previous position with
// it means that the distance moved is zero until a world step is taken.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t category, float offsetX, float offsetY)
    : m_body(body), m_offsetX(offsetX), m_offsetY(offsetY), m_category(category), m_world(world) {
  m_prevX = body->GetPosition().x;
  m_prevY = body->GetPosition().y;
}

// After ForgetBody the world pointer is null, so the body is not destroyed a second time and just
// the fixture table is cleared.
CPhysicsObject::~CPhysicsObject() {
  if (m_world) m_world->DestroyObjectBody(this);
  m_fixtures.Clear(1);
}

// ---- fixtures ------------------------------------------------------------------------

int32_t CPhysicsObject::AddFixture(b2Fixture* head, int32_t count) {
  // The id is taken before the head is checked, so a head that is not on this body still uses one
  // up, but gets no entry. A null head gets an entry with count 0, which the getters answer with 0
  // and RemoveFixture refuses.
  const int32_t id = IdCounter_Take(m_nextFixtureId, 0);
  bool ours = head == nullptr;
  for (const b2Fixture* f = m_body ? m_body->GetFixtureList() : nullptr; f && !ours; f = f->GetNext()) ours = f == head;
  if (ours) m_fixtures.Insert(id, new PhysicsBodyFixture{head, head ? count : 0});
  return id;
}

// The kit fixtures are destroyed first, while the entry still holds their head and count; then the
// id leaves the table and the entry is freed. An entry with a null head returns false and stays in
// the table.
bool CPhysicsObject::RemoveFixture(int32_t id) {
  PhysicsBodyFixture* entry = m_fixtures.Find(id);
  if (!entry || !entry->head || !m_body || !m_world) return false;
  m_world->DestroyFixtures(m_body, entry->head, entry->count);
  m_fixtures.Delete(id);
  delete entry;
  return true;
}

// Reading the head is enough for a whole chain, because the setters write one value to all the
// fixtures of an entry.
float CPhysicsObject::GetDensity(int32_t id) const {
  const PhysicsBodyFixture* e = m_fixtures.Find(id);
  return e && e->head ? e->head->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFriction(int32_t id) const {
  const PhysicsBodyFixture* e = m_fixtures.Find(id);
  return e && e->head ? e->head->GetFriction() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t id) const {
  const PhysicsBodyFixture* e = m_fixtures.Find(id);
  return e && e->head ? e->head->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetDensity(int32_t id, float value) {
  const PhysicsBodyFixture* e = m_fixtures.Find(id);
  if (!e || !e->head || !PhysicsKit_Check(PhysicsKit_IsSane(value) && value >= 0.0f, L"b2IsValid(density) && density >= 0.0f"))
    return;
  // Only a chain is more than one kit fixture, and a chain has no mass.
  if (!PhysicsKit_BodyMassIsSafe(m_body, e->head, value, nullptr, 0.0f)) return;
  // The kit does not recompute a body's mass when a fixture's density changes, so ResetMassData
  // must follow the loop. It rebuilds the mass from the fixtures and thereby replaces values given
  // through SetMassData.
  b2Fixture* f = e->head;
  for (int32_t i = 0; i < e->count && f; ++i, f = f->GetNext()) f->SetDensity(value);
  m_body->ResetMassData();
}

// Contacts that already exist keep the friction the kit mixed for them when they were made; the
// new value counts for contacts made later.
void CPhysicsObject::SetFriction(int32_t id, float value) {
  const PhysicsBodyFixture* e = m_fixtures.Find(id);
  if (!e || !e->head || !PhysicsKit_Check(PhysicsKit_IsSane(value) && value >= 0.0f, L"friction >= 0.0f")) return;
  b2Fixture* f = e->head;
  for (int32_t i = 0; i < e->count && f; ++i, f = f->GetNext()) f->SetFriction(value);
}

void CPhysicsObject::SetRestitution(int32_t id, float value) {
  const PhysicsBodyFixture* e = m_fixtures.Find(id);
  if (!e || !e->head || !PhysicsKit_Check(PhysicsKit_IsSane(value), L"b2IsValid(restitution)")) return;
  b2Fixture* f = e->head;
  for (int32_t i = 0; i < e->count && f; ++i, f = f->GetNext()) f->SetRestitution(value);
}

// ---- forces ----------------------------------------------------------------------------

void CPhysicsObject::ApplyForce(float x, float y, float forceX, float forceY) {
  if (m_body && PhysicsKit_IsSane(x, y) && PhysicsKit_IsSane(forceX, forceY))
    m_body->ApplyForce(b2Vec2(forceX, forceY), b2Vec2(x, y), true);
}

void CPhysicsObject::ApplyImpulse(float x, float y, float impulseX, float impulseY) {
  if (m_body && PhysicsKit_IsSane(x, y) && PhysicsKit_IsSane(impulseX, impulseY))
    m_body->ApplyLinearImpulse(b2Vec2(impulseX, impulseY), b2Vec2(x, y), true);
}

// The force is only turned by the body's angle, while the point is turned and moved. For a body at
// (10, 5) turned by 90 degrees, local point (1, 0) becomes (10, 6) and force (3, 0) becomes (0,
// 3).
void CPhysicsObject::ApplyLocalForce(float x, float y, float forceX, float forceY) {
  if (m_body && PhysicsKit_IsSane(x, y) && PhysicsKit_IsSane(forceX, forceY))
    m_body->ApplyForce(m_body->GetWorldVector(b2Vec2(forceX, forceY)), m_body->GetWorldPoint(b2Vec2(x, y)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float x, float y, float impulseX, float impulseY) {
  if (m_body && PhysicsKit_IsSane(x, y) && PhysicsKit_IsSane(impulseX, impulseY))
    m_body->ApplyLinearImpulse(m_body->GetWorldVector(b2Vec2(impulseX, impulseY)), m_body->GetWorldPoint(b2Vec2(x, y)),
                               true);
}

void CPhysicsObject::ApplyTorque(float torque) {
  if (m_body && PhysicsKit_IsSane(torque)) m_body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
  if (m_body && PhysicsKit_IsSane(impulse)) m_body->ApplyAngularImpulse(impulse, true);
}

// The inertia is taken about the body's origin, not its centre of mass: the kit subtracts mass
// times the squared centre distance. Mass 2, centre (3, 0) and inertia 20 leave 20 - 2 * 9 = 2
// about the centre.
bool CPhysicsObject::SetMassData(float mass, float centreX, float centreY, float inertia) {
  b2MassData data;
  data.mass = mass;
  data.center.Set(centreX, centreY);
  data.I = inertia;
  if (!m_body || !PhysicsKit_MassDataIsValid(data)) return false;
  m_body->SetMassData(&data);
  return true;
}

// ---- the instance variables ---------------------------------------------------------------

void CPhysicsObject::SetRotation(float degrees) {
  // Testing the body also covers m_world, as the two are null together. The position is passed
  // back unchanged, so only the angle differs: 180 degrees becomes pi.
  if (!m_body || !PhysicsKit_IsSane(degrees)) return;
  m_world->MoveBody(m_body, m_body->GetPosition().x, m_body->GetPosition().y, degrees * kPi / 180.0f);
  PhysicsKit_Wake(m_body);
}

void CPhysicsObject::SetPosition(float x, float y) {
  if (!m_body || !PhysicsKit_IsSane(x, y)) return;
  m_world->MoveBody(m_body, x, y, m_body->GetAngle());
  PhysicsKit_Wake(m_body);
}

// Takes degrees a second and gives the kit radians: 90 becomes about 1.571. The last wake also
// runs for a zero speed, which the kit's own setter would not wake the body for.
void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
  if (!m_body || !PhysicsKit_IsSane(degreesPerSecond)) return;
  const float w = degreesPerSecond * kPi / 180.0f;
  if (m_body->GetType() != b2_staticBody) {
    if (w * w > 0.0f) PhysicsKit_Wake(m_body);
    m_body->SetAngularVelocity(w);
  }
  PhysicsKit_Wake(m_body);
}

void CPhysicsObject::SetLinearVelocity(float x, float y) {
  if (!m_body || !PhysicsKit_IsSane(x, y)) return;
  const float s = x * x + y * y;
  // A static body cannot carry a velocity, so a nonzero one first makes it kinematic, and the next
  // test then lets the velocity through. A zero velocity leaves it static, and so does one whose
  // square underflows, such as 1e-30. Setting zero later does not make it static again.
  if (m_body->GetType() == b2_staticBody && s > 0.0f) m_world->SetBodyType(m_body, b2_kinematicBody);
  if (m_body->GetType() != b2_staticBody) {
    if (s > 0.0f) PhysicsKit_Wake(m_body);
    m_body->SetLinearVelocity(b2Vec2(x, y));
  }
  PhysicsKit_Wake(m_body);
}

float CPhysicsObject::GetAngle() const { return m_body ? m_body->GetAngle() : 0.0f; }
float CPhysicsObject::GetAngularVelocity() const { return m_body ? m_body->GetAngularVelocity() : 0.0f; }

void CPhysicsObject::GetPosition(float* x, float* y) const {
  const b2Vec2 p = m_body ? m_body->GetPosition() : b2Vec2(0.0f, 0.0f);
  *x = p.x;
  *y = p.y;
}

void CPhysicsObject::GetLinearVelocity(float* x, float* y) const {
  const b2Vec2 v = m_body ? m_body->GetLinearVelocity() : b2Vec2(0.0f, 0.0f);
  *x = v.x;
  *y = v.y;
}

void CPhysicsObject::GetWorldCenter(float* x, float* y) const {
  const b2Vec2 c = m_body ? m_body->GetWorldCenter() : b2Vec2(0.0f, 0.0f);
  *x = c.x;
  *y = c.y;
}

float CPhysicsObject::GetAngularDamping() const { return m_body ? m_body->GetAngularDamping() : 0.0f; }
float CPhysicsObject::GetLinearDamping() const { return m_body ? m_body->GetLinearDamping() : 0.0f; }
void CPhysicsObject::SetAngularDamping(float damping) {
  if (m_body && PhysicsKit_IsSane(damping)) m_body->SetAngularDamping(damping);
}
void CPhysicsObject::SetLinearDamping(float damping) {
  if (m_body && PhysicsKit_IsSane(damping)) m_body->SetLinearDamping(damping);
}
bool CPhysicsObject::IsBullet() const { return m_body && m_body->IsBullet(); }
void CPhysicsObject::SetBullet(bool bullet) {
  if (m_body) m_body->SetBullet(bullet);
}
bool CPhysicsObject::IsFixedRotation() const { return m_body && m_body->IsFixedRotation(); }
// When the flag changes, the kit clears the spin and rebuilds the mass from the fixtures, so mass
// data set by hand must be set again afterwards.
void CPhysicsObject::SetFixedRotation(bool fixed) {
  if (m_body) m_body->SetFixedRotation(fixed);
}
bool CPhysicsObject::IsActive() const { return m_body && m_body->IsEnabled(); }
// Goes through the world because enabling or disabling a body makes or removes its broad phase
// proxies.
void CPhysicsObject::SetActive(bool active) {
  if (m_body) m_world->SetBodyActive(m_body, active);
}
bool CPhysicsObject::IsAwake() const { return m_body && m_body->IsAwake(); }
float CPhysicsObject::GetMass() const { return m_body ? m_body->GetMass() : 0.0f; }
float CPhysicsObject::GetInertia() const { return m_body ? m_body->GetInertia() : 0.0f; }
int32_t CPhysicsObject::GetBodyType() const { return m_body ? int32_t(m_body->GetType()) : 0; }

// ---- debug drawing -----------------------------------------------------------------------

void CPhysicsObject::DrawDebug(float factor) const {
  if (!m_body) return;
  const b2Vec2 p = m_body->GetPosition();
  const b2Rot q(m_body->GetAngle());
  for (const b2Fixture* f = m_body->GetFixtureList(); f; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_circle) {
      const float r = shape->m_radius;
      GR_Draw_Ellipse((p.x - r) * factor, (p.y - r) * factor, (p.x + r) * factor, (p.y + r) * factor, true);
    } else if (shape->GetType() == b2Shape::e_polygon) {
      const auto* polygon = static_cast<const b2PolygonShape*>(shape);
      for (int32_t i = 0; i < polygon->m_count; ++i) {
        const b2Vec2 a = p + b2Mul(q, polygon->m_vertices[i]);
        // The modulo closes the outline: with 4 vertices, the edge from vertex 3 ends at vertex 0.
        const b2Vec2 b = p + b2Mul(q, polygon->m_vertices[(i + 1) % polygon->m_count]);
        GR_Draw_Line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
      }
    }
  }
  // The kit lists a joint on both of its bodies, so drawing both bodies visits it twice. The
  // drawing is chosen by the joint record's kind, with 0 used when there is no record.
  for (const b2JointEdge* e = m_body->GetJointList(); e; e = e->next) {
    b2Joint* j = e->joint;
    const b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
    const PhysicsJoint* record = PhysicsJoint_FindByJoint(j);
    switch (record ? int32_t(record->kind) : 0) {
      case PHYSICS_JOINT_REVOLUTE:
        // The cross's arms are added after scaling, so its size does not follow the factor: anchor
        // (3, 2) at factor 10 gives a line from 28 to 32 at height 20.
        GR_Draw_Line(a.x * factor - 2.0f, a.y * factor, a.x * factor + 2.0f, a.y * factor);
        GR_Draw_Line(a.x * factor, a.y * factor - 2.0f, a.x * factor, a.y * factor + 2.0f);
        break;
      case PHYSICS_JOINT_PRISMATIC:
        GR_Draw_Line(a.x * factor, a.y * factor, p.x * factor, p.y * factor);
        break;
      case PHYSICS_JOINT_DISTANCE:
        GR_Draw_Line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
        break;
      case PHYSICS_JOINT_PULLEY: {
        auto* pulley = static_cast<b2PulleyJoint*>(j);
        // The joint may hold this body at either end, so the end is found first; this body's
        // anchor must be joined to the ground anchor of the same end.
        const bool isA = j->GetBodyA() == m_body;
        const b2Vec2 anchor = isA ? a : b;
        const b2Vec2 ground = isA ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB();
        GR_Draw_Line(anchor.x * factor, anchor.y * factor, ground.x * factor, ground.y * factor);
        const b2Vec2 ga = pulley->GetGroundAnchorA(), gb = pulley->GetGroundAnchorB();
        GR_Draw_Line(ga.x * factor, ga.y * factor, gb.x * factor, gb.y * factor);
        break;
      }
      default:
        break;
    }
  }
}
