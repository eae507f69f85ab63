// Run-time error reports, quiet errors and the unhandled-exception exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/memory_manager.h"
#include "lib/function_method.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_disassemble.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "vm_fixture.h"

class ErrorTest : public VmTest {
 protected:
  // The stack trace of the script error that running the code raises, in
  // the fast loop or the checking one: one text per position, innermost
  // first (none, with a failure, when no error or no trace comes).
  std::vector<std::string> ErrorTrace(CCode* code, bool checking) {
    g_VM.alwaysDebugLoop = checking;
    std::vector<std::string> lines;
    try {
      VM_ExecCode(code, nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
      ADD_FAILURE() << "no error";
    } catch (const KXQVLException& e) {
      RValue* trace = e.m_value.pObj->PeekSlot(Code_Variable_Find("stacktrace"));
      EXPECT_TRUE(trace && trace->Kind() == KIND_ARRAY);
      if (trace && trace->Kind() == KIND_ARRAY)
        for (int i = 0; i < trace->pArray->Length(); ++i) lines.push_back(trace->pArray->Element(i)->GetString());
    }
    g_VM.alwaysDebugLoop = false;
    return lines;
  }
};

namespace {
std::string Member(const RValue& obj, const char* name) {
  const int id = Code_Variable_Find(name);
  RValue* cell = id >= 0 ? obj.pObj->PeekSlot(id) : nullptr;
  return cell && cell->GetString() ? cell->GetString() : "";
}
}  // namespace

TEST_F(ErrorTest, ReportNamesTheEventAndCarriesTheCallStack) {
  g_EventContext = EventContext{};
  CCode* c = Code("push.i 1\npush.i 0\ndiv.i.i\n", 4, 0, 0, "gml_error_test");
  {
    const EventScope event(0, 0, -1);
    g_EventContext.actionIndex = 2;
    try {
      VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
      FAIL() << "no error";
    } catch (const KXQVLException& e) {
      ASSERT_EQ(e.m_value.Kind(), KIND_OBJECT);
      EXPECT_STREQ(e.m_value.pObj->m_className, "KXQVLException");
      EXPECT_EQ(Member(e.m_value, "message"), "DoDiv :: Divide by zero");
      EXPECT_EQ(Member(e.m_value, "longMessage"),
                "ERROR in\naction number 3\nof Create Event\nfor object <undefined>:\n\n\nDoDiv :: Divide by zero\n"
                "at gml_error_test\n");
      EXPECT_EQ(Member(e.m_value, "script"), "gml_error_test");
      const int id = Code_Variable_Find("stacktrace");
      RValue* trace = e.m_value.pObj->PeekSlot(id);
      ASSERT_TRUE(trace && trace->Kind() == KIND_ARRAY);
      EXPECT_EQ(trace->pArray->Length(), 1);
      EXPECT_STREQ(trace->pArray->Element(0)->GetString(), "gml_error_test (line -1)");
    }
  }
  {
    const EventScope roomCode(-2, -1, -1);
    try {
      VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
      ADD_FAILURE() << "no error";
    } catch (const KXQVLException& e) {
      EXPECT_EQ(Member(e.m_value, "longMessage").rfind("FATAL ERROR in Room Creation Code for room <undefined>", 0),
                0u);
    }
  }
  // A timeline's moment: its time step and the timeline's name (the object
  // index holds the timeline's).
  {
    const EventScope moment(100000, 30, -1);
    g_EventContext.actionIndex = 2;
    try {
      VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
      ADD_FAILURE() << "no error";
    } catch (const KXQVLException& e) {
      EXPECT_EQ(Member(e.m_value, "longMessage"),
                "ERROR in\naction number 3\nat time step30\nof time line <undefined>:\n\n\nDoDiv :: Divide by zero\n"
                "at gml_error_test\n");
    }
  }
  // With no event running, the context still holds the last one that ran:
  // the report never names it.
  g_EventContext.eventType = 3;
  g_EventContext.objectIndex = 0;
  try {
    VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
    ADD_FAILURE() << "no error";
  } catch (const KXQVLException& e) {
    EXPECT_EQ(Member(e.m_value, "longMessage"),
              "ERROR in\nthe runner, outside any event:\n\n\nDoDiv :: Divide by zero\nat gml_error_test\n");
  }
  g_EventContext = EventContext{};
}

// An error 600 calls deep, after the stack moved to larger blocks on the
// way down: the stack trace names every open call, innermost first, through
// the moved frames' links, in both loops.
TEST_F(ErrorTest, TheStackTraceOfADeepErrorWalksTheFramesOfAMovedStack) {
  // sink(n): n more calls of itself, then divides by zero.
  const int sink = Script("sink",
                          "push.v $n$ imm=-13 id=0\npush.i 0\nset.i.v mode=2\nbf more\npush.i 1\npush.i 0\n"
                          "div.i.i\npopz.i\nmore:\npush.v $n$ imm=-13 id=0\npush.i 1\nsub.i.v\ncall.i 100000 imm=1\n"
                          "ret.v\n",
                          0, 1);
  ASSERT_EQ(sink, 100000);
  CCode* c = Code("push.d 600\nconv.d.v\ncall.i 100000 imm=1\n", 4, 0, 0, "gml_deep_caller");
  for (bool checking : {false, true}) {
    const std::vector<std::string> trace = ErrorTrace(c, checking);
    ASSERT_EQ(trace.size(), 602u) << "the failing call, its 600 callers and the run";
    EXPECT_EQ(trace[0], "sink (line -1)");
    for (int i = 1; i <= 600; ++i) ASSERT_EQ(trace[i], "sink") << i;
    EXPECT_EQ(trace[601], "gml_deep_caller");
  }
}

// A caller's entry in the stack trace gives the line where it resumes after
// the call it waits in: each frame keeps its own caller's resume position,
// for calls made the first time (through the call's handler) and after
// (inline), in both loops.
TEST_F(ErrorTest, EachCallersLineInTheStackTraceIsWhereItsCallResumes) {
  // thrower(x): divides by zero when x is 2.
  const int thrower = Script("thrower",
                             "push.v $x$ imm=-13 id=0\npush.i 2\nset.i.v mode=3\nbf fine\npush.i 1\npush.i 0\n"
                             "div.i.i\npopz.i\nfine:\npush.i 0\nconv.i.v\nret.v\n",
                             0, 1);
  // middle(x): line 1 (offset 0) pushes and drops 0, line 2 (offset 20)
  // pushes x, line 3 (offset 28) calls thrower, resuming at offset 36.
  const int middle = Script("middle",
                            "push.d 0\nconv.d.v\npopz.v\npush.v $x$ imm=-13 id=0\ncall.i " + std::to_string(thrower) +
                                " imm=1\nret.v\n",
                            0, 1);
  // The caller: line 1 (offset 0) calls middle(1), line 2 (offset 28)
  // pushes 2, line 3 (offset 44) calls middle, resuming at offset 52.
  const std::string call = "call.i " + std::to_string(middle) + " imm=1\n";
  CCode* c = Code("push.d 1\nconv.d.v\n" + call + "popz.v\npush.d 2\nconv.d.v\n" + call + "popz.v\n", 4, 0, 0,
                  "gml_caller");
  static const VMLineEntry kCallerLines[] = {{0, 0}, {28, 19}, {44, 36}};
  static const VMLineEntry kMiddleLines[] = {{0, 0}, {20, 7}, {28, 23}};
  c->m_pLineTable = VMBuffer_Create(reinterpret_cast<const uint8_t*>(kCallerLines), int32_t(sizeof kCallerLines), 0, 0);
  c->m_pVMSource = "first = middle(1);\nsecond = middle(\n2);\n";
  CCode* m = CScript_GetCode(Script_Find(middle - 100000));
  m->m_pLineTable = VMBuffer_Create(reinterpret_cast<const uint8_t*>(kMiddleLines), int32_t(sizeof kMiddleLines), 0, 0);
  m->m_pVMSource = "z = 0;\nreturn thrower(\nx);\n";
  for (bool checking : {false, true}) {
    const std::vector<std::string> trace = ErrorTrace(c, checking);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1], "middle (line 3) - x);") << "checking loop " << checking;
    EXPECT_EQ(trace[2], "gml_caller (line 3) - 2);") << "checking loop " << checking;
  }
}

