/*
 * Runs a Box2D world for a room's instances: fixtures turn into bodies, an update steps bodies and
 * particles, and the results go back to the instances. BindFixture stores the instance in the
 * body's user data and the object in the instance, and the loops over bodies use that link. Update
 * advances paths, drops the bodies of destroyed instances, takes the sub-steps, writes positions
 * back and then dispatches contacts. Bodies are held in metres, which are pixels times m_scale.
 * Collision pairs become category bits and masks in m_categories, which RefreshFilters copies to
 * fixtures already made.
 */
#include "physics/physics_world.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/console.h"
#include "base/memory_manager.h"
#include "physics/physics_contacts.h"
#include "physics/physics_debug_render.h"
#include "physics/physics_fixture.h"
#include "physics/physics_hooks.h"
#include "physics/physics_joint.h"
#include "physics/physics_kit.h"
#include "physics/physics_move_buffer.h"
#include "physics/physics_object.h"
#include "physics/physics_particle_system.h"
#include "value/instance.h"
#include "value/script_error.h"
#include "vm/vm_profiler.h"
#include "vm/vm_world.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// The profiler's marker of the update.
constexpr int kProfilerMarker = 6;
// Sub-steps of one frame at most: an update speed far above the room speed
// must not stop the game.
constexpr float kMaxSubSteps = 1000.0f;

CInstance* InstanceOf(const b2Body* body) {
  return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

// The offset (ox, oy) turned by angle a; (0, 0) when both are 0.
b2Vec2 Rotated(float a, float ox, float oy) {
  if (ox == 0.0f && oy == 0.0f) return b2Vec2(0.0f, 0.0f);
  const float c = std::cos(a), s = std::sin(a);
  return b2Vec2(c * ox - s * oy, s * ox + c * oy);
}

float Sanitised(float v, float fallback) { return PhysicsKit_IsSane(v) ? v : fallback; }

// The kit destroys the proxies of going fixtures inside this scope.
class Going {
 public:
  Going(CPhysicsMoveBuffer& books, const PhysicsKitGoing& going) : m_books(books) { m_books.BeforeGoing(going); }
  ~Going() { m_books.AfterGoing(); }
  Going(const Going&) = delete;
  Going& operator=(const Going&) = delete;

 private:
  CPhysicsMoveBuffer& m_books;
};

}  // namespace

// ---- making and ending ----------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float pixelToMetre, int32_t updateSpeed) : m_updateSpeed(updateSpeed) {
  SetScale(pixelToMetre);
  Build(0.0f, 10.0f);
}

// Copies settings and gravity, not content: the new world starts with no bodies, particles, groups
// or categories and is not paused.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& other)
    : m_updateSpeed(other.m_updateSpeed), m_iterations(other.m_iterations), m_scale(other.m_scale) {
  const b2Vec2 g = other.m_world->GetGravity();
  Build(g.x, g.y);
}

void CPhysicsWorld::Build(float gravityX, float gravityY) {
  m_contacts = std::make_unique<CPhysicsContactStack>();
  m_world = new b2World(b2Vec2(gravityX, gravityY));
  m_kitMoveBuffer = std::make_unique<CPhysicsMoveBuffer>(m_world);
  m_particles = std::make_unique<CPhysicsParticleSystem>();
  CreateListeners();
}

void CPhysicsWorld::CreateListeners() {
  m_listener = std::make_unique<CRunnerContactListener>(this);
  m_debugRender = std::make_unique<CPhysicsDebugRender>(this);
  m_filter = std::make_unique<PhysicsKitContactFilter>();
  // The kit keeps plain pointers, so the unique_ptr members have to hold these objects for as long
  // as the world may call them.
  m_world->SetContactListener(m_listener.get());
  m_world->SetContactFilter(m_filter.get());
  m_world->SetDebugDraw(m_debugRender.get());
  m_currentContact = nullptr;
  m_paused = false;
  KX_FREE(m_groupSlots);
  m_groupSlots = nullptr;
  m_groupSlotCount = 0;
  for (PhysicsCategory& c : m_categories) c = PhysicsCategory{};
}

