// A room's physics world driven by the main step: bodies made from objects
// with physics properties move their instances as the kit alone would move
// them, contacts become collision events, dead bodies go with their joints,
// steps of no time do nothing, and the fixture and joint built-ins.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assets/draw_test_support.h"
#include "assets/sprite.h"
#include "game/run_step.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics_core.h"
#include "gfx/vertex_batcher.h"
#include "world/instance_behaviour.h"
#include "world/instance_commands.h"
#include "physics/physics_fixture.h"
#include "physics/physics_functions.h"
#include "physics/physics_joint.h"
#include "physics/physics_kit.h"
#include "physics/physics_move_buffer.h"
#include "physics/physics_object.h"
#include "physics/physics_particle_system.h"
#include "physics/physics_world.h"
#include "base/frame_timer.h"
#include "world/path.h"
#include "world/physics_link.h"
#include "world/world_fixture.h"

namespace {

std::vector<std::string> g_trace;

// trace(text): what the events did, with the instance's id.
void F_Trace(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  std::string line = argc > 0 ? KXGetString(args, 0) : "";
  if (CInstance* inst = CInstance_From(self)) line.append("@").append(std::to_string(inst->i_id));
  g_trace.push_back(line);
}
// destroy_self(): marks self destroyed, as instance_destroy does.
void F_DestroySelf(RValue*, KXObjectBase* self, KXObjectBase* other, int, RValue*) {
  Game_InstanceDestroy(self, other, -1, true);
}

// reenter(): runs the current row's script with the event's self and other.
std::function<void(CInstance*, CInstance*)> g_reenter;
void F_Reenter(RValue*, KXObjectBase* self, KXObjectBase* other, int, RValue*) {
  if (g_reenter) g_reenter(CInstance_From(self), CInstance_From(other));
}

// points(): the collision point count of the current contact for self.
void F_Points(RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  CInstance* inst = CInstance_From(self);
  g_trace.push_back("points " + std::to_string(CPhysicsWorld::GetCollisionPointCount(inst)) + "@" +
                    std::to_string(inst->i_id));
}

std::string TraceCode(const std::string& text) {
  return "  push.s \"" + text + "\"\n  conv.s.v\n  call.i trace imm=1\n  popz.v\n";
}

constexpr float kScale = 0.1f;

class PhysicsWorldTest : public WorldTest {
 protected:
  CRoom* room = nullptr;
  int sprite = -1;
  int32_t speed = 0;

  void SetUp() override {
    WorldTest::SetUp();
    g_trace.clear();
    g_reenter = nullptr;
    PhysicsLink_InstallHooks();
    InitPhysicsFunctions();
    Code_Function_Add("trace", F_Trace, 1);
    Code_Function_Add("destroy_self", F_DestroySelf, 0);
    Code_Function_Add("points", F_Points, 0);
    Code_Function_Add("reenter", F_Reenter, 0);
    room = MakeRoom(640, 480);
    speed = int32_t(FrameTimer_GameSpeed());
    room->m_pPhysicsWorld = new CPhysicsWorld(kScale, speed);
    sprite = MakeSprite(0, 0, 15, 15);
  }
  CPhysicsWorld* World() { return room->m_pPhysicsWorld; }

  // An object whose instances get a box body of the given size (pixels,
  // origin at the top left) and material.
  CObject* BoxObject(int32_t index, float w, float h, float density, float friction = 0.2f,
                     float restitution = 0.1f) {
    CObject* obj = MakeObject(index, sprite);
    obj->m_usesPhysics = true;
    obj->m_shape = 1;
    const float v[8] = {0, 0, w, 0, w, h, 0, h};
    obj->m_vertexCount = 4;
    obj->m_vertices = static_cast<float*>(KX_ALLOC(sizeof v));
    std::memcpy(obj->m_vertices, v, sizeof v);
    obj->m_density = density;
    obj->m_friction = friction;
    obj->m_restitution = restitution;
    obj->m_linearDamping = 0.1f;
    obj->m_angularDamping = 0.1f;
    obj->m_awake = true;
    return obj;
  }
  CInstance* Place(int32_t object, float x, float y) { return room->AddInstance(x, y, object); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Run_Step();
  }
};

// The same world made with the kit alone: a body of each box, in the same
// order, with the same material.
struct KitBox {
  float x, y, w, h, density, friction, restitution;
};
std::vector<b2Vec2> KitRun(const std::vector<KitBox>& boxes, int32_t speed, int frames) {
  b2World world(b2Vec2(0, 10));
  std::vector<b2Body*> bodies;
  for (const KitBox& k : boxes) {
    b2BodyDef bd;
    bd.type = k.density > 0 ? b2_dynamicBody : b2_staticBody;
    bd.position.Set(k.x * kScale, k.y * kScale);
    bd.linearDamping = 0.1f;
    bd.angularDamping = 0.1f;
    b2Body* body = world.CreateBody(&bd);
    const b2Vec2 v[4] = {{0, 0}, {k.w * kScale, 0}, {k.w * kScale, k.h * kScale}, {0, k.h * kScale}};
    b2PolygonShape shape;
    shape.Set(v, 4);
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = k.density;
    fd.friction = k.friction;
    fd.restitution = k.restitution;
    body->CreateFixture(&fd);
    bodies.push_back(body);
  }
  for (int i = 0; i < frames; ++i) {
    world.Step(1.0f / float(speed), 10, 10);
    world.ClearForces();
  }
  std::vector<b2Vec2> out;
  for (b2Body* b : bodies) out.push_back(b->GetPosition());
  return out;
}

TEST_F(PhysicsWorldTest, BoxesFallOntoAFloorAsTheKitAloneMovesThem) {
  BoxObject(0, 320, 16, 0);  // the floor
  CObject* box = BoxObject(1, 16, 16, 0.5f);
  AddEvent(box, EVENT_COLLISION, 0, TraceCode("box hits floor"));
  Object_BuildEventLists();
  const std::vector<KitBox> kit = {
      {100, 300, 320, 16, 0, 0.2f, 0.1f}, {200, 100, 16, 16, 0.5f, 0.2f, 0.1f}, {230, 60, 16, 16, 0.5f, 0.2f, 0.1f}};
  std::vector<CInstance*> insts;
  for (const KitBox& k : kit) insts.push_back(Place(k.density > 0 ? 1 : 0, k.x, k.y));
  for (int frames : {1, 30, 120}) {
    SCOPED_TRACE(frames);
    Frames(frames - (frames == 1 ? 0 : frames == 30 ? 1 : 30));
    const std::vector<b2Vec2> want = KitRun(kit, speed, frames);
    for (size_t i = 0; i < insts.size(); ++i) {
      EXPECT_FLOAT_EQ(insts[i]->i_x, want[i].x / kScale) << i;
      EXPECT_FLOAT_EQ(insts[i]->i_y, want[i].y / kScale) << i;
    }
  }
  EXPECT_LT(insts[1]->i_y, 300 - 15) << "the box rests on the floor";
  EXPECT_GT(insts[1]->i_y, 250);
  EXPECT_FALSE(g_trace.empty()) << "the box's collision event ran";
}

TEST_F(PhysicsWorldTest, StepsOfNoTimeDoNothing) {
  BoxObject(0, 16, 16, 0.5f);
  Object_BuildEventLists();
  CInstance* inst = Place(0, 100, 100);
  const struct {
    const char* name;
    int32_t updateSpeed, roomSpeed;
  } cases[] = {{"update speed 0", 0, 60}, {"room speed 0", 60, 0}, {"room speed below 0", 60, -5},
               {"update speed below 0", -60, 60}};
  for (const auto& c : cases) {
    World()->SetUpdateSpeed(c.updateSpeed);
    World()->Update(c.roomSpeed, false);
    EXPECT_FLOAT_EQ(inst->i_y, 100) << c.name;
    EXPECT_FLOAT_EQ(inst->m_pPhysicsObject->GetBody()->GetLinearVelocity().y, 0) << c.name;
  }
  World()->SetUpdateSpeed(60);
  World()->Update(60, false);
  EXPECT_GT(inst->i_y, 100) << "a step of time moves the body";
}

TEST_F(PhysicsWorldTest, CollisionEventsBetweenInstancesAndDestructionInsideOne) {
  CObject* floor = BoxObject(0, 320, 16, 0);
  CObject* box = BoxObject(1, 16, 16, 0.5f);
  AddEvent(floor, EVENT_COLLISION, 1, TraceCode("floor hit"));
  AddEvent(box, EVENT_COLLISION, 0, TraceCode("box hit") + "  call.i destroy_self imm=0\n  popz.v\n");
  Object_BuildEventLists();
  CInstance* f = Place(0, 0, 200);
  CInstance* b = Place(1, 100, 184);  // already touching
  const int32_t other = Place(1, 100, 0)->i_id;
  Frames(1);
  const std::string fid = std::to_string(f->i_id), bid = std::to_string(b->i_id);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"floor hit@" + fid, "box hit@" + bid}));
  EXPECT_TRUE(b->m_instFlags & INSTFLAG_DESTROYED);
  g_trace.clear();
  Frames(120);  // the destroyed box's body goes; the other one lands later
  for (const std::string& line : g_trace) EXPECT_EQ(line.find("@" + bid), std::string::npos) << line;
  CInstance* o = CInstance::Find(other);
  EXPECT_TRUE(o == nullptr || (o->m_instFlags & INSTFLAG_DESTROYED)) << "the second box landed and went too";
}

