// The text form of a game: every section read into the builder, errors with
// their line, and the built file read back by the loader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "game/game_chunks.h"
#include "base/game_header.h"
#include "game/languages.h"
#include "game/options.h"
#include "game/texture_pages.h"
#include "base/memory_manager.h"
#include "gamebuild/game_source.h"
#include "gfx/shader.h"
#include "gfx/shader_table.h"
#include "support/test_paths.h"
#include "value/gc.h"

namespace {

using gamebuild::GameBuilder;
using gamebuild::ParseGameSource;
using gamebuild::SourceError;

const char* kSource = R"(# a comment
header
  name "Test \"game\""
  version 16
  runtime 2
  project "proj"
  config "Release"
  game_id -7
  window 320 200
  flags fullscreen script_objects 0x100
  speed 30
  room_order 1 rm_first
  steam_app_id 480
  debug_port 7000
end
options
  layout new
  flags show_cursor freeze_when_inactive
  window_colour 0xFF8000
  constant "MyConst" "12"   # trailing comment
end
languages
  keys "a" "b"
  language "English" "en" "A" "B"
end
string "first"
texture_entry 0  1 2 3 4  5 6 7 8  9 10
room rm_first
end
room rm_second
end
)";

TEST(GameSource, EverySectionFillsTheBuilder) {
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource(kSource, ".", g, &error)) << error.line << ": " << error.message;
  EXPECT_EQ(g.header.gameName, "Test \"game\"");
  EXPECT_EQ(g.header.version, 16);
  EXPECT_EQ(g.header.projectName, "proj");
  EXPECT_EQ(g.header.configName, "Release");
  EXPECT_EQ(g.header.gameId, -7);
  EXPECT_EQ(g.header.windowWidth, 320);
  EXPECT_EQ(g.header.flags, 0x8101u);
  EXPECT_EQ(g.header.gameSpeed, 30.0f);
  EXPECT_EQ(g.header.roomOrder, (std::vector<int32_t>{1, 0})) << "by index or by name";
  EXPECT_EQ(g.header.debugPort, 7000);
  ASSERT_TRUE(g.options);
  EXPECT_EQ(g.options->flags, (1u << 4) | (1u << 15));
  EXPECT_EQ(g.options->windowColour, 0xFF8000u);
  ASSERT_EQ(g.options->constants.size(), 1u);
  EXPECT_EQ(g.options->constants[0].second, "12");
  EXPECT_EQ(g.languageKeys.size(), 2u);
  ASSERT_EQ(g.languages.size(), 1u);
  EXPECT_EQ(g.languages[0].texts[1], "B");
  EXPECT_EQ(g.strings, std::vector<std::string>{"first"});
  ASSERT_EQ(g.texturePageEntries.size(), 1u);
  EXPECT_EQ(g.texturePageEntries[0].sourceX, 1);
  EXPECT_EQ(g.texturePageEntries[0].boundingHeight, 10);
}

// The 32-bit word and the double at a byte offset of code.
uint32_t WordAt(const std::vector<uint8_t>& code, size_t at) {
  uint32_t w;
  std::memcpy(&w, &code[at], 4);
  return w;
}
double RealAt(const std::vector<uint8_t>& code, size_t at) {
  double d;
  std::memcpy(&d, &code[at], 8);
  return d;
}

