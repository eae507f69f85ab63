// Whole games whose header's room order holds no room to start in (no entry,
// or a first entry of -1 or the smallest int32), run with their frames by
// the real runner: each ends at once with its error and exit code 1, as a
// game whose order names a room past its last does, rather than run frames
// in no room until it is stopped.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game_files.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

TEST(RoomOrderGames, AnOrderWithoutARoomToStartInEndsTheGameWithItsError) {
  struct Case {
    std::vector<int32_t> order;
    const char* error;
  };
  const Case cases[] = {
      {{5}, "Unexisting room number: 5"},  // (as before: a room past the last)
      {{}, "The game has no room to enter: its room order is empty"},
      {{-1, 0}, "Unexisting room number: -1"},
      {{INT32_MIN}, "Unexisting room number: -2147483648"},
  };
  const fs::path dir = NewGameFolder("room_order");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    ASSERT_TRUE(gamebuild::ParseGameSource("code create\n  push.s \"[order] created\"\n  conv.s.v\n"
                                           "  call.i show_debug_message imm=1\n  popz.v\nend\n"
                                           "object obj_main\n  event create create\nend\n"
                                           "room rm_main\n  instance obj_main 0 0\nend\n",
                                           ".", game, &error))
        << error.line << ": " << error.message;
    game.header.roomOrder = c.order;
    const std::string file = (dir / "data.win").string();
    ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));
    const ProgramResult r = RunGameFrames(file, dir);
    EXPECT_FALSE(r.timedOut) << "the game ran frames in no room";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE((r.out + r.err).find(c.error), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("[order] created"), std::string::npos) << "no room was entered";
  }
  fs::remove_all(dir);
}

}  // namespace