// Update speed 60 at room speed 30: two sub-steps, so a resting pair gives
// one record of two manifolds of two points, and one event for each side.
// A sensor gives one event, with no points, on the frame its overlap begins
// (the box has no event with the sensor's object, so only the sensor's runs).
TEST_F(PhysicsWorldTest, ContactRecordsGatherTheSubStepsOfAFrame) {
  CObject* floor = BoxObject(0, 320, 16, 0);
  CObject* box = BoxObject(1, 16, 16, 0.5f);
  CObject* sensor = BoxObject(2, 64, 64, 0);
  sensor->m_sensor = true;
  const std::string points = "  call.i points imm=0\n  popz.v\n";
  AddEvent(floor, EVENT_COLLISION, 1, points);
  AddEvent(box, EVENT_COLLISION, 0, points);
  AddEvent(sensor, EVENT_COLLISION, 1, TraceCode("sensor") + points);
  Object_BuildEventLists();
  World()->SetUpdateSpeed(60);
  const std::string f = std::to_string(Place(0, 0, 200)->i_id);
  const std::string b = std::to_string(Place(1, 100, 184)->i_id);  // resting on the floor
  const std::string s = std::to_string(Place(2, 80, 150)->i_id);   // over the box
  // The first frame: the sensor's begin, and the pair (the kit may solve a
  // pair that starts touching once more in its time-of-impact pass).
  World()->Update(30, false);
  std::sort(g_trace.begin(), g_trace.end());
  ASSERT_EQ(g_trace.size(), 4u);
  EXPECT_EQ(g_trace[0], "points 0@" + s);
  EXPECT_EQ(g_trace[3], "sensor@" + s);
  EXPECT_EQ(g_trace[1].substr(0, 7), g_trace[2].substr(0, 7)) << "both sides read one record";
  g_trace.clear();
  World()->Update(30, false);
  std::sort(g_trace.begin(), g_trace.end());
  EXPECT_EQ(g_trace, (std::vector<std::string>{"points 4@" + f, "points 4@" + b})) << "no sensor event again";
  EXPECT_EQ(CPhysicsWorld::GetCollisionPointCount(CInstance::Find(std::stoi(b))), 0) << "outside an event";
}

TEST_F(PhysicsWorldTest, ADeadBodyTakesItsJointsWithIt) {
  BoxObject(0, 16, 16, 0.5f);
  Object_BuildEventLists();
  CInstance* a = Place(0, 100, 100);
  CInstance* b = Place(0, 140, 100);
  CInstance* c = Place(0, 180, 100);
  const double revolute = CallBuiltin("physics_joint_revolute_create", a,
                                      {RValue_Real(a->i_id), RValue_Real(b->i_id), RValue_Real(120), RValue_Real(108),
                                       RValue_Real(-45), RValue_Real(45), RValue_Real(1), RValue_Real(0),
                                       RValue_Real(0), RValue_Real(0), RValue_Real(0)});
  ASSERT_EQ(builtinError, "");
  const double distance = CallBuiltin("physics_joint_distance_create", b,
                                      {RValue_Real(b->i_id), RValue_Real(c->i_id), RValue_Real(148), RValue_Real(108),
                                       RValue_Real(188), RValue_Real(108), RValue_Real(0)});
  ASSERT_EQ(builtinError, "");
  ASSERT_GT(revolute, 0);
  ASSERT_GT(distance, revolute) << "ids count up";
  EXPECT_NEAR(CallBuiltin("physics_joint_get_value", a, {RValue_Real(revolute), RValue_Real(8)}), 0, 1e-5);
  Frames(10);
  // The distance joint keeps its length while the three fall.
  EXPECT_NEAR(CallBuiltin("physics_joint_get_value", a, {RValue_Real(distance), RValue_Real(15)}), 40, 0.1);
  b->m_instFlags |= INSTFLAG_DESTROYED;
  Frames(1);
  EXPECT_EQ(PhysicsJoint_Find(int32_t(revolute)), nullptr);
  EXPECT_EQ(PhysicsJoint_Find(int32_t(distance)), nullptr);
  EXPECT_EQ(World()->Kit()->GetJointCount(), 0);
  CallBuiltin("physics_joint_get_value", a, {RValue_Real(distance), RValue_Real(15)});
  EXPECT_EQ(builtinError, "A joint does not exist");
  Frames(1);  // nothing is left that names the joints
  // A joint still alive when the room (and its world) goes: its record goes
  // with it.
  const double rope = CallBuiltin("physics_joint_rope_create", a,
                                  {RValue_Real(a->i_id), RValue_Real(c->i_id), RValue_Real(108), RValue_Real(108),
                                   RValue_Real(188), RValue_Real(108), RValue_Real(100), RValue_Real(0)});
  ASSERT_EQ(builtinError, "");
  EXPECT_NEAR(CallBuiltin("physics_joint_get_value", a, {RValue_Real(rope), RValue_Real(22)}), 100, 1e-3)
      << "the rope's maximum length";
  auto* kitRope = static_cast<b2DistanceJoint*>(PhysicsJoint_Find(int32_t(rope))->joint);
  // A rope is a distance joint with a minimum of 0 (the kit holds it at its
  // linear slop).
  EXPECT_LE(kitRope->GetMinLength(), b2_linearSlop);
  EXPECT_NEAR(kitRope->GetMaxLength(), 100 * kScale, 1e-5);
  Room_FreeAll();
  EXPECT_EQ(PhysicsJoint_Find(int32_t(rope)), nullptr);
}

TEST_F(PhysicsWorldTest, FixturePointsAndTheirErrors) {
  g_VMError.quietErrors = false;
  BoxObject(0, 16, 16, 0.5f);
  Object_BuildEventLists();
  CInstance* self = Place(0, 50, 50);
  auto call = [&](const char* name, std::vector<double> args) {
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_Real(d));
    return CallBuiltin(name, self, values);
  };
  const double polygon = call("physics_fixture_create", {});
  const double next = call("physics_fixture_create", {});
  EXPECT_EQ(next, polygon + 1);
  call("physics_fixture_add_point", {polygon, 0, 0});
  EXPECT_EQ(builtinError, "physics_fixture_add_point called without shape having been set");
  call("physics_fixture_set_polygon_shape", {polygon});
  call("physics_fixture_add_point", {polygon, 0, 0});
  call("physics_fixture_add_point", {polygon, 10, 10});
  call("physics_fixture_add_point", {polygon, 10, 0});
  EXPECT_EQ(builtinError, "ERROR: The polygon shape for fixture " + std::to_string(int(polygon)) +
                              " is concave or ordered anti-clockwise");
  // A box has no point list: adding to it writes nothing and is refused.
  call("physics_fixture_set_box_shape", {next, 8, 8});
  call("physics_fixture_add_point", {next, 1, 1});
  EXPECT_EQ(builtinError, "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
  call("physics_fixture_delete", {polygon});
  call("physics_fixture_add_point", {polygon, 1, 1});
  EXPECT_EQ(builtinError, "The physics fixture does not exist");
  // A second binding keeps the body and counts the per-body ids on.
  EXPECT_EQ(call("physics_fixture_bind", {next, double(self->i_id)}), 1);
  EXPECT_EQ(call("physics_remove_fixture", {double(self->i_id), 1}), 1);
  EXPECT_EQ(call("physics_fixture_bind", {next, double(self->i_id)}), 2);
  // Collinear points bind to nothing, and raise rather than reach the kit.
  const double line = call("physics_fixture_create", {});
  call("physics_fixture_set_polygon_shape", {line});
  for (double x : {0, 10, 20}) call("physics_fixture_add_point", {line, x, 0});
  EXPECT_EQ(builtinError, "");
  EXPECT_EQ(call("physics_fixture_bind", {line, double(self->i_id)}), -1);
  EXPECT_NE(builtinError, "");
  // Nine points: the ninth is refused.
  const double nine = call("physics_fixture_create", {});
  call("physics_fixture_set_polygon_shape", {nine});
  const double pts[9][2] = {{0, 0}, {10, 0}, {20, 10}, {20, 20}, {10, 30}, {0, 30}, {-10, 20}, {-10, 10}, {-5, 2}};
  for (const auto& p : pts) call("physics_fixture_add_point", {nine, p[0], p[1]});
  EXPECT_EQ(PhysicsFixture_Find(int32_t(nine))->GetPointCount(), 8);
}

// A body made from the object's own shape follows the instance's scale: a
// circle's radius grows with it (scale 1, and the scale error, when the two
// scales differ); a polygon mirrored in one axis takes its points in the
// reverse order, so that they stay clockwise and the body is made.
TEST_F(PhysicsWorldTest, ObjectShapesFollowTheInstanceScale) {
  CObject* ball = MakeObject(0, sprite);
  ball->SetName("ball");
  ball->m_shape = 0;
  const float circle[4] = {4, 6, 10, 0};  // centre, then a point at the radius
  ball->m_vertexCount = 2;
  ball->m_vertices = static_cast<float*>(KX_ALLOC(sizeof circle));
  std::memcpy(ball->m_vertices, circle, sizeof circle);
  ball->m_density = 0.5f;
  BoxObject(1, 16, 8, 0.5f)->m_usesPhysics = false;
  Object_BuildEventLists();
  // An instance of the object with the given scale, then its body made.
  auto bodyOf = [&](int32_t object, float xscale, float yscale) {
    CInstance* inst = Place(object, 100, 100);
    inst->i_imagescalex = xscale;
    inst->i_imagescaley = yscale;
    Object_FindByIndex(object)->m_usesPhysics = true;
    builtinError.clear();
    try {
      CInstance_CreatePhysicsFixture(inst, room);
    } catch (const KXQVLException& e) {
      builtinError = KXQVLException_Message(e) ? KXQVLException_Message(e) : "?";
    }
    Object_FindByIndex(object)->m_usesPhysics = false;
    return inst->m_pPhysicsObject ? inst->m_pPhysicsObject->GetBody() : nullptr;
  };
  auto radiusOf = [](b2Body* body) {
    return body && body->GetFixtureList() ? body->GetFixtureList()->GetShape()->m_radius : -1.0f;
  };
  ball->m_usesPhysics = false;
  EXPECT_FLOAT_EQ(radiusOf(bodyOf(0, 2, 2)), 10 * kScale * 2);
  EXPECT_EQ(builtinError, "");
  bodyOf(0, 2, 3);
  EXPECT_EQ(builtinError, "Image scale for physics object using circle collision should not vary across axes: ball\n");
  g_VMError.quietErrors = true;
  EXPECT_FLOAT_EQ(radiusOf(bodyOf(0, 2, 3)), 10 * kScale) << "scale 1 after the error";
  g_VMError.quietErrors = false;
  for (const auto& scale : {std::pair{-1.0f, 1.0f}, std::pair{1.0f, -2.0f}, std::pair{-1.0f, -1.0f}}) {
    b2Body* body = bodyOf(1, scale.first, scale.second);
    EXPECT_EQ(builtinError, "") << scale.first << " " << scale.second;
    ASSERT_NE(body, nullptr) << scale.first << " " << scale.second;
    const b2AABB box = body->GetFixtureList()->GetAABB(0);
    EXPECT_NEAR(box.upperBound.x - box.lowerBound.x, 16 * kScale * std::fabs(scale.first), 0.05f);
  }
}