// A source that fails, with the line and message it must fail with.
struct SourceCase {
  const char* text;
  int line;
  const char* message;
};
template <size_t N>
void ExpectErrors(const SourceCase (&cases)[N], const gamebuild::SourceChecks& checks = {}) {
  for (const SourceCase& c : cases) {
    GameBuilder g;
    SourceError error;
    EXPECT_FALSE(ParseGameSource(c.text, ".", g, &error, checks)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

TEST(GameSource, ErrorsNameTheirLine) {
  const SourceCase cases[] = {
      {"header\n  colour 3\nend\n", 2, "unknown header key 'colour'"},
      {"header\n  version x\nend\n", 2, "'x' is not a number"},
      {"\nstring \"open\n", 2, "a text has no closing quote"},
      {"options\n  flags show_cursor\n", 1, "options has no 'end'"},
      {"global_init nothing\n", 1, "no code block named 'nothing'"},
      {"texture_page missing.png\n", 1, "cannot read './missing.png'"},
      {"languages\n keys \"a\"\n language \"x\" \"y\"\nend\n", 3, "a language needs one text per key"},
      {"rooms\n", 1, "unknown section 'rooms'"},
      {"extension e\n  function f g\nend\n", 2, "a function needs a 'file' line before it"},
      {"extension e\n  file \"a.dll\"\n  function f g number\nend\n", 3,
       "'number' is not an argument kind (real or text)"},
      {"extension e\n  file \"a.dll\" init\nend\n", 2, "file key 'init' needs a value"},
      {"extension e\n  library x\nend\n", 2, "unknown extension key 'library'"},
  };
  ExpectErrors(cases);
}

// An author's mistakes in code are caught when the game is built, each on
// the line of the source where it stands, with what is wrong: a call
// without its argument count (which would leave its arguments on the
// stack), code the runner's load check refuses (which the runner would
// otherwise report at load), an instance code given by name, an event kind
// the builder does not know.
TEST(GameSource, AuthorMistakesInCodeAreReportedAtTheirLine) {
  const SourceCase cases[] = {
      {"code create\n  push.s \"hi\"\n  conv.s.v\n  call.i show_debug_message\n  popz.v\nend\n", 4,
       "code create: a call needs its argument count: imm=N, N the number of arguments it takes from the stack"},
      {"code create\n  call.v\nend\n", 2,
       "code create: a call needs its argument count: imm=N, N the number of arguments it takes from the stack"},
      {"code create\n  push.i 7\n  call.i show_debug_message imm=1\n  popz.v\nend\n", 3,
       "code create: the runner refuses this code: a call whose argument is no value"},
      {"code create\n  push.i 1\n  push.i 2\n  add.v.v\n  popz.v\nend\n", 4,
       "code create: the runner refuses this code: an operator that finds operands of other kinds"},
      {"code create\n  push.i 1\n  conv.i.v\n  b over\n  push.i 2\nover:\n  popz.v\n  popz.v\nend\n", 8,
       "code create: the runner refuses this code: a discard that finds a slot of another kind"},
      {"code create\n  push.i 1\n  conv.i.v\n  ret.i\nend\n", 4,
       "code create: the runner refuses this code: a return without its value"},
      {"code create\n  push.v $x$ imm=obj_a\n  popz.v\nend\n", 2,
       "code create: imm= takes a number, not 'obj_a' (an instance code is -1 self, -2 other, -3 all, -5 global, "
       "-7 local, or an object's index: objects count from 0 in the order the game defines them)"},
      {"code create\n  push.i 1 x\nend\n", 2,
       "code create: unexpected text 'x' (after the operand come only imm=, mode=, types=, ref= and id=)"},
      {"code c\nend\nobject o\n  event jump c\nend\n", 4,
       "unknown event 'jump': the events are create, destroy, alarm, step, collision, keyboard, mouse, other, "
       "draw, keypress, keyrelease, trigger, cleanup, gesture, precreate or a number"},
      {"code c\nend\ncode c\nend\n", 3, "code 'c' is defined twice"},
  };
  ExpectErrors(cases);
  // Every form the same check passes builds: a try whose handler targets
  // the hook names, a string pushed and shown.
  GameBuilder g;
  SourceError error;
  EXPECT_TRUE(ParseGameSource("code create\n  push.i &caught\n  conv.i.v\n  push.i -1\n  conv.i.v\n"
                              "  call.i @@try_hook@@ imm=2\n  popz.v\n  call.i @@try_unhook@@ imm=0\n  popz.v\n"
                              "  b done\ncaught:\n  popz.v\n  call.i @@try_unhook@@ imm=0\n  popz.v\n"
                              "  call.i @@finish_catch@@ imm=0\n  popz.v\n"
                              "done:\n  push.s \"t\"\n  conv.s.v\n  call.i show_debug_message imm=1\n  popz.v\nend\n",
                              ".", g, &error))
      << error.line << ": " << error.message;
}

// The mistakes a newcomer makes most, each reported where it stands with
// what was meant: a misspelt function (the nearest name the runner or the
// game knows), a built-in given the wrong number of arguments (a warning), a room order
// naming a room the game lacks, a section without its "end" (reported
// where it opened, not at the next section), a value left on the stack
// where the code ends, and a store into a constant.
TEST(GameSource, CommonMistakesAreReportedWithWhatWasMeant) {
  gamebuild::SourceChecks checks;
  checks.calls = true;
  const SourceCase cases[] = {
      {"code create\n  push.s \"hi\"\n  conv.s.v\n  call.i show_debug_mesage imm=1\n  popz.v\nend\n", 4,
       "code create: no built-in, script or extension function is named 'show_debug_mesage': did you mean "
       "show_debug_message?"},
      {"code move\n  exit\nend\nscript player_move move\ncode create\n  call.i player_mvoe imm=0\n  popz.v\nend\n", 6,
       "code create: no built-in, script or extension function is named 'player_mvoe': did you mean player_move?"},
      {"code create\n  call.i qqqqqqqq imm=0\n  popz.v\nend\n", 2,
       "code create: no built-in, script or extension function is named 'qqqqqqqq'"},
      {"header\n  room_order 0 2\nend\nroom a\nend\nroom b\nend\n", 2,
       "room_order names room 2, but the game has 2 rooms (indices 0 to 1)"},
      {"header\n  room_order 0\nend\n", 2, "room_order names room 0, but the game has no rooms"},
      {"header\n  room_order rm_main\nend\nroom rm_start\nend\n", 2,
       "room_order names 'rm_main', which is no room of the game"},
      {"code create\n  push.i 1\n  conv.i.v\n  popz.v\n\nobject obj_main\n  event create create\nend\n", 1,
       "code create has no 'end' before line 6 ('object obj_main')"},
      {"code a\nend\nobject o\n  event create a\nroom r\nend\n", 3, "object o has no 'end' before line 5 ('room r')"},
      {"code a\nend\ncode b\n  exit\n", 3, "code b has no 'end'"},
      {"room r\n  size 10 10\n", 1, "room r has no 'end'"},
      {"code create\n  push.i 1\n  conv.i.v\nend\n", 3,
       "code create: the code ends with a value left on the stack: use it, store it or drop it with popz.v"},
      {"code create\n  call.i get_timer imm=0\n  push.i 0\n  conv.i.v\n  b done\ndone:\nend\n", 5,
       "code create: the code ends with a value left on the stack: use it, store it or drop it with popz.v"},
      {"code create\n  push.i 1\n  conv.i.v\n  pop.v.v $c_red$ imm=-1\nend\n", 4,
       "code create: 'c_red' is a constant of the runner: code reads it (push.v $c_red$) but cannot store into it"},
  };
  ExpectErrors(cases, checks);
  // A built-in given another number of arguments than the registry's is
  // said at its line (it reads missing ones as undefined; some take
  // optional ones past the count), and the game builds.
  {
    GameBuilder g;
    SourceError error;
    std::vector<SourceError> warnings;
    gamebuild::SourceChecks warn = checks;
    warn.warnings = &warnings;
    EXPECT_TRUE(ParseGameSource("code create\n  push.i 2\n  conv.i.v\n  push.i 1\n  conv.i.v\n"
                                "  call.i show_debug_message imm=2\n  popz.v\n  call.i point_distance imm=0\n"
                                "  popz.v\n  call.i @@NewObject@@ imm=0\n  popz.v\nend\n",
                                ".", g, &error, warn))
        << error.line << ": " << error.message;
    ASSERT_EQ(warnings.size(), 2u) << "the compiler's helpers take forms of their own";
    EXPECT_EQ(warnings[0].line, 6);
    EXPECT_EQ(warnings[0].message, "code create: show_debug_message takes 1 argument, this call passes 2 (imm=2)");
    EXPECT_EQ(warnings[1].line, 8);
    EXPECT_EQ(warnings[1].message, "code create: point_distance takes 4 arguments, this call passes 0 (imm=0)");
  }
  // Where a built-in takes other counts than the registry's, the warning
  // follows what it takes: mp_grid_to_ds_grid and angle_difference read
  // their two, place_empty and instance_position_list a last one when it is
  // passed; shader_reset reads none, gpu_get_tex_max_aniso refuses any, and
  // sprite_add takes its last two as a pair.
  {
    struct Call {
      const char* name;
      int passes;
      const char* warning;  // "" for none
    };
    const Call calls[] = {
        {"mp_grid_to_ds_grid", 2, ""},
        {"mp_grid_to_ds_grid", 1, "code create: mp_grid_to_ds_grid takes 2 arguments, this call passes 1 (imm=1)"},
        {"angle_difference", 2, ""},
        {"place_empty", 2, ""},
        {"place_empty", 3, ""},
        {"place_empty", 4, "code create: place_empty takes 2 or 3 arguments, this call passes 4 (imm=4)"},
        {"instance_position_list", 5, ""},
        {"instance_position_list", 3, "code create: instance_position_list takes 4 or 5 arguments, this call passes 3 (imm=3)"},
        // (fewer than the registry's count, and counts with a gap)
        {"shader_reset", 0, ""},
        {"shader_reset", 1, "code create: shader_reset takes 0 arguments, this call passes 1 (imm=1)"},
        {"gpu_get_tex_max_aniso", 0, ""},
        {"gpu_get_tex_max_aniso", 1, "code create: gpu_get_tex_max_aniso takes 0 arguments, this call passes 1 (imm=1)"},
        {"sprite_add", 8, ""},
        {"sprite_add", 7, "code create: sprite_add takes 6 or 8 arguments, this call passes 7 (imm=7)"},
    };
    for (const Call& c : calls) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.passes));
      std::string source = "code create\n";
      for (int i = 0; i < c.passes; ++i) source += "  push.i 0\n  conv.i.v\n";
      source += "  call.i " + std::string(c.name) + " imm=" + std::to_string(c.passes) + "\n  popz.v\nend\n";
      GameBuilder g;
      SourceError error;
      std::vector<SourceError> warnings;
      gamebuild::SourceChecks warn = checks;
      warn.warnings = &warnings;
      EXPECT_TRUE(ParseGameSource(source, ".", g, &error, warn)) << error.line << ": " << error.message;
      if (*c.warning) {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].message, c.warning);
      } else {
        EXPECT_TRUE(warnings.empty()) << warnings[0].message;
      }
    }
  }
  // What is valid builds: a script called by its name with any arguments
  // (defined after the call), a variadic built-in, an extension function,
  // the try helpers, a value returned, a room order by name.
  GameBuilder g;
  SourceError error;
  EXPECT_TRUE(ParseGameSource("header\n  room_order rm_b 0\nend\n"
                              "extension e\n  file \"e.dll\"\n  function ext_add add real real\nend\n"
                              "code create\n  push.i 3\n  conv.i.v\n  call.i later imm=1\n  popz.v\n"
                              "  push.i 4\n  conv.i.v\n  push.i 9\n  conv.i.v\n  push.i 3\n  conv.i.v\n"
                              "  call.i max imm=3\n  call.i ext_add imm=1\n  ret.v\nend\n"
                              "code body\n  exit\nend\nscript later body\nroom rm_a\nend\nroom rm_b\nend\n",
                              ".", g, &error, checks))
      << error.line << ": " << error.message;
  EXPECT_EQ(g.header.roomOrder, (std::vector<int32_t>{1, 0}));
}