CPhysicsWorld::~CPhysicsWorld() {
  for (int32_t slot = 0; slot < m_groupSlotCount; ++slot) DeleteParticleGroup(slot);
  KX_FREE(m_groupSlots);
  // Box2D reports the end of touching contacts while it destroys bodies, so the listener is taken
  // off before the bodies go.
  m_world->SetContactListener(nullptr);
  m_listener.reset();
  // Every instance whose body lies here loses it, whichever room is current:
  // no instance may keep a body of a world that is gone.
  if (m_kitMoveBuffer) m_kitMoveBuffer->ForgetListed();
  // Bodies with instances are destroyed one at a time while m_world is still there, because
  // DestroyObjectBody works through it; what is left goes with delete m_world.
  DestroyInstanceBodies();
  PhysicsJoint_DestroyWorldJoints(this);
  delete m_world;
  m_world = nullptr;
  m_debugRender.reset();
  m_contacts.reset();
}

// Keeps m_scale finite and above 0, since other methods multiply by it and by 1 / m_scale.
void CPhysicsWorld::SetScale(float pixelToMetre) {
  if (!std::isfinite(pixelToMetre) || pixelToMetre <= 0.0f) {
    ErrorConsole->Output("Physics world scale %g is not a positive number: 0.1 is used\n", double(pixelToMetre));
    m_scale = 0.1f;
    return;
  }
  m_scale = std::clamp(pixelToMetre, kMinScale, kMaxScale);
  if (m_scale != pixelToMetre)
    ErrorConsole->Output("Physics world scale %g is out of range: %g is used\n", double(pixelToMetre),
                         double(m_scale));
}

void CPhysicsWorld::SetIterations(int32_t iterations) { m_iterations = std::clamp(iterations, 1, kMaxIterations); }

