// Every number of the text form, taken from the builder's own table of them
// (gamebuild/source_numbers.h), which the source reader reads each number
// through: at each end of its range the entry's source builds, into a file
// that holds the number as written; past each end it is refused at its
// line, with the range. The games made of all entries at their low ends,
// and of all at their high ends (each header entry, and each value that
// freezes the game while its window is inactive, a game of its own), run
// in the real runner with no error and no sanitizer line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/options.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "gamebuild/source_numbers.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "support/text_lines.h"

namespace {

namespace fs = std::filesystem;
using gamebuild::NumberForm;
using gamebuild::NumberStore;
using gamebuild::SourceField;
using gamebuild::SourceNumber;

// What every entry's source may name (docs/gamebuild.md): a code block and
// its script, a sprite and a background with a tile set of 2 x 2 tiles from
// dot.png (4 x 4 pixels), an object.
const char kPrelude[] =
    "code c_exit\n  exit\nend\nscript scr c_exit\n"
    "sprite spr\n  image \"dot.png\"\nend\n"
    "background bg\n  image \"dot.png\"\n  tileset 2 2 columns 2 count 4\nend\n"
    "object obj\nend\n";

const fs::path kFolder = fs::path(TestPaths_Source()) / "tests" / "games";

std::vector<SourceNumber> Entries() {
  size_t count = 0;
  const SourceNumber* all = gamebuild::SourceNumber_All(&count);
  return std::vector<SourceNumber>(all, all + count);
}

// An end of a range, as the source writes it and as its number.
struct End {
  std::string text;
  int64_t whole = 0;
  double real = 0;
};

End WholeEnd(int64_t v) { return End{std::to_string(v), v, double(v)}; }
End RealEnd(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return End{text, 0, v};
}

// The ends that build in the entry's source, and the numbers just past them.
End Low(const SourceNumber& n) { return n.form == NumberForm::Fraction ? RealEnd(n.lowReal) : WholeEnd(n.sampleLow); }
End High(const SourceNumber& n) {
  return n.form == NumberForm::Fraction ? RealEnd(n.highReal) : WholeEnd(n.sampleHigh);
}
// Past an end: one further for a whole number (written out where the 64
// bits end), past a float's largest for a full float range, else one more.
std::string Past(const SourceNumber& n, bool high) {
  if (n.form == NumberForm::Fraction) {
    const double end = high ? n.highReal : n.lowReal;
    if (std::fabs(end) == double(FLT_MAX)) return high ? "3.5e38" : "-3.5e38";
    return RealEnd(end + (high ? 1 : -1)).text;
  }
  const int64_t end = high ? n.sampleHigh : n.sampleLow;
  if (high && end == INT64_MAX) return "9223372036854775808";
  if (!high && end == INT64_MIN) return "-9223372036854775809";
  return std::to_string(high ? end + 1 : end - 1);
}

// The entry's source with its number and names filled in.
std::string Sample(const SourceNumber& n, const std::string& number, size_t index) {
  std::string s = n.sample;
  for (size_t at; (at = s.find("{n}")) != std::string::npos;) s.replace(at, 3, std::to_string(index));
  const size_t at = s.find("{}");
  return s.replace(at, 2, number);
}

// The line (1-based) of a whole source that holds the entry's number.
int NumberLine(const SourceNumber& n) {
  const std::string before = std::string(kPrelude) + std::string(n.sample).substr(0, std::string(n.sample).find("{}"));
  int line = 1;
  for (char c : before) line += c == '\n';
  return line;
}

bool Parse(const std::string& text, gamebuild::GameBuilder& game, gamebuild::SourceError* error) {
  return gamebuild::ParseGameSource(text, kFolder.string(), game, error);
}

// The bytes the file holds the number in.
std::vector<uint8_t> Encoded(const SourceNumber& n, const End& v) {
  std::vector<uint8_t> b;
  auto put = [&](uint64_t bits, size_t width) {
    for (size_t k = 0; k < width; ++k) b.push_back(uint8_t(bits >> (8 * k)));
  };
  switch (n.store) {
    case NumberStore::U8: put(uint64_t(v.whole), 1); break;
    case NumberStore::I16:
    case NumberStore::U16: put(uint64_t(v.whole), 2); break;
    case NumberStore::I32: put(uint64_t(v.whole), 4); break;
    case NumberStore::I64: put(uint64_t(v.whole), 8); break;
    case NumberStore::F32: {
      const float f = float(v.real);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      put(bits, 4);
      break;
    }
    case NumberStore::None: break;
  }
  return b;
}

// The file built with the number at `v` holds it where the file built with
// another number of the range differs from it.
void ExpectHeldAsWritten(const SourceNumber& n, size_t index, const End& v, const std::string& other) {
  const std::vector<uint8_t> want = Encoded(n, v);
  if (want.empty()) return;
  gamebuild::GameBuilder a, b;
  gamebuild::SourceError error;
  ASSERT_TRUE(Parse(kPrelude + Sample(n, v.text, index), a, &error)) << error.message;
  ASSERT_TRUE(Parse(kPrelude + Sample(n, other, index), b, &error)) << error.message;
  const std::vector<uint8_t> file = a.Build(), second = b.Build();
  size_t from = 0, to = file.size();
  if (file.size() == second.size()) {
    size_t d = 0;
    while (d < file.size() && file[d] == second[d]) ++d;
    ASSERT_LT(d, file.size()) << "the two numbers built the same file";
    from = d >= want.size() - 1 ? d - (want.size() - 1) : 0;
    to = std::min(d + 1, file.size() - want.size() + 1);
  }
  bool held = false;
  for (size_t at = from; at < to && !held; ++at) held = std::memcmp(&file[at], want.data(), want.size()) == 0;
  EXPECT_TRUE(held) << "the file does not hold " << v.text << " where the number goes";
}

// Another number of the entry's range than the end given (for the files to
// differ in it).
std::string Inside(const SourceNumber& n, const End& v, bool high) {
  if (n.form == NumberForm::Fraction) return RealEnd(v.real / 2).text;
  return std::to_string(high ? v.whole - 1 : v.whole + 1);
}

TEST(SourceNumbers, EachBuildsAtItsEndsAsWrittenAndIsRefusedPastThemAtItsLineWithItsRange) {
  const std::vector<SourceNumber> entries = Entries();
  ASSERT_EQ(entries.size(), size_t(SourceField::kCount));
  for (size_t i = 0; i < entries.size(); ++i) {
    const SourceNumber& n = entries[i];
    SCOPED_TRACE(std::string(n.section) + " " + n.key + " " + n.which);
    // at the ends: it builds, and the file holds it
    std::vector<std::pair<End, bool>> ends = {{Low(n), false}};
    if (n.sampleHighKnown) ends.push_back({High(n), true});
    for (const auto& [v, high] : ends) {
      gamebuild::GameBuilder game;
      gamebuild::SourceError error;
      EXPECT_TRUE(Parse(kPrelude + Sample(n, v.text, i), game, &error))
          << v.text << ": line " << error.line << ": " << error.message;
      if (n.form != NumberForm::Fraction && n.sampleLow == n.sampleHigh) continue;
      ExpectHeldAsWritten(n, i, v, Inside(n, v, high));
    }
    // past the ends: refused at the number's line, with the range (or, past
    // where the entry's own game narrows it, with what narrows it)
    const std::string range = gamebuild::SourceNumber_Range(n.field);
    std::vector<std::pair<std::string, std::string>> past = {{Past(n, false), range}};
    const bool whole = n.form != NumberForm::Fraction;
    if (whole && n.sampleLow > n.low) past = {{Past(n, false), n.beyond}, {std::to_string(n.low - 1), range}};
    if (!n.sampleHighKnown) {
      past.push_back({std::to_string(n.high), n.beyond});
      past.push_back({std::to_string(n.high + 1), range});
    } else if (whole && n.sampleHigh < n.high) {
      past.push_back({Past(n, true), n.beyond});
      past.push_back({std::to_string(n.high + 1), range});
    } else {
      past.push_back({Past(n, true), range});
    }
    for (const auto& [text, said] : past) {
      gamebuild::GameBuilder game;
      gamebuild::SourceError error;
      EXPECT_FALSE(Parse(kPrelude + Sample(n, text, i), game, &error)) << text << " was taken";
      EXPECT_EQ(error.line, NumberLine(n)) << text << ": " << error.message;
      EXPECT_NE(error.message.find(said), std::string::npos) << text << ": " << error.message;
    }
  }
}

// A fraction nearer 0 than a float holds, but 0, would be held as 0: it is
// refused at its line, as one past the range is; the least a float holds,
// each way, is taken as written (no entry's range ends short of it).
TEST(SourceNumbers, AFractionNearerZeroThanAFloatHoldsIsRefusedAtItsLine) {
  const std::vector<SourceNumber> entries = Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const SourceNumber& n = entries[i];
    if (n.form != NumberForm::Fraction) continue;
    SCOPED_TRACE(std::string(n.section) + " " + n.key + " " + n.which);
    for (const char* text : {"1e-50", "-1e-50", "1e-400", "-1e-400", "7e-46"}) {
      gamebuild::GameBuilder game;
      gamebuild::SourceError error;
      EXPECT_FALSE(Parse(kPrelude + Sample(n, text, i), game, &error)) << text << " was taken";
      EXPECT_EQ(error.line, NumberLine(n)) << text;
      EXPECT_EQ(error.message, std::string("'") + text + "' " + gamebuild::SourceNumber_Underflow()) << text;
    }
    for (const float least : {FLT_TRUE_MIN, -FLT_TRUE_MIN}) {
      const End v = RealEnd(least);
      gamebuild::GameBuilder game;
      gamebuild::SourceError error;
      if (Parse(kPrelude + Sample(n, v.text, i), game, &error)) {
        ExpectHeldAsWritten(n, i, v, "1");
      } else {  // (a font's size is a fraction above 0 only in the header's newer form)
        EXPECT_EQ(n.field, SourceField::FontSize) << v.text << ": " << error.message;
        EXPECT_EQ(error.message.find("out of range"), std::string::npos) << error.message;
      }
    }
  }
}