// A name of the runner's constant table read with no instance code (or
// self's) is its value, pushed as compiled code carries it; read in another
// scope it is a variable like any other.
TEST(GameSource, ConstantNamesPushTheirValues) {
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource("code create\n  push.v $c_red$\n  push.v $bm_add$ imm=-1\n  popz.v\n  popz.v\n"
                              "  push.v $global$ imm=-5\n  popz.v\nend\n",
                              ".", g, &error))
      << error.line << ": " << error.message;
  const std::vector<uint8_t>& code = g.code.at(0).bytecode;
  ASSERT_EQ(code.size(), 16u + 16u + 4u + 4u + 8u + 4u);
  auto word = [&](size_t at) { return WordAt(code, at); };
  auto real = [&](size_t at) { return RealAt(code, at); };
  EXPECT_EQ(word(0), 0xC0000000u) << "push.d";
  EXPECT_EQ(real(4), 255.0);
  EXPECT_EQ(word(12), 0x07500000u) << "conv.d.v";
  EXPECT_EQ(real(20), 1.0) << "bm_add";
  EXPECT_EQ(word(40) >> 24, 0xC0u) << "push.v of the global named 'global'";
  EXPECT_EQ(word(40) & 0xFFFF, 0xFFFBu);
  ASSERT_EQ(g.code.at(0).variables.size(), 1u);
  EXPECT_EQ(g.code.at(0).variables[0].name, "global");
}

// The name of one of the game's assets read in code (with no instance code
// or self's) is the asset's value, as the runner's look-up by name gives
// it: its index, a script's callable id. The asset may be defined after the
// code. push.i takes an index its 16 bits hold. In another scope, or as a
// built-in variable's name, the name stays a variable.
TEST(GameSource, AssetNamesReadInCodeAreTheirValues) {
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource("code c\n  push.v $obj_b$\n  push.v $scr$ imm=-1\n  push.i obj_b\n  conv.i.v\n"
                              "  push.v $obj_b$ imm=-5\n  push.v $x$\n  popz.v\n  popz.v\n  popz.v\n  popz.v\n"
                              "  popz.v\nend\nscript scr c\nobject obj_a\nend\nobject obj_b\nend\nobject x\nend\n",
                              ".", g, &error))
      << error.line << ": " << error.message;
  const std::vector<uint8_t>& code = g.code.at(0).bytecode;
  auto word = [&](size_t at) { return WordAt(code, at); };
  auto real = [&](size_t at) { return RealAt(code, at); };
  ASSERT_GE(code.size(), 16u + 16u + 8u + 4u + 8u + 8u);
  EXPECT_EQ(word(0), 0xC0000000u) << "push.d";
  EXPECT_EQ(real(4), 1.0) << "obj_b, the second object";
  EXPECT_EQ(word(12), 0x07500000u) << "conv.d.v";
  EXPECT_EQ(real(20), 100000.0) << "the script's callable id";
  EXPECT_EQ(word(32), 0xC0020000u) << "push.i";
  EXPECT_EQ(word(36), 1u) << "obj_b";
  EXPECT_EQ(word(44) >> 24, 0xC0u) << "push.v of the global named obj_b";
  EXPECT_EQ(word(44) & 0xFFFF, 0xFFFBu);
  EXPECT_EQ(word(52) >> 24, 0xC0u) << "the built-in variable x";
  ASSERT_EQ(g.code.at(0).variables.size(), 2u);
  EXPECT_EQ(g.code.at(0).variables[0].name, "obj_b");
  EXPECT_EQ(g.code.at(0).variables[1].name, "x");

  const SourceCase cases[] = {
      {"code c\n  push.i 1\n  conv.i.v\n  pop.v.v $obj_b$ imm=-1\nend\nobject obj_a\nend\nobject obj_b\nend\n", 4,
       "code c: 'obj_b' is object 1 of the game: code reads it (push.v $obj_b$) but cannot store into it"},
      {"code c\n  push.i obj_mian\n  popz.i\nend\nobject obj_main\nend\n", 2,
       "code c: integer operand expected, not 'obj_mian': did you mean obj_main?"},
      {"code c\n  push.i c_white\n  popz.i\n  push.i.e c_white\n  popz.i\nend\n", 4,
       "code c: 'c_white' is a constant of the runner, whose value 16777215 is no 16-bit integer: push.v $c_white$ "
       "reads it"},
      {"code c\n  push.i.e scr\n  popz.i\nend\nscript scr c\n", 2,
       "code c: 'scr' is script 0 (callable id 100000) of the game, whose value 100000 is no 16-bit integer: "
       "push.v $scr$ reads it"},
      {"code c\n  push.v $r$\n  popz.v\nend\nroom r\nend\nroom r\nend\n", 2,
       "code c: two rooms of the game are named 'r': a read of the name cannot tell which: rename one"},
  };
  ExpectErrors(cases);
}

