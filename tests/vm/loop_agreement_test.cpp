// The fast loop and the checking loop must agree on every program: the same
// result, or the same script error. Programs are random but reproducible
// (fixed seeds), built from the operand forms the fast loop has its own
// paths for (typed constants over variables, local reads and writes,
// comparisons feeding branches) and from values of every common kind, so
// that the general operators and their errors are reached too. A second
// set runs with the script object model: members of a script object, array
// elements, arguments and bounded loops; it runs once without a self and
// once with an instance as self, whose runs give the arrays an owner, so
// that the fast loop's inline element reads and stores are compared too.
#include <random>
#include <string>
#include <vector>

#include "value/js_conversions.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/js_helper_builtins.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_strings.h"
#include "vm_fixture.h"

namespace {

// Writes random stack-balanced listings over the locals a, b, c, d.
class ProgramWriter {
 public:
  explicit ProgramWriter(uint32_t seed) : rng_(seed) {}

  std::string Write(int steps) {
    text_.clear();
    labels_ = 0;
    for (const char* local : kLocals) {
      PushValue();
      Line(std::string("pop.v.v $") + local + "$ imm=-7");
    }
    int depth = 0;  // variables on the stack
    for (int i = 0; i < steps; ++i) {
      const int pick = Pick(10);
      if (depth == 0 || pick < 3) {
        PushValue();
        ++depth;
      } else if (pick < 6 && depth >= 2) {
        Line(std::string(kOps[Pick(std::size(kOps))]) + ".v.v");
        --depth;
      } else if (pick < 8) {
        // A typed constant over a variable: the fast loop's own forms.
        if (Pick(2)) {
          Line("push.i " + std::to_string(SmallInt()));
          Line(std::string(kTypedOps[Pick(std::size(kTypedOps))]) + ".i.v");
        } else {
          Line("push.d " + Real());
          Line(std::string(kTypedOps[Pick(std::size(kTypedOps))]) + ".d.v");
        }
      } else if (pick < 9) {
        Line(std::string("pop.v.v $") + Local() + "$ imm=-7");
        --depth;
      } else {
        // A comparison that skips a store.
        const std::string label = "skip" + std::to_string(labels_++);
        Line(std::string("push.l.v $") + Local() + "$ imm=-7");
        PushValue();
        Line("set.v.v mode=" + std::to_string(1 + Pick(6)));
        Line(Pick(2) ? "bf " + label : "bt " + label);
        PushValue();
        Line(std::string("pop.v.v $") + Local() + "$ imm=-7");
        text_ += label + ":\n";
      }
    }
    if (depth == 0) {
      Line(std::string("push.l.v $") + Local() + "$ imm=-7");
      depth = 1;
    }
    for (; depth > 1; --depth) Line(std::string(kOps[Pick(std::size(kOps))]) + ".v.v");
    return text_;
  }

 private:
  static constexpr const char* kLocals[] = {"a", "b", "c", "d"};
  // Operators over two variables, and those taking a typed constant. A string
  // times a number is left out of the first: the repeated string is not
  // freed when a later error unwinds the run.
  static constexpr const char* kOps[] = {"add", "sub", "div", "mod", "rem", "and", "or", "xor"};
  static constexpr const char* kTypedOps[] = {"add", "sub", "mul", "div", "mod"};

  int Pick(size_t n) { return static_cast<int>(rng_() % n); }
  const char* Local() { return kLocals[Pick(4)]; }
  int SmallInt() { return Pick(41) - 20; }
  std::string Real() {
    static const char* const kReals[] = {"0", "1", "-1", "0.5", "2.25", "-3.75", "1e9", "3"};
    return kReals[Pick(std::size(kReals))];
  }
  void Line(const std::string& s) { text_ += s + "\n"; }