TEST_F(ErrorTest, QuietErrorsOnlyRecordThatAnErrorHappened) {
  g_VMError.quietErrors = true;
  g_VMError.errorSeen = false;
  VM_Error("not shown %d", 1);
  EXPECT_TRUE(g_VMError.errorSeen);
  // VM_ExecError ends the run instead of throwing
  g_VMError.errorSeen = false;
  RValue r = Run("push.d 5\nconv.d.v\npush.i 1\npush.i 0\ndiv.i.i\npopz.i\n");
  EXPECT_TRUE(g_VMError.errorSeen);
  RValue_Free(&r);
  g_VMError.quietErrors = false;
}

// An error that ends a run quietly leaves the stack wherever the raising
// instruction stood: the run gives no result then (the caller's stays as it
// was), and the frames it left open give back what they hold. Here four
// ints lie on the top where a value would be read; read as one they would
// be a string at an address the code chose.
TEST_F(ErrorTest, AQuietErrorEndsTheRunWithoutAResult) {
  const int callee = Script("quiet_callee", "push.s \"kept\"\nconv.s.v\npush.i 1\npush.i 1\npush.i 1\npush.i 1\n"
                                            "push.i 1\npush.i 0\ndiv.i.i\npopz.i\npopz.i\npopz.i\npopz.i\npopz.i\nret.v\n");
  const std::string listings[] = {
      "push.i 1\npush.i 1\npush.i 1\npush.i 1\npush.i 1\npush.i 0\ndiv.i.i\n"
      "popz.i\npopz.i\npopz.i\npopz.i\npopz.i\npush.d 1\nconv.d.v\nret.v\n",
      "push.s \"caller\"\nconv.s.v\ncall.i " + std::to_string(callee) + " imm=0\npopz.v\nret.v\n",
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const std::string& listing : listings) {
      g_VMError.quietErrors = true;
      g_VMError.errorSeen = false;
      RValue r = RValue_Real(42);
      CCode* c = Code(listing, 4, 8);
      VM_ExecCode(c, nullptr, nullptr, &r, nullptr, ArgBlock(), nullptr);
      g_VMError.quietErrors = false;
      EXPECT_TRUE(g_VMError.errorSeen);
      EXPECT_EQ(ValueText(r), "r:42") << listing << (checking ? " (checking loop)" : "");
      RValue_Free(&r);
    }
  }
  g_VM.alwaysDebugLoop = false;
}

