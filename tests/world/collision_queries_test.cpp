// The collision, placement and position queries: random layouts checked
// against a brute-force scan of every instance (through the tree and
// through the walks, while instances move, die and are deactivated), and the
// built-ins' own rules.
#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "data/ds_manager.h"
#include "lib/game_functions.h"
#include "world/collision_queries.h"
#include "world/deferred_lists.h"
#include "world/instance_geometry.h"
#include "world/instance_iterator.h"
#include "world/segment_box.h"
#include "world_fixture.h"

namespace {

// Object indices double as query targets. A crate child has the crate as its parent, so asking for
// kCrate must also bring up instances of kCrateChild.
enum : int32_t { kWall = 0, kCrate = 1, kCrateChild = 2, kBall = 3, kSpinner = 4, kWatcher = 5 };

// Sets up one room with a caller, ball_, and the reference answers that the queries are compared
// with. The reference asks each instance's own collision test and never goes through the tree, so
// a mistake in the tree's bookkeeping cannot hide in both answers.
class QueryTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  // The caller of most queries. It stands at (500, 500), where its 32 x 8 sprite with origin (16,
  // 4) covers 484..515 x 496..503, and tests that move it for a moment must bring it back there.
  CInstance* ball_ = nullptr;
  void SetUp() override {
    WorldTest::SetUp();
    const int square = MakeSprite(0, 0, 15, 15);
    const int bar = MakeSprite(0, 0, 31, 7, 16, 4);
    const int turning = MakeSprite(0, 0, 19, 9, 10, 5);
    Sprite_Data(turning)->m_rotatedBox = true;
    MakeObject(kWall, square, OBJECT_SOLID);
    CObject* crate = MakeObject(kCrate, bar);
    CObject* child = MakeObject(kCrateChild, square);
    // The objects are made by hand, so the parent link is written on both sides: index and pointer
    // on the child, and an entry in the parent's list of children. Leaving one out would let
    // lookups upward and downward disagree.
    child->m_parentIndex = kCrate;
    child->m_pParent = crate;
    crate->m_children.Insert(kCrateChild, child);
    MakeObject(kBall, bar);
    MakeObject(kSpinner, turning);
    // The watcher has a collision event, so its instances are always in the
    // tree; the others enter when a query asks for them.
    MakeObject(kWatcher, square, OBJECT_COLLISION_INTEREST);
    room_ = MakeRoom(1000, 1000);
    ball_ = room_->AddInstance(500, 500, kBall);
  }

  // Reads a target as the queries should: -3 is any live instance, 100000 and above is one
  // instance's id, and the rest is an object index that also matches descendants. -1 and -2 get no
  // special meaning here, so they don't stand for the caller or the other instance.
  static bool PassesTarget(const CInstance* c, int32_t target) {
    if (!Instance_IsLive(c)) return false;
    if (target == -3) return true;
    if (target >= 100000) return c->i_id == target;
    return c->i_objindex == target || (c->m_pObject && c->m_pObject->IsDescendantOf(target));
  }
  // Every instance of the room that passes the target and the test.
  std::set<int32_t> Brute(int32_t target, const std::function<bool(CInstance*)>& test) {
    // Instances flagged as destroyed or deactivated can still be linked in the active list, so the
    // scan relies on PassesTarget to drop them. That check comes first, and the collision test
    // then runs only on live instances of the target.
    std::set<int32_t> ids;
    for (CInstance* c = room_->m_active.head; c; c = c->m_pNextDepth)
      if (PassesTarget(c, target) && test(c)) ids.insert(c->i_id);
    return ids;
  }
  // Turns a result into a set so that the order of the matches doesn't matter. A set would swallow
  // duplicates, hence the size check against list.count; the caller has to reset count before the
  // query or older matches are counted too.
  static std::set<int32_t> Ids(const PendingList& list) {
    std::set<int32_t> ids;
    for (int32_t i = 0; i < list.count; ++i) ids.insert(list.items[i]->i_id);
    EXPECT_EQ(ids.size(), size_t(list.count)) << "each match once";
    return ids;
  }
  // The brute-force answer of a placement: the caller moved by hand.
  std::set<int32_t> BrutePlace(int32_t target, float x, float y, bool solidOnly) {
    // The position is saved because the trial move is made on the real instance. The box has to be
    // computed after the move and before the scan, or the collision tests would compare against
    // the box of the old place.
    const float ox = ball_->i_x, oy = ball_->i_y;
    ball_->SetPosition(x, y);
    Compute_BoundingBox(ball_, false);
    std::set<int32_t> ids = Brute(target, [&](CInstance* c) {
      // The caller always overlaps itself, so it is left out by hand. solidOnly gives the rule of
      // place_free, where instances that aren't solid are not in the way.
      return c != ball_ && (!solidOnly || (c->m_instFlags & INSTFLAG_SOLID)) && Collision_Instance(c, ball_, true, true);
    });
    // Only the position is put back. The loop that uses this helper calls Compute_BoundingBox
    // again before it compares boxes.
    ball_->SetPosition(ox, oy);
    return ids;
  }
};

