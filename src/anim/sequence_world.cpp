/*
 * Holds the single set of world hooks and copies a room's element ids, giving an empty list
 * without a room, hook or elements.
 */
#include "anim/sequence_world.h"

namespace {
SequenceWorld g_world;
}  // namespace

void SequenceWorld_Install(const SequenceWorld& world) { g_world = world; }

const SequenceWorld& SequenceWorld_Get() { return g_world; }

std::vector<int32_t> SequenceWorld_ElementIds(CRoom* room) {
  int32_t count = 0;
  const int32_t* ids = room && g_world.elementIds ? g_world.elementIds(room, &count) : nullptr;
  return ids && count > 0 ? std::vector<int32_t>(ids, ids + count) : std::vector<int32_t>{};
}
