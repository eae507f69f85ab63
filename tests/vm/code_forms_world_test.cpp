// The forms of the instruction set that name places in a running game, with
// the results the instruction set gives: variable reads and stores by every
// instance code, each from the immediate, from the stack as a constant and
// from the stack as a value the code computes; with-statements over every
// kind of target; both call forms and the indirect script call; the
// extended operations. Each form is laid out here from the bytecode's field
// table, checked as a game's code is, and run on an instance of a loaded
// game (its self; an instance of another object is its other).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/js_conversions.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/variable_targets.h"
#include "value/variable_access.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_exec.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"
#include "code_words.h"
#include "vm_fixture.h"
#include "world/world_fixture.h"

namespace {

// The variable reference's flags (bits 27-31 of its operand).
constexpr uint32_t kCreate = 1u << 28, kImmediate = 1u << 29, kPlusId = 1u << 30, kNoIndex = 1u << 31;
constexpr int32_t kLocal0 = 100000;  // the first local of the code

struct Form : CodeWords<Form> {
  Form& Real(double d) { return W(Word(VMOP_PUSH, VMT_DOUBLE)).D(d).W(Word(VMOP_CONV, VMT_DOUBLE, VMT_VARIABLE)); }
  Form& Int(int32_t i) { return W(Word(VMOP_PUSH, VMT_INT)).W(uint32_t(i)); }
  Form& Text(int32_t index) { return W(Word(VMOP_PUSH, VMT_STRING)).W(uint32_t(index)).W(Word(VMOP_CONV, VMT_STRING, VMT_VARIABLE)); }
  Form& Push(int code, uint32_t ref) { return W(Word(VMOP_PUSH, VMT_VARIABLE, 0, code)).W(ref); }
  Form& Pop(int code, uint32_t ref) { return W(Word(VMOP_POP, VMT_VARIABLE, VMT_VARIABLE, code)).W(ref); }
  Form& Local(int n) { return Push(-7, kImmediate | kNoIndex | uint32_t(kLocal0 + n)); }
  Form& SetLocal(int n) { return Pop(-7, kImmediate | kNoIndex | uint32_t(kLocal0 + n)); }
  Form& ToInt() { return W(Word(VMOP_CONV, VMT_VARIABLE, VMT_INT)); }
  Form& Call(int id, int argc) { return W(Word(VMOP_CALL, VMT_INT, 0, argc)).W(uint32_t(id)); }
  Form& Ret() { return W(Word(VMOP_RET, VMT_VARIABLE)); }
  // A branch-form word at `from` to `to` (its displacement in words).
  void Patch(int32_t from, uint8_t opcode, int32_t to, unsigned types = 0) {
    const uint32_t w = uint32_t(opcode) << 24 | (types & 0xFF) << 16 | (uint32_t((to - from) / 4) & 0x7FFFFF);
    std::memcpy(code.data() + from, &w, 4);
  }
};

// How a form gets its instance code or with-target.
enum Source { kFromImmediate, kConstant, kComputed };
const char* const kSourceNames[] = {"immediate", "stack constant", "stack computed"};

// Pushes the code (unless it is the immediate): a constant int32, or a
// value read from local 3 and converted, as `a.x` compiles.
void PushCode(Form& f, Source source, int32_t code) {
  if (source == kConstant) f.Int(code);
  if (source == kComputed) f.Real(code).SetLocal(3).Local(3).ToInt();
}
uint32_t CodeRef(Source source, int32_t code, int32_t id, int* immediate) {
  if (source != kFromImmediate) {
    *immediate = 0;
    return kNoIndex | uint32_t(id);
  }
  const bool plus = code >= 100000;
  *immediate = plus ? code - 100000 : code;
  return kImmediate | kNoIndex | (plus ? kPlusId : 0) | uint32_t(id);
}

}  // namespace