  // One variable of a random kind on the stack.
  void PushValue() {
    switch (Pick(6)) {
      case 0: Line("push.i " + std::to_string(SmallInt())), Line("conv.i.v"); break;
      case 1: Line("push.d " + Real()), Line("conv.d.v"); break;
      case 2: Line(std::string("push.s \"") + (Pick(2) ? "7" : "ab") + "\""), Line("conv.s.v"); break;
      case 3: Line(std::string("push.b ") + (Pick(2) ? "1" : "0")), Line("conv.b.v"); break;
      default: Line(std::string("push.l.v $") + Local() + "$ imm=-7"); break;
    }
  }

  std::mt19937 rng_;
  std::string text_;
  int labels_ = 0;
};

// The kind and value of every argument, as one text: the program's outcome
// (an array by its length, an object by its kind).
void Show(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  std::string out;
  for (int i = 0; i < argc; ++i) {
    const RValue& v = args[i];
    if (v.Kind() == KIND_ARRAY)
      out += "a" + std::to_string(v.pArray ? v.pArray->m_length : -1);
    else if (v.Kind() == KIND_OBJECT)
      out += "o";
    else
      out += ValueText(v);
    out += '|';
  }
  result->SetString(out.c_str());
}

// Random programs; each statement leaves the stack as it found it.
class ProgramMaker {
 public:
  explicit ProgramMaker(uint32_t seed) : rng_(seed) {}

  std::string Program() {
    std::string p =
        "call.i @@NewObject@@ imm=0\npop.v.v $o$ imm=-7\n"
        "push.d 1\nconv.d.v\npush.s \"x\"\nconv.s.v\npush.l.v $o$ imm=-7\npop.v.v $m$ imm=-10\n"
        "push.s \"t\"\nconv.s.v\npush.s \"y\"\nconv.s.v\npush.l.v $o$ imm=-7\npop.v.v $m$ imm=-10\n"
        "push.d 2\nconv.d.v\npush.i 3\npop.v.v $e$ imm=-7 ref=0x04\n"
        "push.d 2\nconv.d.v\npop.v.v $a$ imm=-7\npush.i 3\nconv.i.v\npop.v.v $b$ imm=-7\n"
        "push.s \"s\"\nconv.s.v\npop.v.v $c$ imm=-7\npush.d 0.5\nconv.d.v\npop.v.v $d$ imm=-7\n"
        "push.i 0\nconv.i.v\npop.v.v $k$ imm=-7\n";
    const int n = 4 + Pick(14);
    for (int i = 0; i < n; ++i) p += Statement(0);
    p += "push.l.v $k$ imm=-7\npush.s \"y\"\nconv.s.v\npush.l.v $o$ imm=-7\npush.v $m$ imm=-10\n"
         "push.s \"x\"\nconv.s.v\npush.l.v $o$ imm=-7\npush.v $m$ imm=-10\n"
         "push.l.v $e$ imm=-7\npush.l.v $d$ imm=-7\npush.l.v $c$ imm=-7\npush.l.v $b$ imm=-7\n"
         "push.l.v $a$ imm=-7\ncall.i vm_test_show imm=8\nret.v\n";
    return p;
  }

 private:
  int Pick(int n) { return int(rng_() % uint32_t(n)); }
  template <size_t N>
  const char* One(const char* const (&list)[N]) {
    return list[Pick(int(N))];
  }
  // Numbers only: a, b, d, and the members and elements they are read from
  // (a run that ends in an error leaves what its stack held unreleased, so
  // texts stay in c and in member y, which only the end reads).
  std::string Local() {
    static const char* const names[] = {"a", "b", "d"};
    return One(names);
  }
  std::string Member() {
    static const char* const names[] = {"x", "x", "x", "z", "length", "w"};
    return One(names);
  }
  std::string Index() {
    // an int32 index from the loop counter or a constant (out of range at
    // times; never so large that a store grows the array past memory)
    if (Pick(3) == 0) return "push.l.v $k$ imm=-7\nconv.v.i\n";
    static const char* const k[] = {"0", "1", "2", "3", "0", "1", "2", "3", "5", "-1"};
    return std::string("push.i ") + One(k) + "\n";
  }
  std::string Label() { return "L" + std::to_string(label_++); }