TEST_F(ErrorTest, UnhandledReportFormsAndExitCodes) {
  // A thrown number reaches the report as its text alone.
  EXPECT_EXIT(
      {
        RValue five = RValue_Real(5);
        VM_UnhandledException(&five);
      },
      testing::ExitedWithCode(1), "");
  // An exception object: its long message between rules of '#'.
  EXPECT_EXIT(
      {
        try {
          VM_ExecCode(Code("push.i 1\npush.i 0\ndiv.i.i\n"), nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
        } catch (const KXQVLException& e) {
          VM_UnhandledException(&e.m_value);
        }
      },
      testing::ExitedWithCode(1), "");
}

namespace {
void ExitWithSeven(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { *result = RValue_Real(7); }
void RaiseInHandler(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { VM_Error("the handler failed too"); }

// Registers the built-in as the unhandled-exception handler, then reports an
// unhandled exception.
void ReportWithHandler(const char* name, BuiltinFunctionHandler handler) {
  Code_Function_Add(name, handler, 1);
  int id;
  Code_Function_Find(name, &id);
  RValue args[2] = {RValue_OfKind(KIND_UNDEFINED), RValue_Real(id)};
  RValue made;
  F_Method(&made, nullptr, nullptr, 2, args);
  g_VMError.unhandledHandler.Set(&made);
  RValue five = RValue_Real(5);
  VM_UnhandledException(&five);
}
}  // namespace

TEST_F(ErrorTest, RegisteredHandlerDecidesTheExitCode) {
  EXPECT_EXIT(ReportWithHandler("vm_test_exit7", ExitWithSeven), testing::ExitedWithCode(7), "");
  // A handler that raises itself: its error is reported and the process
  // exits with 1 as for any unhandled error (never std::terminate).
  EXPECT_EXIT(ReportWithHandler("vm_test_raise_in_handler", RaiseInHandler), testing::ExitedWithCode(1), "");
}

TEST_F(ErrorTest, TheShownTextIsRecordedAndAnAbortEndsTheGame) {
  g_VMError.gameEnding = false;
  Error_Show("first", false);
  EXPECT_TRUE(g_VMError.errorOccurred);
  ASSERT_NE(g_VMError.lastError, nullptr);
  EXPECT_STREQ(g_VMError.lastError->m_thing, "first");
  Error_Show("second", true);
  EXPECT_TRUE(g_VMError.gameEnding);
  Error_Show("third", false);  // ignored once the game is ending
  EXPECT_STREQ(g_VMError.lastError->m_thing, "second");
  g_VMError.gameEnding = false;
  RefString::Release(g_VMError.lastError);
  g_VMError.lastError = nullptr;
}

namespace {
// What the fake hooks of the areas above saw (the hooks are plain function
// pointers, so the fakes keep it here).
struct HookCalls {
  bool abortsEveryError = false;
  bool headless = false;
  bool userAborts = false;
  int shown = 0, cleared = 0, ended = 0;
  std::string text;
  bool ignoreAllowed = false;
};
HookCalls g_calls;

// Puts the fakes in for one test and the installed hooks back after it.
struct FakeErrorHooks {
  VMErrorHooks saved = VM_ErrorHooks();
  bool savedDialogs = g_VMError.dialogsEnabled;
  FakeErrorHooks() {
    g_calls = HookCalls{};
    VMErrorHooks& h = VM_ErrorHooks();
    h.abortsEveryError = [] { return g_calls.abortsEveryError; };
    h.headless = [] { return g_calls.headless; };
    h.showForm = [](const char* text, bool ignoreAllowed) {
      ++g_calls.shown;
      g_calls.text = text;
      g_calls.ignoreAllowed = ignoreAllowed;
      return g_calls.userAborts;
    };
    h.clearInput = [] { ++g_calls.cleared; };
    h.endGame = [] { ++g_calls.ended; };
    g_VMError.dialogsEnabled = true;
    g_VMError.gameEnding = false;
  }
  ~FakeErrorHooks() {
    VM_ErrorHooks() = saved;
    g_VMError.dialogsEnabled = savedDialogs;
    g_VMError.gameEnding = false;
    RefString::Release(g_VMError.lastError);
    g_VMError.lastError = nullptr;
  }
};
}  // namespace

TEST_F(ErrorTest, ShowingAnErrorGoesThroughTheHooksOfTheAreasAbove) {
  FakeErrorHooks fakes;
  Error_Show("a\tb\nc", false);
  EXPECT_EQ(g_calls.shown, 1);
  EXPECT_TRUE(g_calls.ignoreAllowed);
  EXPECT_EQ(g_calls.text, "\r\n" + std::string(43, '_') + "\r\na       b\r\nc") << "tabs widened, CRLF lines";
  EXPECT_EQ(g_calls.cleared, 1);
  EXPECT_EQ(g_calls.ended, 0) << "the user ignored it";

  g_calls.userAborts = true;
  Error_Show("chosen", false);
  EXPECT_EQ(g_calls.ended, 1);
  EXPECT_TRUE(g_VMError.gameEnding);

  g_VMError.gameEnding = false;
  g_calls = HookCalls{};
  g_calls.headless = true;
  g_calls.abortsEveryError = true;
  Error_Show("headless", false);
  EXPECT_EQ(g_calls.shown, 0) << "no dialog without a window";
  EXPECT_EQ(g_calls.cleared, 1);
  EXPECT_EQ(g_calls.ended, 1) << "the option makes every error abort";
  EXPECT_STREQ(g_VMError.lastError->m_thing, "headless");
}

TEST_F(ErrorTest, CallStackTexts) {
  char* outside = VM_CallStackString();
  EXPECT_STREQ(outside, "allocated_outside_vm:-1");
  KX_FREE(outside);
}