class CodeFormsWorldTest : public WorldTest {
 protected:
  // thing: object 0, two instances (x 10 and 20); driver: object 1, the
  // self of every run (dv 3); a global gv 5, a struct gs {m: 7} and an array
  // ga [1, 2, 3].
  void SetUp() override {
    WorldTest::SetUp();
    VM_Strings_Free();  // (texts the interpreter's tests added would stand in for the game's)
    game.header.roomOrder = {0};
    GameObject("thing", {});
    GameObject("driver", {});
    // (the texts the forms push: "m" and "x")
    GameCode("texts", "push.s \"m\"\npopz.s\npush.s \"x\"\npopz.s\nexit\n");
    // inc(a): a + 1
    game.AddScript(gamebuild::Script{"inc", GameCode("inc", "push.v $x$ imm=-15 id=" +
                                                              std::to_string(Variable_BuiltIn_FirstGlobal() + 2) +
                                                              "\npush.d 1\nconv.d.v\nadd.v.v\nret.v\n")});
    gamebuild::Room room;
    room.name = "rm_forms";
    room.instances.push_back(gamebuild::RoomInstance{0, 0, 0, 100101});
    room.instances.push_back(gamebuild::RoomInstance{0, 0, 0, 100102});
    room.instances.push_back(gamebuild::RoomInstance{0, 0, 1, 100103});
    game.AddRoom(std::move(room));
    ASSERT_TRUE(Start());
    thing1_ = CInstance::Find(100101);
    thing2_ = CInstance::Find(100102);
    driver_ = CInstance::Find(100103);
    ASSERT_TRUE(thing1_ && thing2_ && driver_);
    x_ = Code_Variable_IdOf("x");
    dv_ = Code_Variable_IdOf("dv");
    gv_ = Code_Variable_IdOf("gv");
    gs_ = Code_Variable_IdOf("gs");
    ga_ = Code_Variable_IdOf("ga");
    acc_ = Code_Variable_IdOf("acc");
    m_ = Code_Variable_IdOf("m");
    w_ = Code_Variable_IdOf("w");
    Reset();
    inc_ = 100000 + Script_FindByName("inc");
    ASSERT_GE(inc_, 100000);
    ASSERT_TRUE(Code_Function_Find("abs", &abs_));
    ASSERT_TRUE(Code_Function_Find("@@NewQVLArray@@", &newArray_));
    ASSERT_TRUE(Code_Function_Find("@@NewObject@@", &newObject_));
    RValue v = RValue_Real(5);
    Variable_Global_SetValue(gv_, ARRAY_NO_INDEX, &v);
    JS_ConstructPlainObject(&v, nullptr, nullptr, 0, nullptr);
    v.pObj->AddReal("m", 7, 0);
    Variable_Global_SetValue(gs_, ARRAY_NO_INDEX, &v);
    RValue_Free(&v);
    RValue_SetNewArray(&v);
    EXPECT_TRUE(v.pArray->Resize(3));
    for (int i = 0; i < 3; ++i) v.pArray->m_pArray[i] = RValue_Real(i + 1);
    Variable_Global_SetValue(ga_, ARRAY_NO_INDEX, &v);
    RValue_Free(&v);
    for (int i = 0; i < VM_Strings_Count() && textM_ < 0; ++i)
      if (const char* t = VM_Strings_Text(i); t && std::strcmp(t, "m") == 0) textM_ = i;
    ASSERT_GE(textM_, 0);
  }
  // The values every form starts from.
  void Reset() {
    Set(thing1_, x_, 10);
    Set(thing2_, x_, 20);
    Set(driver_, dv_, 3);
    Set(thing1_, w_, 1);
    Set(thing2_, w_, 2);
    Set(driver_, w_, 3);
    RValue v = RValue_Real(0);
    Variable_Global_SetValue(acc_, ARRAY_NO_INDEX, &v);
  }
  static void Set(KXObjectBase* inst, int id, double d) {
    RValue v = RValue_Real(d);
    EXPECT_TRUE(Variable_SetValue_Direct(inst, id, ARRAY_NO_INDEX, &v));
  }

  // Checks the form as a game's code is checked and runs it on the driver
  // (other: the first thing) with the arguments 11 and 12: the result's
  // text, or "error: " and the message.
  std::string Run(const Form& f) {
    std::string why;
    std::shared_ptr<const VMCodeFacts> facts;
    if (!CodeVerifier_Check(f.code.data(), int32_t(f.code.size()), 0, &why, &facts)) return "refused: " + why;
    auto* buffer = new VMWriteBuffer(int32_t(f.code.size()));
    buffer->WriteBytes(f.code.data(), int32_t(f.code.size()));
    buffer->m_facts = facts;
    CCode* code = Asm_MakeCode("forms", buffer, 4, 2, 0);
    codes.push_back(code);
    RValue args[2] = {RValue_Real(11), RValue_Real(12)};
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    std::string out;
    try {
      VM_ExecCode(code, driver_, thing1_, &result, nullptr, ArgBlock(args, 2), nullptr);
      out = ValueText(result);
    } catch (const KXQVLException& e) {
      out = "error: " + ErrorMessage(e.m_value);
    }
    RValue_Free(&result);
    return out;
  }