  // Pushes one variable value.
  std::string Value(int depth) {
    static const char* const reals[] = {"0", "1", "-1", "2.5", "3", "1000", "1e-11", "nan", "inf", "-inf", "7"};
    static const char* const ints[] = {"0", "1", "2", "-3", "1000", "2147483647"};
    switch (depth > 2 ? Pick(6) : Pick(11)) {
      case 0:
      case 1:
      case 4: return "push.l.v $" + Local() + "$ imm=-7\n";
      case 2: return std::string("push.d ") + One(reals) + "\nconv.d.v\n";
      case 3: return std::string("push.i ") + One(ints) + "\nconv.i.v\n";
      case 5:
        return "push.s \"" + Member() + "\"\nconv.s.v\npush.l.v $o$ imm=-7\npush.v $m$ imm=-10\n";
      case 6: return Index() + "push.v $e$ imm=-7 ref=0x04\n";
      case 7: {
        static const char* const ops[] = {"add", "sub", "mul", "div", "mod"};
        return Value(depth + 1) + Value(depth + 1) + One(ops) + ".v.v\n";
      }
      case 8: {
        static const char* const ops[] = {"add", "sub", "mul", "div", "mod"};
        if (Pick(2)) return Value(depth + 1) + "push.i " + One(ints) + "\n" + One(ops) + ".i.v\n";
        return Value(depth + 1) + "push.d " + One(reals) + "\n" + One(ops) + ".d.v\n";
      }
      case 9:
        return Value(depth + 1) + Value(depth + 1) + "set.v.v mode=" + std::to_string(1 + Pick(6)) + "\nconv.b.v\n";
      default: return "push.v $x$ imm=-13 id=" + std::to_string(Pick(5) / 2) + "\n";  // 2: undefined
    }
  }

  std::string Statement(int depth) {
    switch (depth > 1 ? Pick(5) : Pick(9)) {
      case 0:
      case 1: return Value(0) + "pop.v.v $" + Local() + "$ imm=-7\n";
      case 2: return Value(0) + "push.s \"" + Member() + "\"\nconv.s.v\npush.l.v $o$ imm=-7\npop.v.v $m$ imm=-10\n";
      case 3: return Value(0) + Index() + "pop.v.v $e$ imm=-7 ref=0x04\n";
      case 4: return "push.l.v $c$ imm=-7\npush.s \"k\"\nadd.s.v\npop.v.v $c$ imm=-7\n";
      case 5: return Value(0) + "popz.v\n";
      case 6: {
        const std::string skip = Label();
        return Value(0) + "conv.v.b\n" + (Pick(2) ? "bt " : "bf ") + skip + "\n" + Statement(depth + 1) +
               Statement(depth + 1) + skip + ":\n";
      }
      case 7: {
        // a loop of up to 3 rounds on its own counter
        if (inLoop_) return Statement(depth + 1);
        inLoop_ = true;
        const std::string top = Label(), done = Label();
        std::string body = Statement(depth + 1) + Statement(depth + 1);
        inLoop_ = false;
        return "push.i 0\nconv.i.v\npop.v.v $k$ imm=-7\n" + top + ":\npush.l.v $k$ imm=-7\npush.i " +
               std::to_string(1 + Pick(3)) + "\nset.i.v mode=1\nbf " + done + "\n" + body +
               "push.l.v $k$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $k$ imm=-7\nb " + top + "\n" + done + ":\n";
      }
      default: {
        // compare and branch over two values, or over a local and a constant
        const std::string skip = Label();
        if (Pick(2))
          return Value(1) + Value(1) + "set.v.v mode=" + std::to_string(1 + Pick(6)) + (Pick(2) ? "\nbt " : "\nbf ") +
                 skip + "\n" + Statement(depth + 1) + skip + ":\n";
        return "push.l.v $" + Local() + "$ imm=-7\npush.d " + std::to_string(Pick(4)) + "\nset.d.v mode=" +
               std::to_string(1 + Pick(6)) + "\nbt " + skip + "\n" + Statement(depth + 1) + skip + ":\n";
      }
    }
  }

