// throw, try, catch and finally through the interpreter, across frames,
// nested runs and native calls, with the helper built-ins as the script
// compiler calls them.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "asm/assembler.h"
#include "value/js_function.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/js_helper_builtins.h"
#include "value/js_object.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/variable_targets.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

namespace {

// Calls argument 0 (a function object) from native code with no arguments
// and gives its result; stands for any built-in that calls back into scripts.
int g_nativeAnswer = -1;
void CallBack(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  RValue out = RValue_OfKind(KIND_UNDEFINED);
  if (argc > 0 && args[0].Kind() == KIND_OBJECT && JS_IsFunctionObject(args[0].pObj))
    g_nativeAnswer = JS_CallScriptRef(self, other, &out, static_cast<CScriptRef*>(args[0].pObj), ArgBlock());
  RValue_Free(result);
  *result = out;
}

// The error prototype's toString of the standard objects: "name: message".
void ErrorToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  RValue name, message;
  JS_Object_GetProperty(self, &name, "name");
  JS_Object_GetProperty(self, &message, "message");
  std::string text = std::string(name.GetString() ? name.GetString() : "") + ": " +
                     (message.GetString() ? message.GetString() : "");
  RValue_Free(result);
  result->InitString(text.c_str());
}

}  // namespace

class ScriptExceptionTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    int id;
    if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
    if (!Code_Function_Find("vm_test_call_back", &id)) Code_Function_Add("vm_test_call_back", CallBack, 1);
    g_JSObjectModel.enabled = true;
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    context.locals = {"a", "b", "e", "d"};
  }
  void TearDown() override {
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    g_JSObjectModel = JSObjectModelState();
    VmTest::TearDown();
  }

  // Replaces "&label" operands by the label's byte offset: the code before
  // the label is assembled with placeholders of the same size.
  std::string WithOffsets(const std::string& listing) {
    std::string out = listing;
    std::smatch m;
    const std::regex use("&([A-Za-z_][A-Za-z0-9_]*)");
    while (std::regex_search(out, m, use)) {
      const std::string label = m[1];
      const size_t at = out.find("\n" + label + ":");
      std::string prefix = at == std::string::npos ? out : out.substr(0, at + 1);
      prefix = std::regex_replace(prefix, use, "0");
      prefix = std::regex_replace(prefix, std::regex(R"(\n[A-Za-z_][A-Za-z0-9_]*:)"), "\n");
      prefix = std::regex_replace(prefix, std::regex(R"(\n(\s*(b|bt|bf|pushenv|popenv)) [A-Za-z_]\w*)"),
                                  "\n$1 0x00000000");
      std::vector<uint8_t> code;
      AsmError error;
      EXPECT_TRUE(Asm_Assemble(prefix, "prefix", context, code, &error)) << error.message << "\n" << prefix;
      out.replace(m.position(0), m.length(0), std::to_string(code.size()));
    }
    return out;
  }

  // try { BODY } catch (e) { e = e; } as the compiler would emit it, then
  // the listing's tail. The catch block leaves the caught value in local e.
  static std::string TryCatch(const std::string& body, const std::string& tail = "push.l.v $e$ imm=-7\nret.v\n") {
    return "push.i &catch\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" + body +
           "call.i @@try_unhook@@ imm=0\npopz.v\nb after\n"
           "catch:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\n"
           "after:\n" + tail;
  }
  static std::string Throw(const std::string& pushValue) { return pushValue + "call.i @@throw@@ imm=1\npopz.v\n"; }
  // A with-statement over a new struct whose body throws.
  static std::string WithThatThrows() {
    return "call.i @@NewObject@@ imm=0\npushenv wend types=0x80\nwbody:\n" + Throw("push.d 5\nconv.d.v\n") +
           "wend:\npopenv wbody\n";
  }
};

