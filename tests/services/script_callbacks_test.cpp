// The script callback queue and the pause event: requests run in the order
// queued with their arguments, a failing script raises its error and leaves
// the rest queued, and the pause event lasts exactly one platform step.
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "net/debug_link.h"
#include "services/script_callbacks.h"
#include "services/service_builtins.h"
#include "services_fixture.h"
#include "value/builtin_variables.h"
#include "vm/code_entry.h"
#include "vm/script.h"
#include "world/run_state.h"

namespace {

std::vector<std::string> g_Recorded;

SERVICE_BUILTIN(F_Record) {
  std::string line;
  for (int i = 0; i < argc; ++i) line.append(i ? "," : "").append(TextOf(args[i]));
  g_Recorded.push_back(line);
}

class ScriptCallbacksTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Variable_BuiltIn_Init();
    g_Recorded.clear();
    Code_Function_Add("test_record", F_Record, 2);
    AsmContext context;
    AsmError error;
    // record(argument0, argument1)
    VMBuffer* b = Asm_AssembleBuffer(
        "push.v $argument1$ imm=-1\npush.v $argument0$ imm=-1\ncall.i test_record imm=2\npopz.v\n"
        "push.i 0\nconv.i.v\nret.v\n",
        "record", context, &error);
    ASSERT_NE(b, nullptr) << error.message;
    code_ = Asm_MakeCode("record", b, 0, 2, 0);
    script_ = Script_AddInMemory("record", code_);
  }
  void TearDown() override {
    Orbo_RunScriptCallbacksDiscard();
    Script_ClearInMemory();
    delete code_;
    ServicesTest::TearDown();
  }
  // Empties the queue of what a test left (a failing request stays queued).
  void Orbo_RunScriptCallbacksDiscard() {
    for (int i = 0; i < 8; ++i) {
      try {
        Orbo_RunScriptCallbacks();
        return;
      } catch (const KXQVLException&) {
      }
    }
  }
  CCode* code_ = nullptr;
  int script_ = -1;
};

TEST_F(ScriptCallbacksTest, RequestsRunInOrderWithTheirArguments) {
  RValue two[2];
  two[0].InitString("text");
  two[1] = RValue_Real(2.5);
  Orbo_QueueScriptCallback(script_, 2, two);
  Orbo_QueueScriptCallback(script_, 0, nullptr);
  RValue_Free(&two[0]);
  EXPECT_TRUE(g_Recorded.empty());
  Orbo_RunScriptCallbacks();
  EXPECT_EQ(g_Recorded, (std::vector<std::string>{"text,2.50", "undefined,undefined"}));
  Orbo_RunScriptCallbacks();
  EXPECT_EQ(g_Recorded.size(), 2u);
}

TEST_F(ScriptCallbacksTest, AFailingScriptRaisesAndLeavesTheRestQueued) {
  Orbo_QueueScriptCallback(script_ + 40, 0, nullptr);
  Orbo_QueueScriptCallback(script_, 0, nullptr);
  std::string raised;
  try {
    Orbo_RunScriptCallbacks();
  } catch (const KXQVLException& e) {
    const char* m = KXQVLException_Message(e);
    raised = m ? m : "";
  }
  EXPECT_EQ(raised, "Trying to execute non-existing script.");
  EXPECT_TRUE(g_Recorded.empty());
  Orbo_RunScriptCallbacks();
  EXPECT_EQ(g_Recorded, (std::vector<std::string>{"undefined,undefined"}));
}

TEST_F(ServicesTest, ThePauseEventLastsOneStep) {
  Orbo_SetPauseEvent(false);
  TakeErrorLines();
  Orbo_RaisePauseEvent();
  EXPECT_EQ(Answer("os_is_paused"), "<0>");
  Orbo_Update();
  EXPECT_EQ(Answer("os_is_paused"), "<1>");
  EXPECT_EQ(TakeErrorLines(), "Pause event has been registered for this frame\n");
  // A second deactivation while registered registers it again, with no
  // "unregistered" line between.
  Orbo_RaisePauseEvent();
  Orbo_Update();
  EXPECT_EQ(Answer("os_is_paused"), "<1>");
  EXPECT_EQ(TakeErrorLines(), "Pause event has been registered for this frame\n");
  Orbo_Update();
  EXPECT_EQ(Answer("os_is_paused"), "<0>");
  EXPECT_EQ(TakeErrorLines(), "Pause event has been unregistered\n");
  Orbo_Update();
  EXPECT_EQ(TakeErrorLines(), "");
}

// Withdrawing the event ends the link's hold on the game unless a tool is
// connected or the game still waits for one.
TEST_F(ServicesTest, WithdrawingThePauseEventReleasesTheHeldGame) {
  const bool connected = g_DebugLink.connected;
  const bool waiting = g_DebugLink.waitForDebugger;
  g_DebugLink.waitForDebugger = false;
  struct Case {
    bool connected;
    bool pausedAfter;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    g_DebugLink.connected = c.connected;
    Run_SetFramePaused(true);
    Orbo_RaisePauseEvent();
    Orbo_SetPauseEvent(false);
    EXPECT_EQ(Run_FramePaused(), c.pausedAfter) << "connected " << c.connected;
    Orbo_Update();
    EXPECT_EQ(Answer("os_is_paused"), "<0>");
  }
  g_DebugLink.connected = connected;
  g_DebugLink.waitForDebugger = waiting;
  Run_SetFramePaused(false);
}

}  // namespace