// The grammar the reader reads (the keys each section's lines begin with,
// the words a source's own lines begin with) and the numbers table are one:
// each entry names a key of the grammar, and a line of any key of the
// grammar reads its numbers through entries of its own key (else the reader
// says the builder's fault, kSourceNumbersOwnEntries): so a key added to the
// grammar with a number fails here until its number has its entry, which
// the tests above then drive past its ends. Each key is tried with words
// that are numbers, a name first or not, at the top of its section and, in
// a sequence, inside a track.
TEST(SourceNumbers, EveryKeyOfTheGrammarReadsItsNumbersThroughEntriesOfItsOwn) {
  std::vector<std::pair<std::string, std::vector<std::string>>> grammar = gamebuild::SectionKeys();
  grammar.emplace_back("", gamebuild::SourceOpeningWords());
  for (const SourceNumber& n : Entries()) {
    bool known = false;
    for (const auto& [section, keys] : grammar)
      known = known || (section == n.section && std::find(keys.begin(), keys.end(), n.key) != keys.end());
    EXPECT_TRUE(known) << "the entry of " << n.section << " '" << n.key << "' (" << n.which
                       << ") names no key of the grammar";
  }
  std::string numbers;
  for (int k = 0; k < 12; ++k) numbers += " 70000";
  for (const auto& [section, keys] : grammar)
    for (const std::string& key : keys) {
      SCOPED_TRACE(section + " '" + key + "'");
      std::vector<std::string> lines;
      for (const std::string& line : {key + numbers, key + " s" + numbers}) {
        if (section.empty()) {
          lines.push_back(line + "\n");
          continue;
        }
        lines.push_back(section + " s\n  " + line + "\nend\n");
        if (section == "sequence") lines.push_back(section + " s\n  track real\n    " + line + "\n  end\nend\n");
      }
      for (const std::string& text : lines) {
        gamebuild::GameBuilder game;
        gamebuild::SourceError error;
        if (Parse(kPrelude + text, game, &error)) continue;
        EXPECT_EQ(error.message.find(gamebuild::kSourceNumbersOwnEntries), std::string::npos)
            << text << "line " << error.line << ": " << error.message;
      }
    }
}