TEST_F(ScriptExceptionTest, CatchInTheSameFrame) {
  RValue r = Run(WithOffsets(TryCatch(Throw("push.d 5\nconv.d.v\n") + "push.d 99\nconv.d.v\npop.v.v $e$ imm=-7\n")));
  EXPECT_EQ(r.Kind(), KIND_REAL);
  EXPECT_EQ(r.val, 5) << "the code after the throw never ran";
  EXPECT_FALSE(g_ScriptException.resuming) << "the throw has landed";
  // Without a throw the body runs to its end and the catch is skipped.
  r = Run(WithOffsets(TryCatch("push.d 7\nconv.d.v\npop.v.v $e$ imm=-7\n")));
  EXPECT_EQ(r.val, 7);
}

TEST_F(ScriptExceptionTest, ACalleesThrowPopsItsFrameAndTheCallerCatches) {
  const int thrower = Script("thrower", Throw("push.s \"from the callee\"\nconv.s.v\n") + "push.d 1\nconv.d.v\nret.v\n");
  RValue r = Run(WithOffsets(TryCatch("call.i " + std::to_string(thrower) + " imm=0\npopz.v\n")));
  ASSERT_EQ(r.Kind(), KIND_STRING);
  EXPECT_STREQ(r.GetString(), "from the callee");
  RValue_Free(&r);
  // Two frames deep, with values left on the stack below the try.
  const int middle = Script("middle", "push.d 3\nconv.d.v\ncall.i " + std::to_string(thrower) + " imm=0\nadd.v.v\nret.v\n");
  r = Run(WithOffsets("push.d 40\nconv.d.v\n" +
                      TryCatch("call.i " + std::to_string(middle) + " imm=0\npopz.v\n",
                               "push.d 2\nconv.d.v\nadd.v.v\nret.v\n")));
  EXPECT_EQ(r.val, 42) << "the stack below the try is intact after the catch";
}

// A throw 2,000 calls deep, after the stack moved to larger blocks on the way
// down: the handler is found and every frame unwound through the moved
// frames' links, in both loops.
TEST_F(ScriptExceptionTest, AThrowFromDeepRecursionUnwindsTheFramesOfAMovedStack) {
  // dive(n): n more calls of itself, then throws 77.
  const int dive = Script("dive",
                          "push.v $n$ imm=-13 id=0\npush.i 0\nset.i.v mode=2\nbf more\n" +
                              Throw("push.d 77\nconv.d.v\n") +
                              "more:\npush.v $n$ imm=-13 id=0\npush.i 1\nsub.i.v\ncall.i 100000 imm=1\nret.v\n",
                          0, 1);
  ASSERT_EQ(dive, 100000);
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    RValue r = Run(WithOffsets("push.d 40\nconv.d.v\n" +
                               TryCatch("push.d 2000\nconv.d.v\ncall.i 100000 imm=1\npopz.v\n",
                                        "push.l.v $e$ imm=-7\nadd.v.v\nret.v\n")));
    EXPECT_EQ(r.val, 117) << "caught 77 over the 40 below the try; checking loop " << checking;
    RValue_Free(&r);
  }
  g_VM.alwaysDebugLoop = false;
}

TEST_F(ScriptExceptionTest, TheNewestHandlerTakesTheThrow) {
  // try { try { throw 1 } catch (e) { e += 10 } ; throw e } catch (e) {} return e
  const std::string inner =
      "push.i &inner_catch\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" +
      Throw("push.d 1\nconv.d.v\n") +
      "call.i @@try_unhook@@ imm=0\npopz.v\nb inner_after\n"
      "inner_catch:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\n"
      "push.l.v $e$ imm=-7\npush.d 10\nadd.d.v\npop.v.v $e$ imm=-7\n"
      "inner_after:\n" +
      Throw("push.l.v $e$ imm=-7\n");
  RValue r = Run(WithOffsets(TryCatch(inner, "push.l.v $e$ imm=-7\npush.d 100\nadd.d.v\nret.v\n")));
  EXPECT_EQ(r.val, 111);
}