  CInstance *thing1_ = nullptr, *thing2_ = nullptr, *driver_ = nullptr;
  int x_ = 0, dv_ = 0, gv_ = 0, gs_ = 0, ga_ = 0, acc_ = 0, m_ = 0, w_ = 0, textM_ = -1, inc_ = -1, abs_ = -1,
      newArray_ = -1, newObject_ = -1;
};

// A read of each instance code from each source: the code, the variable,
// what the form pushes under the code (the targets of -9 and -10), and the
// result. A code the code computes is never -9 or -10 when it runs (it was
// checked as one that takes nothing more).
TEST_F(CodeFormsWorldTest, VariableReadsOfEveryInstanceCodeFromEverySource) {
  const int argument0 = Variable_BuiltIn_FirstGlobal() + 2;
  const std::string local4 = "r:4";
  const struct {
    int32_t code;
    std::function<int()> id;
    std::function<void(Form&)> targets;
    const char* result;
  } kReads[] = {
      {-1, [&] { return dv_; }, nullptr, "r:3"},
      {-2, [&] { return x_; }, nullptr, "r:10"},
      {-3, [&] { return x_; }, nullptr, "r:10"},
      {-4, [&] { return x_; }, nullptr, "error: Variable <unknown_object>.<unknown variable>({x}, -2147483648) not set before reading it."},
      {-5, [&] { return gv_; }, nullptr, "r:5"},
      {-6, [&] { return dv_; }, nullptr, "r:3"},
      {-7, [&] { return kLocal0; }, nullptr, "r:4"},
      {-8, [&] { return kLocal0; }, nullptr, "r:4"},
      {-9, [&] { return m_; }, [&](Form& f) { f.Push(-5, kImmediate | kNoIndex | uint32_t(gs_)); }, "r:7"},
      {-9, [&] { return x_; }, [&](Form& f) { f.Real(100102); }, "r:20"},
      {-9, [&] { return x_; }, [&](Form& f) { f.Real(0); }, "r:10"},
      {-10, [&] { return m_; }, [&](Form& f) { f.Text(textM_).Push(-5, kImmediate | kNoIndex | uint32_t(gs_)); }, "r:7"},
      {-10, [&] { return m_; }, [&](Form& f) { f.Real(1).Push(-5, kImmediate | kNoIndex | uint32_t(ga_)); }, "r:2"},
      {-11, [&] { return gv_; }, nullptr, "r:5"},
      {-12, [&] { return kLocal0; }, nullptr, "r:4"},
      {-13, [&] { return 1; }, nullptr, "r:12"},
      {-14, [&] { return x_; }, nullptr, "error: Variable <unknown_object>.<unknown variable>({x}, -2147483648) not set before reading it."},
      {-15, [&] { return argument0 + 1; }, nullptr, "r:12"},
      {-16, [&] { return m_; }, nullptr, "r:8"},
      {0, [&] { return x_; }, nullptr, "r:10"},
      {100102, [&] { return x_; }, nullptr, "r:20"},
  };
  for (const auto& c : kReads) {
    for (Source source : {kFromImmediate, kConstant, kComputed}) {
      Form f;
      f.Real(4).SetLocal(0);                                       // local 0 = 4
      f.Real(8).Pop(-16, kImmediate | kNoIndex | uint32_t(m_));    // the code's static m = 8
      if (c.targets) c.targets(f);
      PushCode(f, source, c.code);
      int immediate = 0;
      const uint32_t ref = CodeRef(source, c.code, c.id(), &immediate);
      f.Push(immediate, ref).Ret();
      const bool refused = source == kComputed && (c.code == -9 || c.code == -10);
      std::string expected =
          refused ? "error: Variable " + std::string(Code_Variable_Name("forms", -1, c.id())) +
                        ": an instance code computed at run time cannot be " + std::to_string(c.code) +
                        " (the code gives no target)"
                  : c.result;
      if (const size_t at = expected.find("{x}"); at != std::string::npos) expected.replace(at, 3, std::to_string(x_));
      EXPECT_EQ(Run(f), expected) << "read of code " << c.code << " from the " << kSourceNames[source];
    }
  }
}

