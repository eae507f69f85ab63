// The floor check: the real tree keeps its order, and each way of breaking
// an order (an include up a floor, two folders of one floor including each
// other, a folder on no floor) is reported with the file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "floors/floors.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

class FloorTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("floors_test_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }
  // The report of the check, "" when it passes.
  std::string Check() {
    std::string report;
    const bool ok = floors::Floors_Check(root_.string(), &report);
    EXPECT_EQ(ok, report.empty()) << report;
    return report;
  }

  fs::path root_;
};

TEST_F(FloorTree, DownwardIncludesAndOneWayAcrossAFloorPass) {
  Write("floors.txt", "# lowest first\nbase\nleft right   # one floor\ntop\n");
  Write("base/a.h", "#pragma once\n");
  Write("left/l.h", "#include \"base/a.h\"\n");
  Write("right/r.cpp", "#include \"left/l.h\"\n#include \"r.h\"\n#include <vector>\n");
  Write("right/r.h", "");
  Write("top/t.cpp", "#  include \"right/r.h\"\n#include \"base/a.h\"\n");
  Write("main.cpp", "#include \"top/t.h\"\n");
  EXPECT_EQ(Check(), "");
}

TEST_F(FloorTree, EachBreachIsReportedWithItsFileAndLine) {
  Write("floors.txt", "base\nleft right\ntop\n");
  Write("base/a.cpp", "// a comment\n#include \"top/t.h\"\n");          // up two floors
  Write("base/b.cpp", "#include \"../right/r.h\"\n");                     // up, written relative
  Write("left/l.cpp", "#include \"right/r.h\"\n");                        // across ...
  Write("right/r.h", "#include \"left/l.h\"\n");                          // ... and back
  Write("left/l.h", "");
  Write("top/t.h", "");
  Write("stray/s.h", "");                                                 // on no floor
  const std::string report = Check();
  EXPECT_NE(report.find("base/a.cpp:2: includes top/t.h: runs up"), std::string::npos) << report;
  EXPECT_NE(report.find("base/b.cpp:1: includes right/r.h: runs up"), std::string::npos) << report;
  EXPECT_NE(report.find("left/l.cpp:1: includes right/r.h: left/ and right/ stand on one floor"), std::string::npos)
      << report;
  EXPECT_NE(report.find("right/r.h:1: includes left/l.h: right/ and left/ stand on one floor"), std::string::npos)
      << report;
  EXPECT_NE(report.find("the folder stray is on no floor"), std::string::npos) << report;
}

TEST_F(FloorTree, TheListItselfMustBeSound) {
  EXPECT_NE(Check().find("cannot be read"), std::string::npos);
  Write("floors.txt", "base\nbase\n");
  Write("base/a.h", "");
  EXPECT_NE(Check().find("base is named twice"), std::string::npos);
  Write("floors.txt", "base\ngone\n");
  EXPECT_NE(Check().find("names gone, which is not a folder"), std::string::npos);
}

// The runner's own tree keeps its order; an include placed up a floor on
// that same order is caught.
TEST(Floors, TheSourceTreeKeepsItsOrder) {
  const std::string src = TestPaths_Source() + "/src";
  std::string report;
  EXPECT_TRUE(floors::Floors_Check(src, &report)) << report;

  std::ifstream in(src + "/floors.txt");
  std::stringstream text;
  text << in.rdbuf();
  floors::FloorOrder order;
  std::string error;
  ASSERT_TRUE(floors::ParseFloorOrder(text.str(), &order, &error)) << error;
  ASSERT_GE(order.floors.size(), 2u);
  const std::string lowest = order.floors.front().front(), highest = order.floors.back().front();
  std::vector<floors::Include> includes = floors::CollectIncludes(src);
  ASSERT_FALSE(includes.empty());
  EXPECT_TRUE(floors::CheckIncludes(src, order, includes).empty());
  includes.push_back({lowest + "/placed.cpp", 3, highest + "/anything.h"});
  const std::vector<floors::Violation> found = floors::CheckIncludes(src, order, includes);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].include.file, lowest + "/placed.cpp");
}

}  // namespace