TEST_F(ScriptExceptionTest, FinallyHandsThePendingValueOutward) {
  // A callee's try with finally and no catch: its finally code runs with the
  // value on top, then finish_finally sends it on to the caller's catch.
  const std::string withFinally =
      "push.i -1\nconv.i.v\npush.i &fin\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" +
      Throw("push.d 8\nconv.d.v\n") +
      "call.i @@try_unhook@@ imm=0\npopz.v\npush.d 0\nconv.d.v\nret.v\n"
      "fin:\npop.v.v $a$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\n"
      "push.d 1\nconv.d.v\npop.v.v $d$ imm=-5\n"  // global d = 1: the finally code ran
      "call.i @@finish_finally@@ imm=0\npopz.v\npush.d 0\nconv.d.v\nret.v\n";
  const int callee = Script("with_finally", WithOffsets(withFinally));
  RValue r = Run(WithOffsets(TryCatch("call.i " + std::to_string(callee) + " imm=0\npopz.v\n")));
  EXPECT_EQ(r.val, 8);
  const RValue* d = g_GC.globalObject->PeekSlot(Code_Variable_Find("d"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->val, 1);

  // With no handler outward the same code reaches the unhandled report.
  const std::string message = RunError("call.i " + std::to_string(callee) + " imm=0\n");
  EXPECT_EQ(message, "Unable to find a handler for exception 8\nNO CALLSTACK\n");

  // finish_finally outside any finally block does nothing.
  r = Run("push.d 4\nconv.d.v\ncall.i @@finish_finally@@ imm=0\npopz.v\n");
  EXPECT_EQ(r.val, 4);
}

TEST_F(ScriptExceptionTest, UncaughtThrowsReportTheirTextAndCallstack) {
  EXPECT_EQ(RunError(Throw("push.d 5\nconv.d.v\n")), "Unable to find a handler for exception 5\nNO CALLSTACK\n");
  // A TypeError object: its text through its toString, and its "callstack".
  RValue proto;
  JS_ConstructPlainObject(&proto, nullptr, nullptr, 0, nullptr);
  GCRoots_Add(proto.pObj);
  KXObjectBase* toString = JS_CreateBuiltinFunction(ErrorToString, 0, false);
  proto.pObj->AddObject("toString", toString, 6);
  g_JSObjectModel.errorPrototypes[JS_ERROR_TYPE] = proto.pObj;
  const int raise = Script("raise_type_error", "push.d 1\nconv.d.v\ncall.i @@new@@ imm=1\nret.v\n");
  const std::string message = RunError("call.i " + std::to_string(raise) + " imm=0\n");
  EXPECT_EQ(message.rfind("Unable to find a handler for exception TypeError: Trying to construct something which isn't an object\n", 0), 0u)
      << message;
  EXPECT_NE(message.find("raise_type_error"), std::string::npos) << "the error's callstack names the script: " << message;
  GCRoots_Remove(proto.pObj);
}

TEST_F(ScriptExceptionTest, UncaughtObjectsWithoutTextAreReportedByNameAndMessageOrFields) {
  // No standard prototypes, so no toString anywhere: the report must still
  // name what was thrown.
  const struct {
    const char* push;
    const char* report;
  } cases[] = {
      {"push.d 1\nconv.d.v\ncall.i @@new@@ imm=1\npopz.v\n",
       "Unable to find a handler for exception TypeError: Trying to construct something which isn't an object\n"},
      {"push.s \"boom\"\nconv.s.v\npush.s \"message\"\nconv.s.v\ncall.i @@NewObject@@ imm=2\n"
       "call.i @@throw@@ imm=1\npopz.v\n",
       "Unable to find a handler for exception boom\nNO CALLSTACK\n"},
      {"push.d 7\nconv.d.v\npush.s \"code\"\nconv.s.v\ncall.i @@NewObject@@ imm=2\n"
       "call.i @@throw@@ imm=1\npopz.v\n",
       "Unable to find a handler for exception { code : 7 }\nNO CALLSTACK\n"},
  };
  for (const auto& c : cases) {
    const std::string message = RunError(c.push);
    EXPECT_EQ(message.rfind(c.report, 0), 0u) << message;
  }
}

TEST_F(ScriptExceptionTest, RuntimeErrorsInsideTryAreCaughtAsExceptionStructs) {
  RValue r = Run(WithOffsets(TryCatch("push.s \"boom\"\nconv.s.v\ncall.i testFailed imm=1\npopz.v\n")));
  ASSERT_EQ(r.Kind(), KIND_OBJECT);
  EXPECT_STREQ(r.pObj->m_className, "KXQVLException");
  RValue message;
  JS_Object_GetProperty(r.pObj, &message, "message");
  ASSERT_EQ(message.Kind(), KIND_STRING);
  EXPECT_STREQ(message.GetString(), "boom");
  // Without a try the same error reaches the native caller unchanged.
  EXPECT_EQ(RunError("push.s \"boom\"\nconv.s.v\ncall.i testFailed imm=1\n"), "boom");
}

TEST_F(ScriptExceptionTest, AThrowFromAScriptCalledByNativeCodeResumesInTheOuterRun) {
  const int thrower = Script("native_thrower", Throw("push.d 6\nconv.d.v\n") + "push.d 1\nconv.d.v\nret.v\n");
  // The function object for the thrower, made by "@@script_ref@@".
  g_nativeAnswer = -1;
  RValue r = Run(WithOffsets(TryCatch("push.i " + std::to_string(thrower) + "\nconv.i.v\ncall.i @@script_ref@@ imm=1\n"
                                      "call.i vm_test_call_back imm=1\npopz.v\n")));
  EXPECT_EQ(r.val, 6);
  EXPECT_EQ(g_nativeAnswer, RESULT_THROWING) << "the native caller saw the exception being dispatched";
}

TEST_F(ScriptExceptionTest, UnhandledHandlerMustBeCallable) {
  EXPECT_EQ(RunError("push.d 1\nconv.d.v\ncall.i exception_unhandled_handler imm=1\n"), "argument needs to be callable");
  const int handler = Script("handler", "push.d 3\nconv.d.v\nret.v\n");
  RValue r = Run("push.i " + std::to_string(handler) + "\nconv.i.v\ncall.i @@script_ref@@ imm=1\n"
                 "call.i exception_unhandled_handler imm=1\n");
  RValue_Free(&r);
  EXPECT_TRUE(JS_IsCallable(g_VMError.unhandledHandler.Get()));
  g_VMError.unhandledHandler.Clear();
}

TEST_F(ScriptExceptionTest, TryTargetsAreCheckedAsBranchTargetsAre) {
  // Catch or finally targets outside the code, below 0 (other than -1 for
  // none) or not on a word are refused where the hook is set.
  for (const char* targets : {"push.i 4000000\nconv.i.v\npush.i -1\nconv.i.v\n", "push.i -8\nconv.i.v\npush.i -1\nconv.i.v\n",
                              "push.i -1\nconv.i.v\npush.i 4000000\nconv.i.v\n", "push.i 6\nconv.i.v\npush.i -1\nconv.i.v\n"}) {
    const std::string listing = std::string(targets) + "call.i @@try_hook@@ imm=2\npopz.v\n" +
                                Throw("push.d 5\nconv.d.v\n") + "push.d 1\nconv.d.v\n";
    const std::string message = RunError(listing);
    EXPECT_EQ(message.rfind("invalid branch target", 0), 0u) << message << "\n" << listing;
  }
}

// A built-in call that a try statement's catch ends, by an error it raises
// or a value it throws, releases its arguments (one or more, called by
// "call.i" or through its function value): the text a global holds is held
// by the global alone afterwards.
TEST_F(ScriptExceptionTest, ABuiltinEndedByACaughtErrorReleasesItsArguments) {
  RefString* holder = HoldGlobalText("held_text", "held by the global");
  ASSERT_EQ(holder->m_refCount, 1);
  int failing = -1;
  ASSERT_TRUE(Code_Function_Find("testFailed", &failing));
  const std::string held = "push.g.v $held_text$ imm=-5\n";
  const std::string calls[] = {
      held + "call.i testFailed imm=1\npopz.v\n",
      held + held + "call.i testFailed imm=2\npopz.v\n",
      held + "call.i @@Global@@ imm=0\npush.i " + std::to_string(failing) + "\nconv.i.v\ncall.v imm=1\npopz.v\n",
      "push.i 9\n" + held + "call.i @@Global@@ imm=0\npush.i " + std::to_string(failing) +
          "\nconv.i.v\ncall.v imm=1\npopz.v\npopz.i\n",  // misaligned: the call's handler lays the argument out
      Throw(held),
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const std::string& call : calls) {
      RValue r = Run(WithOffsets(TryCatch(call, "push.d 0\nconv.d.v\n")));
      RValue_Free(&r);
      RValue_Free(&g_ScriptException.value);
      EXPECT_EQ(holder->m_refCount, 1) << call << (checking ? " (checking loop)" : "");
    }
  }
  g_VM.alwaysDebugLoop = false;
  RValue none = RValue_OfKind(KIND_UNDEFINED);
  Variable_Global_SetValue(Code_Variable_IdOf("held_text"), ARRAY_NO_INDEX, &none);
}