// ---- the games at the ends run ----------------------------------------------------

// Runs a game built from the source; true when it ran to its end with exit
// code 0 and said no error (but `said`, when given, a line the game's own
// numbers make the runner say) and no sanitizer line.
void ExpectRuns(const std::string& tag, const std::string& source, bool frames, const char* said = nullptr) {
  const fs::path dir = fs::temp_directory_path() / ("numbers_" + tag + "_" + std::to_string(TestPaths_ProcessId()));
  fs::create_directories(dir);
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  gamebuild::SourceChecks checks;
  checks.runnable = true;
  ASSERT_TRUE(gamebuild::ParseGameSource(source, kFolder.string(), game, &error, checks))
      << tag << ": line " << error.line << ": " << error.message;
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));
  std::vector<std::string> argv = {TestPaths_Runner(), "-game", file};
  if (!frames) argv.push_back("-headless");
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ProgramResult r;
  r = RunProgram(argv, dir.string(), 240);
  unsetenv("XDG_DATA_HOME");
  fs::remove_all(dir);
  EXPECT_FALSE(r.timedOut) << tag;
  EXPECT_EQ(r.exitCode, 0) << tag << "\n" << r.out << r.err;
  for (const std::string& line : TextLines(r.out + r.err)) {
    if (said && line == said) continue;
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << tag << ": " << line;
    EXPECT_EQ(line.find("runtime error"), std::string::npos) << tag << ": " << line;
    EXPECT_EQ(line.find("Sanitizer"), std::string::npos) << tag << ": " << line;
  }
}