// An object shape of more points than a polygon takes (a damaged file) is
// said on the error console; the body is made of the points it took.
TEST_F(PhysicsWorldTest, AnObjectShapeOfTooManyPointsIsSaid) {
  CObject* obj = BoxObject(0, 16, 16, 0.5f);
  obj->SetName("nine");
  const float nine[18] = {0, 0, 10, 0, 20, 10, 20, 20, 10, 30, 0, 30, -10, 20, -10, 10, -5, 2};
  KX_FREE(obj->m_vertices);
  obj->m_vertexCount = 9;
  obj->m_vertices = static_cast<float*>(KX_ALLOC(sizeof nine));
  std::memcpy(obj->m_vertices, nine, sizeof nine);
  Object_BuildEventLists();
  CInstance* inst = Place(0, 100, 100);
  EXPECT_EQ(builtinError, "");
  EXPECT_NE(error.text.find("The physics shape of nine has 9 points, more than a polygon's 8: the rest are left out\n"),
            std::string::npos)
      << error.text;
  ASSERT_NE(inst->m_pPhysicsObject, nullptr);
  const b2Fixture* f = inst->m_pPhysicsObject->GetBody()->GetFixtureList();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(static_cast<const b2PolygonShape*>(f->GetShape())->m_count, 8);
}

// A bound fixture's material read and written through self's body by the
// per-body fixture id: a negative friction is stored as 0, an id the body
// lacks reads 0, and an instance without a body is refused with -1.
TEST_F(PhysicsWorldTest, BodyMaterialsByFixtureId) {
  g_VMError.quietErrors = false;
  BoxObject(0, 16, 16, 0.5f);
  MakeObject(1);  // no physics
  Object_BuildEventLists();
  CInstance* self = Place(0, 50, 50);
  CInstance* plain = Place(1, 90, 50);
  auto call = [&](const char* name, std::vector<double> args, CInstance* who) {
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_Real(d));
    return CallBuiltin(name, who, values);
  };
  const double fixture = call("physics_fixture_create", {}, self);
  call("physics_fixture_set_box_shape", {fixture, 4, 4}, self);
  call("physics_fixture_set_density", {fixture, 0.75}, self);
  call("physics_fixture_set_friction", {fixture, -0.5}, self);
  call("physics_fixture_set_restitution", {fixture, 0.25}, self);
  const double id = call("physics_fixture_bind", {fixture, double(self->i_id)}, self);
  ASSERT_GE(id, 0);
  EXPECT_EQ(builtinError, "");
  EXPECT_FLOAT_EQ(float(call("physics_get_density", {id}, self)), 0.75f);
  EXPECT_EQ(call("physics_get_friction", {id}, self), 0);
  EXPECT_FLOAT_EQ(float(call("physics_get_restitution", {id}, self)), 0.25f);
  EXPECT_EQ(call("physics_set_friction", {id, -3}, self), 0);
  EXPECT_EQ(call("physics_get_friction", {id}, self), 0);
  call("physics_set_friction", {id, 0.5}, self);
  call("physics_set_density", {id, 2}, self);
  call("physics_set_restitution", {id, 0.5}, self);
  EXPECT_FLOAT_EQ(float(call("physics_get_friction", {id}, self)), 0.5f);
  EXPECT_FLOAT_EQ(float(call("physics_get_density", {id}, self)), 2.0f);
  EXPECT_FLOAT_EQ(float(call("physics_get_restitution", {id}, self)), 0.5f);
  EXPECT_EQ(call("physics_get_density", {id + 50}, self), 0);
  EXPECT_EQ(builtinError, "");
  EXPECT_EQ(call("physics_get_density", {id}, plain), -1);
  EXPECT_EQ(builtinError, "The instance does not have an associated physics representation");
}

// While the world is paused only the path step runs: an instance on a path
// moves along it and its body, not being dynamic, follows; nothing falls. A
// room speed of 0 stops the path step too.
TEST_F(PhysicsWorldTest, APausedWorldStillMovesBodiesAlongTheirPaths) {
  BoxObject(0, 16, 16, 0);
  BoxObject(1, 16, 16, 0.5f);
  Object_BuildEventLists();
  CInstance* walker = Place(0, 10, 10);
  CInstance* faller = Place(1, 200, 10);
  const int path = Path_Add();
  Path_Find(path)->SetClosed(false);
  Path_Find(path)->AddPoint(10, 10, 100);
  Path_Find(path)->AddPoint(110, 10, 100);
  CInstance_StartPath(walker, path, 4, 1, 0, false, 0);
  CallBuiltin("physics_pause_enable", walker, {RValue_Real(1)});
  ASSERT_EQ(builtinError, "");
  const b2Body* body = walker->m_pPhysicsObject->GetBody();
  World()->Update(speed, true);
  EXPECT_FLOAT_EQ(walker->i_x, 14);
  EXPECT_NEAR(body->GetPosition().x, 1.4f, 1e-5f);
  EXPECT_FLOAT_EQ(faller->i_y, 10) << "paused";
  EXPECT_FLOAT_EQ(faller->m_pPhysicsObject->GetBody()->GetPosition().y, 1);
  World()->Update(speed, false);
  EXPECT_FLOAT_EQ(walker->i_x, 14) << "paths not asked for";
  World()->Update(0, true);
  EXPECT_FLOAT_EQ(walker->i_x, 14) << "room speed 0";
  CallBuiltin("physics_pause_enable", walker, {RValue_Real(0)});
  World()->Update(speed, true);
  EXPECT_FLOAT_EQ(walker->i_x, 18);
  EXPECT_NEAR(body->GetPosition().x, 1.8f, 1e-5f);
  EXPECT_GT(faller->i_y, 10) << "running again";
  Path_FreeAll();
}

// By the kind of body: a static body given a speed turns kinematic (a zero
// speed leaves it static); forces and impulses act on dynamic bodies only
// and do not even wake the others; a new position or rotation wakes a
// sleeping body; the fixture ids of one body keep counting after a removal.
TEST_F(PhysicsWorldTest, BodiesTakeSpeedsForcesAndNewPlacesByTheirKind) {
  BoxObject(0, 16, 16, 0);
  BoxObject(1, 16, 16, 0.5f);
  Object_BuildEventLists();
  CInstance* moving = Place(0, 100, 100);
  CInstance* fixed = Place(0, 300, 100);
  CInstance* dynamic = Place(1, 200, 100);
  b2Body* movingBody = moving->m_pPhysicsObject->GetBody();
  b2Body* fixedBody = fixed->m_pPhysicsObject->GetBody();
  b2Body* dynamicBody = dynamic->m_pPhysicsObject->GetBody();
  auto call = [&](const char* name, CInstance* self, std::vector<double> args) {
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_Real(d));
    const double result = CallBuiltin(name, self, values);
    EXPECT_EQ(builtinError, "") << name;
    return result;
  };

  moving->m_pPhysicsObject->SetLinearVelocity(0, 0);
  EXPECT_EQ(movingBody->GetType(), b2_staticBody) << "no speed, no change";
  moving->m_pPhysicsObject->SetLinearVelocity(3, 0);
  EXPECT_EQ(movingBody->GetType(), b2_kinematicBody);
  EXPECT_FLOAT_EQ(movingBody->GetLinearVelocity().x, 3);

  // Forces: the static and the kinematic body stay as they are, asleep.
  movingBody->SetAwake(false);
  for (CInstance* inst : {moving, fixed}) {
    call("physics_apply_force", inst, {0, 0, 50, 0});
    call("physics_apply_impulse", inst, {0, 0, 50, 0});
    call("physics_apply_torque", inst, {50});
  }
  EXPECT_FALSE(movingBody->IsAwake());
  EXPECT_FALSE(fixedBody->IsAwake());
  EXPECT_EQ(fixedBody->GetType(), b2_staticBody);
  EXPECT_FLOAT_EQ(movingBody->GetLinearVelocity().x, 0) << "set asleep";
  dynamicBody->SetAwake(false);
  call("physics_apply_impulse", dynamic, {200, 100, 5, 0});
  EXPECT_TRUE(dynamicBody->IsAwake());
  EXPECT_GT(dynamicBody->GetLinearVelocity().x, 0);

  // A new position or rotation wakes the body and keeps the other.
  dynamicBody->SetAwake(false);
  const float angle = dynamicBody->GetAngle();
  dynamic->m_pPhysicsObject->SetPosition(25, 12);
  EXPECT_TRUE(dynamicBody->IsAwake());
  EXPECT_FLOAT_EQ(dynamicBody->GetPosition().x, 25);
  EXPECT_FLOAT_EQ(dynamicBody->GetAngle(), angle);
  dynamicBody->SetAwake(false);
  dynamic->m_pPhysicsObject->SetRotation(90);
  EXPECT_TRUE(dynamicBody->IsAwake());
  EXPECT_NEAR(dynamicBody->GetAngle(), 3.14159265f / 2, 1e-5);
  EXPECT_FLOAT_EQ(dynamicBody->GetPosition().x, 25);

  // The object's own fixture is 0; a bound one 1; after removing it the next is 2.
  const double fixture = call("physics_fixture_create", dynamic, {});
  call("physics_fixture_set_circle_shape", dynamic, {fixture, 4});
  call("physics_fixture_set_density", dynamic, {fixture, 0.5});
  EXPECT_EQ(call("physics_fixture_bind", dynamic, {fixture, double(dynamic->i_id)}), 1);
  EXPECT_EQ(call("physics_remove_fixture", dynamic, {double(dynamic->i_id), 1}), 1);
  EXPECT_EQ(call("physics_remove_fixture", dynamic, {double(dynamic->i_id), 1}), 0) << "gone already";
  EXPECT_EQ(call("physics_fixture_bind", dynamic, {fixture, double(dynamic->i_id)}), 2);
  EXPECT_EQ(dynamicBody->GetType(), b2_dynamicBody);
  call("physics_fixture_delete", dynamic, {fixture});
}