void CPhysicsWorld::SetGravity(float x, float y) {
  if (!PhysicsKit_Check(PhysicsKit_IsSane(x, y), L"gravity.IsValid()")) return;
  m_world->SetGravity(b2Vec2(x, y));
  // The kit skips sleeping bodies in a step, so a resting one would ignore the new pull until
  // something woke it. Static and kinematic bodies do not feel gravity.
  if (x == 0.0f && y == 0.0f) return;
  for (b2Body* b = m_world->GetBodyList(); b; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

// ---- the frame's update -----------------------------------------------------------

void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t roomSpeed, bool advancePaths) {
  if (world) world->Update(roomSpeed, advancePaths);
}

void CPhysicsWorld::Update(int32_t roomSpeed, bool advancePaths) {
  ProfilerRunnerScope profile(kProfilerMarker);
  if (roomSpeed <= 0) return;
  // Paths go on while the world is paused; the rest of the update does not.
  if (advancePaths) UpdatePathInstances();
  if (m_paused) return;
  RemoveDeadBodies();
  const float d = 1.0f / float(m_updateSpeed);
  // n is the number of sub-steps, with a fraction at the end. An update speed of 60 and a room
  // speed of 40 give 1.5: one step of 1/60 s, then one of 0.5/60 s, which add up to the room's
  // 1/40 s. At a room speed of 30 it is two full steps.
  float n = std::min(float(m_updateSpeed) / float(roomSpeed), kMaxSubSteps);
  while (n > 0.0f) {
    const float dt = n > 1.0f ? d : n * d;
    // A step of no time, or of a time that is not finite, does nothing.
    if (dt > 0.0f && std::isfinite(dt)) {
      m_world->Step(dt, m_iterations, m_iterations);
      // Runs between the two steps so that neither the particles nor the next sub-step meet a body
      // with unusable numbers.
      StopRunawayBodies();
      m_particles->Step(m_world, dt);
    }
    n -= 1.0f;
  }
  m_world->ClearForces();
  UpdateInstances();
  DispatchContacts();
}

void CPhysicsWorld::RemoveDeadBodies() {
  for (b2Body* b = m_world->GetBodyList(); b;) {
    // Read before the body can be destroyed, as b may be freed by the end of the pass.
    b2Body* next = b->GetNext();
    CInstance* inst = InstanceOf(b);
    CPhysicsObject* object = inst ? inst->m_pPhysicsObject : nullptr;
    if (object && object->GetBody() == b) {
      if (inst->m_instFlags & INSTFLAG_DESTROYED) {
        inst->m_pPhysicsObject = nullptr;
        delete object;  // its joints, then its body
      } else {
        // Saved once per update, ahead of the sub-steps: StopRunawayBodies puts a body back here.
        object->m_prevX = b->GetPosition().x;
        object->m_prevY = b->GetPosition().y;
      }
    }
    b = next;
  }
}

// A body whose position, angle or velocity has gone out of bounds is stopped and put back where
// this update found it, or at (0, 0) when no usable position is known. Its angle is kept if it is
// still usable, otherwise it becomes 0.
void CPhysicsWorld::StopRunawayBodies() {
  for (b2Body* b = m_world->GetBodyList(); b; b = b->GetNext()) {
    const b2Vec2 p = b->GetPosition(), v = b->GetLinearVelocity();
    const float a = b->GetAngle();
    if (PhysicsKit_IsSane(p.x, p.y) && PhysicsKit_IsSane(v.x, v.y) && PhysicsKit_IsSane(a) &&
        PhysicsKit_IsSane(b->GetAngularVelocity()))
      continue;
    const CInstance* inst = InstanceOf(b);
    const CPhysicsObject* object = inst ? inst->m_pPhysicsObject : nullptr;
    b2Vec2 back(0.0f, 0.0f);
    if (object && object->GetBody() == b && PhysicsKit_IsSane(object->m_prevX, object->m_prevY))
      back.Set(object->m_prevX, object->m_prevY);
    b->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    b->SetAngularVelocity(0.0f);
    MoveBody(b, back.x, back.y, PhysicsKit_IsSane(a) ? a : 0.0f);
  }
}

void CPhysicsWorld::UpdateInstances() {
  const float toPixels = 1.0f / m_scale;
  for (b2Body* b = m_world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* inst = InstanceOf(b);
    if (!inst || !inst->m_pPhysicsObject) continue;
    const CPhysicsObject* object = inst->m_pPhysicsObject;
    const float a = b->GetAngle();
    // The inverse of the placing in BindFixture. The offset is in pixels and turns with the body,
    // so it is added after the scaling: at scale 0.1 and angle 0, an instance at x = 100 with an
    // offset of 10 has its body at 9 m, which gives 90 + 10 = 100 here.
    const b2Vec2 r = Rotated(a, object->m_offsetX, object->m_offsetY);
    const float x = b->GetPosition().x * toPixels + r.x, y = b->GetPosition().y * toPixels + r.y;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(a)) continue;
    inst->SetPosition(x, y);
    inst->SetImageAngle(a * -180.0f / kPi);
    inst->m_instFlags |= INSTFLAG_BBOX_STALE;
  }
}

void CPhysicsWorld::UpdatePathInstances() {
  VM_World_ForEachRoomInstance(
      [](CInstance* inst, void* context) {
        auto* world = static_cast<CPhysicsWorld*>(context);
        if (inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) return true;
        if (!inst->m_pPathAndTimeline || inst->m_pPathAndTimeline->pathIndex < 0) return true;
        if (inst->AdvancePath()) Physics_PerformEvent(inst, inst, 7, 8);
        // The event may have taken the body away.
        CPhysicsObject* object = inst->m_pPhysicsObject;
        // Dynamic bodies are left to the simulation, and unless the world is paused
        // UpdateInstances writes their place over the one the path gave. Other bodies follow the
        // path, with the position read after the event in case it moved the instance.
        if (object && object->GetBody() && object->GetBody()->GetType() != b2_dynamicBody)
          object->SetPosition(inst->i_x * world->m_scale, inst->i_y * world->m_scale);
        return true;
      },
      this);
}

