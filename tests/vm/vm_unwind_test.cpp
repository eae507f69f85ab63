// Values an unfinished expression had pushed when its code is left in the
// middle (an error ending the run, a throw or error caught further out, exit
// or ret with values still pushed) are given back, in both loops; the walk
// of the code that tells their types, and the shapes where it gives up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/script_exception.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/code_walk.h"
#include "vm/js_helper_builtins.h"
#include "vm/variable_targets.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_strings.h"
#include "vm/vm_unwind.h"
#include "vm_fixture.h"

namespace {
// A text and an array held by globals; the listings push copies of them.
const std::string kText = "push.g.v $held_text$ imm=-5\n";
const std::string kArray = "push.g.v $held_array$ imm=-5\n";
// Raises "DoDiv :: Divide by zero" (its operands are two raw ints).
const std::string kError = "push.i 1\npush.i 0\ndiv.i.i\n";
// Throws 5.
const std::string kThrow = "push.d 5\nconv.d.v\ncall.i @@throw@@ imm=1\npopz.v\n";

// try { BODY } catch (e) {} then TAIL, as the compiler emits it.
std::string TryCatch(const std::string& body, const std::string& tail) {
  return "push.i &catch\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" + body +
         "call.i @@try_unhook@@ imm=0\npopz.v\nb after\n"
         "catch:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\n"
         "after:\n" +
         tail;
}
// A built-in that runs a code entry as a run of its own (as script_execute
// does), giving its result.
CCode* g_nestedCode = nullptr;
void RunNested(RValue* result, KXObjectBase* self, KXObjectBase* other, int, RValue*) {
  RValue out = RValue_OfKind(KIND_UNDEFINED);
  VM_ExecCode(g_nestedCode, self, other, &out, nullptr, ArgBlock(), nullptr);
  RValue_Free(result);
  *result = out;
}

// The listing with the label "here" at its catch code.
std::string AtCatch(std::string listing) {
  return listing.replace(listing.find("catch:\n"), 7, "catch:\nhere:\n");
}
}  // namespace

class VmUnwindTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    int id;
    if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
    if (!Code_Function_Find("vm_unwind_nested", &id)) Code_Function_Add("vm_unwind_nested", RunNested, 1);
    g_JSObjectModel.enabled = true;
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    context.locals = {"a", "b", "e", "d"};
    text_ = HoldGlobalText("held_text", "held by the global");
    RValue v = RValue_OfKind(KIND_UNDEFINED);
    RValue_SetNewArray(&v);
    Variable_Global_SetValue(Code_Variable_IdOf("held_array"), ARRAY_NO_INDEX, &v);
    RValue_Free(&v);
    array_ = g_GC.globalObject->PeekSlot(Code_Variable_Find("held_array"))->pArray;
  }
  void TearDown() override {
    g_VM.alwaysDebugLoop = false;
    RValue none = RValue_OfKind(KIND_UNDEFINED);
    Variable_Global_SetValue(Code_Variable_IdOf("held_text"), ARRAY_NO_INDEX, &none);
    Variable_Global_SetValue(Code_Variable_IdOf("held_array"), ARRAY_NO_INDEX, &none);
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    g_JSObjectModel = JSObjectModelState();
    VmTest::TearDown();
  }
  // The outcome of running the listing: the result as text, or the error.
  std::string Outcome(const std::string& listing) {
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    CCode* c = Code(listing, 4, 0);
    if (!c) return "no code";
    std::string out;
    try {
      VM_ExecCode(c, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
      out = ValueText(result);
      RValue_Free(&result);
    } catch (const KXQVLException& e) {
      out = "error: " + ErrorMessage(e.m_value);
    }
    RValue_Free(&g_ScriptException.value);
    g_ScriptException.value = RValue_OfKind(KIND_UNDEFINED);
    return out;
  }
  // The layout before the instruction after `label:` of the listing, as
  // "v s r4 r8 t" (value, string handle, raw bytes, with token), or
  // "unsure", with the operand bytes after a bar.
  std::string LayoutAt(const std::string& listing, const std::string& label) {
    // (the label's offset: an unreached push of it at the end)
    AsmError error;
    VMBuffer* b = Asm_AssembleBuffer(listing + "push.i &" + label + "\n", "layout", context, &error);
    EXPECT_NE(b, nullptr) << error.message;
    if (!b) return "";
    uint32_t last;
    std::memcpy(&last, b->m_pBuffer + b->m_size - 4, 4);
    const int32_t at = int16_t(last & 0xFFFF);
    std::vector<VMStackSlot> layout;
    int32_t operands = -1;
    std::string out;
    if (!VM_StackLayoutAt(b, 0, at, &layout, &operands)) {
      out = "unsure";
    } else {
      for (const VMStackSlot& s : layout) {
        if (!out.empty()) out += " ";
        switch (s.kind) {
          case VM_SLOT_VALUE: out += "v"; break;
          case VM_SLOT_STRING: out += "s"; break;
          case VM_SLOT_TOKEN: out += "t"; break;
          default: out += "r" + std::to_string(s.size); break;
        }
      }
      out += " | " + std::to_string(operands);
    }
    delete b;
    return out;
  }

  RefString* text_ = nullptr;
  RefDynamicArrayOfRValue* array_ = nullptr;
};