// Particles drawn with a sprite frame: one quad each at the particle's place,
// asked for in as many batches as they need, every matching particle once.
// A particle matches when its flags are 0 or meet the type mask, and the
// category is 0 or its own. The coloured form takes one colour and alpha
// and scales the quad.
TEST_F(PhysicsWorldTest, ParticlesAreDrawnOnceEachOverAsManyBatchesAsTheyNeed) {
  Graphics_SetDeviceFactory(RecorderFactory);
  ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
  ASSERT_TRUE(Start_Frame());
  auto* recorder = static_cast<GpuRecorder*>(Graphics_Device());
  CSprite* dot = ::MakeSprite(1, 2, 3, 0, 0);
  const int32_t dotIndex = Sprite_AddInMemory(dot);
  // 2800 plain particles of category 1 at x = 0 .. 2799, and 200 of flags 4
  // and category 2 at x = 3000 .. 3199: 2800 quads are more than one batch.
  for (int i = 0; i < 3000; ++i) {
    const bool plain = i < 2800;
    World()->CreateParticle(plain ? 0 : 4, float(plain ? i : 200 + i), 50, 0, 0, 0x00FF00, 1, plain ? 1 : 2);
  }
  // The left x of every quad drawn (the requests of one batch's size may
  // be drawn together), and the colour and height of the first.
  struct Drawn {
    std::vector<int> lefts;
    size_t draws = 0;
    uint32_t colour = 0;
    float height = 0;
  };
  auto draw = [&](const char* name, std::vector<double> args) {
    recorder->calls.clear();
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_Real(d));
    CallBuiltin(name, nullptr, values);
    EXPECT_EQ(builtinError, "") << name;
    Graphics_Flush();
    Drawn out;
    for (const GpuCall* d : recorder->Draws()) {
      const auto v = DrawnVertices<VertexPosColourTex>(d);
      EXPECT_EQ(v.size() % 6, 0u);
      for (size_t q = 0; q + 5 < v.size(); q += 6) out.lefts.push_back(int(std::lround(v[q].x)));
      if (out.draws++ == 0 && !v.empty()) out.colour = v[0].colour, out.height = v[4].y - v[0].y;
    }
    std::sort(out.lefts.begin(), out.lefts.end());
    return out;
  };
  auto range = [](int from, int count) {
    std::vector<int> xs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) xs[size_t(i)] = from + i;
    return xs;
  };
  const double sprite = dotIndex;
  Drawn all = draw("physics_particle_draw", {0, 0, sprite, 0});
  EXPECT_EQ(all.lefts, range(0, 2800)) << "flags 0 always match; flags 4 do not meet mask 0";
  EXPECT_EQ(all.colour, 0xFF00FF00u) << "the particle's own colour";
  EXPECT_FLOAT_EQ(all.height, 3);
  EXPECT_EQ(draw("physics_particle_draw", {4, 2, sprite, 0}).lefts, range(3000, 200));
  EXPECT_EQ(draw("physics_particle_draw", {4, 1, sprite, 0}).lefts, range(0, 2800));
  EXPECT_TRUE(draw("physics_particle_draw", {8, 2, sprite, 0}).lefts.empty());
  std::vector<int> every = range(0, 2800);
  const std::vector<int> flagged = range(3000, 200);
  every.insert(every.end(), flagged.begin(), flagged.end());
  Drawn ext = draw("physics_particle_draw_ext", {4, 0, sprite, 5, 2, 2, 0, 0x0000FF, 0.5});
  EXPECT_EQ(ext.lefts, every) << "frame 5 wraps to frame 0";
  EXPECT_EQ(ext.colour, 0x7F0000FFu);
  EXPECT_FLOAT_EQ(ext.height, 6);

  Sprite_ClearInMemory();
  delete dot;
  GR_Texture_FreeAll();
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
}

// Joint values by index: a revolute joint's limits read back in degrees and
// are set one at a time, its limit switch and motor speed are its own; a
// distance joint takes a new length and ignores the motor speed.
TEST_F(PhysicsWorldTest, JointValuesByIndex) {
  BoxObject(0, 16, 16, 0.5f);
  Object_BuildEventLists();
  CInstance* a = Place(0, 100, 100);
  CInstance* b = Place(0, 140, 100);
  auto value = [&](double joint, int index) {
    return CallBuiltin("physics_joint_get_value", a, {RValue_Real(joint), RValue_Real(index)});
  };
  auto set = [&](double joint, int index, double v) {
    CallBuiltin("physics_joint_set_value", a, {RValue_Real(joint), RValue_Real(index), RValue_Real(v)});
  };
  const double revolute = CallBuiltin("physics_joint_revolute_create", a,
                                      {RValue_Real(a->i_id), RValue_Real(b->i_id), RValue_Real(120), RValue_Real(108),
                                       RValue_Real(-45), RValue_Real(45), RValue_Real(1), RValue_Real(10),
                                       RValue_Real(2), RValue_Real(1), RValue_Real(0)});
  const double distance = CallBuiltin("physics_joint_distance_create", a,
                                      {RValue_Real(a->i_id), RValue_Real(b->i_id), RValue_Real(108), RValue_Real(108),
                                       RValue_Real(148), RValue_Real(108), RValue_Real(0)});
  ASSERT_EQ(builtinError, "");
  EXPECT_NEAR(value(revolute, 19), -45, 1e-3);
  EXPECT_NEAR(value(revolute, 20), 45, 1e-3);
  EXPECT_EQ(value(revolute, 21), 1);
  set(revolute, 19, -30);
  EXPECT_NEAR(value(revolute, 19), -30, 1e-3);
  EXPECT_NEAR(value(revolute, 20), 45, 1e-3) << "the other limit is kept";
  set(revolute, 21, 0.25);
  EXPECT_EQ(value(revolute, 21), 0);
  EXPECT_NEAR(value(revolute, 7), 2, 1e-5);
  set(revolute, 7, 3);
  EXPECT_NEAR(value(revolute, 7), 3, 1e-5);

  EXPECT_EQ(value(distance, 7), 0) << "a distance joint has no motor";
  set(distance, 7, 5);
  EXPECT_EQ(value(distance, 7), 0);
  EXPECT_NEAR(value(distance, 15), 40, 1e-3);
  set(distance, 15, 64);
  EXPECT_NEAR(value(distance, 15), 64, 1e-3);
  EXPECT_EQ(value(distance, 19), 0) << "limits are the revolute joint's";
  EXPECT_EQ(builtinError, "");
}

TEST_F(PhysicsWorldTest, ArgumentCountsAsRegistered) {
  const struct {
    const char* name;
    int32_t count;
  } cases[] = {{"physics_world_create", 1},           {"physics_fixture_bind_ext", 4},
               {"physics_joint_revolute_create", 11}, {"physics_joint_prismatic_create", 13},
               {"physics_particle_create", 8},        {"physics_particle_get_data_particle", 3},
               {"physics_particle_group_begin", 12},  {"physics_test_overlap", 4},
               {"physics_particle_group_circle", 1},  {"physics_particle_group_box", 2},
               {"physics_particle_group_polygon", 0}, {"physics_particle_group_add_point", 2}};
  for (const auto& c : cases) {
    int id = -1;
    ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
    EXPECT_EQ(Code_Function_GetArgCount(id), c.count) << c.name;
  }
}

