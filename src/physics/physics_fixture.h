// CPhysicsFixture: a reusable description of one shape with its material
// and the body settings it implies, kept by id in the process's fixture
// table. Binding one to an instance (CPhysicsWorld::BindFixture) makes the
// kit fixture from it; the description stays and may be bound again.
//
// Sizes and points are in metres (the callers multiply by the world's
// scale). Shapes: circle, box, edge, polygon (3 to 8 points, convex,
// clockwise on screen) and chain (any number of points, open or closed).
// A shape the kit could not take is refused when it is set (the fixture is
// then without a shape) or, for point lists, when it is bound.
#pragma once
#include <cstdint>

class CInstance;
class b2Body;
class b2Fixture;
class b2Shape;
struct b2FixtureDef;
struct b2Vec2;

enum PhysicsShapeKind : int32_t {
  PHYSICS_SHAPE_NONE = -1,
  PHYSICS_SHAPE_CIRCLE = 0,
  PHYSICS_SHAPE_EDGE = 1,
  PHYSICS_SHAPE_POLYGON = 2,
  PHYSICS_SHAPE_CHAIN = 3,
};

class CPhysicsFixture {
 public:
  explicit CPhysicsFixture(int32_t id);
  ~CPhysicsFixture();
  CPhysicsFixture(const CPhysicsFixture&) = delete;
  CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

  void SetCircleShape(float radius);
  void SetBoxShape(float halfWidth, float halfHeight);
  void SetEdgeShape(float x1, float y1, float x2, float y2);
  void SetPolygonShape();
  void SetChainShape(bool loop);
  // Appends a point to a polygon (at most 8; false past that, or when the
  // points are concave or anti-clockwise, after the error) or a chain
  // (always true); false for other shapes. Without a shape raises
  // "physics_fixture_add_point called without shape having been set".
  [[nodiscard]] bool AddPoint(float x, float y);
  // Sets the kit shape from the point list (polygons and chains); false,
  // after the error, when the points make no shape the kit can take.
  [[nodiscard]] bool ApplyPoints(CInstance* instance);
  // Whether a kit fixture can be made (a shape is set and ready).
  bool HasKitShape() const { return m_shapeReady; }
  // Makes the kit fixtures of the shape on the body with the definition's
  // material; gives the last one made (the head of the body's list) and
  // their number, null when none could be made. A chain is the kit's chain
  // shape twice, wound both ways: the kit's chains stop bodies from one
  // side only, and a chain stops them from either side, as an edge does.
  // A body touching it meets one of the two, however many segments it
  // touches: one contact record, one collision event. A sensor meets only
  // the first, and a sensor chain is made once: a sensor has no sides.
  b2Fixture* CreateKitFixtures(b2Body* body, b2FixtureDef* definition, int32_t* count) const;
  // The kit shape of a shape that is ready; null otherwise, and for a chain
  // (a chain has no mass).
  const b2Shape* KitShape() const { return m_shapeReady ? m_shape : nullptr; }

  PhysicsShapeKind GetShapeKind() const { return m_shapeKind; }
  int32_t GetPointCount() const { return m_pointCount; }
  int32_t GetPointCapacity() const { return m_pointCapacity; }
  const b2Vec2* GetPoints() const { return m_points; }

  // Fields, in order.
  float m_linearDamping = 0.0f;
  float m_angularDamping = 0.0f;
  bool m_awake = true;
  bool m_kinematic = false;
  bool m_chainLoop = false;
  int32_t m_id;
  // The kit fixture definition's values.
  float m_friction = 0.2f;
  float m_restitution = 0.0f;
  float m_density = 0.0f;
  bool m_sensor = false;
  uint32_t m_category = 1;
  uint32_t m_mask = 0xFFFF;
  int16_t m_group = 0;

 private:
  bool CheckConvex();
  void ClearShape();
  void MakePointList(int32_t capacity);

  PhysicsShapeKind m_shapeKind = PHYSICS_SHAPE_NONE;
  b2Shape* m_shape = nullptr;  // owned
  bool m_shapeReady = false;   // the kit shape holds the fixture's shape
  b2Vec2* m_points = nullptr;  // owned
  int32_t m_pointCount = 0;
  int32_t m_pointCapacity = 0;
};

// The fixture table: ids count from 1 and are never reused.
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
// False when no fixture has that id.
bool PhysicsFixture_Delete(int32_t id);
// Binds the fixture, in the current room's world, to every instance the
// target names (self as self and other) that is neither destroyed nor
// deactivated; the result of the last binding, -1 when none was made.
int32_t PhysicsFixture_BindToInstances(CInstance* self, CPhysicsFixture* fixture, int32_t target, float offsetX,
                                       float offsetY);