// Each listing leaves copies of the text and the array pushed below the
// instruction that raises (or returns, or exits); afterwards the globals
// hold them alone, and the outcome is the same in both loops.
TEST_F(VmUnwindTest, ValuesPushedBelowARaiseAreGivenBack) {
  const int thrower = Script("unwind_thrower", kText + kArray + "push.i 7\n" + kThrow + "push.d 0\nconv.d.v\nret.v\n");
  const int failer = Script("unwind_failer", "push.s \"k\"\n" + kText + kArray + kError + "push.d 0\nconv.d.v\nret.v\n");
  const int middle = Script("unwind_middle", kArray + "push.d 3\nconv.d.v\n" + kText + "call.i " +
                                                 std::to_string(thrower) + " imm=0\npopz.v\npopz.v\npopz.v\npopz.v\n"
                                                 "push.d 0\nconv.d.v\nret.v\n");
  const int exiter = Script("unwind_exiter", kText + "dup.v 0\n" + kArray + "exit.i\n");
  // return inside a switch over the text: the switch value stays pushed
  const int switcher = Script("unwind_switcher", kText + "dup.v 0\npush.s \"held by the global\"\nset.s.v mode=3\n"
                                                        "bf other\npush.d 7\nconv.d.v\nret.v\n"
                                                        "other:\npopz.v\npush.d 8\nconv.d.v\nret.v\n");
  // return from inside a with-statement
  const int within = Script("unwind_within", "push.i -1\npushenv done\nbody:\n" + kText +
                                                "push.d 2\nconv.d.v\nret.v\ndone:\npopenv body\n"
                                                "push.d 0\nconv.d.v\nret.v\n");
  auto call = [](int id) { return "call.i " + std::to_string(id) + " imm=0\n"; };
  const std::string nested = "call.i vm_unwind_nested imm=1\n";
  const struct {
    const char* name;
    std::string listing;
    std::string outcome;
    std::string nested = "";  // the code vm_unwind_nested runs
  } cases[] = {
      {"an error ends the run", kText + "push.s \"t\"\n" + kArray + "push.i 4\n" + kError,
       "error: DoDiv :: Divide by zero"},
      {"an error in a callee ends the run", kText + "push.d 1\n" + call(failer), "error: DoDiv :: Divide by zero"},
      {"a throw caught two frames out",
       kText + TryCatch(kArray + call(middle) + "popz.v\npopz.v\n", "popz.v\npush.l.v $e$ imm=-7\nret.v\n"), "r:5"},
      {"an error caught one frame out", TryCatch(kText + kText + call(failer) + "popz.v\npopz.v\npopz.v\n",
                                                 "push.d 1\nconv.d.v\nret.v\n"),
       "r:1"},
      {"a throw caught in its own frame", TryCatch(kArray + kText + kThrow + "popz.v\npopz.v\n", "push.l.v $e$ imm=-7\nret.v\n"),
       "r:5"},
      // what was pushed before the try is still there for the catch code
      {"a value pushed before the try", kText + TryCatch(kArray + call(middle) + "popz.v\npopz.v\n", "ret.v\n"),
       "s:held by the global"},
      {"exit inside a call", call(exiter) + "popz.v\npush.d 1\nconv.d.v\nret.v\n", "r:1"},
      {"exit in the run's own code", kArray + kText + "exit.i\n", "k5:0"},
      {"a return inside a switch", call(switcher), "r:7"},
      {"a return from a with-statement", call(within), "r:2"},
      {"an error in a nested run ends both runs", kText + "push.d 1\nconv.d.v\n" + nested,
       "error: DoDiv :: Divide by zero", kArray + "push.d 2\n" + kText + kError},
      {"a throw in a nested run caught outside",
       TryCatch(kText + kText + nested + "popz.v\npopz.v\n", "push.l.v $e$ imm=-7\nret.v\n"), "r:5",
       kArray + call(middle) + "exit.i\n"},
      {"an error in a nested run caught outside",
       TryCatch(kArray + kText + nested + "popz.v\npopz.v\n", "push.l.v $e$ imm=-7\nret.v\n"),
       "k6:", kText + call(failer) + "exit.i\n"},
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : cases) {
      const int texts = text_->m_refCount, arrays = array_->RefCount();
      g_nestedCode = c.nested.empty() ? nullptr : Code(c.nested, 4, 0, 0, "unwind_nested");
      const std::string outcome = Outcome(c.listing);
      EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.name << ": " << outcome;
      EXPECT_EQ(text_->m_refCount - texts, 0) << c.name << (checking ? " (checking loop)" : "");
      EXPECT_EQ(array_->RefCount() - arrays, 0) << c.name << (checking ? " (checking loop)" : "");
    }
  }
}

