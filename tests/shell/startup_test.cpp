// The error form's buttons, the splash's fit and the registrar order.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>

#include "base/console.h"
#include "shell/error_form.h"
#include "base/memory_manager.h"
#include "base/runner_state.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "shell/startup.h"
#include "host/clipboard.h"
#include "support/captured_console.h"

namespace {

TEST(ErrorForm, CopyPutsTheTextOnTheClipboardAndClearForgetsIt) {
  CErrorForm form;
  form.m_text = "the error";
  form.m_ignoreAllowed = 0;
  ASSERT_TRUE(HostClipboard_SetText("before"));
  EXPECT_EQ(form.OnButton(ErrorForm_Ignore), -1) << "no Ignore when ignoring is not allowed";
  EXPECT_EQ(form.OnButton(ErrorForm_Copy), -1);
  EXPECT_EQ(HostClipboard_GetText(), "the error");
  ASSERT_TRUE(HostClipboard_SetText("unchanged"));
  EXPECT_EQ(form.OnButton(ErrorForm_Clear), -1);
  EXPECT_EQ(form.OnButton(ErrorForm_Copy), -1);
  EXPECT_EQ(HostClipboard_GetText(), "unchanged") << "Clear then Copy copies nothing";
  EXPECT_EQ(form.OnButton(ErrorForm_Abort), 1);
  form.m_ignoreAllowed = 1;
  EXPECT_EQ(form.OnButton(ErrorForm_Ignore), 0);
}

TEST(ErrorForm, WithoutADisplayTheTextGoesToStandardErrorAndAborts) {
  CErrorForm form;
  form.m_text = "fatal thing";
  form.m_ignoreAllowed = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(form.ShowModal(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Code Error: fatal thing"), std::string::npos) << err;
}

// Scripts run on the main thread only: an allocation that fails on another
// thread (an HTTP request's, say) answers null to its caller and raises no
// script error there. Errors are kept quiet here, so a raised one shows as
// the error-seen flag.
TEST(OutOfMemory, OnlyTheMainThreadRaisesAScriptError) {
  ASSERT_TRUE(Runner_IsMainThread());
  MemoryManager::SetOutOfMemoryCallback(RunnerOutOfMemory);
  g_VMError.quietErrors = true;
  g_VMError.errorSeen = false;
  const size_t huge = SIZE_MAX - 8;
  void* fromWorker = &g_VMError;
  bool threw = false;
  std::thread worker([&] {
    try {
      fromWorker = KX_ALLOC(huge);
    } catch (...) {
      threw = true;
    }
  });
  worker.join();
  EXPECT_EQ(fromWorker, nullptr);
  EXPECT_FALSE(threw);
  EXPECT_FALSE(g_VMError.errorSeen) << "no script error from a worker thread";
  EXPECT_EQ(KX_ALLOC(huge), nullptr);
  EXPECT_TRUE(g_VMError.errorSeen) << "the main thread raises it";
  g_VMError.quietErrors = false;
  g_VMError.errorSeen = false;
  MemoryManager::SetOutOfMemoryCallback(nullptr);
}

TEST(Splash, PictureKeepsItsAspectWithEqualBars) {
  SplashRect r = Runner_SplashFit(1920, 1080, 1000, 1000);
  EXPECT_FLOAT_EQ(r.left, 420);
  EXPECT_FLOAT_EQ(r.right, 1500);
  EXPECT_FLOAT_EQ(r.top, 0);
  EXPECT_FLOAT_EQ(r.bottom, 1080);
  r = Runner_SplashFit(800, 800, 1920, 1080);
  EXPECT_FLOAT_EQ(r.left, 0);
  EXPECT_FLOAT_EQ(r.top, 175);
  EXPECT_FLOAT_EQ(r.bottom, 625);
  r = Runner_SplashFit(800, 0, 10, 10);
  EXPECT_FLOAT_EQ(r.right, 800) << "nothing is fitted when a height is 0";
}

TEST(StartupOrder, RegistrarGroupsRunInTheirFixedOrderEveryTime) {
  CapturedConsole captured;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &captured;
  InitQVLFunctions();
  const std::string first = captured.text;
  const int32_t registered = g_BuiltinFunctions.count;
  captured.text.clear();
  InitQVLFunctions();
  ReleaseConsole = saved;
  // A game started by another game registers afresh: the table is replaced,
  // not grown by a second copy.
  EXPECT_EQ(g_BuiltinFunctions.count, registered);
  EXPECT_EQ(first,
            "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
            "Physics..Gamepad..Buffers..Networking..Shaders..InitPushFunctions...Orbo..Fini\n");
  EXPECT_EQ(captured.text, first);
  EXPECT_EQ(Runner_RegistrarGroupCount(), 19);
  EXPECT_STREQ(Runner_ShutdownStepName(0), "Gesture_Shutdown");
  EXPECT_STREQ(Runner_ShutdownStepName(Runner_ShutdownStepCount() - 1), "GC_Shutdown");
}

}  // namespace
