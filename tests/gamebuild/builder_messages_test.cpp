// The builder's messages as docs/gamebuild.md lists them ("What the builder
// says"): each row's message is what the builder says for a small source
// that makes that mistake, a warning where the row says so (the game then
// builds), and every source here has its row.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

// A documented message, and whether it is a warning.
struct Row {
  // The second cell of the row, byte for byte. It is both the key into Sources() and the text the
  // builder's output is compared with, so markup or changed spacing in the cell would break the
  // match.
  std::string message;
  // False means the message is an error that stops the parse; true means the parse succeeds and
  // reports it as a warning.
  bool warning = false;
};

// Reads the file line by line with two flags: inSection follows the headings and inTable turns on
// at the table's separator line. The result is empty if the heading or the table is not found,
// which the test checks before using the rows.
std::vector<Row> DocumentedMessages() {
  std::istringstream in(ReadFileText(TestPaths_Source() + "/docs/gamebuild.md"));
  std::vector<Row> rows;
  bool inSection = false, inTable = false;
  for (std::string line; std::getline(in, line);) {
    // Each second-level heading sets the flag anew, so the next one ends the section. A "### "
    // line does not match the prefix and stays inside it. The title must match exactly.
    if (line.rfind("## ", 0) == 0) inSection = line == "## What the builder says";
    if (!inSection) continue;
    if (line.rfind("|---", 0) == 0) {
      // The column titles stand above the separator and are skipped because the flag is still
      // false there. Nothing resets the flag, so a second table in this section would have its
      // title line read as a row.
      inTable = true;
      continue;
    }
    // Blank lines and prose between rows are passed over without ending the table.
    if (!inTable || line.rfind("| ", 0) != 0) continue;
    // | mistake | message |
    const size_t second = line.find(" | ", 2);
    // The length check keeps the subtraction below from wrapping around: a row needs at least the
    // three characters of the divider and the two that close it.
    if (second == std::string::npos || line.size() < second + 5) continue;
    Row row;
    // Drops the closing " |". For "| a | b |" the divider is at 3 and the size is 9, so the
    // message starts at 6 and is 9 - 6 - 2 = 1 character long: "b". A row with trailing spaces
    // would keep part of its ending. A later " | " stays in the message, since only the first one
    // splits the row.
    row.message = line.substr(second + 3, line.size() - (second + 3) - 2);
    // Only the first cell is searched, so a message that itself contains "(warning)" does not
    // change the kind of row.
    row.warning = line.substr(0, second).find("(warning)") != std::string::npos;
    rows.push_back(row);
  }
  return rows;
}