// A store of each instance code from each source, read back by a plain
// read of the place it wrote; the codes that name no place to write refuse.
TEST_F(CodeFormsWorldTest, VariableStoresOfEveryInstanceCodeFromEverySource) {
  const int argument0 = Variable_BuiltIn_FirstGlobal() + 2;
  auto plain = [](int code, int id) {
    return [=](Form& f) {
      int immediate = 0;
      const uint32_t ref = CodeRef(kFromImmediate, code, id, &immediate);
      f.Push(immediate, ref);
    };
  };
  auto refused = [](int code) {
    return "error: Pop :: Execution Error - Variable references invalid object (" + std::to_string(code) +
           ").<unknown variable>";
  };
  const struct {
    int32_t code;
    std::function<int()> id;
    std::function<void(Form&)> targets;
    std::function<void(Form&)> readBack;
    std::string result;
  } kStores[] = {
      {-1, [&] { return dv_; }, nullptr, [&](Form& f) { plain(-1, dv_)(f); }, "r:99"},
      {-2, [&] { return x_; }, nullptr, [&](Form& f) { plain(-2, x_)(f); }, "r:99"},
      {-3, [&] { return x_; }, nullptr, nullptr, refused(-3)},
      {-4, [&] { return x_; }, nullptr, nullptr, refused(-4)},
      {-5, [&] { return gv_; }, nullptr, [&](Form& f) { plain(-5, gv_)(f); }, "r:99"},
      {-6, [&] { return dv_; }, nullptr, [&](Form& f) { plain(-1, dv_)(f); }, "r:99"},
      {-7, [&] { return kLocal0; }, nullptr, [&](Form& f) { f.Local(0); }, "r:99"},
      {-8, [&] { return dv_; }, nullptr, [&](Form& f) { plain(-1, dv_)(f); }, "r:99"},
      {-9, [&] { return m_; }, [&](Form& f) { plain(-5, gs_)(f); },
       [&](Form& f) { plain(-5, gs_)(f); f.Int(-9).Push(0, kNoIndex | uint32_t(m_)); }, "r:99"},
      {-9, [&] { return x_; }, [&](Form& f) { f.Real(100102); }, [&](Form& f) { plain(100102, x_)(f); }, "r:99"},
      {-10, [&] { return m_; }, [&](Form& f) { f.Text(textM_); plain(-5, gs_)(f); },
       [&](Form& f) { plain(-5, gs_)(f); f.Int(-9).Push(0, kNoIndex | uint32_t(m_)); }, "r:99"},
      {-11, [&] { return gv_; }, nullptr, [&](Form& f) { plain(-5, gv_)(f); }, "r:99"},
      {-12, [&] { return kLocal0; }, nullptr, [&](Form& f) { f.Local(0); }, "r:99"},
      {-13, [&] { return 1; }, nullptr, [&](Form& f) { plain(-13, 1)(f); }, "r:99"},
      {-14, [&] { return x_; }, nullptr, nullptr, refused(-14)},
      {-15, [&] { return argument0 + 1; }, nullptr, [&](Form& f) { plain(-13, 1)(f); }, "r:99"},
      {-16, [&] { return m_; }, nullptr, [&](Form& f) { plain(-16, m_)(f); }, "r:99"},
      {0, [&] { return x_; }, nullptr, [&](Form& f) { plain(100102, x_)(f); }, "r:99"},
      {100102, [&] { return x_; }, nullptr, [&](Form& f) { plain(100102, x_)(f); }, "r:99"},
  };
  for (const auto& c : kStores) {
    for (Source source : {kFromImmediate, kConstant, kComputed}) {
      Reset();
      Form f;
      f.Real(4).SetLocal(0);
      f.Real(99);
      if (c.targets) c.targets(f);
      PushCode(f, source, c.code);
      int immediate = 0;
      const uint32_t ref = CodeRef(source, c.code, c.id(), &immediate);
      f.Pop(immediate, ref);
      if (c.readBack)
        c.readBack(f);
      else
        f.Real(0);
      f.Ret();
      const bool computedTarget = source == kComputed && (c.code == -9 || c.code == -10);
      std::string expected = computedTarget ? "error: Variable " + std::string(Code_Variable_Name("forms", -1, c.id())) +
                                                  ": an instance code computed at run time cannot be " +
                                                  std::to_string(c.code) + " (the code gives no target)"
                                            : c.result;
      EXPECT_EQ(Run(f), expected) << "store of code " << c.code << " from the " << kSourceNames[source];
    }
  }
}