// The seed is fixed so that a failing round can be run again. All draws come from one generator,
// so adding or removing a draw changes every value after it.
struct Layout {
  std::mt19937 rng{2024};
  float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
  int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
};

TEST_F(QueryTest, TreeAndWalksAgreeWithABruteForceScan) {
  Layout r;
  std::vector<CInstance*> all;
  for (int i = 0; i < 400; ++i) {
    const int32_t object = r.Int(0, 5) == kBall ? kCrate : r.Int(0, 5);
    CInstance* inst = room_->AddInstance(r.Uniform(-300, 1300), r.Uniform(-300, 1300), object);
    // The scales cover mirrored (-1), shrunken and enlarged instances, whose boxes no longer start
    // at the same offset from the origin as the sprite's.
    const float scales[] = {1, 2, -1, 0.5f, 3};
    inst->SetImageScaleX(scales[r.Int(0, 4)]);
    inst->SetImageScaleY(scales[r.Int(0, 4)]);
    // Only spinners are turned; theirs is the sprite that SetUp marks with m_rotatedBox.
    if (object == kSpinner) inst->SetImageAngle(r.Uniform(0, 360));
    all.push_back(inst);
  }
  // The targets mix all instances, objects with and without descendants, and one instance id. The
  // rounds may move, destroy or deactivate all[17], so a named instance can stop being a valid
  // answer. -1, -2 and 99 are not indices of objects made here.
  const int32_t targets[] = {-3, kWall, kCrate, kCrateChild, kSpinner, kWatcher, all[17]->i_id, -1, -2, 99};
  PendingList found;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Moves, deaths and deactivations between rounds keep the tree's lazy
    // updates busy.
    for (int k = 0; k < 60; ++k) all[size_t(r.Int(0, 399))]->SetPosition(r.Uniform(-300, 1300), r.Uniform(-300, 1300));
    // Setting the flag directly leaves the instance linked in the room, so both the queries and
    // the scan must pass over a dead instance that hasn't been removed yet.
    all[size_t(r.Int(0, 399))]->m_instFlags |= INSTFLAG_DESTROYED;
    all[size_t(r.Int(0, 399))]->SetDeactivated(true);
    all[size_t(r.Int(0, 399))]->SetDeactivated(false);
    for (int q = 0; q < 40; ++q) {
      const int32_t target = targets[size_t(r.Int(0, int(std::size(targets)) - 1))];
      const float x1 = r.Uniform(-350, 1350), y1 = r.Uniform(-350, 1350);
      // The second corner may lie left of or above the first, so corners come in either order.
      // When q is a multiple of 7 (0, 7, up to 35) y2 equals y1, which gives a level line and a
      // rectangle without height.
      const float x2 = x1 + r.Uniform(-400, 400), y2 = q % 7 ? y1 + r.Uniform(-400, 400) : y1;
      const bool precise = q % 2;
      SCOPED_TRACE("query " + std::to_string(q) + " target " + std::to_string(target));

      found.count = 0;
      // The flag after precise is false here, so the caller itself may be among the matches and
      // the scan doesn't exclude it. The ellipse query below passes true, and its scan leaves
      // ball_ out.
      Command_CollisionRectangle(ball_, x1, y1, x2, y2, target, precise, false, &found);
      EXPECT_EQ(Ids(found), Brute(target, [&](CInstance* c) {
                  return CInstance_CollisionRectangle(c, x1, y1, x2, y2, precise);
                }));
      found.count = 0;
      Command_CollisionLine(ball_, x1, y1, x2, y2, target, precise, false, &found);
      const std::set<int32_t> line = Brute(target, [&](CInstance* c) {
        return CInstance_CollisionLine(c, x1, y1, x2, y2, precise);
      });
      EXPECT_EQ(Ids(found), line);
      // Without a list the query gives back a single instance, and which one depends on the search
      // order. The check therefore accepts any member of the full set, and accepts null only when
      // that set is empty.
      CInstance* first = Command_CollisionLine(ball_, x1, y1, x2, y2, target, precise, false, nullptr);
      EXPECT_EQ(first ? line.count(first->i_id) : line.empty(), 1u) << "the single answer is one of them";
      found.count = 0;
      Command_CollisionEllipse(ball_, x1, y1, x2, y2, target, precise, true, &found);
      EXPECT_EQ(Ids(found), Brute(target, [&](CInstance* c) {
                  return c != ball_ && CInstance_CollisionEllipse(c, x1, y1, x2, y2, precise);
                }));

      // The caller somewhere else: the placements leave it where it was.
      const InstanceBBox before = (Compute_BoundingBox(ball_, true), ball_->i_bbox);
      const float px = r.Uniform(-100, 1100), py = r.Uniform(-100, 1100);
      found.count = 0;
      Command_InstancePlace(ball_, px, py, target, &found);
      EXPECT_EQ(Ids(found), BrutePlace(target, px, py, false));
      // place_free takes no target, so it is compared with a scan for -3 limited to solid
      // instances; place_empty keeps the target and counts the others as well.
      EXPECT_EQ(Command_PlaceFree(ball_, px, py), BrutePlace(-3, px, py, true).empty());
      EXPECT_EQ(Command_PlaceEmpty(ball_, px, py, target), BrutePlace(target, px, py, false).empty());
      EXPECT_EQ((std::vector<float>{ball_->i_x, ball_->i_y}), (std::vector<float>{500, 500}));
      // The box is computed afresh from the restored position before the comparison, so a stale
      // box from the trial placement can't be mistaken for a change of the caller.
      Compute_BoundingBox(ball_, true);
      EXPECT_EQ((std::vector<int32_t>{ball_->i_bbox.left, ball_->i_bbox.top, ball_->i_bbox.right, ball_->i_bbox.bottom}),
                (std::vector<int32_t>{before.left, before.top, before.right, before.bottom}));
    }
  }
  // Past 250 destroyed instances in a frame the tree is rebuilt; the answers
  // stay the same.
  for (int i = 0; i < 300; ++i) all[size_t(i)]->m_instFlags |= INSTFLAG_DESTROYED;
  // Setting the flags by hand doesn't touch the counter, so it is raised here to get past the
  // limit of 250 when the removal runs.
  Room_DestroyCounter() = 300;
  room_->RemoveDestroyedInstances();
  found.count = 0;
  // The rectangle reaches 100 beyond the range -300..1300 from which positions are drawn, so an
  // entry lost in the rebuild shows up as a missing id.
  Command_CollisionRectangle(ball_, -400, -400, 1400, 1400, -3, false, false, &found);
  EXPECT_EQ(Ids(found), Brute(-3, [&](CInstance* c) {
              return CInstance_CollisionRectangle(c, -400, -400, 1400, 1400, false);
            }));
  PointerList_Free(found);
}

