// The check of the table "Where script code runs, and what is held across
// it": the reading of call sites (the function a call stands in, whatever
// the shape of its definition; comments, texts and declarations are no
// calls), the reading of the table, a site without a row reported with its
// file and line, and the runner's own tree passing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "script_sites/script_sites.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using script_sites::Site;

std::vector<std::string> Found(const std::string& text, const std::set<std::string>& runners) {
  std::vector<std::string> out;
  for (const Site& s : script_sites::FindSitesInText("f.cpp", text, runners))
    out.push_back(std::to_string(s.line) + " " + s.function + " " + s.callee);
  return out;
}

TEST(ScriptSites, EachCallIsNamedByTheFunctionItStandsIn) {
  const std::string text = R"src(#include "x.h"
#define RUN(x) PerformEvent(x)
namespace {
// PerformEvent(in a comment)
void Helper(int a = 1) { const char* t = "PerformEvent(1)"; PerformEvent(a); }
}  // namespace
void PerformEvent(int a);
struct Walker {
  Walker() : m_a{1}, m_b(2) { PerformEvent(m_a); }
  int m_a, m_b;
  void Visit() const {
    auto each = [&](int i) { if (i) { PerformEvent(i); } };
    struct Local { void Go() { Script_Perform(0); } };
  }
};
template <typename T>
static __attribute__((noinline)) bool Walker::Step(T t) noexcept(true) {
  return Script_Perform ( t );
}
MACRO_HANDLER(F_Builtin) { PerformEvent(0); }
const int kTable[] = {1, 2};
int Later() { return PerformEvent_Other(1) + Unlisted(2); }
)src";
  EXPECT_EQ(Found(text, {"PerformEvent", "Script_Perform"}),
            (std::vector<std::string>{"5 Helper PerformEvent", "9 Walker::Walker PerformEvent",
                                      "12 Walker::Visit PerformEvent", "13 Walker::Visit Script_Perform",
                                      "18 Walker::Step Script_Perform", "20 F_Builtin PerformEvent"}));
  const std::vector<std::string> defined = script_sites::DefinedFunctionsInText(text);
  EXPECT_EQ(defined, (std::vector<std::string>{"Helper", "Walker::Walker", "Walker::Visit", "Walker::Step",
                                               "F_Builtin", "Later"}));
}

TEST(ScriptSites, AMemberRunnerCountsOnlyForItsOwnClass) {
  const std::string text = R"(void A(CCamera* camera, World* world) {
  camera->Update();
  world->Update();
  CCamera::Update();
  Find()->Update();
}
void CCamera::Step() { Update(); }
void Other::Step() { Update(); }
)";
  EXPECT_EQ(Found(text, {"CCamera::Update"}),
            (std::vector<std::string>{"2 A Update", "4 A Update", "5 A Update", "7 CCamera::Step Update"}));
}

class SiteTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("script_sites_test_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "src" / "draw");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& relative, const std::string& text) { std::ofstream(root_ / relative) << text; }
  std::string Check() {
    std::string report;
    const bool ok =
        script_sites::ScriptSites_Check((root_ / "src").string(), (root_ / "architecture.md").string(), &report);
    EXPECT_EQ(ok, report.empty()) << report;
    return report;
  }
  fs::path root_;
};

const char kDocument[] = R"(# Architecture
## Where script code runs, and what is held across it

Functions that run script code: `PerformEvent`,
`Script_Perform`.

| Place | Script it runs | Held across the call | How it stays safe |
|---|---|---|---|
| the draw walk (`DrawRoom`, `Helper()`) | draw events | the `Ignored` list | ... |
## Next
| `Later` | not this table | | |
)";

TEST_F(SiteTree, ASiteWithoutARowIsReportedWithItsFileAndLine) {
  Write("architecture.md", kDocument);
  Write("src/draw/room.cpp", "void DrawRoom() { PerformEvent(1); }\nvoid Helper() {}\n\nvoid Later() {\n  Script_Perform(2);\n}\n");
  Write("src/draw/events.cpp", "void PerformEvent(int) {}\nbool Script_Perform(int) { return true; }\n");
  EXPECT_EQ(Check(), "draw/room.cpp:5: Later calls Script_Perform, which runs script code: no row of the table "
                     "\"Where script code runs, and what is held across it\" names `Later`\n");
  Write("src/draw/room.cpp", "void DrawRoom() { PerformEvent(1); }\nvoid Helper() { Script_Perform(2); }\n");
  EXPECT_EQ(Check(), "");
  // A listed runner that no file defines any more.
  Write("src/draw/events.cpp", "void PerformEvent(int) {}\n");
  EXPECT_NE(Check().find("the runner `Script_Perform` of the list is defined nowhere"), std::string::npos);
}

TEST_F(SiteTree, TheSectionMustListItsRunnersAndHoldItsTable) {
  EXPECT_NE(Check().find("cannot be read"), std::string::npos);
  Write("architecture.md", "# Architecture\n");
  EXPECT_NE(Check().find("no section"), std::string::npos);
  Write("architecture.md", "## Where script code runs, and what is held across it\n\n| Place | a |\n|---|---|\n| `X` | y |\n");
  EXPECT_NE(Check().find("lists no runners"), std::string::npos);
  Write("architecture.md", "## Where script code runs, and what is held across it\n\nFunctions that run script code: `A`.\n");
  EXPECT_NE(Check().find("no table rows"), std::string::npos);
}

