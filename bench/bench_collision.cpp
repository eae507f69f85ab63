// The collision pass: every instance moves each step, then HandleCollision
// finds the meeting pairs through the collision tree. Prints microseconds per
// pass and the ratio to a brute-force scan of every pair of boxes.
//
// Then the collision queries with 10,000 instances: rectangles, segments and
// placements through the tree against a scan of every instance, checked to
// give the same answers, as queries per second and their ratio.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "assets/sprite.h"
#include "value/gc.h"
#include "value/instance.h"
#include "world/collision_queries.h"
#include "world/deferred_lists.h"
#include "world/instance_geometry.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"

namespace {

// Half the instances get object 0 and half object 1 (i % 2), so the brute-force scan makes 1,000 x
// 1,000 = 1,000,000 tests a pass.
constexpr int kInstances = 2000;
constexpr int kPasses = 50;
constexpr float kRoomSize = 4000;

double Micros(std::chrono::steady_clock::time_point start) {
  // The steady clock is unaffected by changes to the system time, and the double keeps fractions
  // of a microsecond.
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// One instance per 10,000 square units on average. A query rectangle averages 100 by 100, so it
// covers about one instance's position.
constexpr int kQueryInstances = 10000;
constexpr int kQueries = 2000;
constexpr float kQueryRoom = 10000;

// One kind of query: through the tree (the command) and by a scan of every
// instance; both count their matches.
struct QueryKind {
  const char* name;
  // q points at six floats: x, y, width, height, then the line's x and y reach. Each kind reads
  // only the ones it needs, so all kinds can share one set of queries.
  int32_t (*tree)(CInstance* caller, const float* q);
  int32_t (*brute)(const std::vector<CInstance*>& all, CInstance* caller, const float* q);
};

// Shared by the three tree queries. Setting its count to 0 does not release its storage, which
// BenchQueries frees once at the end.
PendingList g_Found;

int32_t TreeRectangle(CInstance* caller, const float* q) {
  g_Found.count = 0;
  Command_CollisionRectangle(caller, q[0], q[1], q[0] + q[2], q[1] + q[3], -3, false, false, &g_Found);
  return g_Found.count;
}
int32_t BruteRectangle(const std::vector<CInstance*>& all, CInstance*, const float* q) {
  int32_t n = 0;
  // The result is summed as a number, so each hit has to count as exactly 1 for the total to match
  // the tree's count.
  for (CInstance* c : all) n += CInstance_CollisionRectangle(c, q[0], q[1], q[0] + q[2], q[1] + q[3], false);
  return n;
}
int32_t TreeLine(CInstance* caller, const float* q) {
  g_Found.count = 0;
  // The reach can be negative, so lines also run left or up and may leave the room: x = 100 with a
  // reach of -300 ends at -200.
  Command_CollisionLine(caller, q[0], q[1], q[0] + q[4], q[1] + q[5], -3, false, false, &g_Found);
  return g_Found.count;
}
int32_t BruteLine(const std::vector<CInstance*>& all, CInstance*, const float* q) {
  int32_t n = 0;
  for (CInstance* c : all) n += CInstance_CollisionLine(c, q[0], q[1], q[0] + q[4], q[1] + q[5], false);
  return n;
}
int32_t TreePlace(CInstance* caller, const float* q) {
  g_Found.count = 0;
  Command_InstancePlace(caller, q[0], q[1], -3, &g_Found);
  return g_Found.count;
}
int32_t BrutePlace(const std::vector<CInstance*>& all, CInstance* caller, const float* q) {
  // The caller is really moved to the queried place for the scan, so its old position is kept and
  // put back before returning.
  const float x = caller->i_x, y = caller->i_y;
  caller->SetPosition(q[0], q[1]);
  // The box has to be computed for the new position before the tests below use it.
  Compute_BoundingBox(caller, false);
  int32_t n = 0;
  for (CInstance* c : all) n += Collision_Instance(c, caller, true, true);
  caller->SetPosition(x, y);
  return n;
}

// Queries per second of each kind, tree against scan; false when they differ.
bool BenchQueries(CRoom* room) {
  // The fixed seed repeats the same random sequence in each run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(0, kQueryRoom), size(0, 200), reach(-400, 400);
  std::vector<CInstance*> all;
  for (int i = 0; i < kQueryInstances; ++i) all.push_back(room->AddInstance(pos(rng), pos(rng), 1 + i % 2));
  // The caller is not put in the list, so the scans never count it.
  CInstance* caller = room->AddInstance(0, 0, 3);
  std::vector<float> queries;
  for (int i = 0; i < kQueries; ++i) {
    const float q[6] = {pos(rng), pos(rng), size(rng), size(rng), reach(rng), reach(rng)};
    // Queries lie end to end, six floats each: query 3 starts at index 18. They are made before
    // any timing, so both sides answer the same ones and neither pays for the random numbers.
    queries.insert(queries.end(), q, q + 6);
  }
  const QueryKind kinds[] = {{"collision_rectangle", TreeRectangle, BruteRectangle},
                             {"collision_line", TreeLine, BruteLine},
                             {"instance_place", TreePlace, BrutePlace}};
  bool same = true;
  for (const QueryKind& k : kinds) {
    int64_t treeMatches = 0, bruteMatches = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kQueries; ++i) treeMatches += k.tree(caller, &queries[size_t(i) * 6]);
    const double tree = Micros(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kQueries; ++i) bruteMatches += k.brute(all, caller, &queries[size_t(i) * 6]);
    const double brute = Micros(start);
    // The totals over all queries are compared. A difference is remembered for the exit code, and
    // the remaining kinds still run.
    if (treeMatches != bruteMatches) {
      std::printf("queries: %s found %lld matches through the tree, %lld by the scan\n", k.name,
                  static_cast<long long>(treeMatches), static_cast<long long>(bruteMatches));
      same = false;
    }
    // The times are microseconds for all 2,000 queries: 4,000 us gives 2,000 / 4,000 * 1e6 =
    // 500,000 a second. A ratio below 1 means the tree was faster.
    std::printf("queries: %s, %d instances, %.2f matches each: tree %.0f/s, brute force %.0f/s, ratio %.4f\n",
                k.name, kQueryInstances, double(treeMatches) / kQueries, kQueries / tree * 1e6,
                kQueries / brute * 1e6, tree / brute);
  }
  PointerList_Free(g_Found);
  return same;
}

}  // namespace

