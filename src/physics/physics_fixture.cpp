/*
 * Builds fixture descriptions, keeps them by id and makes kit fixtures from them. A shape setter
 * first drops the old shape, then either fills a kit shape at once (circle, box, edge) or opens a
 * point list (polygon, chain) that AddPoint extends and ApplyPoints checks. CreateKitFixtures
 * makes nothing until m_shapeReady is true, so a polygon or chain has to pass ApplyPoints after
 * its last added point. Binding goes through the current room's world, once for each live target.
 */
#include "physics/physics_fixture.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <vector>

#include "base/id_counter.h"
#include "base/hash_table.h"
#include "physics/physics_hooks.h"
#include "physics/physics_kit.h"
#include "physics/physics_world.h"
#include "value/instance.h"
#include "value/script_error.h"
#include "vm/vm_world.h"

namespace {

// The fixture table of the process, and the id counter (never reset).
struct FixtureTable {
  CHash<CPhysicsFixture> table{1024};
  int32_t lastId = 0;
  ~FixtureTable() { table.Clear(1); }
};

// The table is built on the first call, so it does not depend on the order in which other globals
// are initialised.
FixtureTable& Fixtures() {
  static FixtureTable fixtures;
  return fixtures;
}

const char* ObjectNameOf(CInstance* instance) {
  return instance ? VM_World_ObjectName(instance->i_objindex) : "<undefined>";
}

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t id) : m_id(id) {}

CPhysicsFixture::~CPhysicsFixture() { ClearShape(); }

// Returns the object to the state without a shape, so each setter can start from it and the
// destructor can share it. Deleting null pointers is harmless, which makes repeated calls fine.
void CPhysicsFixture::ClearShape() {
  delete m_shape;
  m_shape = nullptr;
  delete[] m_points;
  m_points = nullptr;
  m_pointCount = m_pointCapacity = 0;
  m_shapeKind = PHYSICS_SHAPE_NONE;
  m_shapeReady = false;
}

void CPhysicsFixture::MakePointList(int32_t capacity) {
  m_points = new b2Vec2[size_t(capacity)];
  m_pointCapacity = capacity;
  m_pointCount = 0;
}

void CPhysicsFixture::SetCircleShape(float radius) {
  ClearShape();
  auto* circle = new b2CircleShape();
  m_shape = circle;
  m_shapeKind = PHYSICS_SHAPE_CIRCLE;
  // When the kit refuses the radius the shape object stays allocated but not ready, so KitShape
  // gives null and no fixture is made from it.
  m_shapeReady = PhysicsKit_SetCircle(circle, radius);
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
  ClearShape();
  auto* box = new b2PolygonShape();
  m_shape = box;
  m_shapeKind = PHYSICS_SHAPE_POLYGON;
  m_shapeReady = PhysicsKit_SetBox(box, halfWidth, halfHeight);
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
  ClearShape();
  auto* edge = new b2EdgeShape();
  m_shape = edge;
  m_shapeKind = PHYSICS_SHAPE_EDGE;
  MakePointList(2);
  m_points[0].Set(x1, y1);
  m_points[1].Set(x2, y2);
  m_pointCount = 2;
  m_shapeReady = PhysicsKit_SetEdge(edge, m_points[0], m_points[1]);
}

void CPhysicsFixture::SetPolygonShape() {
  ClearShape();
  m_shape = new b2PolygonShape();
  m_shapeKind = PHYSICS_SHAPE_POLYGON;
  MakePointList(b2_maxPolygonVertices);
}

void CPhysicsFixture::SetChainShape(bool loop) {
  ClearShape();
  m_shapeKind = PHYSICS_SHAPE_CHAIN;
  m_chainLoop = loop;
  MakePointList(8);
}

bool CPhysicsFixture::AddPoint(float x, float y) {
  if (m_shapeKind == PHYSICS_SHAPE_NONE) {
    VM_Error("physics_fixture_add_point called without shape having been set");
    return false;
  }
  // A box has no point list: nothing is written.
  if (!m_points) return false;
  if (m_shapeKind == PHYSICS_SHAPE_POLYGON) {
    if (m_pointCount >= b2_maxPolygonVertices) return false;
    m_points[m_pointCount++].Set(x, y);
    m_shapeReady = false;  // the kit polygon is made again from the points
    return CheckConvex();
  }
  if (m_shapeKind == PHYSICS_SHAPE_CHAIN) {
    if (m_pointCount == m_pointCapacity) {
      // Grows by half: a full list of 8 becomes 12, then 18, then 27.
      const int32_t capacity = std::max(m_pointCount * 3 / 2, m_pointCount + 1);
      auto* grown = new b2Vec2[size_t(capacity)];
      std::copy(m_points, m_points + m_pointCount, grown);
      delete[] m_points;
      m_points = grown;
      m_pointCapacity = capacity;
    }
    m_points[m_pointCount++].Set(x, y);
    m_shapeReady = false;
    return true;
  }
  return false;
}