// The walk's layouts: joins that agree, constants it follows, try targets;
// and the shapes where it cannot be sure.
TEST_F(VmUnwindTest, TheCodeTellsTheLayoutOrTheWalkGivesUp) {
  const struct {
    const char* name;
    std::string listing;
    std::string layout;
  } cases[] = {
      {"typed pushes", "push.d 1\npush.i 2\npush.s \"x\"\n" + kText + "here:\nexit.i\n", "r8 r4 s v | 0"},
      {"a conversion and its operands", kText + "push.s \"x\"\nconv.s.v\nhere:\nadd.v.v\nexit.i\n", "v v | 32"},
      {"two raw operands", "push.i 1\npush.d 2.5\nadd.d.i\npush.s \"a\"\npush.s \"b\"\nadd.s.s\nhere:\nexit.i\n",
       "r8 s | 0"},
      {"paths that meet alike", kText + "push.i 1\nbt skip\npush.d 1\npopz.d\nskip:\nhere:\nexit.i\n", "v | 0"},
      {"a with-statement's token", "push.i -1\npushenv done\nbody:\n" + kText + "here:\npopz.v\ndone:\npopenv body\nexit.i\n",
       "t v | 16"},
      {"the thrown value at a catch", kText + AtCatch(TryCatch("push.d 1\nconv.d.v\npopz.v\n", "exit.i\n")),
       "v v | 16"},
      {"an instance code that is a constant", "push.i -1\npush.i 0\npush.v id=100001 ref=0\nhere:\nexit.i\n", "v | 0"},
      {"paths that meet unlike", kText + "push.i 1\nbt skip\npush.d 1\nskip:\nhere:\nexit.i\n", "unsure"},
      // (a code the code computes takes no target: the interpreter refuses -9 and -10 there)
      {"an instance code from a variable", kText + "push.l.v $a$ imm=-7\nconv.v.i\npush.i 0\npush.v id=100001 ref=0\nhere:\nexit.i\n",
       "v v | 0"},
      {"a raw copy of a value", kText + "dup.i 3\nhere:\nexit.i\n", "unsure"},
      {"a value cut in two", kText + "popz.i\nhere:\nexit.i\n", "unsure"},
      {"code never reached", "exit.i\nhere:\nexit.i\n", "unsure"},
  };
  for (const auto& c : cases) EXPECT_EQ(LayoutAt(c.listing, "here"), c.layout) << c.name;
}

namespace {
// A function of about `kb` KB: statements and if-else shapes, then a try
// whose body throws from under a text it pushed, caught; it returns 5.
std::string ThrowAfterFiller(int kb) {
  std::string code = "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n";
  for (int i = 0; 64 * i < 1024 * kb; ++i)
    code += "push.l.v $a$ imm=-7\npush.d 1\nadd.d.v\npop.v.v $a$ imm=-7\npush.l.v $a$ imm=-7\npush.i 3\n"
            "set.i.v mode=1\nbf e" + std::to_string(i) + "\npush.i 1\npopz.i\ne" + std::to_string(i) + ":\n";
  return code + TryCatch(kText + kThrow + "popz.v\n", "push.l.v $e$ imm=-7\nret.v\n");
}
}  // namespace