int main() {
  GC_CreateGlobals(0);
  // Local to main, so it lives until after the in-memory sprites are cleared at the end.
  CSprite sprite;
  sprite.m_numFrames = 1;
  sprite.m_bboxRight = sprite.m_bboxBottom = 15;
  sprite.m_precise = false;
  const int spriteIndex = Sprite_AddInMemory(&sprite);
  // Object 0 has a collision event (without code) with object 1; objects 2
  // and 3 (the queries' targets and caller) have none.
  for (int i = 0; i < 4; ++i) {
    auto* obj = new CObject(i);
    obj->m_spriteIndex = spriteIndex;
    Object_Add(obj);
  }
  Object_FindByIndex(0)->AddEvent(4, 1, Object_NewEvent(0));
  Object_BuildEventLists();
  Room_SetLastInstanceId(100000);
  auto* room = new CRoom();
  Room_SetCurrent(room);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0, kRoomSize);
  std::vector<CInstance*> all;
  for (int i = 0; i < kInstances; ++i) all.push_back(room->AddInstance(pos(rng), pos(rng), i % 2));

  double tree = 0, brute = 0;
  int32_t pairs = 0;
  for (int p = 0; p < kPasses; ++p) {
    // The moves stay outside both timers, and the scan below must see the same positions as the
    // pass.
    for (CInstance* inst : all) inst->SetPosition(pos(rng), pos(rng));
    auto start = std::chrono::steady_clock::now();
    HandleCollision();
    tree += Micros(start);
    pairs += InstanceTree_PairsHandled();
    start = std::chrono::steady_clock::now();
    int32_t found = 0;
    for (CInstance* a : all) {
      // With the outer loop limited to object 0 and the inner to object 1, a meeting pair is
      // counted once, not once from each side.
      if (a->i_objindex != 0) continue;
      for (CInstance* b : all)
        if (b->i_objindex == 1 && Collision_Instance(a, b, false, true)) ++found;
    }
    brute += Micros(start);
    // The counts must agree in every pass; the first difference ends the run with exit code 1,
    // before any timing is printed.
    if (found != InstanceTree_PairsHandled()) {
      std::printf("collision: pass %d found %d pairs, the brute-force scan %d\n", p, InstanceTree_PairsHandled(),
                  found);
      return 1;
    }
  }
  std::printf("collision: %d instances, %.1f pairs per pass: tree %.0f us/pass, brute force %.0f us/pass, ratio %.3f\n",
              kInstances, double(pairs) / kPasses, tree / kPasses, brute / kPasses, tree / brute);
  // Cleared before the delete, so the current room never points to a freed one.
  Room_SetCurrent(nullptr);
  delete room;

  auto* queryRoom = new CRoom();
  Room_SetCurrent(queryRoom);
  // Runs with the new room current and still empty; BenchQueries adds the instances afterwards.
  InstanceTree_Rebuild(true);
  const bool same = BenchQueries(queryRoom);
  Room_SetCurrent(nullptr);
  delete queryRoom;
  InstanceTree_Reset();
  Object_FreeEventLists();
  Object_FreeAll();
  Sprite_ClearInMemory();
  return same ? 0 : 1;
}
