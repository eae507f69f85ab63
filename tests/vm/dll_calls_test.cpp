// External calls into a native library built for the tests: defining
// functions (limits, the bundle-only rule, ".dll" names), calling them with
// real and text arguments, freeing, "-ext", and the callbacks handed to
// "RegisterCallbacks".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/async_requests.h"
#include "support/sandbox_fixture.h"
#include "base/load_save.h"
#include "support/test_paths.h"
#include "value/rvalue.h"
#include "vm/dll_calls.h"

namespace {

// Kinds as DLL_Define takes them, one per parameter. DLLResult.kind uses the same numbers: 0 for a
// real, 1 for a text.
constexpr int32_t kReal = 0, kText = 1;

// Puts the test library in the game folder as "testext.so", while Define asks for "testext.dll" by
// default, so nearly every case also goes through the matching of ".dll" names.
class DllCallsTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::copy_file(TestPaths_TestExtension(), Game("testext.so"));
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body early, perhaps while calls are switched off. Turning
    // them on here keeps that from reaching the next test.
    DLL_SetExternalCallsOff(false);
    DLL_FreeAll();
    SandboxTest::TearDown();
  }

  // Returns the function's index, 0 or more, or -1 when the define is refused.
  static int32_t Define(const char* fn, std::vector<int32_t> kinds, bool text = false,
                        const char* dll = "testext.dll") {
    return DLL_Define(dll, fn, DLL_CDECL, int32_t(kinds.size()), kinds.data(), text);
  }

  // The two lists run in parallel by argument position, and the declared kind decides which one is
  // read. For greet, {0, 3} with {"you"} means text "you" at position 0, where the real 0 only
  // fills the place, and real 3 at position 1. The longer list gives the argument count.
  static DLLResult Call(int32_t index, std::vector<double> reals, std::vector<const char*> texts = {}) {
    DLLArguments args{};
    for (size_t i = 0; i < reals.size(); ++i) args.reals[i] = reals[i];
    for (size_t i = 0; i < texts.size(); ++i) args.texts[i] = texts[i];
    DLLResult r{};
    (void)DLL_CallNative(index, int32_t(std::max(reals.size(), texts.size())), args, &r);  // (a refused call leaves the real 0, which the cases read)
    return r;
  }
};

}  // namespace

TEST_F(DllCallsTest, DefinesFollowTheLimitsAndLoadOnlyFromTheBundle) {
  // Sixteen reals are accepted and seventeen refused. One text among five arguments is refused
  // too, though four texts pass in the RegisterCallbacks case.
  std::vector<int32_t> reals16(16, kReal), reals17(17, kReal), mixed5 = {kReal, kReal, kText, kReal, kReal};
  EXPECT_GE(Define("sum16", reals16), 0);
  EXPECT_EQ(Define("sum16", reals17), -1);
  EXPECT_EQ(Define("sum16", mixed5), -1);
  EXPECT_EQ(Define("missing_export", {}), -1);
  EXPECT_EQ(Define("add3", {kReal, kReal, kReal}, false, "nothere.dll"), -1);
  // The same library elsewhere is not loaded: only the bundle counts, by
  // absolute path, never the system's search or the save area.
  EXPECT_EQ(Define("add3", {kReal, kReal, kReal}, false, TestPaths_TestExtension().c_str()), -1);
  std::filesystem::copy_file(TestPaths_TestExtension(), Save("saved.so"));
  EXPECT_EQ(Define("add3", {kReal, kReal, kReal}, false, "saved.so"), -1);
  EXPECT_EQ(Define("add3", {kReal, kReal, kReal}, false, "libc.so.6"), -1);
  // Nor a library the player picked in an open-file dialog.
  LoadSave_AddAllowedPath(&g_LoadSave.bundleAllowList, TestPaths_TestExtension().c_str(), false);
  EXPECT_EQ(Define("add3", {kReal, kReal, kReal}, false, TestPaths_TestExtension().c_str()), -1);

  int32_t a = Define("add3", {kReal, kReal, kReal});
  int32_t b = Define("greet", {kText, kReal}, true, "TESTEXT.so");  // letter case of the bundle
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(DLL_Get(a)->module, DLL_Get(b)->module);  // loaded once
  // The stored path is the bundle file's own, not the name in the define, which here differed in
  // ending or letter case.
  EXPECT_EQ(std::string(DLL_Get(a)->path), Game("testext.so"));
}

