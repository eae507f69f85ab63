// The collision pass: every instance moves each step, then HandleCollision
// finds the meeting pairs through the collision tree. Prints microseconds per
// pass and the ratio to a brute-force scan of every pair of boxes.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "draw/sprite.h"
#include "value/gc.h"
#include "value/instance.h"
#include "world/instance_geometry.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"

namespace {

constexpr int kInstances = 2000;
constexpr int kPasses = 50;
constexpr float kRoomSize = 4000;

double Micros(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  GC_CreateGlobals(0);
  CSprite sprite;
  sprite.m_numFrames = 1;
  sprite.m_bboxRight = sprite.m_bboxBottom = 15;
  sprite.m_precise = false;
  const int spriteIndex = Sprite_AddInMemory(&sprite);
  // Object 0 has a collision event (without code) with object 1.
  for (int i = 0; i < 2; ++i) {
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
    for (CInstance* inst : all) inst->SetPosition(pos(rng), pos(rng));
    auto start = std::chrono::steady_clock::now();
    HandleCollision();
    tree += Micros(start);
    pairs += InstanceTree_PairsHandled();
    start = std::chrono::steady_clock::now();
    int32_t found = 0;
    for (CInstance* a : all) {
      if (a->i_objindex != 0) continue;
      for (CInstance* b : all)
        if (b->i_objindex == 1 && Collision_Instance(a, b, false, true)) ++found;
    }
    brute += Micros(start);
    if (found != InstanceTree_PairsHandled()) {
      std::printf("collision: pass %d found %d pairs, the brute-force scan %d\n", p, InstanceTree_PairsHandled(),
                  found);
      return 1;
    }
  }
  std::printf("collision: %d instances, %.1f pairs per pass: tree %.0f us/pass, brute force %.0f us/pass, ratio %.3f\n",
              kInstances, double(pairs) / kPasses, tree / kPasses, brute / kPasses, tree / brute);
  Room_SetCurrent(nullptr);
  delete room;
  Object_FreeEventLists();
  Object_FreeAll();
  Sprite_ClearInMemory();
  return 0;
}