TEST_F(QueryTest, BoxesLeftOfZeroAreFoundByFractionalCorners) {
  // A wall whose box ends at -6: a rectangle from -5.5 reaches it (-5.5 is
  // inside the pixel column -6), as the instance's own test says.
  CInstance* wall = room_->AddInstance(-21, 0, kWall);
  // These walls stand at x 100 to 880 and y 300, well away from the rectangle, so the wall at -21
  // is the only right answer.
  for (int i = 0; i < 40; ++i) room_->AddInstance(float(100 + 20 * i), 300, kWall);  // a tree of some height
  ASSERT_TRUE(CInstance_CollisionRectangle(wall, -5.5f, 3, 10, 4, false));
  // The corner has to be rounded down, not toward zero: -5.5 becomes -6 and meets the box -21..-6,
  // while cutting off the fraction would give -5 and miss it by one column.
  EXPECT_EQ(Command_CollisionRectangle(nullptr, -5.5f, 3, 10, 4, kWall, false, false, nullptr), wall);
  EXPECT_EQ(Command_CollisionRectangle(nullptr, 10, 4, -5.5f, 3, kWall, false, false, nullptr), wall)
      << "corners in either order";
}

TEST_F(QueryTest, TheTreeFindsWhatTheLineTestAcceptsAndWhatTheSegmentCrosses) {
  // The line test clips along lines of slope (dy + 1) / (dx + 1): a box the
  // exact segment misses may be met, one it grazes may be missed; the tree
  // answers as the test does either way.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pos(0, 300), size(0, 12);
  std::vector<CInstance*> walls;
  // A one-pixel mask. Two walls out of three use it, stretched sideways by a scale of 1 to 13, so
  // the lines meet many boxes so small that grazes and near misses are common.
  const int tiny = MakeSprite(0, 0, 0, 0);
  for (int i = 0; i < 300; ++i) {
    CInstance* w = room_->AddInstance(float(pos(rng)), float(pos(rng)), kWall);
    w->SetMaskIndex(i % 3 ? tiny : -1);
    w->SetImageScaleX(float(1 + size(rng)));
    walls.push_back(w);
  }
  PendingList found;
  for (int q = 0; q < 300; ++q) {
    // Halving y2 gives end points on half pixels, so the lines don't run only between whole
    // coordinates.
    const float x1 = float(pos(rng)), y1 = float(pos(rng)), x2 = float(pos(rng)), y2 = float(pos(rng)) * 0.5f;
    found.count = 0;
    Command_CollisionLine(nullptr, x1, y1, x2, y2, kWall, false, false, &found);
    EXPECT_EQ(Ids(found), Brute(kWall, [&](CInstance* c) { return CInstance_CollisionLine(c, x1, y1, x2, y2, false); }))
        << x1 << "," << y1 << " " << x2 << "," << y2;
    // Every box the segment passes through is visited by the tree search.
    std::set<CInstance*> visited;
    // The callback gets the set through the untyped context pointer. It returns true after each
    // insert because the search has to go on to the end for the set to be complete.
    InstanceTree_Get()->SearchSegment(
        x1, y1, x2, y2, [](CInstance* e, void* c) { return static_cast<std::set<CInstance*>*>(c)->insert(e), true; },
        &visited);
    for (CInstance* w : walls) {
      const InstanceBBox& b = w->i_bbox;
      bool crosses = false;
      // Walks the segment in 2000 steps. The longest is about 424 pixels, so the steps are at most
      // 0.21 pixels; a shorter cut through a corner may be stepped over, but a crossing that is
      // reported is real. Edges are inclusive pixels, hence right + 1: a box 10..10 holds x from
      // 10 up to, but not including, 11.
      for (int k = 0; k <= 2000 && !crosses; ++k) {
        const float t = float(k) / 2000, x = x1 + (x2 - x1) * t, y = y1 + (y2 - y1) * t;
        crosses = x >= float(b.left) && x < float(b.right + 1) && y >= float(b.top) && y < float(b.bottom + 1);
      }
      SegmentClip clip;
      const bool accepted = Segment_ClipToBox(x1, y1, x2, y2, b.left, b.top, b.right, b.bottom, &clip);
      // The check goes one way only. The search may visit boxes that the line misses, since each
      // candidate is still tested, but a box it skips could never be found.
      if (crosses || accepted) {
        EXPECT_TRUE(visited.count(w)) << "query " << q;
      }
    }
  }
  PointerList_Free(found);
}