// A code entry counts its locals in 16 bits: 65,535 locals build, one more,
// named or unnamed, is refused at the block's line rather than wrapped.
TEST(GameSource, ABlockHoldsAtMost65535Locals) {
  const auto source = [](int named, bool unnamed) {
    std::string text = "code create locals";
    for (int i = 0; i < named; ++i) text += " l" + std::to_string(i);
    text += "\n";
    if (unnamed) text += "  push.i 1\n  conv.i.v\n  pop.v.v $extra$ imm=-7\n";
    return text + "  exit\nend\n";
  };
  GameBuilder fits;
  SourceError error;
  EXPECT_TRUE(ParseGameSource(source(65535, false), ".", fits, &error)) << error.line << ": " << error.message;
  for (const std::string& text : {source(65536, false), source(65535, true)}) {
    GameBuilder g;
    EXPECT_FALSE(ParseGameSource(text, ".", g, &error));
    EXPECT_EQ(error.line, 1);
    EXPECT_NE(error.message.find("more than 65535 locals: a code entry counts them in 16 bits"), std::string::npos)
        << error.message;
  }
}

// A code block's flags fill the top three bits of its argument word, beside
// the argument count, in any order with the other keys.
TEST(GameSource, CodeFlagsFillTheTopOfTheArgumentWord) {
  const struct {
    const char* line;
    uint16_t word;
  } cases[] = {
      {"code c flags arguments args 3 locals arguments", 3 | (1 << 13)},
      {"code c args 2 flags keep_locals no_locals", 2 | (6 << 13)},
      {"code c flags 5", 5 << 13},
      {"code c args 1", 1},
  };
  for (const auto& c : cases) {
    GameBuilder g;
    SourceError error;
    ASSERT_TRUE(ParseGameSource(std::string(c.line) + "\n  exit\nend\n", ".", g, &error)) << c.line << ": " << error.message;
    ASSERT_EQ(g.code.size(), 1u);
    EXPECT_EQ(g.code[0].argsWord, c.word) << c.line;
  }
  const SourceCase bad[] = {
      {"code c flags\nend\n", 1, "code flags need a flag word or number"},
      {"code c flags 8 locals a\nend\n", 1, "'8' is out of range (0 to 7)"},
  };
  ExpectErrors(bad);
}

TEST(GameSource, ExtensionPackagesNumberTheirFunctions) {
  const char* text = R"(
extension "Tools"
  file "tools.dll" init t_init final t_final kind 4
  function t_add add3 real real real
  function t_greet greet text real -> text convention 0
  file "more.dll"
  function t_far far id 10
end
extension Other
  file "other.dll"
  function o_next next -> real
end
)";
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource(text, ".", g, &error)) << error.line << ": " << error.message;
  ASSERT_EQ(g.extensions.size(), 2u);
  const gamebuild::ExtensionPackage& tools = *g.extensions[0];
  EXPECT_EQ(tools.name, "Tools");
  ASSERT_EQ(tools.files.size(), 2u);
  const gamebuild::ExtensionFile& lib = *tools.files[0];
  EXPECT_EQ(lib.fileName, "tools.dll");
  EXPECT_EQ(lib.initFunction, "t_init");
  EXPECT_EQ(lib.finalFunction, "t_final");
  EXPECT_EQ(lib.kind, 4);
  ASSERT_EQ(lib.functions.size(), 2u);
  EXPECT_EQ(lib.functions[0].externalName, "add3");
  EXPECT_EQ(lib.functions[0].argKinds, (std::vector<int32_t>{2, 2, 2}));
  EXPECT_EQ(lib.functions[0].resultKind, 2);
  EXPECT_EQ(lib.functions[0].convention, 12);
  EXPECT_EQ(lib.functions[1].argKinds, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(lib.functions[1].resultKind, 1);
  EXPECT_EQ(lib.functions[1].convention, 0);
  // Ids follow the highest one given so far, across packages.
  EXPECT_EQ(lib.functions[0].id, 0);
  EXPECT_EQ(lib.functions[1].id, 1);
  EXPECT_EQ(tools.files[1]->functions[0].id, 10);
  EXPECT_EQ(g.extensions[1]->files[0]->functions[0].id, 11);
}

// Event subtypes may be given by the runner's constants for them (key
// codes, step, other and mouse subtypes); a name that is none is refused,
// while a collision's subtype is an object, by name.
TEST(GameSource, EventSubtypesTakeTheRunnersConstants) {
  const char* text = R"(
code c
  exit
end
object obj_a
  event keypress vk_space c
  event step ev_step_end c
  event other ev_room_start c
  event mouse ev_global_left_press c
  event collision obj_a c
end
)";
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource(text, ".", g, &error)) << error.line << ": " << error.message;
  const gamebuild::Object& a = *g.objects[0];
  ASSERT_EQ(a.events.size(), 5u);
  const int32_t expected[][2] = {{9, 32}, {3, 2}, {7, 4}, {6, 53}, {4, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.events[i].type, expected[i][0]) << i;
    EXPECT_EQ(a.events[i].subtype, expected[i][1]) << i;
  }
  GameBuilder bad;
  EXPECT_FALSE(ParseGameSource("code c\nend\nobject o\n  event keypress vk_spcae c\nend\n", ".", bad, &error));
  EXPECT_EQ(error.line, 4);
  EXPECT_EQ(error.message, "unknown event subtype 'vk_spcae': a number or a constant such as vk_space or ev_step_begin");
}

