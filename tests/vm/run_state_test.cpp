// What a run begins is its own: a run nested in another, started from a
// built-in through each of the interpreter's entries, leaves the outer run's
// state as it was, however it ends: by its return, by a script error that
// no try takes (raised through the nested run and out of the entry), and by
// an error or a throw that the outer run's try takes. The nested code first
// stores into its argument and a local and enters a with-statement. The
// outer run's argument, and what the nested code stores, are texts globals
// hold: each held by its global alone once everything has ended (nothing
// released twice, nothing left in a block no one releases), and the value
// stored comes back to the block the run was given where the run ended by
// its return or by an error raised through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_place.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "vm/code_function.h"
#include "vm/exception_dispatch.h"
#include "vm/js_helper_builtins.h"
#include "vm/script.h"
#include "vm/variable_targets.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_side_stack.h"
#include "vm_fixture.h"

namespace {

// The roads by which the runner starts a run from native code.
enum Entry {
  CODE_EXECUTE,   // an event, a room's or an instance's code: the running code's arguments
  SCRIPT_CALL,    // a script an action or a callback of the platform runs
  SCRIPT_PERFORM, // a script body at start-up, a timeline's script
  EXEC_CODE,      // script_execute: the built-in's own arguments
  FUNCTION_VALUE, // a callback, a getter, a method called from native code
  kEntries
};
const char* const kEntryNames[] = {"Code_Execute", "Script_Call", "Script_Perform", "VM_ExecCode", "JS_CallScriptRef"};

// How the nested run ends.
enum Ending { RETURNS, RAISES_THROUGH, ERROR_CAUGHT_OUTSIDE, THROW_CAUGHT_OUTSIDE };
const char* const kEndingNames[] = {"returns", "raises an error no try takes",
                                    "raises an error the outer try takes", "throws to the outer try"};

// The outer run's state as a built-in it calls sees it.
struct RunState {
  VMExecState* run = nullptr;
  int32_t runDepth = 0;
  int64_t stackBytes = 0;
  RValue* args = nullptr;
  int32_t argCount = 0;
  std::vector<std::string> argValues;
  ArrayOwner owner = 0;
  const void* builtin = nullptr;
  bool errorSeen = false, quiet = false;
  const char* place = nullptr;
  int32_t sideRecords = 0;
  bool resuming = false;
  KXObjectBase *self = nullptr, *other = nullptr, *locals = nullptr;
  VMCallFrame* frame = nullptr;
  int32_t callDepth = 0;
  TryHandler* tries = nullptr;
  bool hooked = false;
  TryStage stage = TRY_BODY;