// @@try_hook@@ reached any other way than by its own call instruction (its
// function value through call.v, or its id through the indirect script
// call) sets no handler: its targets were never checked as places the code
// goes on from. Here the catch target is code no path reaches, which treats
// four ints as a value: a throw resuming there would free an address the
// code chose.
TEST_F(ScriptExceptionTest, ATryHookReachedIndirectlySetsNoHandler) {
  int hook = -1;
  ASSERT_TRUE(Code_Function_Find("@@try_hook@@", &hook));
  const std::string id = std::to_string(hook);
  const std::string ways[] = {
      "call.i @@Global@@ imm=0\npush.i " + id + "\nconv.i.v\ncall.v imm=2\npopz.v\n",
      "push.i " + id + "\nconv.i.v\ncall.i 499999 imm=3\npopz.v\n",
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const std::string& way : ways) {
      const std::string listing = "push.i &forged\nconv.i.v\npush.i -1\nconv.i.v\n" + way +
                                  Throw("push.d 77\nconv.d.v\n") +
                                  "exit\nforged:\npush.i 1\npush.i 1\npush.i 1\npush.i 1\npopz.v\nexit\n";
      EXPECT_EQ(RunError(WithOffsets(listing)), "@@try_hook@@ :: must be called directly by the code of its try")
          << way << (checking ? " (checking loop)" : "");
    }
  }
  g_VM.alwaysDebugLoop = false;
}