// A with-statement over each kind of target, the target a constant or a
// value the code computes: its body makes acc = acc * 10 + w of each
// instance it visits (things 1 and 2, the driver 3, the struct 4), in the
// order of the visits.
TEST_F(CodeFormsWorldTest, WithStatementsOverEveryKindOfTarget) {
  auto structTarget = [&](Form& f) { f.Push(-5, kImmediate | kNoIndex | uint32_t(gs_)); };
  const struct {
    int32_t code;
    std::function<void(Form&)> target;  // the value under a -9
    const char* result;
  } kTargets[] = {
      {-1, nullptr, "r:3"},
      {-2, nullptr, "r:1"},
      {-3, nullptr, "r:321"},  // three or more: the last first
      {-4, nullptr, "r:0"},
      {-5, nullptr, "error: Cannot use global in with statement"},
      {-6, nullptr, "r:3"},
      {-7, nullptr, "error: Cannot use local in with statement"},
      {-9, structTarget, "r:4"},
      {-9, [](Form& f) { f.Real(100102); }, "r:2"},
      {-9, [](Form& f) { f.Real(0); }, "r:12"},
      {-16, nullptr, "r:0"},
      {0, nullptr, "r:12"},
      {1, nullptr, "r:3"},
      {7, nullptr, "r:0"},  // no such object
      {100102, nullptr, "r:2"},
      {100999, nullptr, "r:0"},  // no such instance
  };
  auto body = [&](Form& f) {
    f.Push(-5, kImmediate | kNoIndex | uint32_t(acc_)).Real(10).W(Word(VMOP_MUL, VMT_VARIABLE, VMT_VARIABLE));
    f.Push(-1, kImmediate | kNoIndex | uint32_t(w_)).W(Word(VMOP_ADD, VMT_VARIABLE, VMT_VARIABLE));
    f.Pop(-5, kImmediate | kNoIndex | uint32_t(acc_));
  };
  RValue four = RValue_Real(4);
  RValue gs;
  Variable_Global_GetValue(gs_, ARRAY_NO_INDEX, &gs, false, false);
  EXPECT_TRUE(Variable_SetValue_Direct(gs.pObj, w_, ARRAY_NO_INDEX, &four));
  RValue_Free(&gs);
  for (const auto& c : kTargets) {
    for (Source source : {kConstant, kComputed}) {
      Reset();
      Form f;
      if (c.target) c.target(f);
      PushCode(f, source, c.code);
      const int32_t enter = f.At();
      f.W(0);  // pushenv, to the popenv
      const int32_t bodyAt = f.At();
      body(f);
      const int32_t leave = f.At();
      f.W(0);  // popenv, back to the body
      f.Patch(enter, VMOP_PUSHENV, leave);
      f.Patch(leave, VMOP_POPENV, bodyAt);
      f.Push(-5, kImmediate | kNoIndex | uint32_t(acc_)).Ret();
      const char* expected = source == kComputed && c.code == -9
                                 ? "error: with-statement: a target computed at run time cannot be -9 (the code gives "
                                   "no target value)"
                                 : c.result;
      EXPECT_EQ(Run(f), expected) << "with over " << c.code << " from the " << kSourceNames[source];
    }
  }
  // The struct form: the object on the top.
  Reset();
  Form f;
  structTarget(f);
  const int32_t enter = f.At();
  f.W(0);
  const int32_t bodyAt = f.At();
  body(f);
  const int32_t leave = f.At();
  f.W(0);
  f.Patch(enter, VMOP_PUSHENV, leave, 0x80);
  f.Patch(leave, VMOP_POPENV, bodyAt);
  f.Push(-5, kImmediate | kNoIndex | uint32_t(acc_)).Ret();
  EXPECT_EQ(Run(f), "r:4") << "with over a struct";
}