// ---- bodies and fixtures --------------------------------------------------------------

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, CInstance* inst, float offsetX, float offsetY) {
  const char* name = VM_World_ObjectName(inst->i_objindex);
  if (!fixture->ApplyPoints(inst)) return -1;
  if (!fixture->HasKitShape()) {
    VM_Error("No fixture shape data present for %s\n", name);
    return -1;
  }
  const int32_t k = AssignCategory(inst->i_objindex);
  b2FixtureDef def;
  // Sanitised has to be the inner call: std::max(NaN, 0.0f) returns NaN, as comparisons with NaN
  // are false.
  def.friction = std::max(Sanitised(fixture->m_friction, 0.0f), 0.0f);
  def.restitution = Sanitised(fixture->m_restitution, 0.0f);
  def.density = std::max(Sanitised(fixture->m_density, 0.0f), 0.0f);
  def.isSensor = fixture->m_sensor;
  // The filter is made with the fixtures: refiltering them after would list
  // their proxies with the kit a second time.
  PhysicsKit_SetDefinitionFilter(&def, k < 0 ? 0 : m_categories[k].category, k < 0 ? 0 : m_categories[k].mask,
                                 fixture->m_group);
  // Density decides first: above 0 the body is dynamic even if the fixture is marked kinematic,
  // and that mark counts only without density.
  const b2BodyType type = def.density > 0.0f ? b2_dynamicBody : fixture->m_kinematic ? b2_kinematicBody : b2_staticBody;

  auto make = [&](b2Body* body, CPhysicsObject* object) {
    int32_t count = 0;
    b2Fixture* head = fixture->CreateKitFixtures(body, &def, &count);
    return object->AddFixture(head, count);
  };

  CPhysicsObject* object = inst->m_pPhysicsObject;
  // The body's mass with the new fixture, checked before the kit sums it.
  if (!PhysicsKit_BodyMassIsSafe(object ? object->GetBody() : nullptr, nullptr, 0.0f, fixture->KitShape(),
                                 def.density)) {
    VM_Error("Cannot bind a fixture to %s: its density and size give a mass or inertia out of range", name);
    return -1;
  }
  if (object && object->GetBody()) {
    // The first fixture settles the body's type. One added later leaves it alone, so a static body
    // stays static when a dense fixture joins it.
    if (!object->GetBody()->GetFixtureList()) SetBodyType(object->GetBody(), type);
    return make(object->GetBody(), object);
  }
  if (object) {  // its body went with another world
    inst->m_pPhysicsObject = nullptr;
    delete object;
  }
  const float a = inst->i_imageangle * -kPi / 180.0f;
  const b2Vec2 r = Rotated(a, offsetX, offsetY);
  b2BodyDef bd;
  bd.type = type;
  bd.position.Set((inst->i_x - r.x) * m_scale, (inst->i_y - r.y) * m_scale);
  bd.angle = a;
  if (!PhysicsKit_Check(PhysicsKit_IsSane(bd.position.x, bd.position.y) && PhysicsKit_IsSane(a),
                        L"bd->position.IsValid()")) {
    VM_Error("Cannot bind a fixture to %s: its position or angle is not a finite number", name);
    return -1;
  }
  bd.linearDamping = std::max(Sanitised(fixture->m_linearDamping, 0.0f), 0.0f);
  bd.angularDamping = std::max(Sanitised(fixture->m_angularDamping, 0.0f), 0.0f);
  bd.awake = fixture->m_awake;
  bd.userData.pointer = uintptr_t(inst);
  b2Body* body = m_world->CreateBody(&bd);
  object = new CPhysicsObject(this, body, k, offsetX, offsetY);
  inst->m_pPhysicsObject = object;
  const int32_t id = make(body, object);
  // AssignCategory may have widened the masks of partner categories, so the fixtures already made
  // for them have to catch up.
  RefreshFilters();
  return id;
}