// A try's catch code starts with the values pushed before the try began
// under the thrown value, as it was checked. Code that took one of them off
// after the hook (freeing a text), or took it off and pushed four ints in
// its place, leaves the handler nothing to resume on: it cannot take the
// throw, which goes on as unhandled instead of the catch code freeing what
// is no longer there.
TEST_F(ScriptExceptionTest, ACatchWhoseValuesWereTakenOffCannotTakeTheThrow) {
  const std::string hook = "push.i -1\nconv.i.v\npush.i &catch\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n";
  const std::string catchCode = "exit\ncatch:\npopz.v\npopz.v\nexit\n";
  const std::string text = "push.s \"below the try\"\nconv.s.v\n";
  const std::string afterHook[] = {
      "popz.v\n",
      "popz.v\npush.i 1\npush.i 1\npush.i 1\npush.i 1\n",
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const std::string& taken : afterHook) {
      const std::string listing = text + hook + taken + Throw("push.d 5\nconv.d.v\n") + catchCode;
      EXPECT_EQ(RunError(WithOffsets(listing)), "Unable to find a handler for exception 5\nNO CALLSTACK\n")
          << taken << (checking ? " (checking loop)" : "");
      // untouched, the same catch takes it
      RValue r = Run(WithOffsets(text + hook + Throw("push.d 5\nconv.d.v\n") + catchCode));
      RValue_Free(&r);
      EXPECT_FALSE(g_ScriptException.resuming);
    }
  }
  g_VM.alwaysDebugLoop = false;
}