// A game whose options freeze it while its window is inactive runs no step
// and draws nothing until its window is the active one; the test's window
// (on an offscreen display, where no window ever takes the focus) never is.
bool FreezesWhileInactive(const SourceNumber& n, const End& v) {
  return n.field == SourceField::OptionsFlags && (uint64_t(v.whole) & kOptionFreezeWhenInactive) != 0;
}

// A game of every entry but the header's at one end: each entry's source
// with a name suffix of its own; the controller, carried from room to room,
// visits every room for a frame and then ends the game. An entry that
// freezes the game is left to a game of its own (FrozenGamesAt).
std::string AllAt(bool high) {
  const std::vector<SourceNumber> entries = Entries();
  std::string sources, order = "rm_main";
  for (size_t i = 0; i < entries.size(); ++i) {
    const SourceNumber& n = entries[i];
    if (std::string(n.section) == "header") continue;
    const End v = high ? High(n) : Low(n);
    if (high && !n.sampleHighKnown) continue;
    if (FreezesWhileInactive(n, v)) continue;
    sources += Sample(n, v.text, i);
    if (std::string(n.section) == "room") order += " rm_" + std::to_string(i);
  }
  return std::string(kPrelude) +
         "code ctl_step\n  push.v $room$ imm=-1\n  call.i room_next imm=1\n  push.i 0\n  set.i.v mode=1\n"
         "  bf more\n  call.i game_end imm=0\n  popz.v\n  exit\nmore:\n  call.i room_goto_next imm=0\n  popz.v\nend\n"
         "object obj_ctl\n  persistent\n  event step ctl_step\nend\n"
         "room rm_main\n  instance obj_ctl 0 0 id 100000\n  instance obj 8 8 id 100001\nend\n" +
         sources + "header\n  version 17\n  room_order " + order + "\nend\n";
}

// The entries at that end that freeze the game, each in a game of its own
// that runs frames but ends from its first room's creation, which no freeze
// holds back (a step would never come).
std::vector<std::pair<std::string, std::string>> FrozenGamesAt(bool high) {
  const std::vector<SourceNumber> entries = Entries();
  std::vector<std::pair<std::string, std::string>> games;
  for (size_t i = 0; i < entries.size(); ++i) {
    const SourceNumber& n = entries[i];
    if (high && !n.sampleHighKnown) continue;
    const End v = high ? High(n) : Low(n);
    if (!FreezesWhileInactive(n, v)) continue;
    games.emplace_back(std::string(n.section) + "_" + n.key + (high ? "_high" : "_low"),
                       std::string(kPrelude) +
                           "code ctl_create\n  call.i game_end imm=0\n  popz.v\nend\n"
                           "object obj_ctl\n  event create ctl_create\nend\n"
                           "room rm_main\n  instance obj_ctl 0 0 id 100000\n  instance obj 8 8 id 100001\nend\n" +
                           Sample(n, v.text, i) + "header\n  version 17\n  room_order rm_main\nend\n");
  }
  return games;
}

TEST(SourceNumbers, TheGameOfEveryLowEndRuns) {
  ExpectRuns("low", AllAt(false), true);
  for (const auto& [tag, source] : FrozenGamesAt(false)) ExpectRuns(tag, source, true);
}
TEST(SourceNumbers, TheGameOfEveryHighEndRuns) {
  ExpectRuns("high", AllAt(true), true);
  const auto frozen = FrozenGamesAt(true);
  EXPECT_EQ(frozen.size(), 1u);  // the options' flag word, whose high end holds every bit
  for (const auto& [tag, source] : frozen) ExpectRuns(tag, source, true);
}

// Each header entry at each end: the first room's start-up runs.
TEST(SourceNumbers, EachHeaderEndRuns) {
  const std::vector<SourceNumber> entries = Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const SourceNumber& n = entries[i];
    if (std::string(n.section) != "header") continue;
    for (bool high : {false, true}) {
      if (high && !n.sampleHighKnown) continue;
      const End v = high ? High(n) : Low(n);
      // (a Steam game, which any app id but 0 makes, runs without Steam's
      // library and says so)
      const char* said = n.field == SourceField::HeaderSteamAppId
                             ? "ERROR: Failed to load libsteam_api.so error not found beside the program or on the "
                               "library path"
                             : nullptr;
      ExpectRuns(std::string(n.key) + "_" + (high ? "high" : "low"),
                 std::string(kPrelude) + "room rm_main\n  instance obj 8 8 id 100001\nend\n"
                     "header\n  room_order rm_main\nend\n" + Sample(n, v.text, i),
                 false, said);
    }
  }
}

}  // namespace