// Each message with a source that makes it (pictures from tests/games).
const std::map<std::string, std::string>& Sources() {
  static const std::map<std::string, std::string> sources = {
      {"unknown object key 'colour'", "object obj_main\n  colour 3\nend\n"},
      {"unknown section 'rooms'", "rooms\n"},
      {"object obj_main has no 'end' before line 5 ('room rm_main')",
       "code create\n  exit\nend\nobject obj_main\nroom rm_main\nend\n"},
      {"code create has no 'end'", "code create\n  exit\n"},
      {"no sprite named 'spr_playr': did you mean spr_player?",
       "sprite spr_player\n  image \"dot.png\"\nend\nroom rm_main\n  version 2\n  layer Things assets 0\n"
       "  sprite_element spr_playr 0 0\nend\n"},
      {"no background named 'bg_gras': did you mean bg_grass?",
       "background bg_grass\n  image \"dot.png\"\nend\nroom rm_main\n  background 0 bg_gras\nend\n"},
      {"no object named 'obj_wal'", "room rm_main\n  instance obj_wal 0 0\nend\n"},
      {"no code block named 'player_step'", "object obj_player\n  event step player_step\nend\n"},
      {"object 'obj_main' is defined twice", "object obj_main\nend\nobject obj_main\nend\n"},
      {"room_order names 'rm_main', which is no room of the game",
       "header\n  room_order rm_main\nend\nroom rm_start\nend\n"},
      {"code create: unknown mnemonic 'pusj.s'", "code create\n  pusj.s \"a\"\nend\n"},
      {"code create: a call needs its argument count: imm=N, N the number of arguments it takes from the stack",
       "code create\n  call.i game_end\n  popz.v\nend\n"},
      {"code create: no built-in, script or extension function is named 'show_debug_mesage': did you mean "
       "show_debug_message?",
       "code create\n  push.s \"hi\"\n  conv.s.v\n  call.i show_debug_mesage imm=1\n  popz.v\nend\n"},
      {"code create: show_debug_message takes 1 argument, this call passes 2 (imm=2)",
       "code create\n  push.i 2\n  conv.i.v\n  push.i 1\n  conv.i.v\n  call.i show_debug_message imm=2\n"
       "  popz.v\nend\n"},
      {"code create: imm= takes a number, not 'obj_main' (an instance code is -1 self, -2 other, -3 all, -5 global, "
       "-7 local, or an object's index: objects count from 0 in the order the game defines them)",
       "code create\n  push.v $x$ imm=obj_main\n  popz.v\nend\nobject obj_main\nend\n"},
      {"code create: 'c_red' is a constant of the runner: code reads it (push.v $c_red$) but cannot store into it",
       "code create\n  push.i 1\n  conv.i.v\n  pop.v.v $c_red$ imm=-1\nend\n"},
      {"code create: 'obj_main' is object 0 of the game: code reads it (push.v $obj_main$) but cannot store into it",
       "code create\n  push.i 1\n  conv.i.v\n  pop.v.v $obj_main$\nend\nobject obj_main\nend\n"},
      {"code create: two rooms of the game are named 'rm_main': a read of the name cannot tell which: rename one",
       "code create\n  push.v $rm_main$\n  popz.v\nend\nroom rm_main\nend\nroom rm_main\nend\n"},
      {"code create: integer operand expected, not 'obj_mian': did you mean obj_main?",
       "code create\n  push.i obj_mian\n  popz.i\nend\nobject obj_main\nend\n"},
      {"code create: the code ends with a value left on the stack: use it, store it or drop it with popz.v",
       "code create\n  push.i 1\n  conv.i.v\nend\n"},
      {"'two' is not a number", "object obj_main\nend\nroom rm_main\n  instance obj_main 0 0 scale two 1\nend\n"},
      {"'script_object' is no flag: did you mean script_objects? the flags are fullscreen, sync, interpolate, "
       "keep_aspect, show_cursor, resizable, steam, roaming_save, borderless, script_objects, no_splash, or a number",
       "header\n  flags sync script_object\nend\n"},
      {"code create: popz.v has no opcode number in the old numbering that header version 14 writes code in "
       "(version 15 and up has it)",
       "header\n  version 14\nend\ncode create\n  push.s \"a\"\n  conv.s.v\n  popz.v\nend\n"},
      {"code create: 'obj_main' is object 0 of the game: code reads it (push.v $obj_main$), a number, which has no "
       "elements to index",
       "code create\n  push.i 0\n  push.v $obj_main$ ref=0x04\n  popz.v\nend\nobject obj_main\nend\n"},
      {"no built-in, script or extension function is named 'seq_creatd': did you mean seq_created?",
       "code seq_created\n  exit\nend\nscript seq_created seq_created\nsequence seq_show\n  event create seq_creatd\n"
       "end\n"},
      {"code create: the runner refuses this code: a call whose argument is no value",
       "code create\n  push.i 7\n  call.i show_debug_message imm=1\n  popz.v\nend\n"},
      {"'15' is out of range (0 to 14)", "code create\n  exit\nend\nobject obj_main\n  event 15 create\nend\n"},
      {"tile map layer 'Floor' is 3 rows high and its tiles lines give 2: give one tiles line per row",
       "room rm_main\n  version 2\n  layer Floor tilemap 0 0 2 3\n  tiles 1 2\n  tiles 3 4\nend\n"},
      {"instance id 100100 is given twice in room rm_main (instances 0 and 1, counting from 0): the runner keeps one "
       "of them",
       "object obj_main\nend\nroom rm_main\n  instance obj_main 0 0 id 100100\n  instance obj_main 8 8 id 100100\n"
       "end\n"},
      {"object obj_main gives event create twice (lines 5 and 6): the runner keeps only the last",
       "code create\n  exit\nend\nobject obj_main\n  event create create\n  event create create\nend\n"},
      {"sequence seq_show gives a moment at frame 3 twice (lines 6 and 8): the runner keeps only the first",
       "code seq_moment\n  exit\nend\nscript seq_moment seq_moment\nsequence seq_show\n  moment 3 seq_moment\n"
       "  moment 5 seq_moment\n  moment 3 seq_moment\nend\n"},
      {"code create: nothing gives 'hp' a value (no code stores into it, and no built-in variable, constant or asset "
       "has the name): it reads as an unknown variable; did you mean hq?",
       "code create\n  push.v $hp$ imm=-1\n  popz.v\n  push.i 1\n  conv.i.v\n  pop.v.v $hq$ imm=-1\nend\n"},
  };
  // Returning the same map each time is what lets the test compare an iterator from one call with
  // end() from another.
  return sources;
}

// Checks both directions: first each documented row against its source, then each source against
// the rows, so neither list can gain or lose a message alone.
TEST(BuilderMessages, EachDocumentedMessageIsWhatTheBuilderSays) {
  const std::vector<Row> rows = DocumentedMessages();
  ASSERT_FALSE(rows.empty()) << "docs/gamebuild.md has no table under \"What the builder says\"";
  gamebuild::SourceChecks checks;
  checks.calls = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const auto source = Sources().find(row.message);
    // Stops the whole test, because the iterator is dereferenced below.
    ASSERT_NE(source, Sources().end()) << "a documented message no source here makes";
    // A new builder per row keeps definitions apart; many sources define obj_main, and a repeated
    // name is itself an error.
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    std::vector<gamebuild::SourceError> warnings;
    // The vector lives for one row only, so the shared checks must be pointed at the new one
    // before each parse.
    checks.warnings = &warnings;
    const bool built =
        gamebuild::ParseGameSource(source->second, TestPaths_Source() + "/tests/games", game, &error, checks);
    if (row.warning) {
      EXPECT_TRUE(built) << error.line << ": " << error.message;
      // Exactly one warning is allowed, so a source must not cause a second one. The assertion
      // also guards the index below.
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].message, row.message);
    } else {
      EXPECT_FALSE(built);
      // Only the text is compared; error.line is not checked here.
      EXPECT_EQ(error.message, row.message);
      EXPECT_TRUE(warnings.empty());
    }
  }
  // Failures here do not stop the loop, so one run names all the undocumented messages.
  for (const auto& [message, source] : Sources()) {
    bool documented = false;
    for (const Row& row : rows) documented = documented || row.message == message;
    EXPECT_TRUE(documented) << "a message the docs do not list: " << message;
  }
}

}  // namespace