  std::mt19937 rng_;
  int label_ = 0;
  bool inLoop_ = false;
};

class LoopAgreementTest : public VmTest {
 protected:
  // The result as text, or "error: MESSAGE" for a script error.
  std::string Outcome(CCode* code, bool checking, int argc = 0, RValue* args = nullptr,
                      KXObjectBase* self = nullptr) {
    g_VM.alwaysDebugLoop = checking;
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    std::string out;
    try {
      VM_ExecCode(code, self, self, &result, nullptr, ArgBlock(args, argc), nullptr);
      out = ValueText(result);
      RValue_Free(&result);
    } catch (const KXQVLException& e) {
      out = "error: " + ErrorMessage(e.m_value);
    }
    g_VM.alwaysDebugLoop = false;
    return out;
  }
};

TEST_F(LoopAgreementTest, RandomProgramsGiveTheSameResultsAndErrorsInBothLoops) {
  int errors = 0, results = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    ProgramWriter writer(seed);
    const std::string listing = writer.Write(12 + static_cast<int>(seed % 30));
    CCode* code = Code(listing, 4, 8);
    ASSERT_NE(code, nullptr) << listing;
    const std::string fast = Outcome(code, false), checking = Outcome(code, true);
    EXPECT_EQ(fast, checking) << "seed " << seed << "\n" << listing;
    (fast.rfind("error: ", 0) == 0 ? errors : results)++;
  }
  // Both kinds of outcome were compared, not only one.
  EXPECT_GT(errors, 20);
  EXPECT_GT(results, 20);
}

class MemberLoopAgreementTest : public LoopAgreementTest {
 protected:
  void SetUp() override {
    LoopAgreementTest::SetUp();
    int id;
    if (!Code_Function_Find("@@NewObject@@", &id)) InitJavascriptFunctions();
    if (!Code_Function_Find("vm_test_show", &id)) Code_Function_Add("vm_test_show", Show, -1);
    g_JSObjectModel.enabled = true;
    context.locals = {"a", "b", "c", "d", "e", "o", "k"};
  }
  void TearDown() override {
    g_JSObjectModel = JSObjectModelState();
    LoopAgreementTest::TearDown();
  }
  // The outcome with the arguments 4, int32 -2 and undefined.
  std::string OutcomeWithArguments(CCode* code, bool checking, KXObjectBase* self = nullptr) {
    RValue args[3] = {RValue_Real(4), RValue_Int32(-2), RValue_OfKind(KIND_UNDEFINED)};
    const std::string out = Outcome(code, checking, 3, args, self);
    for (RValue& a : args) RValue_Free(&a);
    return out;
  }
};

TEST_F(MemberLoopAgreementTest, RandomProgramsOverMembersElementsAndLoopsAgreeInBothLoops) {
  // Without a self, then with an instance as self (arrays made by the run
  // have an owner, which the fast loop's inline element forms need).
  KXObjectBase* instance = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(instance);
  for (KXObjectBase* self : {static_cast<KXObjectBase*>(nullptr), instance}) {
    int errors = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
      const std::string listing = ProgramMaker(seed).Program();
      CCode* code = Code(listing, 7, 3);
      ASSERT_NE(code, nullptr) << listing;
      const std::string fast = OutcomeWithArguments(code, false, self);
      const std::string checking = OutcomeWithArguments(code, true, self);
      ASSERT_EQ(fast, checking) << "seed " << seed << (self ? " (with a self)" : "") << "\n" << listing;
      if (fast.rfind("error: ", 0) == 0) ++errors;
    }
    // Both outcomes occur: the programs reach the error paths as well as the end.
    EXPECT_GT(errors, 40);
    EXPECT_LT(errors, 360);
  }
  GCRoots_Remove(instance);
}

}  // namespace