TEST_F(PhysicsWorldTest, AParticleGroupFallsIntoABox) {
  BoxObject(0, 200, 10, 0);  // floor
  BoxObject(1, 10, 100, 0);  // walls
  Object_BuildEventLists();
  CInstance* self = Place(0, 100, 300);
  Place(1, 90, 210);
  Place(1, 300, 210);
  std::vector<RValue> begin;
  for (double d : {0.0, 0.0, 200.0, 150.0, 0.0, 0.0, 0.0, 0.0, double(0xFFFFFF), 1.0, 1.0, 0.0})
    begin.push_back(RValue_Real(d));
  CallBuiltin("physics_particle_set_radius", self, {RValue_Real(4)});
  CallBuiltin("physics_particle_group_begin", self, begin);
  CallBuiltin("physics_particle_group_circle", self, {RValue_Real(20)});
  const double group = CallBuiltin("physics_particle_group_end", self, {});
  ASSERT_EQ(builtinError, "");
  const double count = CallBuiltin("physics_particle_group_count", self, {RValue_Real(group)});
  ASSERT_GT(count, 10);
  const double y0 = CallBuiltin("physics_particle_group_get_centre_y", self, {RValue_Real(group)});
  Frames(180);
  const double y1 = CallBuiltin("physics_particle_group_get_centre_y", self, {RValue_Real(group)});
  EXPECT_GT(y1, y0 + 50) << "the group fell";
  EXPECT_LT(y1, 300) << "and stays above the floor";
  EXPECT_EQ(CallBuiltin("physics_particle_count", self, {}), count) << "no particle was lost";
}

// Extreme finite values and non-numbers at every numeric argument of the
// physics built-ins, with a world, bodies, a joint and particles standing:
// no value reaches one of the kit's checks (which would end the process),
// and after three frames every instance stands at a finite place. A row is
// a few calls made in the first box's scope; "F" is a fresh fixture, "A" and
// "B" the two boxes, "J" a revolute and "P" a prismatic joint between them;
// the value goes to one numeric position of the row at a time.
TEST_F(PhysicsWorldTest, ExtremeValuesReachNoKitCheckAndNoInstancePosition) {
  BoxObject(0, 320, 16, 0);
  BoxObject(1, 16, 16, 0.5f);
  Object_BuildEventLists();
  using Call = std::vector<std::string>;
  const std::vector<std::vector<Call>> kRows = {
      {{"physics_world_create", "0.1"}},
      {{"physics_world_gravity", "0", "10"}},
      {{"physics_world_update_speed", "60"}},
      {{"physics_world_update_iterations", "10"}},
      {{"physics_fixture_set_circle_shape", "F", "8"}, {"physics_fixture_set_density", "F", "0.5"},
       {"physics_fixture_bind", "F", "A"}},
      {{"physics_fixture_set_box_shape", "F", "8", "8"}, {"physics_fixture_set_density", "F", "0.5"},
       {"physics_fixture_set_friction", "F", "0.2"}, {"physics_fixture_set_restitution", "F", "0.1"},
       {"physics_fixture_set_linear_damping", "F", "0.1"}, {"physics_fixture_set_angular_damping", "F", "0.1"},
       {"physics_fixture_bind_ext", "F", "A", "4", "4"}},
      {{"physics_fixture_set_edge_shape", "F", "0", "0", "16", "0"}, {"physics_fixture_set_density", "F", "0.5"},
       {"physics_fixture_bind", "F", "A"}},
      {{"physics_fixture_set_polygon_shape", "F"}, {"physics_fixture_add_point", "F", "0", "0"},
       {"physics_fixture_add_point", "F", "16", "0"}, {"physics_fixture_add_point", "F", "16", "16"},
       {"physics_fixture_set_density", "F", "0.5"}, {"physics_fixture_bind", "F", "A"}},
      {{"physics_fixture_set_chain_shape", "F", "0"}, {"physics_fixture_add_point", "F", "0", "0"},
       {"physics_fixture_add_point", "F", "16", "0"}, {"physics_fixture_add_point", "F", "32", "8"},
       {"physics_fixture_bind", "F", "A"}},
      {{"physics_set_density", "0", "0.5"}, {"physics_set_friction", "0", "0.2"},
       {"physics_set_restitution", "0", "0.1"}},
      {{"physics_mass_properties", "1", "8", "8", "10"}},
      {{"physics_apply_force", "100", "100", "10", "10"}, {"physics_apply_torque", "10"}},
      {{"physics_apply_impulse", "100", "100", "10", "10"}, {"physics_apply_angular_impulse", "10"}},
      {{"physics_apply_local_force", "0", "0", "10", "10"}, {"physics_apply_local_impulse", "0", "0", "10", "10"}},
      {{"physics_test_overlap", "100", "100", "0", "B"}},
      {{"physics_joint_distance_create", "A", "B", "108", "108", "148", "108", "0"}},
      {{"physics_joint_rope_create", "A", "B", "108", "108", "148", "108", "50", "0"}},
      {{"physics_joint_revolute_create", "A", "B", "120", "108", "-45", "45", "1", "10", "1", "1", "0"}},
      {{"physics_joint_prismatic_create", "A", "B", "120", "108", "1", "0", "-10", "10", "1", "10", "1", "1", "0"}},
      {{"physics_joint_pulley_create", "A", "B", "108", "50", "148", "50", "0", "0", "0", "0", "1", "0"}},
      {{"physics_joint_wheel_create", "A", "B", "120", "108", "0", "1", "1", "10", "1", "2", "0.5", "0"}},
      {{"physics_joint_weld_create", "A", "B", "120", "108", "0", "2", "0.5", "0"}},
      {{"physics_joint_friction_create", "A", "B", "120", "108", "10", "10", "0"}},
      {{"physics_joint_gear_create", "A", "B", "J", "P", "1"}},
      {{"physics_joint_set_value", "J", "10", "5"}, {"physics_joint_set_value", "J", "11", "5"},
       {"physics_joint_set_value", "P", "14", "5"}, {"physics_joint_set_value", "P", "15", "5"}},
      {{"physics_particle_set_radius", "4"}, {"physics_particle_set_density", "1"},
       {"physics_particle_set_damping", "1"}, {"physics_particle_set_gravity_scale", "1"},
       {"physics_particle_create", "0", "110", "80", "1", "1", "255", "1", "0"}},
      {{"physics_particle_group_begin", "0", "0", "110", "60", "0", "1", "1", "1", "255", "1", "1", "0"},
       {"physics_particle_group_circle", "12"}, {"physics_particle_group_end"}},
      {{"physics_particle_group_begin", "0", "3", "110", "60", "0", "0", "0", "0", "255", "1", "1", "0"},
       {"physics_particle_group_box", "8", "8"}, {"physics_particle_group_end"}},
      {{"physics_particle_group_begin", "0", "0", "110", "60", "0", "0", "0", "0", "255", "1", "1", "0"},
       {"physics_particle_group_polygon"}, {"physics_particle_group_add_point", "0", "0"},
       {"physics_particle_group_add_point", "16", "0"}, {"physics_particle_group_add_point", "8", "16"},
       {"physics_particle_group_end"}},
      {{"physics_particle_delete_region_circle", "110", "60", "20"},
       {"physics_particle_delete_region_box", "110", "60", "10", "10"}},
  };
  const double kValues[] = {1e-40, 1e-30, 1e18, 1e38, -1e38, NAN, INFINITY, -INFINITY};
  for (size_t r = 0; r < kRows.size(); ++r) {
    int numbers = 0;
    for (const Call& c : kRows[r])
      for (size_t i = 1; i < c.size(); ++i) numbers += c[i] != "A" && c[i] != "B" && c[i] != "F" && c[i] != "J" && c[i] != "P";
    for (int position = 0; position < numbers; ++position) {
      for (double value : kValues) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", value);
        SCOPED_TRACE(kRows[r][0][0] + " number " + std::to_string(position) + " = " + shown);
        // A fresh world with a floor, two boxes, two joints and a particle group.
        delete room->m_pPhysicsWorld;
        room->m_pPhysicsWorld = new CPhysicsWorld(kScale, speed);
        std::vector<CInstance*> insts = {Place(0, 100, 124), Place(1, 100, 100), Place(1, 140, 100)};
        CInstance* a = insts[1];
        auto real = [](double d) { return RValue_Real(d); };
        const double j = CallBuiltin("physics_joint_revolute_create", a,
                                     {real(a->i_id), real(insts[2]->i_id), real(128), real(108), real(-45), real(45),
                                      real(1), real(10), real(1), real(1), real(0)});
        const double pj = CallBuiltin("physics_joint_prismatic_create", a,
                                      {real(a->i_id), real(insts[2]->i_id), real(128), real(108), real(1), real(0),
                                       real(-10), real(10), real(1), real(10), real(1), real(1), real(0)});
        CallBuiltin("physics_particle_set_radius", a, {real(4)});
        CallBuiltin("physics_particle_group_begin", a,
                    {real(0), real(0), real(110), real(40), real(0), real(0), real(0), real(0), real(255), real(1),
                     real(1), real(0)});
        CallBuiltin("physics_particle_group_circle", a, {real(10)});
        CallBuiltin("physics_particle_group_end", a, {});
        const double f = CallBuiltin("physics_fixture_create", a, {});
        int at = 0;
        for (const Call& c : kRows[r]) {
          std::vector<RValue> args;
          for (size_t i = 1; i < c.size(); ++i) {
            const std::string& t = c[i];
            if (t == "A" || t == "B")
              args.push_back(real((t == "A" ? a : insts[2])->i_id));
            else if (t == "F" || t == "J" || t == "P")
              args.push_back(real(t == "F" ? f : t == "J" ? j : pj));
            else
              args.push_back(real(at++ == position ? value : std::stod(t)));
          }
          CallBuiltin(c[0].c_str(), a, args);
        }
        for (int frame = 0; frame < 3; ++frame) World()->Update(speed, false);
        for (CInstance* inst : insts) {
          EXPECT_TRUE(std::isfinite(inst->i_x) && std::isfinite(inst->i_y)) << inst->i_x << ", " << inst->i_y;
          inst->m_instFlags |= INSTFLAG_DESTROYED;
        }
        CallBuiltin("physics_fixture_delete", a, {real(f)});
      }
    }
  }
}