// A hook filled with a function that runs script code, a few calls deep
// ("DrawHook" draws the skeleton, whose pose runs the script) is a path the
// sites cannot show: the check names the hook until the list names it, and
// then asks a row of every place that calls through it. A function of the
// same name called as a member of something else, or a file's own function
// of the same name, is not taken for it.
TEST_F(SiteTree, AHookFilledWithAFunctionThatRunsScriptCodeMustBeListed) {
  Write("architecture.md", kDocument);
  Write("src/draw/events.cpp", "void PerformEvent(int) {}\nbool Script_Perform(int) { return true; }\n");
  Write("src/draw/room.cpp", "void DrawRoom() { PerformEvent(1); }\n");
  Write("src/draw/hooks.h", R"(struct SkeletonHooks {
  void (*draw)(int frame) = nullptr;
  int (*count)(int) = nullptr;
};
const SkeletonHooks& Hooks();
)");
  Write("src/draw/skeleton.cpp", R"(namespace {
void Pose(int f) { if (f) PerformEvent(f); }
void Count() {}
}  // namespace
struct Skeleton { void Draw(int f) { Pose(f); } };
void DrawHook(int f) {
  auto* s = static_cast<Skeleton*>(nullptr);
  s->Draw(f);
}
int CountHook(int) { g_state.Pose(); Count(); return 0; }
void Install() {
  SkeletonHooks h;
  h.draw = DrawHook;
  h.count = CountHook;
}
)");
  Write("src/draw/sprite.cpp", R"(void DrawSprite(int f) {
  const SkeletonHooks& hooks = Hooks();
  if (hooks.draw) hooks.draw(f);
}
)");
  const std::string report = Check();
  EXPECT_NE(report.find("draw/skeleton.cpp:13: the hook `SkeletonHooks::draw` is filled with DrawHook, which runs "
                        "script code (DrawHook -> Draw -> Pose -> PerformEvent)"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("SkeletonHooks::count"), std::string::npos) << report;
  EXPECT_NE(report.find("Pose calls PerformEvent"), std::string::npos) << "the site itself, as ever";
  // Listed: the hook is a runner, and the place that calls through it needs
  // its row.
  std::string listed = kDocument;
  listed.replace(listed.find("`Script_Perform`."), 17,
                 "`Script_Perform`, `SkeletonHooks::draw`.\n\n| `Pose`, `Skeleton::Draw`, `DrawHook` | x | y | z |");
  Write("architecture.md", listed);
  const std::string after = Check();
  EXPECT_EQ(after.find("the hook"), std::string::npos) << after;
  EXPECT_NE(after.find("draw/sprite.cpp:3: DrawSprite calls draw"), std::string::npos) << after;
}

// A destructor or a noexcept function that reaches script code a few calls
// away is reported with its path, unless the document names it among those
// that run none; noexcept(false) promises nothing, and a destructor that
// calls nothing that runs script code is left alone.
TEST_F(SiteTree, ADestructorOrNoexceptFunctionThatRunsScriptCodeIsReported) {
  const std::string document = std::string(kDocument).replace(
      std::string(kDocument).find("| the draw walk"), 0,
      "| `Room::Clean`, `Room::~Room`, `Finish`, `Maybe`, `Stack::~Stack` | x | y | z |\n");
  Write("architecture.md", document);
  Write("src/draw/events.cpp", "void PerformEvent(int) {}\nbool Script_Perform(int) { return true; }\n");
  Write("src/draw/room.cpp", R"(void DrawRoom() { PerformEvent(1); }
struct Room {
  void Clean() { PerformEvent(12); }
  ~Room() { Clean(); }
};
void Finish() noexcept { Script_Perform(3); }
void Maybe() noexcept(false) { Script_Perform(4); }
struct Quiet { ~Quiet() { Release(); } };
)");
  const std::string report = Check();
  EXPECT_NE(report.find("the destructor `Room::~Room` runs script code (Room::~Room -> Clean -> PerformEvent)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("the noexcept function `Finish` runs script code (Finish -> Script_Perform)"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Maybe"), std::string::npos) << report;
  EXPECT_EQ(report.find("Quiet"), std::string::npos) << report;
  // Named with its reason: no longer reported.
  std::string named = document;
  named.insert(named.find("## Next"), "\nDestructors and noexcept functions that reach those names but run no "
                                      "script code:\n`Room::~Room` through `Clean`: its clean-up ran before.\n"
                                      "`Finish` through `Script_Perform`: never with a script.\n\n");
  Write("architecture.md", named);
  EXPECT_EQ(Check(), "");
  // The destructor found on another way than the one named: reported again.
  Write("src/draw/room.cpp", R"(void DrawRoom() { PerformEvent(1); }
struct Room {
  void Clean() {}
  ~Room() { PerformEvent(12); }
};
void Finish() noexcept { Script_Perform(3); }
)");
  const std::string again = Check();
  EXPECT_NE(again.find("the destructor `Room::~Room` runs script code (Room::~Room -> PerformEvent)"),
            std::string::npos)
      << again;
  EXPECT_EQ(again.find("Finish"), std::string::npos) << again;
}

// The runner's own tree: every call of a function that runs script code
// stands in a function that a row of the table names.
TEST(ScriptSites, EveryPlaceOfTheRunnerThatRunsScriptCodeHasItsRow) {
  std::string report;
  EXPECT_TRUE(script_sites::ScriptSites_Check(TestPaths_Source() + "/src",
                                              TestPaths_Source() + "/docs/architecture.md", &report))
      << report;
}

}  // namespace