  static RunState Now() {
    RunState s;
    s.run = g_VM.currentRun;
    s.runDepth = g_VM.runDepth;
    s.stackBytes = g_VM.stackBytes;
    s.args = g_VM.args;
    s.argCount = g_VM.argCount;
    for (int i = 0; i < g_VM.argCount; ++i) s.argValues.push_back(ValueText(g_VM.args[i]));
    s.owner = ArrayOwner_Current();
    s.builtin = g_VM.currentBuiltin;
    s.errorSeen = g_VMError.errorSeen;
    s.quiet = g_VMError.quietErrors;
    s.place = ErrorPlace_Current();
    s.sideRecords = g_VMSide.count;
    s.resuming = g_ScriptException.resuming;
    if (VMExecState* r = g_VM.currentRun) {
      s.self = r->pSelf;
      s.other = r->pOther;
      s.locals = r->pLocals;
      s.frame = r->pFrame;
      s.callDepth = r->callDepth;
      s.tries = r->pFrame && r->pFrame->tries ? r->pFrame->tries->newest : nullptr;
      if (s.tries) {
        s.hooked = s.tries->hooked;
        s.stage = s.tries->stage;
      }
    }
    return s;
  }
};

// The differences between the state before and after, as text ("" when
// the same). `landed`: the outer try took the nested run's exception, so
// the outer run resumes at its catch (its statement now runs its catch
// code, and the built-in that started the nested run returns at once).
std::string Differences(const RunState& a, const RunState& b, bool landed, bool argumentsMayChange) {
  std::string d;
  const auto check = [&d](bool same, const char* what) {
    if (!same) d += std::string(" ") + what;
  };
  check(a.run == b.run, "current-run");
  check(a.runDepth == b.runDepth, "run-depth");
  check(a.stackBytes == b.stackBytes, "stack-bytes");
  check(a.args == b.args, "argument-block");
  check(a.argCount == b.argCount, "argument-count");
  if (!argumentsMayChange) check(a.argValues == b.argValues, "argument-values");
  check(a.owner == b.owner, "array-owner");
  check(a.builtin == b.builtin, "current-built-in");
  check(a.errorSeen == b.errorSeen, "error-seen");
  check(a.quiet == b.quiet, "quiet-errors");
  check(a.place == b.place, "error-place");
  check(a.sideRecords == b.sideRecords, "with-stack");
  check(a.self == b.self && a.other == b.other, "self-other");
  check(a.locals == b.locals, "locals");
  check(a.frame == b.frame && a.callDepth == b.callDepth, "frames");
  check(a.tries == b.tries, "try-records");
  if (landed) {
    check(b.resuming && g_ScriptException.handlerState == a.run, "resuming-at-the-outer-try");
    check(b.tries && b.tries->stage == TRY_CATCH, "outer-try-in-its-catch");
  } else {
    check(a.resuming == b.resuming, "resuming");
    check(a.hooked == b.hooked && a.stage == b.stage, "outer-try-state");
  }
  return d;
}

struct Scenario {
  Entry entry = CODE_EXECUTE;
  Ending ending = RETURNS;
  int innerScript = -1;  // the nested code, a script of one argument
  const RefString* stored = nullptr;  // what it stores into its argument
  std::string failure;   // what differed, per run
  bool ran = false;
};
Scenario g_scenario;

// vm_test_nested(fn, text): starts the nested code through the scenario's
// entry (fn its function value, text the argument it passes where the
// entry takes arguments: the built-in's own, as script_execute passes its
// own) and compares the outer run's state before and after.
void Nested(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  Scenario& sc = g_scenario;
  sc.ran = true;
  const RunState before = RunState::Now();
  const int index = sc.innerScript - 100000;
  CCode* code = CScript_GetCode(Script_Find(index));
  RValue out = RValue_OfKind(KIND_UNDEFINED);
  // (the block of the entries that take arguments: a counted copy of the
  // built-in's own, as script_execute passes them)
  ArgBlock block(args + 1, argc > 1 ? 1 : 0);
  bool raised = false;
  try {
    switch (sc.entry) {
      case CODE_EXECUTE: Code_Execute(self, other, code, &out); break;
      case SCRIPT_CALL: (void)Script_Call(sc.innerScript, self, other, block, &out); break;
      case SCRIPT_PERFORM: (void)Script_Perform(sc.innerScript, self, other, &out, block); break;
      case EXEC_CODE: VM_ExecCode(code, self, other, &out, nullptr, block, nullptr); break;
      case FUNCTION_VALUE:
        (void)JS_CallScriptRef(self, other, &out, static_cast<CScriptRef*>(args[0].pObj), block);
        break;
      case kEntries: break;
    }
  } catch (const KXQVLException&) {
    // (an error raised through the run hands its caller the arguments as
    // the run left them, as a return does)
    raised = true;
    sc.failure += Differences(before, RunState::Now(), false, sc.entry == CODE_EXECUTE);
    RValue_Free(&out);
    throw;
  }
  RValue_Free(&out);
  // The value the nested code stored comes back where the run's block came
  // from: the running code's arguments (the event's road) or the caller's
  // block.
  const RValue* back = sc.entry == CODE_EXECUTE ? &g_VM.args[0] : &block[0];
  if (sc.ending == RETURNS && !(back->Kind() == KIND_STRING && back->pRefString == sc.stored))
    sc.failure += " no-value-handed-back";
  const bool landed = sc.ending == ERROR_CAUGHT_OUTSIDE || sc.ending == THROW_CAUGHT_OUTSIDE;
  // (the event's code stores into its caller's arguments, and a return
  // hands them back)
  const bool mayChange = sc.entry == CODE_EXECUTE && sc.ending == RETURNS;
  if (!raised) sc.failure += Differences(before, RunState::Now(), landed, mayChange);
  RValue_Free(result);
  *result = RValue_Real(1);
}

class RunStateTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    Variable_BuiltIn_Init();  // (argument0)
    int id;
    if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
    if (!Code_Function_Find("vm_test_nested", &id)) Code_Function_Add("vm_test_nested", Nested, 2);
    g_JSObjectModel.enabled = true;
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    context.locals = {"e", "w"};
  }
  void TearDown() override {
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    g_JSObjectModel = JSObjectModelState();
    VmTest::TearDown();
  }

  // The nested code: global stored_text in its argument 0, a new text in
  // a local, then, inside a with-statement over a new struct, its end.
  static std::string Inner(Ending ending) {
    std::string end;
    if (ending == RETURNS) end = "popenv types=0xf0\npush.d 7\nconv.d.v\nret.v\n";
    else if (ending == THROW_CAUGHT_OUTSIDE) end = "push.s \"nested\"\nconv.s.v\ncall.i @@throw@@ imm=1\npopz.v\n";
    else end = "push.i 1\npush.i 0\ndiv.i.i\npopz.i\n";  // an instruction's error
    return "push.g.v $stored_text$ imm=-5\npop.v.v $argument0$ imm=-1\n"
           "push.s \"local\"\nconv.s.v\npush.s \"new \"\nconv.s.v\nadd.v.v\npop.v.v $w$ imm=-7\n"
           "call.i @@NewObject@@ imm=0\npushenv wend types=0x80\nwbody:\n" +
           end + "wend:\npopenv wbody\npush.d 0\nconv.d.v\nret.v\n";
  }

  // The outer script (its argument the held text): inside a with-statement
  // over a new struct, with a try around it or not, it calls
  // vm_test_nested(method of the nested code, its argument).
  std::string Outer(bool withTry, int inner) {
    const std::string call = "push.v $argument0$ imm=-1\npush.i " + std::to_string(inner) +
                             "\nconv.i.v\ncall.i @@script_ref@@ imm=1\n"
                             "call.i vm_test_nested imm=2\npopz.v\n";
    std::string body = call;
    if (withTry) {
      body = "push.i -1\nconv.i.v\npush.i &catch\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" + call +
             "call.i @@try_unhook@@ imm=0\npopz.v\nb after\ncatch:\npop.v.v $e$ imm=-7\n"
             "call.i @@finish_catch@@ imm=0\npopz.v\nafter:\n";
    }
    return "call.i @@NewObject@@ imm=0\npushenv oend types=0x80\nobody:\n" + body +
           "oend:\npopenv obody\npush.d 0\nconv.d.v\nret.v\n";
  }
};

