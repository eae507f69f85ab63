// The game's "options.ini" in the real runner: the virtual buttons of its
// "IO_VIRTUAL_BUTTONS" section exist in the running game. The game adds a
// button of its own (which takes the entry after the ini's three, handle 4)
// and reads the table back from a game save in a buffer, whose last record
// is the button table: tag 852, the count, then 44 bytes an entry (flags
// and id as s16; x, y, right, bottom, width, height, u, v, key, button as
// s32).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "listing_pieces.h"

namespace {

namespace fs = std::filesystem;

// The calls of show_field, one a field of an entry, whose texts show_entry
// adds up: the field's offset in the entry, its name.
std::string ShowFields() {
  const struct {
    int offset;
    const char* name;
  } kFields[] = {{4, "x"}, {8, "y"}, {12, "right"}, {16, "bottom"}, {36, "key"}, {40, "button"}};
  std::string calls;
  for (const auto& f : kFields)
    calls += "  push.i " + std::to_string(f.offset) + "\n  conv.i.v\n  push.s \"" + f.name +
             "\"\n  conv.s.v\n  call.i show_field imm=2\n  add.v.v\n";
  return calls;
}

// Entries 0 to 4 shown in turn.
std::string ShowEntries() {
  std::string calls;
  for (int i = 0; i < 5; ++i) calls += DroppedCall("show_entry", i);
  return calls;
}

// show_entry(i) prints entry i of the table at global.at (the record's
// first byte in the save buffer global.save).
std::string GameSource() {
  return R"(
header
  name "Options ini"
  room_order 0
end

code show_field args 2
  push.s " "
  conv.s.v
  push.v $argument0$ imm=-15
  add.v.v
  push.s " "
  conv.s.v
  add.v.v
  push.v $buffer_s32$
  push.v $base$ imm=-5
  push.v $argument1$ imm=-15
  add.v.v
  push.v $save$ imm=-5
  call.i buffer_peek imm=3
  call.i string imm=1
  add.v.v
  ret.v
end
script show_field show_field

code show_entry args 1
  push.v $argument0$ imm=-15
  push.i 44
  conv.i.v
  mul.v.v
  push.v $at$ imm=-5
  add.v.v
  push.i 8
  conv.i.v
  add.v.v
  pop.v.v $base$ imm=-5
  push.s "[vb] entry "
  conv.s.v
  push.v $argument0$ imm=-15
  call.i string imm=1
  add.v.v
  push.s " flags "
  conv.s.v
  add.v.v
  push.v $buffer_s16$
  push.v $base$ imm=-5
  push.v $save$ imm=-5
  call.i buffer_peek imm=3
  call.i string imm=1
  add.v.v
)" + ShowFields() + R"(  call.i show_debug_message imm=1
  popz.v
  exit
end
script show_entry show_entry

code main_create
  push.s "Z"
  conv.s.v
  call.i ord imm=1
  push.i 10
  conv.i.v
  push.i 10
  conv.i.v
  push.i 0
  conv.i.v
  push.i 0
  conv.i.v
  call.i virtual_key_add imm=5
  pop.v.v $added$ imm=-1
  push.s "[vb] added "
  conv.s.v
  push.v $added$ imm=-1
  call.i string imm=1
  add.v.v
  call.i show_debug_message imm=1
  popz.v
  push.i 1
  conv.i.v
  push.v $buffer_grow$
  push.i 64
  conv.i.v
  call.i buffer_create imm=3
  pop.v.v $save$ imm=-5
  push.v $save$ imm=-5
  call.i game_save_buffer imm=1
  popz.v
  push.v $save$ imm=-5
  call.i buffer_tell imm=1
  push.i 5640
  conv.i.v
  sub.v.v
  pop.v.v $at$ imm=-5
  push.s "[vb] tag "
  conv.s.v
  push.v $buffer_s32$
  push.v $at$ imm=-5
  push.v $save$ imm=-5
  call.i buffer_peek imm=3
  call.i string imm=1
  add.v.v
  push.s " count "
  conv.s.v
  add.v.v
  push.v $buffer_s32$
  push.v $at$ imm=-5
  push.i 4
  conv.i.v
  add.v.v
  push.v $save$ imm=-5
  call.i buffer_peek imm=3
  call.i string imm=1
  add.v.v
  call.i show_debug_message imm=1
  popz.v
)" + ShowEntries() + R"(  call.i game_end imm=0
  popz.v
end

object obj_main
  event create main_create
end

room rm_main
  instance obj_main 0 0
end
)";
}

// KEY names a key constant in any case, or gives its text's first byte;
// BUTTON names a mouse-button constant.
constexpr char kOptionsIni[] =
    "[IO_VIRTUAL_BUTTONS]\n"
    "NUM_BUTTONS=3\n"
    "TEXTURE=pad.png\n"
    "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nKEY=VK_LEFT\n"
    "[IO_BUTTON_1]\nX=100\nY=0\nW=50\nH=50\nKEY=a\n"
    "[IO_BUTTON_2]\nX=0\nY=100\nW=64\nH=32\nBUTTON=MB_RIGHT\n";

std::vector<std::string> Tagged(const std::string& text) {
  std::vector<std::string> tagged;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '[') tagged.push_back(line);
  return tagged;
}

TEST(OptionsIniGame, TheVirtualButtonsOfTheIniExistInTheRunningGame) {
  const fs::path dir = fs::temp_directory_path() / ("game_options_ini_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(GameSource(), dir.string(), game, &error)) << error.line << ": " << error.message;
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));
  std::ofstream(dir / "options.ini") << kOptionsIni;

  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const ProgramResult r = RunProgram({TestPaths_Runner(), "-game", file, "-headless"}, dir.string(), 120);
  fs::remove_all(dir);

  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> expected = {
      "[vb] added 4",
      "[vb] tag 852 count 128",
      "[vb] entry 0 flags 1 x 10 y 20 right 40 bottom 60 key 37 button 0",
      "[vb] entry 1 flags 1 x 100 y 0 right 150 bottom 50 key 97 button 0",
      "[vb] entry 2 flags 1 x 0 y 100 right 64 bottom 132 key 0 button 2",
      "[vb] entry 3 flags 1 x 0 y 0 right 10 bottom 10 key 90 button 0",
      "[vb] entry 4 flags 0 x 0 y 0 right 0 bottom 0 key 0 button 0",
  };
  EXPECT_EQ(Tagged(r.out), expected) << r.out << r.err;
}

}  // namespace