TEST_F(QueryTest, TheTreeTakesTheInstancesAQueryAsksFor) {
  // Watchers are always in the tree: enough of them make it three levels high.
  for (int i = 0; i < 400; ++i) room_->AddInstance(float(i % 20) * 40, float(i / 20) * 40, kWatcher);
  // The watchers have to be entered before the height is read, as the number of crates below is
  // worked out from it.
  InstanceTree_ApplyPending();
  const int32_t height = InstanceTree_Get()->Root()->level;
  ASSERT_GE(height, 3);
  CObject* object = nullptr;
  // Fewer instances than the tree is high: a walk, nothing entered.
  std::vector<CInstance*> crates;
  // One crate fewer than the tree is high: with a height of 3, two crates give the answer 2, a
  // walk. The crate child added later brings the count to 3, as many as the height, and the answer
  // becomes 1, a tree search; a child's instances count toward its parent.
  for (int i = 0; i < height - 1; ++i) crates.push_back(room_->AddInstance(5, 5, kCrate));
  EXPECT_EQ(InstanceTree_EnsureTracked(kCrate, &object), 2);
  EXPECT_EQ(object, Object_FindByIndex(kCrate));
  EXPECT_FALSE(crates[0]->m_instFlags & INSTFLAG_IN_TREE);
  // As many: the object and its child are tracked and their instances entered.
  crates.push_back(room_->AddInstance(5, 5, kCrateChild));
  EXPECT_EQ(InstanceTree_EnsureTracked(kCrate, &object), 1);
  for (CInstance* c : crates) EXPECT_TRUE(c->m_instFlags & INSTFLAG_IN_TREE);
  EXPECT_TRUE(Object_FindByIndex(kCrateChild)->m_flags & OBJECT_TREE_TRACKED);
  EXPECT_EQ(InstanceTree_EnsureTracked(12345, &object), -1) << "no such object";
  EXPECT_EQ(InstanceTree_EnsureTracked(crates[0]->i_id, &object), 2) << "an instance id is tested directly";
  // All instances: every object is tracked once; an object without
  // collisions keeps its instances out (their entries would never follow
  // them).
  Object_FindByIndex(kSpinner)->m_flags &= ~OBJECT_COLLISIONS;
  // Added after the collision flag was taken from its object, so tracking all objects must leave
  // it out, while the ball instance beside it goes in.
  CInstance* spinner = room_->AddInstance(300, 300, kSpinner);
  CInstance* wall = room_->AddInstance(320, 300, kBall);
  EXPECT_EQ(InstanceTree_EnsureTracked(-3, &object), 1);
  EXPECT_TRUE(wall->m_instFlags & INSTFLAG_IN_TREE);
  EXPECT_FALSE(spinner->m_instFlags & INSTFLAG_IN_TREE);
  EXPECT_TRUE(InstanceTree_KeepsAllInstances());
  // Asking again must give the same answer when everything is already tracked.
  EXPECT_EQ(InstanceTree_EnsureTracked(-3, &object), 1);
}