// Collision events run while the world dispatches the frame's contact
// records. Each row's script, run from both sides' events of a box resting on
// the floor, destroys or changes what the dispatch holds (instances,
// fixtures, joints, the world's settings) or calls back into the physics
// built-ins; the frames run on without a sanitizer report and the box's
// later events name only what still stands.
TEST_F(PhysicsWorldTest, CollisionEventsMayDestroyOrChangeWhatTheDispatchHolds) {
  CObject* floor = BoxObject(0, 320, 16, 0);
  CObject* box = BoxObject(1, 16, 16, 0.5f);
  const std::string reenter = "  call.i reenter imm=0\n  popz.v\n";
  AddEvent(floor, EVENT_COLLISION, 1, reenter);
  AddEvent(box, EVENT_COLLISION, 0, reenter);
  Object_BuildEventLists();
  auto real = [](double d) { return RValue_Real(d); };
  double joint = -1, fixture = -1;
  const struct {
    const char* name;
    std::function<void(CInstance*, CInstance*)> script;
  } kRows[] = {
      {"destroy other", [&](CInstance* self, CInstance* other) { Game_InstanceDestroy(other, self, -1, true); }},
      {"remove own fixture", [&](CInstance* self, CInstance*) { CallBuiltin("physics_remove_fixture", self, {real(self->i_id), real(0)}); }},
      {"remove the other's fixture",
       [&](CInstance* self, CInstance* other) { CallBuiltin("physics_remove_fixture", self, {real(other->i_id), real(0)}); }},
      {"delete the joint", [&](CInstance* self, CInstance*) { CallBuiltin("physics_joint_delete", self, {real(joint)}); }},
      {"bind another fixture", [&](CInstance* self, CInstance*) { CallBuiltin("physics_fixture_bind", self, {real(fixture), real(self->i_id)}); }},
      {"delete the fixture description", [&](CInstance* self, CInstance*) { CallBuiltin("physics_fixture_delete", self, {real(fixture)}); }},
      {"scale the world", [&](CInstance* self, CInstance*) { CallBuiltin("physics_world_create", self, {real(0.05)}); }},
      {"pause the world", [&](CInstance* self, CInstance*) { CallBuiltin("physics_pause_enable", self, {real(1)}); }},
      {"make particles", [&](CInstance* self, CInstance*) {
         CallBuiltin("physics_particle_create", self, {real(0), real(100), real(150), real(0), real(0), real(255), real(1), real(0)});
       }},
      {"read the collision points", [&](CInstance* self, CInstance* other) {
         CallBuiltin("physics_test_overlap", self, {real(self->i_x), real(self->i_y), real(0), real(other->i_id)});
         CPhysicsWorld::GetCollisionPointCount(self);
       }},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    delete room->m_pPhysicsWorld;
    room->m_pPhysicsWorld = new CPhysicsWorld(kScale, speed);
    CInstance* f = Place(0, 0, 200);
    CInstance* b = Place(1, 100, 184);  // resting on the floor
    CInstance* c = Place(1, 140, 184);
    const int32_t ids[] = {f->i_id, b->i_id, c->i_id};
    joint = CallBuiltin("physics_joint_distance_create", b,
                        {real(b->i_id), real(c->i_id), real(108), real(192), real(148), real(192), real(0)});
    fixture = CallBuiltin("physics_fixture_create", b, {});
    CallBuiltin("physics_fixture_set_circle_shape", b, {real(fixture), real(4)});
    CallBuiltin("physics_fixture_set_density", b, {real(fixture), real(0.5)});
    g_reenter = row.script;
    Frames(5);
    g_reenter = nullptr;
    for (int32_t id : ids)
      if (CInstance* inst = CInstance::Find(id)) inst->m_instFlags |= INSTFLAG_DESTROYED;
    Frames(1);
    CallBuiltin("physics_fixture_delete", nullptr, {real(fixture)});
    CallBuiltin("physics_pause_enable", nullptr, {real(0)});
  }
}

// A chain is one description bound as one fixture of the body: a box
// resting across one of its vertices gets one collision event a frame, and
// the chain holds it whichever way its points run.
TEST_F(PhysicsWorldTest, AChainIsOneFixtureThatHoldsFromEitherSide) {
  CObject* ground = MakeObject(0, sprite);
  (void)ground;
  CObject* box = BoxObject(1, 16, 16, 0.5f);
  AddEvent(box, EVENT_COLLISION, 0, TraceCode("box hit"));
  Object_BuildEventLists();
  auto real = [](double d) { return RValue_Real(d); };
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "points right to left" : "points left to right");
    delete room->m_pPhysicsWorld;
    room->m_pPhysicsWorld = new CPhysicsWorld(kScale, speed);
    CInstance* g = Place(0, 0, 0);
    const double chain = CallBuiltin("physics_fixture_create", g, {});
    CallBuiltin("physics_fixture_set_chain_shape", g, {real(chain), real(0)});
    for (int k = 0; k < 5; ++k) {
      const double x = reversed ? 400 - 100 * k : 100 * k;
      CallBuiltin("physics_fixture_add_point", g, {real(chain), real(x), real(200)});
    }
    ASSERT_EQ(CallBuiltin("physics_fixture_bind", g, {real(chain), real(g->i_id)}), 0);
    ASSERT_EQ(builtinError, "");
    CInstance* b = Place(1, 92, 184);  // across the vertex at x = 100
    b->m_pPhysicsObject->GetBody()->SetSleepingAllowed(false);
    Frames(30);
    g_trace.clear();
    Frames(10);
    EXPECT_EQ(g_trace.size(), 10u) << "one event a frame";
    EXPECT_NEAR(b->i_y, 184, 1) << "the box rests on the chain";
    // The chain goes at once, however many points it has.
    EXPECT_EQ(CallBuiltin("physics_remove_fixture", g, {real(g->i_id), real(0)}), 1);
    Frames(30);
    EXPECT_GT(b->i_y, 200) << "and the box falls";
    for (CInstance* inst : {g, b}) inst->m_instFlags |= INSTFLAG_DESTROYED;
    CallBuiltin("physics_fixture_delete", nullptr, {real(chain)});
  }
}

// A sensor tells its overlap with a chain once, on the frame it begins,
// like its overlap with any other fixture: a sensor box dropped across a
// chain's vertex, and a box dropped across a chain that is itself a
// sensor, each give one event on the first frame.
TEST_F(PhysicsWorldTest, ASensorMeetsAChainOnce) {
  CObject* ground = MakeObject(0, sprite);
  CObject* box = BoxObject(1, 16, 16, 0.5f);
  AddEvent(box, EVENT_COLLISION, 0, TraceCode("box meets chain"));
  Object_BuildEventLists();
  auto real = [](double d) { return RValue_Real(d); };
  (void)ground;
  for (bool sensorChain : {false, true}) {
    SCOPED_TRACE(sensorChain ? "the chain is a sensor" : "the box is a sensor");
    delete room->m_pPhysicsWorld;
    room->m_pPhysicsWorld = new CPhysicsWorld(kScale, speed);
    box->m_sensor = !sensorChain;
    CInstance* g = Place(0, 0, 0);
    const double chain = CallBuiltin("physics_fixture_create", g, {});
    CallBuiltin("physics_fixture_set_chain_shape", g, {real(chain), real(0)});
    for (int k = 0; k < 5; ++k) CallBuiltin("physics_fixture_add_point", g, {real(chain), real(100 * k), real(200)});
    CallBuiltin("physics_fixture_set_sensor", g, {real(chain), real(sensorChain)});
    ASSERT_EQ(CallBuiltin("physics_fixture_bind", g, {real(chain), real(g->i_id)}), 0);
    ASSERT_EQ(builtinError, "");
    CInstance* b = Place(1, 92, 192);  // across the vertex at x = 100
    g_trace.clear();
    Frames(1);
    EXPECT_EQ(g_trace, std::vector<std::string>{"box meets chain@" + std::to_string(b->i_id)});
    for (CInstance* inst : {g, b}) inst->m_instFlags |= INSTFLAG_DESTROYED;
    Frames(1);
    CallBuiltin("physics_fixture_delete", nullptr, {real(chain)});
  }
}

// Particles made on one spot part under their pressure (the kit leaves
// them together for ever), each in a direction of its own.
TEST_F(PhysicsWorldTest, ParticlesMadeOnOneSpotPart) {
  BoxObject(0, 16, 16, 0);
  Object_BuildEventLists();
  CInstance* self = Place(0, 0, 0);
  auto real = [](double d) { return RValue_Real(d); };
  CallBuiltin("physics_world_gravity", self, {real(0), real(0)});
  CallBuiltin("physics_particle_set_radius", self, {real(4)});
  for (int i = 0; i < 200; ++i)
    CallBuiltin("physics_particle_create", self,
                {real(0), real(300), real(300), real(0), real(0), real(255), real(1), real(0)});
  Frames(20);
  const std::vector<b2Vec2>& p = World()->Particles()->m_positions;
  ASSERT_EQ(p.size(), 200u);
  float left = p[0].x, right = p[0].x, top = p[0].y, bottom = p[0].y;
  for (const b2Vec2& q : p) {
    left = std::min(left, q.x), right = std::max(right, q.x);
    top = std::min(top, q.y), bottom = std::max(bottom, q.y);
  }
  const float diameter = 8 * kScale;
  EXPECT_GT(right - left, 2 * diameter);
  EXPECT_GT(bottom - top, 2 * diameter);
}

}  // namespace