// Unwinding finds a frame's layout from what the check of its code learnt:
// a caught throw walks a few instructions near its place and its handler's,
// as many in a function of 100 KB as in one of 3 KB (the whole function
// would be tens of thousands), and gives back the text its try pushed.
TEST_F(VmUnwindTest, AThrowWalksOnlyTheCodeNearItsPlaceAndItsHandler) {
  for (int kb : {3, 100}) {
    for (bool checking : {false, true}) {
      g_VM.alwaysDebugLoop = checking;
      CCode* c = Code(ThrowAfterFiller(kb), 4, 0);
      ASSERT_TRUE(c->m_pVM->m_facts) << "checked";
      RValue result = RValue_OfKind(KIND_UNDEFINED);
      const uint64_t before = VM_CodeWalkSteps();
      VM_ExecCode(c, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
      const uint64_t steps = VM_CodeWalkSteps() - before;
      EXPECT_EQ(ValueText(result), "r:5");
      EXPECT_LE(steps, 128u) << kb << " KB" << (checking ? " (checking loop)" : "");
      EXPECT_EQ(text_->m_refCount, 1) << kb << " KB" << (checking ? " (checking loop)" : "");
      RValue_Free(&result);
    }
  }
}

// Where no paths meet for a long stretch (4,000 instructions of statements
// in a try), the check keeps a layout at every 32nd instruction: the layout
// before any instruction follows from at most 31 steps, and a throw at the
// stretch's end, caught, walks no more than the short throw above.
TEST_F(VmUnwindTest, ALongStretchWhereNoPathsMeetKeepsALayoutEvery32Instructions) {
  std::string body;
  for (int i = 0; i < 1000; ++i) body += "push.l.v $a$ imm=-7\npush.d 1\nadd.d.v\npop.v.v $a$ imm=-7\n";
  const std::string listing = "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n" +
                              TryCatch(body + kText + kThrow + "popz.v\n", "push.l.v $e$ imm=-7\nret.v\n");
  AsmError error;
  VMBuffer* b = Asm_AssembleBuffer(listing, "stretch", context, &error);
  ASSERT_NE(b, nullptr) << error.message;
  std::string why;
  ASSERT_TRUE(CodeVerifier_Check(b->m_pBuffer, b->m_size, 0, &why, &b->m_facts)) << why;
  uint64_t most = 0;
  for (int32_t at = 0; at < b->m_size; at += int32_t(VM_InstructionLength(VM_Load<uint32_t>(b->m_pBuffer + at)))) {
    VMLayoutGoal goal;
    goal.at = at;
    const uint64_t before = VM_CodeWalkSteps();
    ASSERT_TRUE(VM_CheckedLayoutsAt(*b->m_facts->layouts, b->m_pBuffer, b->m_size, &goal, 1)) << at;
    most = std::max(most, VM_CodeWalkSteps() - before);
  }
  EXPECT_LE(most, 32u);
  delete b;
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    CCode* c = Code(listing, 4, 0);
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    const uint64_t before = VM_CodeWalkSteps();
    VM_ExecCode(c, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(ValueText(result), "r:5");
    EXPECT_LE(VM_CodeWalkSteps() - before, 128u) << (checking ? "checking loop" : "fast loop");
    EXPECT_EQ(text_->m_refCount, 1) << (checking ? "checking loop" : "fast loop");
    RValue_Free(&result);
  }
}

// What the check learnt gives, before every instruction of checked code,
// the layout and operand bytes that a walk of the whole code gives.
TEST_F(VmUnwindTest, TheLayoutsTheCheckLearntAreTheWalksOwn) {
  const std::string listings[] = {
      ThrowAfterFiller(2),
      kText + "push.i -1\npushenv done\nbody:\n" + kText + "push.i 1\npopz.i\npopz.v\ndone:\npopenv body\nexit.i\n",
      kText + "push.i 4\ntop:\ndup.i 0\npush.i 0\nset.i.i mode=6\nbf end\n" + kText +
          "push.i -9\ndup.i imm=4\npush.v id=100001 ref=0x10\npopz.v\npopz.i\npopz.v\npush.i 1\nsub.i.i\nb top\nend:\n"
          "popz.i\nexit.i\n",
  };
  for (const std::string& listing : listings) {
    AsmError error;
    VMBuffer* b = Asm_AssembleBuffer(listing, "layouts", context, &error);
    ASSERT_NE(b, nullptr) << error.message;
    std::string why;
    ASSERT_TRUE(CodeVerifier_Check(b->m_pBuffer, b->m_size, 0, &why, &b->m_facts)) << why;
    ASSERT_TRUE(b->m_facts->layouts);
    int compared = 0;
    for (int32_t at = 0; at < b->m_size; at += int32_t(VM_InstructionLength(VM_Load<uint32_t>(b->m_pBuffer + at)))) {
      VMLayoutGoal walked, learnt;
      walked.at = learnt.at = at;
      const int32_t start = 0;
      ASSERT_TRUE(VM_StackLayoutsAt(b->m_pBuffer, b->m_size, &start, 1, &walked, 1));
      if (!walked.found) continue;  // never reached
      ASSERT_TRUE(VM_CheckedLayoutsAt(*b->m_facts->layouts, b->m_pBuffer, b->m_size, &learnt, 1)) << at;
      ASSERT_TRUE(learnt.found) << at;
      EXPECT_EQ(learnt.operandBytes, walked.operandBytes) << at;
      ASSERT_EQ(learnt.layout.size(), walked.layout.size()) << at;
      for (size_t i = 0; i < walked.layout.size(); ++i) {
        EXPECT_EQ(learnt.layout[i].size, walked.layout[i].size) << at;
        EXPECT_EQ(learnt.layout[i].kind, walked.layout[i].kind) << at;
      }
      ++compared;
    }
    EXPECT_GT(compared, 5);
    delete b;
  }
}