// Both call forms: a built-in and a script by their ids, the script the
// first argument names (the indirect script call), and function values
// made from numbers.
TEST_F(CodeFormsWorldTest, CallsByIdAndByValue) {
  const struct {
    const char* name;
    std::function<void(Form&)> call;
    const char* result;
  } kCalls[] = {
      {"a built-in", [&](Form& f) { f.Real(-5).Call(abs_, 1); }, "r:5"},
      {"a script", [&](Form& f) { f.Real(41).Call(inc_, 1); }, "r:42"},
      {"the script the first argument names", [&](Form& f) { f.Real(41).Real(inc_).Call(499999, 2); }, "r:42"},
      {"the built-in the first argument names", [&](Form& f) { f.Real(-5).Real(abs_).Call(499999, 2); }, "r:5"},
      {"a script's number as a value",
       [&](Form& f) {
         f.Real(41).Real(-1).Real(inc_).W(Word(VMOP_CALLV, VMT_VARIABLE, 0, 1));  // self: the code -1
       },
       "r:42"},
      {"a built-in's number as a value",
       [&](Form& f) {
         f.Real(-5).Real(-1).Real(abs_).W(Word(VMOP_CALLV, VMT_VARIABLE, 0, 1));
       },
       "r:5"},
  };
  for (const auto& c : kCalls) {
    Form f;
    c.call(f);
    f.Ret();
    EXPECT_EQ(Run(f), c.result) << c.name;
  }
}

// The extended operations: the index check, element reads and stores
// through references, the array owner, and the statics marker.
TEST_F(CodeFormsWorldTest, ExtendedOperations) {
  auto ext = [](Form& f, int sub) { f.W(Word(VMOP_EXTENDED, 15, 15, sub)); };  // (types 0xFF: no operand)
  auto ga = [&](Form& f) { f.Push(-5, kImmediate | kNoIndex | uint32_t(ga_)); };
  const struct {
    const char* name;
    std::function<void(Form&)> form;
    const char* result;
  } kForms[] = {
      {"chkindex of 31999", [&](Form& f) { f.Int(31999); ext(f, VMX_CHKINDEX); f.W(Word(VMOP_CONV, VMT_INT, VMT_VARIABLE)); },
       "r:31999"},
      {"chkindex of 32000", [&](Form& f) { f.Int(32000); ext(f, VMX_CHKINDEX); f.W(Word(VMOP_CONV, VMT_INT, VMT_VARIABLE)); },
       "error: Array index must be < 32000"},
      {"chkindex of -1", [&](Form& f) { f.Int(-1); ext(f, VMX_CHKINDEX); f.W(Word(VMOP_CONV, VMT_INT, VMT_VARIABLE)); },
       "error: Array index must be positive"},
      {"pushaf", [&](Form& f) { ga(f); f.Int(1); ext(f, VMX_PUSHAF); }, "r:2"},
      {"pushac then popaf, read back", [&](Form& f) {
         f.Real(99);
         ga(f);
         f.Int(0);
         ext(f, VMX_PUSHAC);  // ga[0] becomes an array, and the slot a reference to it
         f.Int(2);
         ext(f, VMX_POPAF);  // ga[0][2] = 99
         ga(f);
         f.Int(0);
         ext(f, VMX_PUSHAF);
         f.Int(2);
         ext(f, VMX_PUSHAF);
       },
       "r:99"},
      {"setowner", [&](Form& f) { f.Int(5); ext(f, VMX_SETOWNER); f.Real(1); }, "r:1"},
      {"isstaticok before setstatic", [&](Form& f) { ext(f, VMX_ISSTATICOK); f.W(Word(VMOP_CONV, VMT_INT, VMT_VARIABLE)); },
       "r:0"},
      {"isstaticok after setstatic", [&](Form& f) {
         ext(f, VMX_SETSTATIC);
         ext(f, VMX_ISSTATICOK);
         f.W(Word(VMOP_CONV, VMT_INT, VMT_VARIABLE));
       },
       "r:1"},
  };
  for (const auto& c : kForms) {
    Form f;
    c.form(f);
    f.Ret();
    EXPECT_EQ(Run(f), c.result) << c.name;
  }
}