TEST_F(RunStateTest, ANestedRunLeavesTheOuterRunsStateAsItWasHoweverItEnds) {
  RefString* holder = HoldGlobalText("held_text", "held by the global");
  RefString* stored = HoldGlobalText("stored_text", "stored by the nested run");
  ASSERT_EQ(holder->m_refCount, 1);
  const Ending endings[] = {RETURNS, RAISES_THROUGH, ERROR_CAUGHT_OUTSIDE, THROW_CAUGHT_OUTSIDE};
  int scripts = 0;
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (int entry = 0; entry < kEntries; ++entry) {
      for (Ending ending : endings) {
        const std::string n = std::to_string(scripts++);
        const int inner = Script(("inner_" + n).c_str(), Inner(ending), 4, 1);
        const bool withTry = ending == ERROR_CAUGHT_OUTSIDE || ending == THROW_CAUGHT_OUTSIDE;
        const int outer = Script(("outer_" + n).c_str(), Outer(withTry, inner), 4, 1);
        g_scenario = Scenario();
        g_scenario.entry = Entry(entry);
        g_scenario.ending = ending;
        g_scenario.innerScript = inner;
        g_scenario.stored = stored;
        const std::string what = std::string(kEntryNames[entry]) + ", the nested run " + kEndingNames[ending] +
                                 (checking ? " (checking loop)" : "");
        bool raised = false;
        std::string message;
        {
          const ErrorPlaceScope place("the test's outer run");
          RValue result = RValue_OfKind(KIND_UNDEFINED);
          try {
            VM_ExecCode(Code("push.g.v $held_text$ imm=-5\ncall.i " + std::to_string(outer) +
                             " imm=1\nret.v\n"),
                        nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
          } catch (const KXQVLException& e) {
            raised = true;
            message = ErrorMessage(e.m_value);
          }
          RValue_Free(&result);
        }
        EXPECT_TRUE(g_scenario.ran) << what;
        EXPECT_EQ(g_scenario.failure, "") << what;
        // (Script_Perform reports an error raised through it as its failure)
        EXPECT_EQ(raised, ending == RAISES_THROUGH && entry != SCRIPT_PERFORM) << what << ": " << message;
        EXPECT_EQ(g_VM.currentRun, nullptr) << what;
        EXPECT_EQ(g_VMSide.count, 0) << what;
        EXPECT_FALSE(g_VMError.errorSeen) << what << ": an error raised loudly records nothing";
        EXPECT_FALSE(g_ScriptException.resuming) << what;
        EXPECT_EQ(holder->m_refCount, 1) << what;
        EXPECT_EQ(stored->m_refCount, 1) << what;
        RValue_Free(&g_ScriptException.value);
      }
    }
  }
  g_VM.alwaysDebugLoop = false;
  RValue none = RValue_OfKind(KIND_UNDEFINED);
  Variable_Global_SetValue(Code_Variable_IdOf("held_text"), ARRAY_NO_INDEX, &none);
  Variable_Global_SetValue(Code_Variable_IdOf("stored_text"), ARRAY_NO_INDEX, &none);
}

