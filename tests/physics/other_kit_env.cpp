// CORVANTIS_OTHER_PHYSICS_KIT=1 (a run of its own) runs the physics tests as
// on a kit other than the one whose broad phase the world reaches: every
// world made removes through the kit alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "physics/physics_move_buffer.h"

namespace {

struct OtherKit final : testing::Environment {
  void SetUp() override {
    if (const char* other = std::getenv("CORVANTIS_OTHER_PHYSICS_KIT"); other && *other == '1')
      PhysicsMoveBuffer_CheckKit(2, 4, 2);
  }
};

testing::Environment* const g_otherKit = testing::AddGlobalTestEnvironment(new OtherKit);

}  // namespace