// Compound assignments over a reference whose instance code the code gives
// on the stack: the target value (and key) with the code are copied with
// "dup.i" (4 for [target, -9], 20 bytes; 8 for [key, target, -10], 36
// bytes), the copy read, the sum stored through the original by the store
// whose value lies on the top ("pop.i.v"), then read back. The struct and
// the array are the code's own (locals 1 and 2).
TEST_F(CodeFormsWorldTest, CompoundAssignmentsCopyTheirReferenceByInt32Words) {
  const struct {
    const char* name;
    int32_t code;
    std::function<void(Form&)> reference;  // what lies under the code
  } kForms[] = {
      {"s.m += 1 (-9, a struct)", -9, [&](Form& f) { f.Local(2); }},
      {"s[$ \"m\"] += 1 (-10, a struct and a key)", -10, [&](Form& f) { f.Text(textM_).Local(2); }},
      {"a[1] += 1 (-10, an array and a key)", -10, [&](Form& f) { f.Real(1).Local(1); }},
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : kForms) {
      Form f;
      f.Real(1).Real(7).Real(3).Call(newArray_, 3).SetLocal(1);  // a = [1, 7, 3]
      f.Real(7).Text(textM_).Call(newObject_, 2).SetLocal(2);    // s = {m: 7}
      c.reference(f);
      f.Int(c.code);
      f.W(Word(VMOP_DUP, VMT_INT, 0, c.code == -9 ? 4 : 8));
      f.Push(0, kNoIndex | uint32_t(m_));
      f.Real(1).W(Word(VMOP_ADD, VMT_VARIABLE, VMT_VARIABLE));
      f.W(Word(VMOP_POP, VMT_INT, VMT_VARIABLE, 0)).W(kNoIndex | uint32_t(m_));
      c.reference(f);
      f.Int(c.code).Push(0, kNoIndex | uint32_t(m_));
      f.Ret();
      EXPECT_EQ(Run(f), "r:8") << c.name << (checking ? " (checking loop)" : "");
    }
  }
  g_VM.alwaysDebugLoop = false;
}

// Repeat loops nested in one another, each keeping its count on the stack
// (dup.i of the count, a comparison with 0, bf past the loop, the count less
// one and b back to the test, the count discarded at the end): the code
// passes the check however deep they nest, and the body runs as many times
// as the counts multiply to. The bodies are a global's acc += 1 and the
// compound assignments over references given on the stack (dup.i 4 over a
// -9, dup.i 8 over a -10), whose copies are made at every turn.
TEST_F(CodeFormsWorldTest, RepeatLoopsNestedWithTheirCountsOnTheStack) {
  auto accPlusOne = [&](Form& f) {
    f.Push(-5, kImmediate | kNoIndex | uint32_t(acc_)).Real(1).W(Word(VMOP_ADD, VMT_VARIABLE, VMT_VARIABLE));
    f.Pop(-5, kImmediate | kNoIndex | uint32_t(acc_));
  };
  auto compound = [&](Form& f, int32_t code) {  // s.m += 1 (-9) or a[1] += 1 (-10)
    if (code == -10) f.Real(1).Local(1);
    else f.Local(2);
    f.Int(code).W(Word(VMOP_DUP, VMT_INT, 0, code == -9 ? 4 : 8));
    f.Push(0, kNoIndex | uint32_t(m_)).Real(1).W(Word(VMOP_ADD, VMT_VARIABLE, VMT_VARIABLE));
    f.W(Word(VMOP_POP, VMT_INT, VMT_VARIABLE, 0)).W(kNoIndex | uint32_t(m_));
  };
  const struct {
    const char* name;
    int depth, count, statements;
    std::function<void(Form&)> statement;
    std::function<void(Form&)> result;
    const char* expected;
  } kLoops[] = {
      {"one loop of 3", 1, 3, 1, accPlusOne, [&](Form& f) { f.Push(-5, kImmediate | kNoIndex | uint32_t(acc_)); },
       "r:3"},
      {"two nested loops of 3", 2, 3, 1, accPlusOne,
       [&](Form& f) { f.Push(-5, kImmediate | kNoIndex | uint32_t(acc_)); }, "r:9"},
      {"sixteen nested loops of 2", 16, 2, 1, accPlusOne,
       [&](Form& f) { f.Push(-5, kImmediate | kNoIndex | uint32_t(acc_)); }, "r:65536"},
      {"sixteen nested loops around 500 of s.m += 1", 16, 1, 500, [&](Form& f) { compound(f, -9); },
       [&](Form& f) { f.Local(2).Int(-9).Push(0, kNoIndex | uint32_t(m_)); }, "r:507"},
      {"three nested loops of 2 around a[1] += 1", 3, 2, 1, [&](Form& f) { compound(f, -10); },
       [&](Form& f) { f.Real(1).Local(1).Int(-10).Push(0, kNoIndex | uint32_t(m_)); }, "r:15"},
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : kLoops) {
      Reset();
      Form f;
      f.Real(1).Real(7).Real(3).Call(newArray_, 3).SetLocal(1);  // a = [1, 7, 3]
      f.Real(7).Text(textM_).Call(newObject_, 2).SetLocal(2);    // s = {m: 7}
      std::vector<int32_t> heads, exits;
      for (int k = 0; k < c.depth; ++k) {
        f.Int(c.count);
        heads.push_back(f.At());
        f.W(Word(VMOP_DUP, VMT_INT)).Int(0).W(Word(VMOP_SET, VMT_INT, VMT_INT, 0, 6));  // count > 0
        exits.push_back(f.At());
        f.W(0);  // bf, to the loop's end
      }
      for (int i = 0; i < c.statements; ++i) c.statement(f);
      for (int k = c.depth; k-- > 0;) {
        f.Int(1).W(Word(VMOP_SUB, VMT_INT, VMT_INT));
        const int32_t back = f.At();
        f.W(0);
        f.Patch(back, VMOP_B, heads[k]);
        f.Patch(exits[k], VMOP_BF, f.At());
        f.W(Word(VMOP_POPZ, VMT_INT));
      }
      c.result(f);
      f.Ret();
      EXPECT_EQ(Run(f), c.expected) << c.name << (checking ? " (checking loop)" : "");
    }
  }
  g_VM.alwaysDebugLoop = false;
}