TEST(GameSource, ObjectsRoomsAndScriptsNameEachOther) {
  const char* text = R"(
code c
  exit
end
script move c
script make c constructor
object obj_child
  parent obj_base
  sprite 3
  depth -5
  solid
  invisible
  event create c
  event alarm 2 c
  event collision obj_base c
  event 7 11 c
end
object obj_base
  persistent
end
room rm_one
  size 320 200
  speed 45
  colour 0x102030
  version 2
  caption "One"
  creation c
  instance obj_base 10 20
  instance 0 30 40 id 100200 creation c precreate c scale 2 0.5 angle 45 colour 0x80FFFFFF image_speed 0.5 image_index 3
end
)";
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource(text, ".", g, &error)) << error.line << ": " << error.message;
  ASSERT_EQ(g.scripts.size(), 2u);
  EXPECT_EQ(g.scripts[0]->name, "move");
  EXPECT_EQ(g.scripts[0]->code, 0);
  EXPECT_FALSE(g.scripts[0]->constructor);
  EXPECT_TRUE(g.scripts[1]->constructor);
  // (the SCPT record of a constructor carries bit 31 of its code index)
  const std::vector<uint8_t> file = g.Build();
  const std::string form(file.begin(), file.end());
  const size_t at = form.find("SCPT");
  ASSERT_NE(at, std::string::npos);
  uint32_t second = 0;  // the second record's offset (after the tag, the size, the count and the first)
  std::memcpy(&second, &file[at + 16], 4);
  uint32_t code = 0;
  std::memcpy(&code, &file[second + 4], 4);
  EXPECT_EQ(code, 0x80000000u);
  ASSERT_EQ(g.objects.size(), 2u);
  const gamebuild::Object& child = *g.objects[0];
  EXPECT_EQ(child.parent, 1) << "named before it was defined";
  EXPECT_EQ(child.sprite, 3);
  EXPECT_EQ(child.depth, -5);
  EXPECT_TRUE(child.solid);
  EXPECT_FALSE(child.visible);
  ASSERT_EQ(child.events.size(), 4u);
  EXPECT_EQ(child.events[1].type, 2);
  EXPECT_EQ(child.events[1].subtype, 2);
  EXPECT_EQ(child.events[2].type, 4);
  EXPECT_EQ(child.events[2].subtype, 1);
  EXPECT_EQ(child.events[3].type, 7);
  EXPECT_EQ(child.events[3].subtype, 11);
  EXPECT_TRUE(g.objects[1]->persistent);
  ASSERT_EQ(g.rooms.size(), 1u);
  const gamebuild::Room& room = *g.rooms[0];
  EXPECT_EQ(room.width, 320);
  EXPECT_EQ(room.speed, 45);
  EXPECT_EQ(room.version, 2);
  EXPECT_EQ(*room.caption, "One");
  EXPECT_EQ(room.creationCode, 0);
  ASSERT_EQ(room.instances.size(), 2u);
  EXPECT_EQ(room.instances[0].object, 1);
  EXPECT_EQ(room.instances[1].id, 100200);
  EXPECT_EQ(room.instances[1].xscale, 2);
  EXPECT_EQ(room.instances[1].yscale, 0.5f);
  EXPECT_EQ(room.instances[1].colour, 0x80FFFFFFu);
  EXPECT_EQ(room.instances[1].imageIndex, 3);
}

TEST(GameSource, ObjectAndRoomErrorsNameTheirLine) {
  const SourceCase cases[] = {
      {"object a\n  parent b\nend\n", 3, "no object named 'b'"},
      {"object a\n  colour 3\nend\n", 2, "unknown object key 'colour'"},
      {"object a\nend\nobject a\nend\n", 3, "object 'a' is defined twice"},
      {"object a\n  event create nothing\nend\n", 2, "no code block named 'nothing'"},
      {"room r\n  instance a 1 2\nend\n", 3, "no object named 'a'"},
      {"room r\n  instance 0 1 2 id\nend\n", 2, "instance key 'id' needs a value"},
      {"script s\n", 1, "'script' needs 2 value(s)"},
      {"room r\n  tiles 1 2\nend\n", 2, "'tiles' belongs to a layer of its kind"},
      {"room r\n  layer m tilemap 0 0 2 1\n  tiles 1 2 3\nend\n", 3, "a tile row has one word per column"},
      {"room r\n  layer m tilemap 0 0 1 1\n  tiles 1\n  tiles 2\nend\n", 4, "more tile rows than the map is high"},
      {"room r\n  layer a assets 0\n  instance 0 1 2 layer a\nend\n", 3, "instances go on an instances layer"},
      {"room r\n  instance 0 1 2 layer x\nend\n", 2, "no layer named 'x' (define it before)"},
      {"room r\n  layer x sky 0\nend\n", 2, "a layer is instances, assets, background or tilemap"},
      {"background b\n  tileset 16 16 count 0\nend\n", 2, "'0' is out of range (1 to 524288)"},
  };
  ExpectErrors(cases);
}

// A line of a section's own key whose first word also opens a section (an
// object's sprite, a room's background, a sprite's sequence) fails with its
// own mistake at its line, never as a section without its "end". The pairs
// come from the parser's own tables: a key added to a section that also
// opens one needs its row here.
TEST(GameSource, AFailingKeyThatAlsoOpensASectionNamesItsOwnMistake) {
  struct KeyCase {
    const char* section;
    const char* key;
    SourceCase failing;
  };
  const KeyCase cases[] = {
      {"object", "sprite",
       {"sprite spr_player\n  image \"dot.png\"\nend\nobject obj_main\n  depth 3\n  sprite spr_playr\nend\n", 6,
        "no sprite named 'spr_playr': did you mean spr_player?; if this line opens sprite spr_playr, object obj_main "
        "(line 4) lacks its 'end'"}},
      {"object", "sprite",
       {"object obj_main\n  sprite spr_player\nend\n", 2,
        "no sprite named 'spr_player' (sprites come before the objects that use them); if this line opens sprite "
        "spr_player, object obj_main (line 1) lacks its 'end'"}},
      {"object", "sprite", {"object obj_main\n  sprite\nend\n", 2, "'sprite' needs 1 value(s)"}},
      {"room", "background",
       {"background bg_grass\n  image \"dot.png\"\nend\nroom rm\n  background 0 bg_gras\nend\n", 5,
        "no background named 'bg_gras': did you mean bg_grass?"}},
      {"room", "background", {"room rm\n  background 9 0\nend\n", 2, "'9' is out of range (0 to 7)"}},
      {"room", "background",
       {"room rm\n  background bg_grass\nend\n", 2,
        "'background' needs 2 value(s); if this line opens background bg_grass, room rm (line 1) lacks its 'end'"}},
      {"sprite", "sequence",
       {"sprite spr\n  image \"dot.png\"\n  sequence loop\nend\n", 3,
        "sequence key 'loop' needs a value; if this line opens sequence loop, sprite spr (line 1) lacks its 'end'"}},
      {"sprite", "sequence",
       {"sprite spr\n  image \"dot.png\"\n  sequence speed x\nend\n", 3, "'x' is not a number"}},
      {"sprite", "sequence",
       {"sprite spr\n  sequence pace 3\nend\n", 2, "unknown sequence key 'pace'"}},
  };
  const std::string folder = TestPaths_Source() + "/tests/games";
  for (const KeyCase& c : cases) {
    GameBuilder g;
    SourceError error;
    EXPECT_FALSE(ParseGameSource(c.failing.text, folder, g, &error)) << c.failing.text;
    EXPECT_EQ(error.line, c.failing.line) << c.failing.text;
    EXPECT_EQ(error.message, c.failing.message) << c.failing.text;
  }
  const std::vector<std::string>& opening = gamebuild::SourceOpeningWords();
  for (const auto& [section, keys] : gamebuild::SectionKeys())
    for (const std::string& key : keys) {
      if (std::find(opening.begin(), opening.end(), key) == opening.end()) continue;
      bool covered = false;
      for (const KeyCase& c : cases) covered = covered || (section == c.section && key == c.key);
      EXPECT_TRUE(covered) << section << "'s key '" << key << "' also opens a section: it needs its cases here";
    }
}