// vm_test_own(): runs code that throws as a run with its own exceptions
// (as the debugger runs a watch: errors quiet), from inside an outer run
// whose try waits around the call.
RunState g_ownBefore, g_ownAfter;
bool g_ownSeen = false;
CCode* g_ownCode = nullptr;
void Own(RValue* result, KXObjectBase* self, KXObjectBase* other, int, RValue*) {
  g_ownBefore = RunState::Now();
  const bool quiet = g_VMError.quietErrors, seen = g_VMError.errorSeen;
  g_VMError.quietErrors = true;
  g_VMError.errorSeen = false;
  RValue out = RValue_OfKind(KIND_UNDEFINED);
  VM_ExecCode(g_ownCode, self, other, &out, nullptr, ArgBlock(), nullptr, false, true);
  RValue_Free(&out);
  g_ownSeen = g_VMError.errorSeen;
  g_VMError.quietErrors = quiet;
  g_VMError.errorSeen = seen;
  g_ownAfter = RunState::Now();
  RValue_Free(result);
  *result = RValue_Real(1);
}

// A throw in a run that keeps its exceptions to itself (the debugger's
// watch) that none of its own handlers takes never lands in a try of the
// run it is nested in: it is unhandled in its own run (recorded, errors
// being quiet), and the outer run goes on after the call.
TEST_F(RunStateTest, ARunWithItsOwnExceptionsKeepsItsThrowsToItself) {
  int id;
  if (!Code_Function_Find("vm_test_own", &id)) Code_Function_Add("vm_test_own", Own, 0);
  g_ownCode = Code("push.d 5\nconv.d.v\ncall.i @@throw@@ imm=1\npopz.v\npush.d 1\nconv.d.v\nret.v\n");
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    RValue r = Run("push.i -1\nconv.i.v\npush.i &catch\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
                   "call.i vm_test_own imm=0\npopz.v\ncall.i @@try_unhook@@ imm=0\npopz.v\n"
                   "push.d 1\nconv.d.v\nret.v\n"
                   "catch:\npop.v.v $e$ imm=-7\ncall.i @@finish_catch@@ imm=0\npopz.v\npush.d 2\nconv.d.v\nret.v\n");
    EXPECT_EQ(r.val, 1) << "the outer run went on after the call" << (checking ? " (checking loop)" : "");
    EXPECT_TRUE(g_ownSeen) << "the throw is unhandled in its own run";
    EXPECT_EQ(Differences(g_ownBefore, g_ownAfter, false, false), "");
    EXPECT_FALSE(g_ScriptException.resuming);
    RValue_Free(&g_ScriptException.value);
  }
  g_VM.alwaysDebugLoop = false;
}

}  // namespace
