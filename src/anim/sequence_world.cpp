#include "anim/sequence_world.h"

namespace {
SequenceWorld g_world;
}  // namespace

void SequenceWorld_Install(const SequenceWorld& world) { g_world = world; }

const SequenceWorld& SequenceWorld_Get() { return g_world; }