// Every section reads the keys its table lists, and every other word that
// opens a section tells that the open section lacks its "end" (reported
// where it opened), over every section and every opening word.
TEST(GameSource, EachSectionReadsItsKeysAndTakesAnyOtherOpeningWordForAMissingEnd) {
  const std::vector<std::string>& opening = gamebuild::SourceOpeningWords();
  for (const auto& [section, keys] : gamebuild::SectionKeys()) {
    for (const std::string& key : keys) {
      // A bare line of the key: whatever it lacks, the section knows it (a
      // sequence knows its tracks' lines inside a track).
      const std::string inner = section == "sequence" ? "  track real\n  " + key + "\n  end\n" : "  " + key + "\n";
      std::string said;
      for (const std::string& text : {section + " s\n  " + key + "\nend\n", section + " s\n" + inner + "end\n"}) {
        GameBuilder g;
        SourceError error;
        if (ParseGameSource(text, ".", g, &error) ||
            (error.message.rfind("unknown", 0) == std::string::npos &&
             error.message.find("has no 'end'") == std::string::npos)) {
          said.clear();
          break;
        }
        said += text + ": " + error.message + "\n";
      }
      EXPECT_EQ(said, "") << section << " does not read its key '" << key << "'";
    }
    for (const std::string& word : opening) {
      if (std::find(keys.begin(), keys.end(), word) != keys.end()) continue;
      GameBuilder g;
      SourceError error;
      const std::string text = section + " s\n  " + word + " w\nend\n";
      EXPECT_FALSE(ParseGameSource(text, ".", g, &error)) << text;
      EXPECT_EQ(error.line, 1) << text;
      EXPECT_EQ(error.message, section + " s has no 'end' before line 2 ('" + word + " w')") << text;
    }
  }
}

TEST(GameSource, RoomLayersAndTileSetsFillTheBuilder) {
  const char* text =
      "background bg\n  tileset 8 4 border 1 2 columns 3 count 4\nend\n"
      "object o\nend\n"
      "room r\n  version 2\n"
      "  layer Back background 100 -1 htiled colour 0xFF102030 id 9\n"
      "  layer Map tilemap 50 bg 2 1 x 4 hspeed 0.5\n  tiles 1 0x10000002\n"
      "  layer Things assets 20 invisible\n  sprite_element 3 10 20 name star scale 2 1\n"
      "  tile_element 4 1 2 3 4 5 6\n"
      "  layer Inst instances 0\n  instance o 1 2 layer Inst\nend\n";
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource(text, ".", g, &error)) << error.line << ": " << error.message;
  const gamebuild::TileSet& ts = *g.backgrounds[0]->tileSet;
  EXPECT_EQ(ts.borderY, 2);
  EXPECT_EQ(ts.frameTable, (std::vector<int32_t>{0, 1, 2, 3}));
  const gamebuild::Room& r = *g.rooms[0];
  ASSERT_EQ(r.layers.size(), 4u);
  EXPECT_EQ(r.layers[0].id, 9);
  EXPECT_TRUE(r.layers[0].background.htiled);
  EXPECT_EQ(r.layers[0].background.colour, 0xFF102030u);
  EXPECT_EQ(r.layers[1].tilemap.tiles, (std::vector<uint32_t>{1, 0x10000002}));
  EXPECT_EQ(r.layers[1].hspeed, 0.5f);
  EXPECT_FALSE(r.layers[2].visible);
  EXPECT_EQ(*r.layers[2].sprites[0].name, "star");
  EXPECT_EQ(r.layers[2].tiles[0].height, 6);
  EXPECT_EQ(r.layers[3].instances, (std::vector<int32_t>{0}));
  EXPECT_FALSE(g.Build().empty());
}

TEST(GameSource, DemoGameLoads) {
  std::ifstream in(TestPaths_Source() + "/demo/demo.game");
  std::stringstream text;
  text << in.rdbuf();
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource(text.str(), TestPaths_Source() + "/demo", g, &error)) << error.message;
  std::vector<uint8_t> bytes = g.Build();
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  GameData_SetImage(image, bytes.size());
  ASSERT_EQ(GameData_PreLoadPass(image, bytes.size()), GameDataStatus::Ok);
  ASSERT_TRUE(ProcessGameChunks(image, bytes.size()));
  EXPECT_STREQ(g_GameHeader.gameName, "Corvantis Demo");
  EXPECT_EQ(g_Options.versionMinor, 1);
  EXPECT_STREQ(g_Languages.languages[1].texts[0], "Hallo aus der Corvantis-Demo");
  GameData_Free();
  GC_ReleaseGlobalObject();
}

}  // namespace

// Names read through a target on the stack (members, -9 and -10) and names
// of the global scope chain (-11) are entered as self's script variables,
// so the loader keeps their names; locals and globals keep their scopes.
TEST(GameSource, MemberAndScopeChainNamesAreEnteredAsSelfs) {
  const char* text = R"(
code c locals l
  push.v $JSON$ imm=-11
  push.v $parse$ imm=-9
  push.s "k"
  conv.s.v
  push.v $JSON$ imm=-11
  push.v $member$ imm=-10
  push.v $g$ imm=-5
  push.v $l$ imm=-7
  popz.v
  popz.v
  popz.v
  popz.v
end
)";
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource(text, ".", g, &error)) << error.line << ": " << error.message;
  ASSERT_EQ(g.code.size(), 1u);
  std::map<std::string, int32_t> scopes;
  for (const auto& v : g.code[0].variables) scopes[v.name] = v.instanceType;
  EXPECT_EQ(scopes["JSON"], -1);
  EXPECT_EQ(scopes["parse"], -1);
  EXPECT_EQ(scopes["member"], -1);
  EXPECT_EQ(scopes["g"], -5);
  EXPECT_EQ(scopes["l"], -7);
}