// Removing bodies and fixtures, however long, gives the kit's contacts and
// the collision events the same steps as removing them through the kit
// alone: a chain bound and removed before the first step while boxes are
// placed before and after it (boxes the kit pairs in one order with the
// chain in its tree or without: see HeapTest for when the order may
// differ); and a body whose type changed (a static floor given a velocity)
// in the frame something else is removed, or itself removed, which the kit
// pairs after the step rather than before.
TEST_F(PhysicsWorldTest, RemovalsMakeTheSameContactsAsTheKitAlone) {
  BoxObject(0, 400, 16, 0);  // the floor
  CObject* box = BoxObject(1, 16, 16, 0.5f);
  CObject* holder = MakeObject(2, sprite);
  AddEvent(box, EVENT_COLLISION, 0, TraceCode("floor"));
  AddEvent(box, EVENT_COLLISION, 1, TraceCode("box"));
  AddEvent(box, EVENT_COLLISION, 2, TraceCode("chain"));
  AddEvent(holder, EVENT_COLLISION, 1, TraceCode("held"));
  Object_BuildEventLists();
  auto real = [](double d) { return RValue_Real(d); };
  const double chain = CallBuiltin("physics_fixture_create", nullptr, {});
  CallBuiltin("physics_fixture_set_chain_shape", nullptr, {real(chain), real(0)});
  for (int k = 0; k < 400; ++k)
    CallBuiltin("physics_fixture_add_point", nullptr, {real(chain), real(k), real(k % 2 == 0 ? 0 : 6)});

  enum How { kKit, kFixture, kBody, kInactive };
  struct Scene {
    const char* name;
    float chainY;       // where the chain lies (below the floor: out of the way)
    int removeFrame;    // the frame whose start removes it
    bool touchFloor;    // the floor is given a velocity in that frame
    bool removeFloor;   // the floor goes, not the chain
  };
  // What the boxes did, frame by frame: positions and angles, and whose
  // events ran, by the order the boxes were placed in.
  auto run = [&](const Scene& scene, How how) {
    delete room->m_pPhysicsWorld;
    room->m_pPhysicsWorld = new CPhysicsWorld(kScale, speed);
    std::vector<CInstance*> placed;
    CInstance* floor = Place(0, 0, 300);
    for (int i = 0; i < 8; ++i) placed.push_back(Place(1, float(20 + 45 * i), float(200 + 9 * i)));
    CInstance* held = Place(2, 0, scene.chainY);
    EXPECT_EQ(CallBuiltin("physics_fixture_bind", held, {real(chain), real(held->i_id)}), 0);
    std::vector<float> motion;
    std::vector<std::string> events;
    for (int frame = 0; frame < 45; ++frame) {
      if (frame == scene.removeFrame) {
        if (scene.touchFloor) floor->m_pPhysicsObject->SetLinearVelocity(0.0f, 0.001f);
        CInstance* going = scene.removeFloor ? floor : held;
        CPhysicsObject* object = going->m_pPhysicsObject;
        b2Body* body = object->GetBody();
        switch (how) {
          case kKit:  // the kit alone, as the fixture's removal, the body's or its disabling leaves it
            while (b2Fixture* f = body->GetFixtureList()) body->DestroyFixture(f);
            object->m_fixtures.Clear(1);
            break;
          case kFixture: EXPECT_TRUE(object->RemoveFixture(0)); break;
          case kBody:
            going->m_pPhysicsObject = nullptr;
            delete object;
            break;
          case kInactive: object->SetActive(false); break;
        }
        // Boxes placed after the removal, in the same frame.
        for (int i = 0; i < 3; ++i) placed.push_back(Place(1, float(40 + 90 * i), float(150 - 20 * i)));
      }
      g_trace.clear();
      Frames(1);
      for (CInstance* b : placed) motion.insert(motion.end(), {b->i_x, b->i_y, b->i_imageangle});
      for (const std::string& line : g_trace) {
        const int id = std::stoi(line.substr(line.find('@') + 1));
        int who = -1;
        for (size_t i = 0; i < placed.size(); ++i)
          if (placed[i]->i_id == id) who = int(i);
        events.push_back(line.substr(0, line.find('@')) + " " + std::to_string(who));
      }
    }
    for (CInstance* inst : placed) inst->m_instFlags |= INSTFLAG_DESTROYED;
    for (CInstance* inst : {floor, held}) inst->m_instFlags |= INSTFLAG_DESTROYED;
    return std::make_pair(motion, events);
  };
  const Scene scenes[] = {
      {"a chain across the boxes' fall, bound and removed before the first step", 250, 0, false, false},
      {"a floor given a velocity in the frame a chain goes", 400, 30, true, false},
      {"a floor given a velocity, then removed", 400, 30, true, true},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const auto kit = run(scene, kKit);
    EXPECT_FALSE(kit.second.empty()) << "the boxes' events ran";
    for (How how : {kFixture, kBody, kInactive}) {
      SCOPED_TRACE(how == kFixture ? "its fixture removed" : how == kBody ? "its body destroyed" : "made inactive");
      const auto ours = run(scene, how);
      EXPECT_EQ(ours.first, kit.first);
      EXPECT_EQ(ours.second, kit.second);
    }
  }
  CallBuiltin("physics_fixture_delete", nullptr, {real(chain)});
}

// A heap of 48 boxes dropped on a floor, and two chains of 2,000 points
// across the room: one through the heap, and one under it that the heap
// may rest on. The boxes collide with the floor, each other and both
// chains; their events are traced.
class HeapTest : public PhysicsWorldTest {
 protected:
  static constexpr int kHeap = 48;
  enum Object { kFloor, kBox, kThrough, kUnder };
  enum How { kKit, kFixture, kBody, kInactive };
  static constexpr How kOurs[] = {kFixture, kBody, kInactive};
  double chain = -1;
  std::vector<CInstance*> placed;  // this run's instances

  void SetUp() override {
    PhysicsWorldTest::SetUp();
    BoxObject(kFloor, 640, 16, 0);
    CObject* box = BoxObject(kBox, 16, 16, 0.5f);
    MakeObject(kThrough, sprite);
    MakeObject(kUnder, sprite);
    for (int other : {kFloor, kBox, kThrough, kUnder}) AddEvent(box, EVENT_COLLISION, other, TraceCode("hit"));
    Object_BuildEventLists();
    chain = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_chain_shape", nullptr, {chain, 0});
    for (int k = 0; k < 2000; ++k) Call("physics_fixture_add_point", nullptr, {chain, k * 0.32, k % 2 == 0 ? 0.0 : 3.0});
  }
  void TearDown() override {
    Call("physics_fixture_delete", nullptr, {chain});
    PhysicsWorldTest::TearDown();
  }
  double Call(const char* name, CInstance* self, std::vector<double> args) {
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_Real(d));
    return CallBuiltin(name, self, values);
  }
  void NewWorld() {
    delete room->m_pPhysicsWorld;
    room->m_pPhysicsWorld = new CPhysicsWorld(kScale, speed);
  }
  CInstance* Add(Object object, float x, float y) { return placed.emplace_back(Place(object, x, y)); }
  // The instance's place in this run, -1 for none.
  int IndexOf(b2Fixture* f) const {
    const auto* inst = reinterpret_cast<const CInstance*>(f->GetBody()->GetUserData().pointer);
    const auto at = std::find(placed.begin(), placed.end(), inst);
    return at == placed.end() ? -1 : int(at - placed.begin());
  }
  CInstance* Chain(Object holder, float y) {
    CInstance* inst = Add(holder, 0, y);
    EXPECT_EQ(Call("physics_fixture_bind", inst, {chain, double(inst->i_id)}), 0);
    return inst;
  }
  // The heap, dropped from a band above the floor.
  void Heap(std::vector<CInstance*>* boxes) {
    for (int i = 0; i < kHeap; ++i) boxes->push_back(Add(kBox, float(20 + i * 31 % 560), float(250 + i * 47 % 170)));
  }
  // Removes the instance's binding `id` one way (the others take its body:
  // the binding is its only one).
  static void Remove(CInstance* going, How how, int32_t id = 0) {
    CPhysicsObject* object = going->m_pPhysicsObject;
    b2Body* body = object->GetBody();
    switch (how) {
      case kKit: {  // the kit alone, as the fixture's removal, the body's or its disabling leaves it
        PhysicsBodyFixture* entry = object->m_fixtures.Find(id);
        b2Fixture* f = entry->head;
        for (int32_t i = 0; i < entry->count; ++i) {
          b2Fixture* next = f->GetNext();
          body->DestroyFixture(f);
          f = next;
        }
        object->m_fixtures.Delete(id);
        delete entry;
        break;
      }
      case kFixture: EXPECT_TRUE(object->RemoveFixture(id)); break;
      case kBody:
        going->m_pPhysicsObject = nullptr;
        delete object;
        break;
      case kInactive: object->SetActive(false); break;
    }
  }
  // The frames' positions and angles of the boxes and the events that ran
  // (by the boxes' order).
  struct Motion {
    std::vector<float> places;
    std::vector<std::string> events;
  };
  void Record(const std::vector<CInstance*>& boxes, Motion* motion) {
    g_trace.clear();
    Frames(1);
    for (CInstance* b : boxes) motion->places.insert(motion->places.end(), {b->i_x, b->i_y, b->i_imageangle});
    for (const std::string& line : g_trace) {
      const int id = std::stoi(line.substr(line.find('@') + 1));
      const auto at = std::find_if(boxes.begin(), boxes.end(), [&](CInstance* b) { return b->i_id == id; });
      motion->events.push_back(std::to_string(at - boxes.begin()));
    }
  }
  // Every instance of the run goes with its body.
  void EndRun() {
    for (CInstance* inst : placed) inst->m_instFlags |= INSTFLAG_DESTROYED;
    Frames(1);
    placed.clear();
  }
  // The contacts as the step begins, in the kit's order (a kit step of no
  // time pairs and updates its contacts, and moves nothing): fixture pairs
  // by instance, with the children of the pair (the segment of a chain).
  std::vector<std::string> Contacts() {
    World()->Kit()->Step(0.0f, 10, 10);
    std::vector<std::string> list;
    for (b2Contact* c = World()->Kit()->GetContactList(); c; c = c->GetNext()) {
      const std::string a = std::to_string(IndexOf(c->GetFixtureA())) + "." + std::to_string(c->GetChildIndexA());
      const std::string b = std::to_string(IndexOf(c->GetFixtureB())) + "." + std::to_string(c->GetChildIndexB());
      list.push_back(a + "-" + b + (c->IsTouching() ? " touching" : ""));
    }
    EndRun();
    return list;
  }
  // Removes one way, noting the entries of the kit's list the removal read
  // beside the proxies the kit held before it.
  void RemoveCounted(CInstance* going, How how, int32_t id = 0) {
    const int64_t before = PhysicsMoveBuffer_EntriesRead();
    const int32_t proxies = World()->Kit()->GetProxyCount();
    Remove(going, how, id);
    if (how != kKit) read.push_back({PhysicsMoveBuffer_EntriesRead() - before, proxies});
  }
  // The scenes of removals under a long move buffer (see the test), each
  // way against the kit alone.
  void Scenes() {
    struct Scene {
      const char* name;
      std::function<CInstance*()> make;  // the world's bodies; the instance whose binding goes
      int32_t binding = 0;
      bool everyWay = true;  // else its fixture alone goes (the body keeps its floor)
    };
    const Scene scenes[] = {
        {"the heap made in the frame, over a chain bound before, beside a chain bound in the frame",
         [&] {
           Add(kFloor, 0, 440);
           std::vector<CInstance*> boxes{Add(kBox, 620, 424)};  // the objects' categories, given before
           CInstance* through = Chain(kThrough, 380);
           Chain(kUnder, 20);
           Frames(1);
           Heap(&boxes);
           Chain(kUnder, 60);
           return through;
         }},
        {"the heap and the chain made in one frame",
         [&] {
           Add(kFloor, 0, 440);
           std::vector<CInstance*> boxes;
           Heap(&boxes);
           return Chain(kThrough, 380);
         }},
        {"the floor's chain removed in a frame that binds another",
         [&] {
           CInstance* floor = Add(kFloor, 0, 440);
           EXPECT_EQ(Call("physics_fixture_bind", floor, {chain, double(floor->i_id)}), 1);
           std::vector<CInstance*> boxes;
           Heap(&boxes);
           Frames(60);
           Chain(kThrough, 100);
           return floor;
         },
         1, false},
    };
    for (const Scene& scene : scenes) {
      SCOPED_TRACE(scene.name);
      auto run = [&](How how) {
        NewWorld();
        RemoveCounted(scene.make(), how, scene.binding);
        return Contacts();
      };
      const std::vector<std::string> kit = run(kKit);
      EXPECT_GT(kit.size(), size_t(kHeap / 2)) << "the heap touches itself";
      for (How how : kOurs) {
        if (!scene.everyWay && how != kFixture) continue;
        EXPECT_EQ(run(how), kit) << how;
      }
    }
  }
  struct Read {
    int64_t entries;  // of the list, by the pass and the kit
    int32_t proxies;  // the kit's, before the removal
  };
  std::vector<Read> read;  // each removal of ours
};