// ---- the built-ins' rules ---------------------------------------------------------------

class QueryBuiltinTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    InitGameFunctions();
    InitDSFunctions();
  }
  // The data structures are freed before the base fixture goes, so a list that a test leaves
  // behind doesn't reach the next one.
  void TearDown() override {
    DS_FreeAll();
    QueryTest::TearDown();
  }
  static std::vector<RValue> Reals(std::vector<double> values) {
    std::vector<RValue> out;
    for (double d : values) out.push_back(RValue_Real(d));
    return out;
  }
  // Arguments and result are plain numbers, so ids and yes-or-no answers are compared as doubles.
  // The result's kind and the error text have to be read from lastResultKind and builtinError
  // after the call. The caller is ball_ unless another is given.
  double Call(const char* name, std::vector<double> args, CInstance* self = nullptr, CInstance* other = nullptr) {
    return CallBuiltin(name, self ? self : ball_, Reals(std::move(args)), other);
  }
};

TEST_F(QueryBuiltinTest, CallerAndTargetsOfTheCollisionBuiltins) {
  // The crate and the ball use the same sprite, so their boxes coincide and (500, 500) lies in
  // both. Which one is answered then depends only on the target and on notme.
  CInstance* crate = room_->AddInstance(500, 500, kCrate);  // where the ball stands
  const double ball = ball_->i_id, box = crate->i_id;
  EXPECT_EQ(Call("collision_point", {500, 500, -3, 0, 1}), box) << "notme passes over the caller";
  EXPECT_EQ(Call("collision_point", {500, 500, kBall, 0, 0}), ball);
  EXPECT_EQ(Call("collision_point", {500, 500, kBall, 0, 1}), -4);
  EXPECT_EQ(Call("collision_circle", {500, 500, 0, kCrate, 0, 0}), box) << "radius 0: the point";
  EXPECT_EQ(Call("collision_rectangle", {-1, -1, 0, 0, -3, 0, 0}), -4);
  // -1 and -2 name nothing for the collision built-ins; place_meeting and
  // position_meeting read them as the caller and the other instance.
  EXPECT_EQ(Call("collision_point", {500, 500, -1, 0, 0}), -4);
  // The line passes through both instances at (500, 500), so -4, the answer for no instance, can
  // only come from the target.
  EXPECT_EQ(Call("collision_line", {0, 0, 999, 999, -2, 0, 0}, ball_, crate), -4);
  EXPECT_EQ(Call("place_meeting", {500, 500, -1}), 0) << "an instance never meets itself";
  EXPECT_EQ(Call("place_meeting", {500, 500, -2}, ball_, crate), 1);
  EXPECT_EQ(Call("place_meeting", {500, 500, -4}), 0);
  EXPECT_EQ(Call("position_meeting", {500, 500, -2}, ball_, crate), 1);
  EXPECT_EQ(lastResultKind, uint32_t(KIND_BOOL)) << "position_meeting answers a bool";
  EXPECT_EQ(Call("position_meeting", {900, 900, -3}), 0);
  EXPECT_EQ(lastResultKind, uint32_t(KIND_BOOL));
  EXPECT_EQ(Call("instance_position", {500, 500, kCrate}), box);
  EXPECT_EQ(Call("position_empty", {500, 500}), 0);
  EXPECT_EQ(Call("position_empty", {900, 900}), 1);
}

