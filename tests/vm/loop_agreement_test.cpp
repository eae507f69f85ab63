// The fast loop and the checking loop must agree on every program: the same
// result, or the same script error. Programs are random but reproducible
// (fixed seeds), built from the operand forms the fast loop has its own
// paths for (typed constants over variables, local reads and writes,
// comparisons feeding branches) and from values of every common kind, so
// that the general operators and their errors are reached too.
#include <random>
#include <string>
#include <vector>

#include "vm/vm_error.h"
#include "vm/vm_exec.h"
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

class LoopAgreementTest : public VmTest {
 protected:
  // The result as text, or "error: MESSAGE" for a script error.
  std::string Outcome(CCode* code, bool checking) {
    g_VM.alwaysDebugLoop = checking;
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    std::string out;
    try {
      VM_ExecCode(code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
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

}  // namespace