// The forms whose target arrives as a script value: an object value names
// the object, a number is a target code, any other kind does nothing. The
// reported read looks at own and prototype cells only and, for -3, keeps
// the last instance that has the variable; the quiet write assigns cells
// without reports.
TEST_F(CodeFormsWorldTest, VariableAccessByValueTargets) {
  auto error = [](const std::function<void()>& access) {
    try {
      access();
    } catch (const KXQVLException& e) {
      return ErrorMessage(e.m_value);
    }
    return std::string("<no error>");
  };
  const int z = Code_Variable_IdOf("only_on_thing2");
  Set(thing2_, z, 42);
  RValue out = RValue_OfKind(KIND_UNSET);
  const RValue thing1 = RValue_Real(100101), every = RValue_Real(-3), things = RValue_Real(0);
  const RValue missing = RValue_Real(100999), notATarget = RValue_OfKind(KIND_UNDEFINED);

  EXPECT_TRUE(Variable_GetValue_ByValue(&thing1, w_, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(ValueText(out), "r:1");
  RValue gs = RValue_OfKind(KIND_UNSET);
  Variable_Global_GetValue(gs_, ARRAY_NO_INDEX, &gs, false, false);
  EXPECT_TRUE(Variable_GetValue_ByValue(&gs, m_, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(ValueText(out), "r:7");
  EXPECT_FALSE(Variable_GetValue_ByValue(&notATarget, w_, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(error([&] { Variable_GetValue_ByValue(&missing, w_, ARRAY_NO_INDEX, &out); }),
            "Unable to find any instance for object index '100999' name '<undefined>'");

  // -3: the reported read goes over every active instance and keeps what
  // the one that has the variable gave.
  EXPECT_TRUE(Variable_GetValue_Reported(&every, z, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(ValueText(out), "r:42");
  const std::string noVariable =
      error([&] { Variable_GetValue_Reported(&things, Code_Variable_IdOf("nowhere"), ARRAY_NO_INDEX, &out); });
  EXPECT_EQ(noVariable.rfind("Unable to get variable nowhere from object ", 0), 0u) << noVariable;
  EXPECT_EQ(error([&] { Variable_GetValue_Reported(&missing, w_, ARRAY_NO_INDEX, &out); }),
            "Unable to find any instance for object index '100999' name '<undefined>'");

  const RValue nine = RValue_Real(9);
  EXPECT_TRUE(Variable_SetValue_ByValueQuiet(&things, z, ARRAY_NO_INDEX, &nine));
  EXPECT_TRUE(Variable_GetValue_ByValue(&thing1, z, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(ValueText(out), "r:9") << "every instance of the object is written";
  EXPECT_TRUE(Variable_SetValue_ByValueQuiet(&missing, z, ARRAY_NO_INDEX, &nine)) << "no report";
  EXPECT_FALSE(Variable_SetValue_ByValueQuiet(&notATarget, z, ARRAY_NO_INDEX, &nine));
  EXPECT_TRUE(Variable_SetValue_ByValue(&every, z, ARRAY_NO_INDEX, &nine));
  const RValue driver = RValue_Real(100103);
  EXPECT_TRUE(Variable_GetValue_ByValue(&driver, z, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(ValueText(out), "r:9") << "-3 writes every active instance";
  EXPECT_EQ(error([&] { Variable_SetValue_ByValue(&missing, z, ARRAY_NO_INDEX, &nine); }),
            "Unable to find any instance for object index '100999'");
  RValue_Free(&gs);
  RValue_Free(&out);
}