void CPhysicsWorld::DestroyObjectBody(CPhysicsObject* object) {
  b2Body* body = object->GetBody();
  if (!body) return;
  // Takes the head of the list until it is empty, since destroying a joint unlinks its edge.
  // Joints with a record go through PhysicsJoint_Destroy; left to DestroyBody, the kit would free
  // them behind the records' backs.
  while (b2JointEdge* edge = body->GetJointList()) {
    if (PhysicsJoint* r = PhysicsJoint_FindByJoint(edge->joint))
      PhysicsJoint_Destroy(this, r->id);
    else
      m_world->DestroyJoint(edge->joint);
  }
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) ForgetFixture(f);
  {
    const Going going(*m_kitMoveBuffer, PhysicsKitGoing{body});
    m_world->DestroyBody(body);
  }
  object->ForgetBody();
}

void CPhysicsWorld::DestroyBody(CPhysicsWorld*, CPhysicsObject* object) {
  // The body's own world destroys it, whichever world the caller holds.
  if (object && object->GetWorld()) object->GetWorld()->DestroyObjectBody(object);
}

void CPhysicsWorld::DestroyInstanceBodies() {
  for (b2Body* b = m_world->GetBodyList(); b;) {
    b2Body* next = b->GetNext();
    CInstance* inst = InstanceOf(b);
    if (inst && inst->m_pPhysicsObject && inst->m_pPhysicsObject->GetBody() == b) {
      CPhysicsObject* object = inst->m_pPhysicsObject;
      inst->m_pPhysicsObject = nullptr;
      delete object;
    }
    b = next;
  }
}

// ---- the kit's calls that change what its broad phase lists -----------------------

void CPhysicsWorld::MoveBody(b2Body* body, float x, float y, float angle) {
  body->SetTransform(b2Vec2(x, y), angle);
}

void CPhysicsWorld::SetBodyType(b2Body* body, int32_t kitType) {
  if (int32_t(body->GetType()) == kitType) return;
  body->SetType(b2BodyType(kitType));
}

void CPhysicsWorld::SetBodyActive(b2Body* body, bool active) {
  if (body->IsEnabled() == active) return;
  if (active) {
    body->SetEnabled(true);
    return;
  }
  // Disabling a body destroys its broad-phase proxies, so it needs the Going scope; enabling makes
  // new ones and does not.
  const Going going(*m_kitMoveBuffer, PhysicsKitGoing{body});
  body->SetEnabled(false);
}

void CPhysicsWorld::SetFixtureFilter(b2Fixture* fixture, uint32_t category, uint32_t mask, int16_t group) {
  PhysicsKit_SetFilter(fixture, category, mask, group);
}

void CPhysicsWorld::DestroyFixtures(b2Body* body, b2Fixture* head, int32_t count) {
  // The fixtures must be neighbours in the body's list, count of them from head on. They are
  // forgotten in a pass of their own while the links are whole, and the second pass reads next
  // before DestroyFixture frees f.
  b2Fixture* f = head;
  for (int32_t i = 0; i < count && f; ++i, f = f->GetNext()) ForgetFixture(f);
  const Going going(*m_kitMoveBuffer, PhysicsKitGoing{body, head, count});
  f = head;
  for (int32_t i = 0; i < count && f; ++i) {
    b2Fixture* next = f->GetNext();
    body->DestroyFixture(f);
    f = next;
  }
}

bool CPhysicsWorld::TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) const {
  const CPhysicsObject* oa = a->m_pPhysicsObject;
  const CPhysicsObject* ob = b->m_pPhysicsObject;
  if (!oa || !ob || !oa->GetBody() || !ob->GetBody() || !PhysicsKit_IsSane(x, y) || !PhysicsKit_IsSane(angle))
    return false;
  // Tests a as if it stood at x, y in metres and turned by angle, without moving its body; b is
  // tested where it is.
  const b2Transform xa(b2Vec2(x, y), b2Rot(angle));
  const b2Transform& xb = ob->GetBody()->GetTransform();
  for (const b2Fixture* fa = oa->GetBody()->GetFixtureList(); fa; fa = fa->GetNext())
    for (const b2Fixture* fb = ob->GetBody()->GetFixtureList(); fb; fb = fb->GetNext())
      if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, xa, xb)) return true;
  return false;
}