// Try handlers still set when the run's own code ends (a return from inside
// a try) go with the run (a handler left behind shows in the sanitizer's
// leak check).
TEST_F(ScriptExceptionTest, TryHandlersLeftInTheBaseFrameGoWithTheRun) {
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    RValue r = Run(WithOffsets(TryCatch("push.d 3\nconv.d.v\nret.v\n")));
    EXPECT_EQ(r.val, 3);
  }
  g_VM.alwaysDebugLoop = false;
}

// A root for the life of a scope.
struct ScopedRoot {
  explicit ScopedRoot(KXObjectBase* obj) : obj(obj) { GCRoots_Add(obj); }
  ~ScopedRoot() { GCRoots_Remove(obj); }
  KXObjectBase* obj;
};

// Runs the code in both loops with a self and an other of its own; its
// catch returns [other, self] as it saw them.
void ExpectCatchSeesOtherThenSelf(CCode* c) {
  RValue self, other;
  JS_ConstructPlainObject(&self, nullptr, nullptr, 0, nullptr);
  const ScopedRoot selfRoot(self.pObj);
  JS_ConstructPlainObject(&other, nullptr, nullptr, 0, nullptr);
  const ScopedRoot otherRoot(other.pObj);
  for (bool checking : {false, true}) {
    SCOPED_TRACE(checking ? "checking loop" : "fast loop");
    g_VM.alwaysDebugLoop = checking;
    RValue r = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(c, self.pObj, other.pObj, &r, nullptr, ArgBlock(), nullptr);
    g_VM.alwaysDebugLoop = false;
    ASSERT_EQ(r.Kind(), KIND_ARRAY);
    ASSERT_EQ(r.pArray->Length(), 2);
    EXPECT_EQ(r.pArray->Element(0)->pObj, other.pObj);
    EXPECT_EQ(r.pArray->Element(1)->pObj, self.pObj);
    RValue_Free(&r);
  }
}

// A catch that returns [other, self].
const char* const kCatchReturnsOtherAndSelf =
    "call.i @@This@@ imm=0\ncall.i @@Other@@ imm=0\ncall.i @@NewQVLArray@@ imm=2\n";

// A throw from inside a with-statement's body caught outside it ends the
// with-statement: the catch runs with the self and other of the try.
TEST_F(ScriptExceptionTest, ACatchOutsideAWithStatementRunsWithTheSelfOfTheTry) {
  ExpectCatchSeesOtherThenSelf(Code(WithOffsets(TryCatch(WithThatThrows(), kCatchReturnsOtherAndSelf)), 4, 8));
}

// The same throw from a with-statement of a called script (one that takes
// no locals object and no arguments): the call's end gives the catch the
// caller's self and other back.
TEST_F(ScriptExceptionTest, ACatchAfterACalleesWithStatementRunsWithTheCallersSelf) {
  const int thrower =
      Script("with_thrower", WithThatThrows() + "push.d 1\nconv.d.v\nret.v\n", 0, 0, 4 /* no locals object */);
  ExpectCatchSeesOtherThenSelf(Code(
      WithOffsets(TryCatch("call.i " + std::to_string(thrower) + " imm=0\npopz.v\n", kCatchReturnsOtherAndSelf)),
      4, 8));
}

