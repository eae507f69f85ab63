// The game builder and the loader refuse the same numbers: what a source
// gives that the builder refuses at its line, the same game laid through the
// builder's library (whose writer does not check it) gives to the loader,
// which refuses the file naming the same number.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gamebuild/game_source.h"
#include "loader_fixture.h"

namespace {

class BuilderAgreesTest : public LoaderTest {};

TEST_F(BuilderAgreesTest, WhatTheBuilderRefusesAtItsLineTheLoaderRefusesInTheFile) {
  struct Case {
    std::string source;      // refused at its line
    std::string accepted;    // the same with a value the builder takes
    std::function<void(gamebuild::GameBuilder&)> lay;  // puts the refused value back
    std::string builder, loader;  // what each says
  };
  const std::string code = "code c\n  exit\nend\n";
  const std::string ext = "extension e\n  file \"e.dll\"\n";
  const Case cases[] = {
      {code + "object o\n  event 15 c\nend\n", code + "object o\n  event 0 c\nend\n",
       [](gamebuild::GameBuilder& g) { g.objects[0]->events[0].type = 15; }, "'15' is out of range (0 to 14)",
       "event type 15 is outside 0 to 14"},
      {code + "object o\n  event 40 c\nend\n", code + "object o\n  event 0 c\nend\n",
       [](gamebuild::GameBuilder& g) { g.objects[0]->events[0].type = 40; }, "'40' is out of range (0 to 14)",
       "event type 40 is outside 0 to 14"},
      {ext + "  function f g id -1\nend\n", ext + "  function f g\nend\n",
       [](gamebuild::GameBuilder& g) { g.extensions[0]->files[0]->functions[0].id = -1; },
       "'-1' is out of range (0 to 2147483647)", "function id -1 is not between 0 and"},
      {ext + "  function f g id 2000000000\nend\n", ext + "  function f g\nend\n",
       [](gamebuild::GameBuilder& g) { g.extensions[0]->files[0]->functions[0].id = 2000000000; },
       "function id 2000000000 is past", "function id 2000000000 is not between 0 and"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    gamebuild::GameBuilder refused;
    gamebuild::SourceError said;
    EXPECT_FALSE(gamebuild::ParseGameSource(c.source, ".", refused, &said));
    EXPECT_NE(said.message.find(c.builder), std::string::npos) << said.message;
    gamebuild::GameBuilder laid;
    ASSERT_TRUE(gamebuild::ParseGameSource(c.accepted, ".", laid, &said)) << said.line << ": " << said.message;
    c.lay(laid);
    error.text.clear();
    EXPECT_FALSE(Load(laid.Build()));
    EXPECT_NE(error.text.find(c.loader), std::string::npos) << error.text;
    GameData_Free();
  }
}

}  // namespace