TEST_F(QueryBuiltinTest, PlacementsSolidityAndSnapping) {
  room_->AddInstance(600, 500, kCrate);   // not solid
  room_->AddInstance(500, 600, kWall);    // solid
  EXPECT_EQ(Call("place_free", {600, 500}), 1) << "only solid instances are in the way";
  EXPECT_EQ(Call("place_empty", {600, 500}), 0) << "without a third argument every instance counts";
  EXPECT_EQ(Call("place_empty", {600, 500, kWall}), 1);
  EXPECT_EQ(Call("place_free", {500, 600}), 0);
  // The wall was added last, so the newest id is its id.
  EXPECT_EQ(Call("instance_place", {500, 600, -3}), double(Room_LastInstanceId()));
  EXPECT_EQ((std::vector<float>{ball_->i_x, ball_->i_y}), (std::vector<float>{500, 500}));
  // Whole multiples of the step count as snapped, and so does 32.0005, which is off by a tiny
  // amount, while 32.5 doesn't. A step of 0 leaves its axis unchecked, so 32.5 passes with h = 0.
  struct Snap {
    float x, y;
    double h, v, expected;
  } snaps[] = {{32, 48, 16, 16, 1}, {32.5f, 48, 16, 16, 0}, {32.5f, 48, 0, 16, 1}, {32.0005f, 48, 16, 16, 1},
               {33, 47, -1, -1, 1}};
  for (const Snap& s : snaps) {
    ball_->SetPosition(s.x, s.y);
    EXPECT_EQ(Call("place_snapped", {s.h, s.v}), s.expected) << s.x << "," << s.y;
  }
}

TEST_F(QueryBuiltinTest, ListFormsAppendIdsNearestFirstWhenOrdered) {
  // Created in the order far, near, mid, so neither the order of creation nor its reverse happens
  // to be sorted by distance (20, 100 and 200 from the centre).
  CInstance* far = room_->AddInstance(300, 100, kCrate);
  CInstance* near = room_->AddInstance(120, 100, kCrate);
  CInstance* mid = room_->AddInstance(200, 100, kCrate);
  const double list = Call("ds_list_create", {});
  EXPECT_EQ(Call("collision_circle_list", {100, 100, 400, kCrate, 0, 0, list, 1}), 3);
  EXPECT_EQ(Call("ds_list_find_value", {list, 0}), near->i_id);
  EXPECT_EQ(Call("ds_list_find_value", {list, 1}), mid->i_id);
  EXPECT_EQ(Call("ds_list_find_value", {list, 2}), far->i_id);
  // At (200, 100) the ball covers 184..215, the same columns as mid; near ends at 135 and far
  // starts at 284.
  EXPECT_EQ(Call("instance_place_list", {200, 100, kCrate, list, 0}), 1) << "only mid meets the ball there";
  EXPECT_EQ(Call("ds_list_size", {list}), 4) << "the list is appended to";
  EXPECT_EQ(Call("instance_position_list", {205, 100, kCrate, list}), 1) << "registered with four arguments";
  Call("ds_list_destroy", {list});
  // The rectangle spans the room and would match the crates, so the 0 comes from the list having
  // been destroyed.
  EXPECT_EQ(Call("collision_rectangle_list", {0, 0, 999, 999, -3, 0, 0, list, 0}), 0);
  EXPECT_EQ(builtinError, "Data structure with index does not exist.");
}

TEST_F(QueryBuiltinTest, ReadsNoArgumentPastThoseGiven) {
  // Too few arguments read undefined, never the memory after the block: the
  // readers refuse it.
  Call("collision_line", {0, 0});
  EXPECT_NE(builtinError.find("collision_line"), std::string::npos) << builtinError;
  Call("place_meeting", {});
  // Looking for this built-in's own name also shows that the text isn't left over from the call
  // before.
  EXPECT_NE(builtinError.find("place_meeting"), std::string::npos) << builtinError;
}

}  // namespace

// ---- a game's own questions -------------------------------------------------------------

