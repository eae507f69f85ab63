// A room's physics world driven by the main step: bodies made from objects
// with physics properties move their instances as the kit alone would move
// them, contacts become collision events, dead bodies go with their joints,
// steps of no time do nothing, and the fixture and joint built-ins.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/run_step.h"
#include "world/instance_commands.h"
#include "physics/physics_fixture.h"
#include "physics/physics_functions.h"
#include "physics/physics_joint.h"
#include "physics/physics_kit.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "base/frame_timer.h"
#include "world/physics_link.h"
#include "world/world_fixture.h"

namespace {

std::vector<std::string> g_trace;

// trace(text): what the events did, with the instance's id.
void F_Trace(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  std::string line = argc > 0 ? KXGetString(args, 0) : "";
  if (CInstance* inst = CInstance_From(self)) line += "@" + std::to_string(inst->i_id);
  g_trace.push_back(line);
}
// destroy_self(): marks self destroyed, as instance_destroy does.
void F_DestroySelf(RValue*, KXObjectBase* self, KXObjectBase* other, int, RValue*) {
  Game_InstanceDestroy(self, other, -1, true);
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
    PhysicsLink_InstallHooks();
    InitPhysicsFunctions();
    Code_Function_Add("trace", F_Trace, 1);
    Code_Function_Add("destroy_self", F_DestroySelf, 0);
    Code_Function_Add("points", F_Points, 0);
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
  EXPECT_EQ(call("physics_fixture_bind", {next, self->i_id}), 1);
  EXPECT_EQ(call("physics_remove_fixture", {self->i_id, 1}), 1);
  EXPECT_EQ(call("physics_fixture_bind", {next, self->i_id}), 2);
  // Collinear points bind to nothing, and raise rather than reach the kit.
  const double line = call("physics_fixture_create", {});
  call("physics_fixture_set_polygon_shape", {line});
  for (double x : {0, 10, 20}) call("physics_fixture_add_point", {line, x, 0});
  EXPECT_EQ(builtinError, "");
  EXPECT_EQ(call("physics_fixture_bind", {line, self->i_id}), -1);
  EXPECT_NE(builtinError, "");
  // Nine points: the ninth is refused.
  const double nine = call("physics_fixture_create", {});
  call("physics_fixture_set_polygon_shape", {nine});
  const double pts[9][2] = {{0, 0}, {10, 0}, {20, 10}, {20, 20}, {10, 30}, {0, 30}, {-10, 20}, {-10, 10}, {-5, 2}};
  for (const auto& p : pts) call("physics_fixture_add_point", {nine, p[0], p[1]});
  EXPECT_EQ(PhysicsFixture_Find(int32_t(nine))->GetPointCount(), 8);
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

}  // namespace