// A removal in a frame that made or moved other bodies, before the world's
// step: the kit pairs those at its step, in a tree the going proxies have
// left, and the world keeps to that. The chain through the heap, bound a
// frame before, goes in the frame the heap is made (a box made earlier
// gives the boxes' object its collision category). Or the heap lies on the
// chain under it, which is set moving (which the kit pairs after its
// step's solve) in the frame the other chain goes, or goes itself. Each way
// of removal moves the boxes as the kit alone does.
TEST_F(HeapTest, RemovalsInAFrameOfNewOrMovedBodiesMoveThemAsTheKitAlone) {
  const struct {
    const char* name;
    bool newHeap;    // else the chain under it is set moving
    bool underGoes;  // else the chain through it
    int frames;
    bool oneFrame = false;  // the chain bound in the heap's frame too
  } scenes[] = {{"the heap made in the frame", true, false, 180},
                {"the heap and the chain made in the frame", true, false, 180, true},
                {"the chain under it set moving in the frame", false, false, 90},
                {"the chain under it set moving, then removed", false, true, 90}};
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.name);
    auto run = [&](How how) {
      NewWorld();
      Motion motion;
      Add(kFloor, 0, 440);
      std::vector<CInstance*> boxes;
      if (scene.newHeap && scene.oneFrame) {
        Heap(&boxes);
        Remove(Chain(kThrough, 380), how);
      } else if (scene.newHeap) {
        boxes.push_back(Add(kBox, 620, 424));
        CInstance* through = Chain(kThrough, 380);
        Record(boxes, &motion);
        Heap(&boxes);
        Remove(through, how);
      } else {
        CInstance* under = Chain(kUnder, 420);
        CInstance* through = Chain(kThrough, 300);
        Heap(&boxes);
        for (int frame = 0; frame < 30; ++frame) Record(boxes, &motion);
        under->m_pPhysicsObject->SetLinearVelocity(0.0f, 0.05f);
        Remove(scene.underGoes ? under : through, how);
      }
      while (motion.places.size() < size_t(scene.frames) * 3 * boxes.size()) Record(boxes, &motion);
      EndRun();
      return motion;
    };
    const Motion kit = run(kKit);
    EXPECT_FALSE(kit.events.empty());
    for (How how : kOurs) {
      SCOPED_TRACE(how == kFixture ? "its fixture removed" : how == kBody ? "its body destroyed" : "made inactive");
      const Motion ours = run(how);
      EXPECT_EQ(ours.places, kit.places);
      EXPECT_EQ(ours.events, kit.events);
    }
  }
}

// A removal in a frame that made others, with a long move buffer: the kit
// alone would read the whole buffer for each of the going proxies; the
// world takes them out of it in one pass (reading each entry once, which
// the count bounds) and the kit's step begins with the kit alone's
// contacts, in its order. The heap made in the frame that removes a chain
// bound before under it and binds another chain (the kit lists the boxes
// once, in the order they were made, and pairs them in the order they are
// listed); the heap and the chain through it made in one frame and the
// chain removed before the first step (the kit lists the boxes as they are
// made, then again the other way round as their filters change); or a
// chain along the floor, bound to it as its second fixture, removed after
// the heap came to rest, in a frame that binds another chain
// (HeapTest::Scenes).
TEST_F(HeapTest, RemovalsUnderALongMoveBufferLeaveTheKitsContactsInItsOrder) {
  Scenes();
  // Each removal read the list about once, where the kit alone reads it
  // once for each of the 1,999 proxies of the chain.
  // (On another version of the kit the list is not reached at all.)
  ASSERT_EQ(read.size(), 7u);
  const bool reached = PhysicsMoveBuffer_ReachesTheKit();
  for (const Read& r : read) {
    EXPECT_EQ(r.entries > 0, reached);
    EXPECT_LE(r.entries, 2 * int64_t{r.proxies});
  }
}

// On a version of the kit other than the one whose broad phase the world
// reaches, one line says so when the world's use of it is checked, and the
// worlds made after reach nothing of the kit's own: the kit removes alone,
// and the scenes above run as they run through the kit alone.
TEST_F(HeapTest, OnAnotherKitTheWorldRemovesThroughTheKitAlone) {
  const bool reached = PhysicsMoveBuffer_ReachesTheKit();
  EXPECT_FALSE(PhysicsMoveBuffer_CheckKit(2, 4, 2));
  EXPECT_EQ(error.text,
            "Physics kit 2.4.2 is not the one this runner was built for (2.4.1): removals go through the kit alone\n");
  EXPECT_FALSE(PhysicsMoveBuffer_ReachesTheKit());
  const int64_t before = PhysicsMoveBuffer_EntriesRead();
  Scenes();
  EXPECT_EQ(PhysicsMoveBuffer_EntriesRead(), before) << "the kit's list was reached";
  EXPECT_EQ(read.size(), 7u);
  // The kit the runner runs with, as the process found it.
  if (reached) {
    EXPECT_TRUE(PhysicsMoveBuffer_CheckKit(b2_version.major, b2_version.minor, b2_version.revision));
  } else {
    PhysicsMoveBuffer_CheckKit(2, 4, 2);
  }
}

// The kit's contact filter, counting the pairs it is asked about.
class CountingFilter final : public b2ContactFilter {
 public:
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
    ++asked;
    return filter.ShouldCollide(a, b);
  }
  int asked = 0;
  PhysicsKitContactFilter filter;
};

// A chain removed under the bodies in the frame they were made pairs
// nothing: as through the kit alone, no contact is made (to be destroyed
// with the chain, or between the boxes before the step) and the contact
// filter is asked about no pair until the step.
TEST_F(HeapTest, RemovalsUnderNewBodiesPairNothing) {
  for (How how : {kKit, kFixture, kBody, kInactive}) {
    SCOPED_TRACE(how);
    NewWorld();
    CountingFilter counting;
    World()->Kit()->SetContactFilter(&counting);
    Add(kFloor, 0, 440);
    std::vector<CInstance*> boxes;
    Heap(&boxes);
    Remove(Chain(kThrough, 380), how);
    EXPECT_EQ(counting.asked, 0);
    EXPECT_EQ(World()->Kit()->GetContactCount(), 0);
    World()->Kit()->Step(0.0f, 10, 10);
    EXPECT_GT(counting.asked, kHeap / 2) << "the step pairs the heap";
    World()->Kit()->SetContactFilter(&counting.filter);
    EndRun();
    World()->Kit()->SetContactFilter(nullptr);  // the world goes after the filter
  }
}