TEST_F(DllCallsTest, CallsPassRealsAndTextsAndCopyNothingTheyShouldNot) {
  int32_t add3 = Define("add3", {kReal, kReal, kReal});
  int32_t greet = Define("greet", {kText, kReal}, true);
  int32_t length = Define("text_length", {kText});
  int32_t none = Define("no_text", {}, true);
  int32_t sum16 = Define("sum16", std::vector<int32_t>(16, kReal));

  DLLResult r = Call(add3, {1.5, 2, 3});
  EXPECT_EQ(r.kind, 0);
  EXPECT_DOUBLE_EQ(r.real, 6.5);
  r = Call(greet, {0, 3}, {"you"});
  EXPECT_EQ(r.kind, 1);
  EXPECT_STREQ(r.text, "hello you x3");
  EXPECT_DOUBLE_EQ(Call(length, {0}, {"four"}).real, 4);
  EXPECT_DOUBLE_EQ(Call(length, {0}, {nullptr}).real, -1);  // a null text pointer reaches the library
  r = Call(none, {});
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(r.text, nullptr);
  std::vector<double> sixteen(16);
  for (int i = 0; i < 16; ++i) sixteen[size_t(i)] = i + 1;
  // 1 + 2 + ... + 16 = 16 * 17 / 2 = 136, so a lost sixteenth argument would show.
  EXPECT_DOUBLE_EQ(Call(sum16, sixteen).real, 136);

  // A wrong argument count or index calls nothing and gives the real 0.
  DLLArguments args{};
  DLLResult out{};
  EXPECT_FALSE(DLL_CallNative(add3, 2, args, &out));
  EXPECT_EQ(out.kind, 0);
  EXPECT_EQ(out.real, 0);
  EXPECT_FALSE(DLL_CallNative(99, 0, args, &out));
  // -1 is what a refused define returns, so a script may well pass it on.
  EXPECT_FALSE(DLL_CallNative(-1, 0, args, &out));
}

TEST_F(DllCallsTest, AValueOfAnotherKindPassesItsTextWhereATextIsDeclared) {
  const int32_t length = Define("text_length", {kText});
  const int32_t greet = Define("greet", {kText, kReal}, true);
  RValue result = RValue_Real(0);
  // Each pair holds a value and the length of its text: "12" has 2 characters, "-7" has 2, and 1.5
  // is written with 4.
  for (const auto& [value, shown] : {std::pair{RValue_Real(12), 2.0}, std::pair{RValue_Real(1.5), 4.0},
                                     std::pair{RValue_Int64(-7), 2.0}}) {
    // The loop's binding is const, and DLL_Call takes a pointer to a changeable value.
    RValue arg = value;
    DLL_Call(length, 1, &arg, &result);
    EXPECT_EQ(result.val, shown);
  }
  RValue two[2] = {RValue_Real(42), RValue_Real(2)};
  DLL_Call(greet, 2, two, &result);
  EXPECT_STREQ(result.GetString(), "hello 42 x2");
  RValue_Free(&result);
}

TEST_F(DllCallsTest, ExternalCallsOffAndFreedLibrariesEnterNothing) {
  int32_t init = Define("ext_init", {});
  int32_t count = Define("init_calls", {});
  // The library keeps its own count, so the checks compare with this starting value instead of 0.
  double before = Call(count, {}).real;
  DLL_SetExternalCallsOff(true);
  EXPECT_EQ(Call(init, {}).real, 0);
  DLL_SetExternalCallsOff(false);
  // Reading the count is itself an external call, so calls must be on again first. An unchanged
  // count shows that the refused call never entered the library.
  EXPECT_EQ(Call(count, {}).real, before);
  EXPECT_EQ(Call(init, {}).real, before + 1);

  // Freeing goes by library path, so it ends count as well as init.
  DLL_Free(DLL_Get(init)->path);
  DLLArguments args{};
  DLLResult out{};
  EXPECT_FALSE(DLL_CallNative(init, 0, args, &out));
  EXPECT_FALSE(DLL_CallNative(count, 0, args, &out));
}

TEST_F(DllCallsTest, RegisterCallbacksLetsTheLibraryRaiseAsyncEvents) {
  DLL_SetExternalCallsOff(true);  // defines still call "RegisterCallbacks"
  ASSERT_GE(Define("RegisterCallbacks", {kText, kText, kText, kText}), 0);
  DLL_SetExternalCallsOff(false);
  // Nothing here calls RegisterCallbacks by its index, so the define alone must have handed the
  // callbacks over.
  EXPECT_EQ(Call(Define("callbacks_registered", {}), {}).real, 1);

  // Static, so that the lambda below can use it without a capture. It outlives the test body,
  // hence the clear.
  static std::vector<int32_t> seen;
  seen.clear();
  EXPECT_EQ(Call(Define("raise_event", {kReal}), {double(ASYNC_EVENT_SYSTEM)}).real, 1);
  // The handler is first given here, after raise_event has returned, so the event must have waited
  // in between.
  LoadSave_HandleAsyncRequests([](int32_t subtype, int32_t) { seen.push_back(subtype); });
  EXPECT_EQ(seen, std::vector<int32_t>{ASYNC_EVENT_SYSTEM});
}