namespace {
// Runs g_inner as a nested run, as a built-in that runs script code does,
// with its result set to 42 beforehand, and keeps what the run handed back
// (g_innerResult); with g_innerQuiet, errors are quiet while it runs.
CCode* g_inner = nullptr;
bool g_innerQuiet = false;
std::string g_innerResult;
void RunInner(RValue*, KXObjectBase* self, KXObjectBase* other, int, RValue*) {
  RValue r = RValue_Real(42);
  const bool quiet = g_VMError.quietErrors;
  g_VMError.quietErrors = quiet || g_innerQuiet;
  struct Keep {
    RValue& r;
    bool quiet;
    ~Keep() {
      g_VMError.quietErrors = quiet;
      g_innerResult = ValueText(r);
      RValue_Free(&r);
    }
  } keep{r, quiet};
  VM_ExecCode(g_inner, self, other, &r, nullptr, ArgBlock(), nullptr);
}

// Four int32 words that read as one value of kind 0x414141.
const char* const kFourInts = "push.i 1094795585\npush.i 1094795585\npush.i 1094795585\npush.i 1094795585\n";
}  // namespace

class RunEndTest : public ScriptExceptionTest {
 protected:
  void SetUp() override {
    ScriptExceptionTest::SetUp();
    int id;
    if (!Code_Function_Find("vm_test_run_inner_end", &id)) Code_Function_Add("vm_test_run_inner_end", RunInner, 0);
    g_inner = nullptr;
    g_innerQuiet = false;
    g_innerResult.clear();
  }
  void TearDown() override {
    g_VM.alwaysDebugLoop = false;
    g_innerQuiet = false;
    ScriptExceptionTest::TearDown();
  }
  // A text kept below the nested run's call, and given back as the outer
  // code's result: the outer run's own values stand after the inner one ended.
  static std::string Outer(const std::string& call = "call.i vm_test_run_inner_end imm=0\npopz.v\n") {
    return "push.s \"outer\"\nconv.s.v\n" + call + "ret.v\n";
  }
};

// However a nested run ends, what it hands its caller: the value its own
// code ended with (a return, or running off the end with a value on top), or
// nothing, the caller's result untouched (an exit, running off the end with
// nothing left, an error raised through it, an error that ended it while
// errors are quiet). The outer run's values stand after it in each case.
TEST_F(RunEndTest, EveryEndOfARunHandsItsCallerWhatItsCodeLeft) {
  const struct {
    const char* road;
    std::string inner;
    bool quiet;
    const char* result;
  } kRoads[] = {
      {"return", "push.d 7\nconv.d.v\nret.v\n", false, "r:7"},
      {"exit with a value left", "push.d 7\nconv.d.v\nexit\n", false, "r:42"},
      {"off the end with a value on top", "push.d 7\nconv.d.v\n", false, "r:7"},
      {"off the end with nothing left", "push.d 7\nconv.d.v\npopz.v\n", false, "r:42"},
      {"a quiet error", std::string(kFourInts) + "push.i 1\npush.i 0\ndiv.i.i\npopz.i\n", true, "r:42"},
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : kRoads) {
      g_inner = Code(c.inner, 4, 0, 0, "inner");
      g_innerQuiet = c.quiet;
      RValue r = Run(Outer());
      EXPECT_EQ(g_innerResult, c.result) << c.road << (checking ? " (checking loop)" : "");
      EXPECT_EQ(ValueText(r), "s:outer") << c.road << (checking ? " (checking loop)" : "");
      RValue_Free(&r);
    }
    // an error raised through it to no handler: the result untouched
    g_inner = Code(std::string(kFourInts) + "push.s \"boom\"\nconv.s.v\ncall.i testFailed imm=1\n", 4, 0, 0, "inner");
    g_innerQuiet = false;
    EXPECT_EQ(RunError(Outer()), "boom");
    EXPECT_EQ(g_innerResult, "r:42") << (checking ? " (checking loop)" : "");
  }
}

