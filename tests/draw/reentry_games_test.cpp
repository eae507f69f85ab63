// The whole games of tests/games whose scripts run inside sequence, layer
// and drawing callbacks and destroy or re-enter what is being walked, played
// here in this process over the recording device, frame after frame as the
// runner plays them, until they end themselves. Each must print the lines of
// its .expected file. With CORVANTIS_GC_STRESS=1 (a run of its own) every
// generation is collected before every frame, where the runtime collects:
// whatever is held from one frame to the next without being kept alive
// shows up under the sanitizers. (The collector's own stress mode, a
// collection at every allocation, would also collect inside script calls
// and object construction, which the runtime never does.) With
// CORVANTIS_GC_CHECK=1 the same collections are checked by the collector's
// reference check (support/gc_reference_check.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/frame_timer.h"
#include "game/game_loading.h"
#include "game/run.h"
#include "game/run_frame.h"
#include "game/run_game.h"
#include "gfx/gfx_test_support.h"
#include "gfx/texture_table.h"
#include "shell/startup.h"
#include "support/gc_reference_check.h"
#include "support/test_paths.h"
#include "world/world_fixture.h"

namespace {

const std::string kGames = TestPaths_Source() + "/tests/games/";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of NAME.expected after its settings.
std::vector<std::string> ExpectedLines(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(kGames + name + ".expected"));
  bool settings = true;
  for (std::string line; std::getline(in, line);) {
    if (settings && line == "frames") continue;
    settings = false;
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class ReentryGame : public WorldTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    InitQVLFunctions();
    g_FrameTimer = CFrameTimer{};
  }
  void TearDown() override {
    if (Run_GameRunning() || Room_Current()) {
      Run_SetGameRunning(false);
      Run_EndGame();
    }
    g_FrameLoop.pacingEnabled = true;
    g_FrameTimer = CFrameTimer{};
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
    WorldTest::TearDown();
  }
};

TEST_P(ReentryGame, PlaysToItsEndAndPrintsWhatItShould) {
  const std::string name = GetParam();
  gamebuild::SourceError e;
  ASSERT_TRUE(gamebuild::ParseGameSource(ReadAll(kGames + name + ".game"), kGames, game, &e))
      << name << ":" << e.line << ": " << e.message;
  ASSERT_TRUE(Load());
  ASSERT_TRUE(PrepareGame());
  std::unique_ptr<GCReferenceCheck> check;
  if (TestPaths_GCCheck()) check = std::make_unique<GCReferenceCheck>();
  const char* stress = std::getenv("CORVANTIS_GC_STRESS");
  // (the check, too, collects before every frame: each collection is checked)
  const bool collectEveryFrame = (stress && *stress == '1') || check;
  g_FrameLoop.pacingEnabled = false;
  Run_Start();
  int frames = 0;
  std::string raised;
  for (; frames < 600 && Run_GameRunning() && raised.empty(); ++frames) {
    try {
      if (collectEveryFrame) GC_CollectAll();
      Run_FrameRaising();
    } catch (const KXQVLException& e) {
      const char* m = KXQVLException_Message(e);
      raised = m ? m : "?";
    }
  }
  EXPECT_EQ(raised, "") << "no script error escapes a frame";
  EXPECT_FALSE(Run_GameRunning()) << "the game ends itself";
  Run_EndGame();  // as the runner does after the last frame: the room's end events run
  std::vector<std::string> printed;
  for (const std::string& line : Printed())
    if (!line.empty() && line[0] == '[') printed.push_back(line);
  EXPECT_EQ(printed, ExpectedLines(name)) << debug.text << error.text;
  if (check) {
    EXPECT_GT(check->Collections(), 0);
    for (const std::string& f : check->Findings()) ADD_FAILURE() << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Games, ReentryGame, testing::Values("sequence_reentry", "timelines"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