// A shader section: its texts from files, attributes, a stage's compile
// error and an entry version, written as SHDR with every field where the
// chunk's field list puts it, and read back by the shader table.
TEST(GameSource, ShadersAreWrittenFieldByField) {
  const std::string dir = testing::TempDir() + "/shaders_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  for (const char* name : {"a.vsh", "a.fsh"}) std::ofstream(dir + "/" + name) << "// " << name << "\n";
  const char* text =
      "shader shd_a\n  kind 2\n  glsl_es \"a.vsh\" \"a.fsh\"\n  attributes in_Position in_Colour\n  version 2\nend\n"
      "shader shd_b\n  failed fragment \"error: nope\"\nend\n";
  GameBuilder g;
  SourceError error;
  ASSERT_TRUE(ParseGameSource(text, dir, g, &error)) << error.line << ": " << error.message;
  std::filesystem::remove_all(dir);
  ASSERT_EQ(g.shaders.size(), 2u);
  const std::vector<uint8_t> bytes = g.Build();
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  GameData_SetImage(image, bytes.size());
  const uint8_t* body = nullptr;
  uint32_t length = 0;
  struct Found {
    const uint8_t** body;
    uint32_t* length;
  } found{&body, &length};
  GameData_WalkChunks(
      image, bytes.size(),
      [](const GameDataChunk& c, void* context) {
        auto* f = static_cast<Found*>(context);
        if (std::strcmp(c.tag, "SHDR") == 0) *f->body = c.body, *f->length = c.length;
      },
      &found, "game");
  ASSERT_NE(body, nullptr);
  auto word = [&](uint32_t offset) { return GameData_U32(image + offset); };
  auto text_at = [&](uint32_t offset) { return std::string(reinterpret_cast<const char*>(image) + offset); };
  EXPECT_EQ(GameData_U32(body), 2u);
  const uint32_t a = GameData_U32(body + 4), b = GameData_U32(body + 8);
  EXPECT_EQ(text_at(word(a)), "shd_a");
  EXPECT_EQ(word(a + 4), 0x80000002u);
  EXPECT_EQ(text_at(word(a + 8)), "// a.vsh\n");
  EXPECT_EQ(text_at(word(a + 12)), "// a.fsh\n");
  for (uint32_t k = 16; k <= 36; k += 4) EXPECT_EQ(word(a + k), 0u) << k;
  EXPECT_EQ(word(a + 40), 2u);
  EXPECT_EQ(text_at(word(a + 44)), "in_Position");
  EXPECT_EQ(text_at(word(a + 48)), "in_Colour");
  EXPECT_EQ(word(a + 52), 2u);  // the version, then 48 bytes of absent blobs
  EXPECT_EQ(b, a + 56 + 48);
  EXPECT_EQ(text_at(word(b)), "shd_b");
  EXPECT_EQ(word(b + 4), 1u);
  EXPECT_EQ(word(b + 32), 0u);
  EXPECT_EQ(text_at(word(b + 36)), "error: nope");
  EXPECT_EQ(word(b + 40), 0u);
  // The shader table reads it (with no device, shd_a keeps an error too).
  Shader_Load(body, length, image);
  ASSERT_EQ(Shader_Count(), 2);
  EXPECT_EQ(Shader_Find("shd_b"), 1);
  EXPECT_STREQ(Shader_Get(1)->errorText, "error: nope");
  EXPECT_EQ(Shader_Get(1)->errorStage, 1);
  EXPECT_EQ(Shader_Get(0)->attributeCount, 2);
  Shader_FreeAll();
  GameData_Free();
}

// Numbers the runner refuses in a file, or that would make it lose what a
// game holds, are refused at the line that gives them: an event type
// outside the runner's, an extension function id below 0 or past what the
// file lets the runner take (the next after 2147483647 too), a tile map
// larger than the runner takes or missing rows, a text key, an instance id
// or a layer id given twice in one room, an id to give after 2147483647,
// and a font size the header's version cannot write.
TEST(GameSource, NumbersTheRunnerRefusesOrLosesAreRefusedAtTheirLine) {
  const std::string code = "code c\n  exit\nend\n";
  const std::string ext = "extension e\n  file \"e.dll\"\n";
  const std::string cases[][3] = {
      {code + "object o\n  event 15 c\nend\n", "5", "'15' is out of range (0 to 14)"},
      {code + "object o\n  event 40 0 c\nend\n", "5", "'40' is out of range (0 to 14)"},
      {code + "object o\n  event -1 c\nend\n", "5", "'-1' is out of range (0 to 14)"},
      {ext + "  function f g id -1\nend\n", "3", "'-1' is out of range (0 to 2147483647)"},
      {ext + "  function f g id 2147483647\n  function h g\nend\n", "4",
       "no function id follows 2147483647, the largest given: give this function an id"},
      {"room r\n  version 2\n  layer m tilemap 0 0 32768 32769\nend\n", "3",
       "a tile map of 32768 x 32769 cells: the runner takes 1073741823 cells at most (their words fill the file)"},
      {"room r\n  version 2\n  layer m tilemap 0 0 2 3\n  tiles 1 2\n  tiles 3 4\n  layer n instances 0\nend\n", "3",
       "tile map layer 'm' is 3 rows high and its tiles lines give 2: give one tiles line per row"},
      {"room r\n  version 2\n  layer m tilemap 0 0 1 2\n  tiles 1\nend\n", "3",
       "tile map layer 'm' is 2 rows high and its tiles lines give 1: give one tiles line per row"},
      {"languages\n  keys \"a\" \"b\" \"a\"\nend\n", "2", "key 'a' is given twice"},
      {"object o\nend\nroom r\n  instance o 0 0 id 100005\n  instance o 0 0\n  instance o 0 0 id 100005\nend\n", "6",
       "instance id 100005 is given twice in room r (instances 0 and 2, counting from 0): the runner keeps one of them"},
      {"header\n  last_instance_id 100000\nend\nobject o\nend\nroom r\n  instance o 0 0 id 100002\n"
       "  instance o 0 0\n  instance o 0 0\nend\n",
       "9",
       "instance id 100002 is given twice in room r (instances 0 and 2, counting from 0): the runner keeps one of them"},
      {"header\n  last_instance_id 2147483646\nend\nobject o\nend\nroom r\n  instance o 0 0\n  instance o 0 0\nend\n",
       "8",
       "no id follows the header's last_instance_id 2147483646 for this instance (ids end at 2147483647): give it an "
       "id"},
      {"room r\n  version 2\n  layer a instances 0 id 7\n  layer b instances 0 id 7\nend\n", "4",
       "layer id 7 is given twice in room r (layers 0 and 1, counting from 0): the runner keeps one of them"},
      {"room r\n  version 2\n  layer a instances 0 id 2147483647\n  layer b instances 0\nend\n", "4",
       "no id follows the highest layer id given, 2147483647, for this layer: give it an id"},
      {"font f\n  size 1e30\nend\n", "2", "'1e30' is out of range (-16777216 to 16777216)"},
      {"font f\n  size 10.5\nend\n", "2",
       "size 10.5: a fraction needs header version 17 or later (it has 15, which writes whole sizes)"},
      {"header\n  version 17\nend\nfont f\n  size -2.5\nend\n", "5",
       "size -2.5: a fraction is written as a positive float (the sign bit marks the form)"},
      // a listing's numbers, at the source's line
      {"code c\n  push.i 99999999999\n  popz.i\nend\n", "2",
       "code c: '99999999999' is out of range (-2147483648 to 2147483647)"},
      {"code c\n  push.i -2147483649\n  popz.i\nend\n", "2",
       "code c: '-2147483649' is out of range (-2147483648 to 2147483647)"},
      {"code c\n  push.d 1e400\n  popz.d\nend\n", "2",
       "code c: '1e400' is out of range (-1.79769313e+308 to 1.79769313e+308)"},
      {"code c\n  push.v $x$ imm=-1 id=134217728\n  popz.v\nend\n", "2",
       "code c: '134217728' is out of range (0 to 134217727)"},
  };
  for (const auto& [text, line, message] : cases) {
    SCOPED_TRACE(text);
    GameBuilder g;
    SourceError error;
    EXPECT_FALSE(ParseGameSource(text, ".", g, &error));
    EXPECT_EQ(error.line, std::stoi(line));
    EXPECT_EQ(error.message, message);
  }
  // An extension function id past half the length of the file made: the
  // runner refuses it (its tables hold an entry up to the highest id).
  GameBuilder g;
  SourceError error;
  EXPECT_FALSE(ParseGameSource(ext + "  function f g id 2000000000\nend\n", ".", g, &error));
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.message.rfind("function id 2000000000 is past ", 0), 0u) << error.message;
  // What the runner takes builds: every event type, ids up to the largest
  // (given, or following a last id below it), a size the version writes.
  GameBuilder ok;
  EXPECT_TRUE(ParseGameSource(code + "object o\n  event precreate c\n  event 14 1 c\nend\n"
                                  "header\n  version 17\n  last_instance_id 2147483646\nend\n"
                                  "room r\n  version 2\n  layer a instances 0 id 2147483646\n  layer b instances 0\n"
                                  "  layer m tilemap 0 0 2 1 id 5\n  tiles 0 1\n"
                                  "  instance o 0 0\n  instance o 0 0 id 100001\nend\n"
                                  "font f\n  size 10.5\nend\n" + ext + "  function f g id 3\nend\n",
                              ".", ok, &error))
      << error.line << ": " << error.message;
  EXPECT_FALSE(ok.Build().empty());
}