// ---- collision categories -------------------------------------------------------------

int32_t CPhysicsWorld::ChooseCategoryObject(int32_t objectIndex, int32_t partnerCount) const {
  // Climbs through parents that have the same number of collision pairs, so that a family shares
  // one category: a child with 2 partners moves up to a parent with 2, but stays itself if the
  // parent has 3. Only the counts are compared, not the partners.
  int32_t current = objectIndex;
  const int32_t pairs = Physics_CollisionPairCount();
  for (;;) {
    const int32_t parent = Physics_ObjectParent(current);
    // The last test matters for an object that is its own parent, which would loop for ever.
    if (parent < 0 || !VM_World_ObjectExists(parent) || parent == current) return current;
    int32_t entries = 0;
    for (int32_t i = 0; i < pairs; ++i) {
      int32_t a, b;
      Physics_CollisionPair(i, &a, &b);
      // Counts as AssignCategory does: a pair of an object with itself is one entry, and a pair
      // with -1 on the other side is none.
      if ((a == parent && b != -1) || (b == parent && a != -1)) ++entries;
    }
    if (entries != partnerCount) return current;
    current = parent;
  }
}

int32_t CPhysicsWorld::GetCategory(int32_t objectIndex) {
  for (int32_t i = 0; i < kCategoryCount; ++i)
    if (m_categories[i].object == objectIndex) return i;
  for (int32_t i = 0; i < kCategoryCount; ++i) {
    if (m_categories[i].object != -1) continue;
    // The index picks the bit, so index 3 gives 8, and kCategoryCount may not go past 32. The mask
    // starts empty and is filled by AssignCategory.
    m_categories[i] = PhysicsCategory{objectIndex, 1u << i, 0};
    return i;
  }
  VM_Error("Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
           "overheads where possible.",
           VM_World_ObjectName(objectIndex));
  return -1;
}

int32_t CPhysicsWorld::AssignCategory(int32_t objectIndex) {
  std::vector<int32_t> partners;
  const int32_t pairs = Physics_CollisionPairCount();
  for (int32_t i = 0; i < pairs; ++i) {
    int32_t a, b;
    Physics_CollisionPair(i, &a, &b);
    if (a == objectIndex) {
      if (b != -1) partners.push_back(b);
    } else if (b == objectIndex && a != -1) {
      partners.push_back(a);
    }
  }
  if (partners.empty()) return -1;
  const int32_t owner = ChooseCategoryObject(objectIndex, int32_t(partners.size()));
  const int32_t k = GetCategory(owner);
  if (k < 0) return -1;
  for (int32_t p : partners) {
    for (PhysicsCategory& s : m_categories) {
      if (s.object != p) continue;
      // Both masks are widened together: with categories 1 and 4, the first gains 4 in its mask
      // and the second gains 1. Partners with no entry of their own are passed over.
      m_categories[k].mask |= s.category;
      s.mask |= m_categories[k].category;
    }
  }
  return k;
}

void CPhysicsWorld::RefreshFilters() {
  for (b2Body* b = m_world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* inst = InstanceOf(b);
    const CPhysicsObject* object = inst ? inst->m_pPhysicsObject : nullptr;
    if (!object || object->GetBody() != b || object->m_category < 0) continue;
    const PhysicsCategory& c = m_categories[object->m_category];
    // Category and mask come from the shared entry, but the group index belongs to the fixture and
    // is handed back unchanged.
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
      // Refiltering touches the fixture's contacts: only changed ones.
      if (PhysicsKit_Category(f) != c.category || PhysicsKit_Mask(f) != c.mask)
        SetFixtureFilter(f, c.category, c.mask, f->GetFilterData().groupIndex);
    }
  }
}