// A nested run that ends because its exception resumes at a try handler of
// an outer run takes no result: its stack top is wherever the throw left it
// (raw words, the thrown value, a slot an earlier catch of its own left).
// Both roads: a throw dispatched from inside the run, and an error raised
// through its loop; a finally block handing the value on outward too.
TEST_F(RunEndTest, ARunEndedByAHandlerElsewhereTakesNoResult) {
  const struct {
    const char* road;
    std::string inner;
  } kRoads[] = {
      {"a throw", Throw(std::string(kFourInts) + "push.d 5\nconv.d.v\n")},
      {"a reference error over raw words", std::string(kFourInts) + "push.v $a$ imm=-14\npopz.v\n"},
      {"an error after a catch of its own",
       WithOffsets(TryCatch("push.s \"first\"\nconv.s.v\ncall.i testFailed imm=1\npopz.v\n",
                            "push.s \"again\"\nconv.s.v\ncall.i testFailed imm=1\npopz.v\npush.d 1\nconv.d.v\nret.v\n"))},
      {"a finally block passing the throw on",
       WithOffsets("push.i -1\nconv.i.v\npush.i &fin\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" +
                   Throw("push.d 8\nconv.d.v\n") + "exit\nfin:\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_finally@@ imm=0\npopz.v\npopz.v\nexit\n")},
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : kRoads) {
      g_inner = Code(c.inner, 4, 0, 0, "inner");
      RValue r = Run(WithOffsets(TryCatch("call.i vm_test_run_inner_end imm=0\npopz.v\n", "push.d 3\nconv.d.v\nret.v\n")));
      EXPECT_EQ(ValueText(r), "r:3") << c.road << ": the outer catch ran" << (checking ? " (checking loop)" : "");
      EXPECT_EQ(g_innerResult, "r:42") << c.road << (checking ? " (checking loop)" : "");
      RValue_Free(&r);
    }
  }
}

// A throw that no handler takes while errors are quiet, whose report
// therefore raises nothing. Where no try exists anywhere nothing was left on
// the way: the code after the throw goes on and the run gives its own result
// (also when the outer code reaches the nested run through a script's
// frame). Where a try exists but cannot take the throw (its values were
// taken off), the dispatch has given back the values of every run on its
// way: the code after the throw does not run and the nested run gives no
// result.
TEST_F(RunEndTest, AQuietThrowNoHandlerTakesGoesOnWhereNothingWasLeft) {
  const int d = Code_Variable_IdOf("d");
  const std::string after = "push.d 1\nconv.d.v\npop.v.v $d$ imm=-5\npush.d 9\nconv.d.v\nret.v\n";
  const int middle = Script("middle", "push.s \"middle\"\nconv.s.v\ncall.i vm_test_run_inner_end imm=0\npopz.v\nret.v\n");
  const std::string hookThenTakeOff = "push.s \"below the try\"\nconv.s.v\n"
                                      "push.i -1\nconv.i.v\npush.i &catch\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
                                      "popz.v\n";
  const struct {
    const char* road;
    std::string inner;
    const char* innerResult;
    double d;  // 1: the code after the throw ran
  } kRoads[] = {
      {"no try anywhere", Throw(std::string(kFourInts) + "push.d 5\nconv.d.v\n") + after, "r:9", 1},
      {"a try that cannot take it",
       WithOffsets(hookThenTakeOff + Throw("push.d 5\nconv.d.v\n") + after + "catch:\npopz.v\npopz.v\nexit\n"), "r:42",
       0},
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : kRoads) {
      for (const std::string& outer : {Outer(), Outer("call.i " + std::to_string(middle) + " imm=0\npopz.v\n")}) {
        RValue zero = RValue_Real(0);
        Variable_Global_SetValue(d, ARRAY_NO_INDEX, &zero);
        g_inner = Code(c.inner, 4, 0, 0, "inner");
        g_innerQuiet = true;
        RValue r = Run(outer);
        const std::string where = std::string(c.road) + (checking ? " (checking loop)" : "") + "\n" + outer;
        if (c.d == 1) {
          EXPECT_EQ(ValueText(r), "s:outer") << where;
        }
        EXPECT_EQ(g_innerResult, c.innerResult) << where;
        EXPECT_EQ(g_GC.globalObject->PeekSlot(d)->val, c.d) << where;
        EXPECT_FALSE(g_ScriptException.resuming) << where;
        RValue_Free(&r);
      }
    }
  }
}
