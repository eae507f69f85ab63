// The scripts' preparation: the global initialisation code runs.
#include "world/world_fixture.h"

namespace {

using namespace listing;

using ScriptChunkTest = WorldTest;

TEST_F(ScriptChunkTest, PreparationRunsTheGlobalInitialisationCode) {
  game.globalInit = std::vector<int32_t>{GameCode("init", Print(Str("global init")))};
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Script_Prepare());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"global init"}));
}

}  // namespace