namespace game_layout {

using namespace listing;

// Walls (solid, 16 x 16 from their origin) and crates (32 x 8 about their
// origin) at fixed places, some overlapping, some left of or above the room;
// the probe (10 x 10 about its origin) stands apart and asks.
struct Placed {
  int32_t x, y;
  bool wall;
};
// The order matters: entry i is placed as instance 100001 + i, and the expected ids are worked out
// from that.
constexpr Placed kLayout[] = {
    {0, 0, true},     {16, 0, true},   {32, 0, true},    {48, 0, true},   {0, 16, true},   {0, 32, true},
    {64, 64, true},   {80, 64, true},  {96, 64, true},   {64, 80, true},  {120, 20, true}, {140, 140, true},
    {150, 150, true}, {-8, 100, true}, {30, 130, true},  {-20, -20, true}, {40, 40, false}, {100, 30, false},
    {20, 90, false},  {90, 110, false}, {130, 100, false}, {60, 150, false}, {160, 60, false}, {0, 60, false},
    {75, 75, false},  {-10, 170, false}, {110, -4, false}};
constexpr int32_t kWallObject = 0, kCrateObject = 1;

struct Box {
  int32_t left, top, right, bottom;
};
// Gives inclusive edges: a wall at (64, 64) covers 64..79 both ways, and a crate at (40, 40)
// covers 24..55 x 36..43. The numbers must follow the sprites that the test makes.
Box BoxOf(const Placed& p) {
  return p.wall ? Box{p.x, p.y, p.x + 15, p.y + 15} : Box{p.x - 16, p.y - 4, p.x + 15, p.y + 3};
}
// Boxes meet when they share at least one pixel. Walls at x 0 and 16 cover 0..15 and 16..31, so
// they lie side by side without meeting.
bool Meet(const Box& a, const Box& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

class QueryGameTest : public WorldTest {};

}  // namespace game_layout

// The game's probe asks place_free, place_meeting, instance_place and its
// list form at every point of a grid over the layout, and collision_line and
// its list form along fixed segments, from its create event's bytecode. The
// placements are checked against boxes worked out by hand for every
// instance; the lines against each instance's own line test, instance by
// instance (a scan that never uses the tree).
using game_layout::QueryGameTest;

TEST_F(QueryGameTest, AGameAsksOnAFixedLayoutAndABruteForceScanAgrees) {
  using namespace game_layout;
  game.header.roomOrder = {0};
  const int square = MakeSprite(0, 0, 15, 15);
  const int bar = MakeSprite(0, 0, 31, 7, 16, 4);
  const int probe = MakeSprite(0, 0, 9, 9, 5, 5);
  gamebuild::Object wall;
  wall.name = "wall";
  wall.sprite = square;
  wall.solid = true;
  // The layout and the script name objects by these constants, so the objects must be added in
  // this order.
  ASSERT_EQ(game.AddObject(wall), kWallObject);
  gamebuild::Object crate;
  crate.name = "crate";
  crate.sprite = bar;
  ASSERT_EQ(game.AddObject(crate), kCrateObject);

  std::vector<int32_t> coords;
  // 13 values from -15 to 165, which makes 169 probe points, some of them left of or above the
  // room.
  for (int32_t c = -15; c <= 165; c += 15) coords.push_back(c);
  struct Segment {
    int32_t x1, y1, x2, y2;
  };
  // Chosen cases come first: level and upright lines, both diagonals, a single point, a line clear
  // of the layout, one that starts left of the room and one that runs upward. Random ones bring
  // the number to 40.
  std::vector<Segment> segments = {{-30, 8, 200, 8}, {8, -30, 8, 200}, {0, 0, 170, 170}, {170, 0, 0, 170},
                                   {70, 70, 70, 70}, {200, 200, 180, 190}, {-40, 95, 30, 95}, {63, 90, 63, 10}};
  std::mt19937 rng(27);
  std::uniform_int_distribution<int32_t> at(-30, 190);
  while (segments.size() < 40) segments.push_back({at(rng), at(rng), at(rng), at(rng)});

  std::string text = Call("ds_list_create") + "pop.v.v $found$ imm=-1\n";
  for (int32_t x : coords)
    for (int32_t y : coords) {
      // The order of the printed answers is what the checks below rely on: four for each point and
      // then three for each segment, 169 * 4 + 40 * 3 = 796 in all. A question added here needs a
      // matching take() at the same place.
      text += Print(Call("place_free", {Num(x), Num(y)}));
      text += Print(Call("place_meeting", {Num(x), Num(y), Num(kCrateObject)}));
      text += Print(Call("instance_place", {Num(x), Num(y), Num(-3)}));
      text += Print(Call("instance_place_list", {Num(x), Num(y), Num(-3), Var("found"), Num(0)}));
      // The list forms append, so the one shared list is emptied after each use.
      text += Do("ds_list_clear", {Var("found")});
    }
  for (const Segment& s : segments) {
    const std::vector<std::string> line = {Num(s.x1), Num(s.y1), Num(s.x2), Num(s.y2)};
    std::vector<std::string> args = line;
    args.insert(args.end(), {Num(-3), Num(0), Num(1)});
    text += Print(Call("collision_line", args));
    args.insert(args.end(), {Var("found"), Num(0)});
    text += Print(Call("collision_line_list", args));
    text += Do("ds_list_clear", {Var("found")});
    // Starts again from the four coordinates, because args has already grown by the arguments of
    // the list form.
    std::vector<std::string> walls = line;
    walls.insert(walls.end(), {Num(kWallObject), Num(0), Num(1)});
    text += Print(Call("collision_line", walls));
  }
  text += Do("ds_list_destroy", {Var("found")});
  gamebuild::Object asker;
  asker.name = "probe";
  asker.sprite = probe;
  asker.events = {{0, 0, GameCode("probe_create", text)}};
  const int32_t probeObject = game.AddObject(asker);

  gamebuild::Room room;
  for (const Placed& p : kLayout) room.instances.push_back({p.x, p.y, p.wall ? kWallObject : kCrateObject});
  // The probe comes last, so the ids of the layout aren't shifted and its own is 100028 after the
  // 27 entries. At (400, 400) it is clear of the layout and of the segments.
  room.instances.push_back({400, 400, probeObject});
  game.AddRoom(std::move(room));
  ASSERT_TRUE(Start());

  // The placed instances have the ids after 100000 in layout order.
  auto idOf = [](size_t i) { return std::to_string(100001 + i); };
  std::vector<std::string> printed = Printed();
  size_t next = 0;
  // Running out of output gives a text that matches no answer, so a script that stopped early
  // fails the checks without reading past the end of the vector.
  auto take = [&]() { return next < printed.size() ? printed[next++] : std::string("<missing>"); };
  for (int32_t x : coords)
    for (int32_t y : coords) {
      SCOPED_TRACE("probe at " + std::to_string(x) + "," + std::to_string(y));
      // The probe's 10 x 10 sprite has its origin at (5, 5), so it reaches 5 to the left and 4 to
      // the right: at 0 it covers -5..4.
      const Box self{x - 5, y - 5, x + 4, y + 4};
      std::set<std::string> met, crates;
      bool solid = false;
      for (size_t i = 0; i < std::size(kLayout); ++i) {
        if (!Meet(self, BoxOf(kLayout[i]))) continue;
        met.insert(idOf(i));
        if (kLayout[i].wall) solid = true;
        else crates.insert(idOf(i));
      }
      EXPECT_EQ(take(), solid ? "0" : "1") << "place_free";
      EXPECT_EQ(take(), crates.empty() ? "0" : "1") << "place_meeting";
      const std::string first = take();
      // Several instances may overlap the probe and the answer can be any of them; -4 is right
      // only when none does.
      EXPECT_TRUE(met.empty() ? first == "-4" : met.count(first) == 1) << "instance_place answered " << first;
      EXPECT_EQ(take(), std::to_string(met.size())) << "instance_place_list";
    }
  CInstance* asking = CInstance::Find(int32_t(100001 + std::size(kLayout)));
  ASSERT_NE(asking, nullptr);
  EXPECT_EQ((std::vector<float>{asking->i_x, asking->i_y}), (std::vector<float>{400, 400})) << "the probe stays";
  for (const Segment& s : segments) {
    SCOPED_TRACE("segment " + std::to_string(s.x1) + "," + std::to_string(s.y1) + " " + std::to_string(s.x2) + "," +
                 std::to_string(s.y2));
    std::set<std::string> crossed, walls;
    for (CInstance* c = Room_Current()->m_active.head; c; c = c->m_pNextDepth) {
      // The script asked with notme set, so the probe is left out here as well.
      if (c == asking || !CInstance_CollisionLine(c, float(s.x1), float(s.y1), float(s.x2), float(s.y2), false))
        continue;
      crossed.insert(std::to_string(c->i_id));
      if (c->i_objindex == kWallObject) walls.insert(std::to_string(c->i_id));
    }
    const std::string first = take();
    EXPECT_TRUE(crossed.empty() ? first == "-4" : crossed.count(first) == 1) << "collision_line answered " << first;
    EXPECT_EQ(take(), std::to_string(crossed.size())) << "collision_line_list";
    const std::string firstWall = take();
    EXPECT_TRUE(walls.empty() ? firstWall == "-4" : walls.count(firstWall) == 1) << "walls only: " << firstWall;
  }
  // Catches output beyond the expected answers, which the checks above would never read.
  EXPECT_EQ(next, printed.size()) << "nothing more printed";
}