// A read of a name that nothing gives a value is said at its line, with the
// nearest known name; names something does give a value are not: a store
// anywhere in the game, a built-in variable, a constant, an asset, a
// declared local, a text of the game (a built-in may set a variable by its
// name), a member through a value on the stack, and self's in a script a
// sequence runs (its self is the runner's sequence instance).
TEST(GameSource, ANameNothingGivesAValueIsSaidAtItsLine) {
  const char* text =
      "code create locals kept\n"
      "  push.v $path_action_restart$\n  popz.v\n"  // 2
      "  push.v $hp$ imm=-1\n  popz.v\n"            // 4
      "  push.v $cmpfunc_greater$ imm=-5\n  popz.v\n"  // 6
      "  push.v $hq$ imm=-1\n  popz.v\n  push.v $x$ imm=-1\n  popz.v\n  push.v $c_red$\n  popz.v\n"
      "  push.v $obj_main$\n  popz.v\n  push.v $kept$ imm=-7\n  popz.v\n  push.v $by_text$ imm=-1\n  popz.v\n"
      "  push.s \"by_text\"\n  popz.s\n  push.v $kept$ imm=-7\n  push.v $member$ imm=-9\n  popz.v\n"
      "  push.d 1\n  conv.d.v\n  pop.v.v $hq$ imm=-2\n"
      "end\n"
      "code seq_moment\n  push.v $elementID$ imm=-1\n  popz.v\nend\n"
      "script seq_moment seq_moment\n"
      "sequence seq\n  moment 1 seq_moment\nend\n"
      "object obj_main\n  event create create\nend\n";
  GameBuilder g;
  SourceError error;
  std::vector<SourceError> warnings;
  gamebuild::SourceChecks checks;
  checks.warnings = &warnings;
  ASSERT_TRUE(ParseGameSource(text, ".", g, &error, checks)) << error.line << ": " << error.message;
  ASSERT_EQ(warnings.size(), 3u);
  const std::string said = "a value (no code stores into it, and no built-in variable, constant or asset has the name): "
                           "it reads as an unknown variable";
  EXPECT_EQ(warnings[0].line, 2);
  EXPECT_EQ(warnings[0].message, "code create: nothing gives 'path_action_restart' " + said +
                                     "; the nearest known name is path_positionprevious");
  EXPECT_EQ(warnings[1].line, 4);
  EXPECT_EQ(warnings[1].message, "code create: nothing gives 'hp' " + said + "; did you mean hq?");
  EXPECT_EQ(warnings[2].line, 6);
  EXPECT_EQ(warnings[2].message, "code create: nothing gives 'cmpfunc_greater' " + said);
}

// A global read of a name the runner's standard objects give the global
// object (with the script object model) is no unknown name; the same name
// read as self's, a name near one, or any of them in a game without the
// model is.
TEST(GameSource, AGlobalReadOfAStandardObjectIsNoUnknownName) {
  const std::string reads =
      "code create\n"
      "  push.v $JSON$ imm=-5\n  popz.v\n"       // 2
      "  push.v $Math$ imm=-5\n  popz.v\n"       // 4
      "  push.v $Infinity$ imm=-5\n  popz.v\n"   // 6
      "  push.v $resource$ imm=-5\n  popz.v\n"   // 8
      "  push.v $JSON$ imm=-1\n  popz.v\n"       // 10
      "  push.v $JSOM$ imm=-5\n  popz.v\n"       // 12
      "end\n";
  for (const bool model : {true, false}) {
    SCOPED_TRACE(model ? "script_objects" : "without script_objects");
    GameBuilder g;
    SourceError error;
    std::vector<SourceError> warnings;
    gamebuild::SourceChecks checks;
    checks.warnings = &warnings;
    const std::string header = model ? "header\n  flags script_objects\nend\n" : "";
    ASSERT_TRUE(ParseGameSource(header + reads, ".", g, &error, checks)) << error.line << ": " << error.message;
    const int first = model ? 3 : 0;  // (the header's lines)
    std::vector<std::pair<int, std::string>> said;
    for (const SourceError& w : warnings) said.emplace_back(w.line - first, w.message.substr(0, w.message.find(" a value")));
    const std::vector<std::pair<int, std::string>> expected =
        model ? std::vector<std::pair<int, std::string>>{{10, "code create: nothing gives 'JSON'"},
                                                         {12, "code create: nothing gives 'JSOM'"}}
              : std::vector<std::pair<int, std::string>>{{2, "code create: nothing gives 'JSON'"},
                                                         {4, "code create: nothing gives 'Math'"},
                                                         {6, "code create: nothing gives 'Infinity'"},
                                                         {8, "code create: nothing gives 'resource'"},
                                                         {12, "code create: nothing gives 'JSOM'"}};
    EXPECT_EQ(said, expected);
    if (model && warnings.size() == 2) {
      EXPECT_NE(warnings[1].message.find("did you mean JSON?"), std::string::npos) << warnings[1].message;
    }
  }
}