// Takes each edge p to q and demands that no other point lies on its negative side. For (0,0),
// (1,0), (1,1) the first edge and the third point give c = 1, which passes; in the order (0,0),
// (1,1), (1,0) they give c = -1, which raises the error.
bool CPhysicsFixture::CheckConvex() {
  const int32_t n = m_pointCount;
  if (n <= 2) return true;
  for (int32_t i = 0; i < n; ++i) {
    const b2Vec2 p = m_points[i], q = m_points[(i + 1) % n];
    const float ex = q.x - p.x, ey = q.y - p.y;
    for (int32_t j = 0; j < n; ++j) {
      if (j == i || j == (i + 1) % n) continue;
      const float c = (m_points[j].y - p.y) * ex - (m_points[j].x - p.x) * ey;
      // The small tolerance lets points on one line through despite rounding; ApplyPoints deals
      // with a polygon that is nothing but a line.
      if (c <= -0.00001f) {
        VM_Error("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", m_id);
        return false;
      }
    }
  }
  return true;
}

bool CPhysicsFixture::ApplyPoints(CInstance* instance) {
  if (!m_points) return true;
  if (m_shapeKind == PHYSICS_SHAPE_POLYGON) {
    // Fewer than 3 points, or points the kit's hull cannot wrap (all on one
    // line, or merged into fewer than 3), make no polygon.
    m_shapeReady = m_pointCount > 2 &&
                   PhysicsKit_SetPolygon(static_cast<b2PolygonShape*>(m_shape), m_points, m_pointCount);
    if (!m_shapeReady) VM_Error("Too few vertices in polygon shape fixture for %s", ObjectNameOf(instance));
    return m_shapeReady;
  }
  if (m_shapeKind == PHYSICS_SHAPE_CHAIN) {
    // A chain has no stored kit shape: its points are only checked here, and CreateKitFixtures
    // builds the chain from them at each binding.
    m_shapeReady = PhysicsKit_ChainIsValid(m_points, m_pointCount, m_chainLoop);
    if (!m_shapeReady)
      VM_Error("Invalid chain shape fixture for %s: it needs 2 points (3 for a loop), no two neighbours on one spot",
               ObjectNameOf(instance));
    return m_shapeReady;
  }
  return true;
}

b2Fixture* CPhysicsFixture::CreateKitFixtures(b2Body* body, b2FixtureDef* definition, int32_t* count) const {
  *count = 0;
  if (!m_shapeReady) return nullptr;
  if (m_shapeKind != PHYSICS_SHAPE_CHAIN) {
    // The kit clones the shape into the new fixture, so this one stays owned by the description
    // and can be bound again.
    definition->shape = m_shape;
    b2Fixture* f = body->CreateFixture(definition);
    *count = f ? 1 : 0;
    return f;
  }
  // The points in their order and, but for a sensor (which only tells an
  // overlap and so has no sides), reversed; an open chain's ends continue
  // straight on past its ends.
  const int32_t n = m_pointCount;
  std::vector<b2Vec2> back(m_points, m_points + n);
  std::reverse(back.begin(), back.end());
  b2Fixture* last = nullptr;
  // Saved so that the caller's definition leaves with the filter it came with, whatever the
  // reversed pass does to it.
  const b2Filter filter = definition->filter;
  for (const b2Vec2* points : {static_cast<const b2Vec2*>(m_points), static_cast<const b2Vec2*>(back.data())}) {
    if (points == back.data()) {
      if (definition->isSensor) break;
      PhysicsKit_MarkReversedChain(definition);
    }
    b2ChainShape chain;
    // An open chain needs a neighbour point beyond each end, mirrored from the last segment: a
    // start of (0,0) followed by (1,0) gives (-1,0).
    if (m_chainLoop)
      chain.CreateLoop(points, n);
    else
      chain.CreateChain(points, n, 2.0f * points[0] - points[1], 2.0f * points[n - 1] - points[n - 2]);
    definition->shape = &chain;
    b2Fixture* f = body->CreateFixture(definition);
    // A failure on the second pass still returns the first fixture, with a count of 1.
    if (!f) break;
    last = f;
    ++*count;
  }
  // The pointer led to the loop's local chain, which is gone by now.
  definition->shape = nullptr;
  definition->filter = filter;
  return last;
}

CPhysicsFixture* PhysicsFixture_Create() {
  FixtureTable& t = Fixtures();
  t.lastId = IdCounter_After(t.lastId, 1);
  auto* fixture = new CPhysicsFixture(t.lastId);
  t.table.Insert(fixture->m_id, fixture);
  return fixture;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) { return Fixtures().table.Find(id); }

bool PhysicsFixture_Delete(int32_t id) {
  FixtureTable& t = Fixtures();
  CPhysicsFixture* fixture = t.table.Find(id);
  if (!fixture) return false;
  // The entry leaves the table before the object is freed, so no lookup can give a dead pointer.
  t.table.Delete(id);
  delete fixture;
  return true;
}

int32_t PhysicsFixture_BindToInstances(CInstance* self, CPhysicsFixture* fixture, int32_t target, float offsetX,
                                       float offsetY) {
  // Carries the arguments and the result through the callback's void pointer, because a lambda
  // passed as a plain function pointer cannot capture.
  struct Binding {
    CPhysicsWorld* world;
    CPhysicsFixture* fixture;
    float x, y;
    int32_t result;
  } b{Physics_CurrentWorld(), fixture, offsetX, offsetY, -1};
  if (!b.world) return -1;
  Physics_ForEachTarget(
      target, self,
      [](CInstance* inst, void* context) {
        auto* b = static_cast<Binding*>(context);
        if (!(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)))
          b->result = b->world->BindFixture(b->fixture, inst, b->x, b->y);
        return true;
      },
      &b);
  return b.result;
}
