// Comparisons ("set") with the epsilon, and the conversion table ("conv").
#include <cmath>

#include "value/number_conversions.h"
#include "vm/vm_compare.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

// Runs short bytecode listings and checks what comparisons and conversions leave on the stack, or
// the text of the error they raise. Most tests walk a table of listings, using Run for a result
// and RunError for a message; Is wraps Run for comparisons. In a listing the value pushed first is
// the left operand, while the first type suffix describes the value on top. The compare epsilon
// and the choice of run loop are globals, so a test that changes one puts it back.
class CompareTest : public VmTest {
 protected:
  // Runs a comparison listing ending in a raw bool; true when it pushed 1.
  bool Is(const std::string& code) {
    // A comparison leaves a raw bool, so the appended conversion turns it into a variable whose
    // val can be read here.
    RValue r = Run(code + "conv.b.v\n");
    const bool b = r.val != 0;
    RValue_Free(&r);
    return b;
  }
};

// Modes 1, 3 and 4 are less, equal and not equal. The smallest int64 minus 1 wraps to the largest,
// so "less" comes out false. With a bool on top, 0.4 - 0 truncates to 0 and counts as equal, yet
// 1e20 and -1e20 keep their order. Two texts compare by character ("10" before "9"), a text and a
// number by value. NaN is neither equal nor unequal to itself.
TEST_F(CompareTest, TypedComparisons) {
  struct Case {
    const char* code;
    bool expected;
  } cases[] = {
      {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d mode=3\n", true},
      {"push.i 5\npush.i 6\nset.i.i mode=1\n", true},
      {"push.l -9223372036854775808\npush.i 1\nset.i.l mode=1\n", false},  // the difference wraps
      {"push.d 0.4\npush.b 0\nset.b.d mode=3\n", true},                   // truncated difference
      {"push.d 1e20\npush.b 0\nset.b.d mode=3\n", false},                 // a difference past int32
      {"push.d -1e20\npush.b 1\nset.b.d mode=1\n", true},
      {"push.d 1e20\npush.b 1\nset.b.d mode=1\n", false},
      {"push.s \"abc\"\npush.s \"abd\"\nset.s.s mode=1\n", true},
      {"push.s \"10\"\npush.s \"9\"\nset.s.s mode=1\n", true},
      {"push.s \"12\"\npush.d 12\nset.d.s mode=3\n", true},
      {"push.s \"x\"\npush.d 12\nset.d.s mode=3\n", false},
      {"push.s \"x\"\npush.d 12\nset.d.s mode=4\n", true},
      {"push.d nan\npush.d nan\nset.d.d mode=3\n", false},
      {"push.d nan\npush.d nan\nset.d.d mode=4\n", false},
      {"push.d inf\npush.d inf\nset.d.d mode=3\n", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Is(c.code), c.expected) << c.code;
  }
}

TEST_F(CompareTest, UndefinedComparesOnlyEqualToUndefined) {
  // An argument past the count of the call reads undefined.
  const char* undef = "push.v $u$ imm=-13 id=5\n";
  EXPECT_TRUE(Is(std::string(undef) + undef + "set.v.v mode=3\n"));
  // Undefined is not taken as 0: equality is false, inequality true, and an ordering is false
  // without raising.
  EXPECT_FALSE(Is(std::string(undef) + "push.d 0\nset.d.v mode=3\n"));
  EXPECT_TRUE(Is(std::string(undef) + "push.d 0\nset.d.v mode=4\n"));
  EXPECT_FALSE(Is(std::string(undef) + "push.d 1\nset.d.v mode=1\n"));
}

TEST_F(CompareTest, EpsilonIsTheTolerance) {
  const double saved = g_VMCompareEpsilon;
  // 0.1 + 0.2 misses 0.3 by about 5.6e-17, which is more than 1e-20 but within the usual epsilon.
  g_VMCompareEpsilon = 1e-20;
  EXPECT_FALSE(Is("push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d mode=3\n"));
  // Must come before the next check, which relies on the usual epsilon covering a difference of
  // 0.000001.
  g_VMCompareEpsilon = saved;
  EXPECT_TRUE(Is("push.d 1\npush.d 1.000001\nset.d.d mode=3\n"));
}

// Only the ordering raises for a text that is no number; equal and not equal answer false and true
// for the same operands.
TEST_F(CompareTest, ErrorTexts) {
  EXPECT_EQ(RunError("push.s \"x\"\npush.d 12\nset.d.s mode=1\n"), "unable to convert string \"x\" to float");
}

// An int32 becomes a real once in a variable, while an int64 keeps its kind. A real is true only
// above 0.5, so 0.5 gives false and 0.51 true.
TEST_F(CompareTest, ConversionTable) {
  struct Case {
    const char* code;
    uint32_t kind;
    // Ignored when text is set.
    double number;
    const char* text;
  } cases[] = {
      {"push.d 2.5\nconv.d.i\nconv.i.v\n", KIND_REAL, 2, nullptr},
      {"push.d -2.5\nconv.d.i\nconv.i.v\n", KIND_REAL, -2, nullptr},
      {"push.d 0.5\nconv.d.b\nconv.b.v\n", KIND_BOOL, 0, nullptr},
      {"push.d 0.51\nconv.d.b\nconv.b.v\n", KIND_BOOL, 1, nullptr},
      {"push.d 0.1\nconv.d.s\nconv.s.v\n", KIND_STRING, 0, "0.1"},
      {"push.l 12\nconv.l.s\nconv.s.v\n", KIND_STRING, 0, "12"},
      {"push.b 1\nconv.b.s\nconv.s.v\n", KIND_STRING, 0, "true"},
      {"push.f 2.5\nconv.f.d\nconv.d.v\n", KIND_REAL, 2.5, nullptr},
      {"push.s \"42\"\nconv.s.i\nconv.i.v\n", KIND_REAL, 42, nullptr},
      {"push.s \"7.5\"\nconv.s.d\nconv.d.v\n", KIND_REAL, 7.5, nullptr},
      {"push.l 5\nconv.l.v\n", KIND_INT64, 5, nullptr},
      {"push.v $u$ imm=-13 id=5\nconv.v.b\nconv.b.v\n", KIND_BOOL, 0, nullptr},
  };
  for (const Case& c : cases) {
    RValue r = Run(c.code);
    EXPECT_EQ(r.Kind(), c.kind) << c.code;
    if (c.text)
      EXPECT_STREQ(r.GetString(), c.text) << c.code;
    else
      EXPECT_EQ(c.kind == KIND_INT64 ? double(r.v64) : r.val, c.number) << c.code;
    // Has to follow the text check, since GetString reads from the value being released.
    RValue_Free(&r);
  }
  // Undefined converts to bool as false, but raises when a number is wanted.
  EXPECT_EQ(RunError("push.v $u$ imm=-13 id=5\nconv.v.d\n"), "DoConv :1: illegal undefined/null use");
  EXPECT_EQ(RunError("push.s \"abc\"\nconv.s.d\n"), "unable to convert string \"abc\" to float");
}

TEST_F(CompareTest, OneRuleForRealsOutsideTheInt32Range) {
  // A real that int32 cannot hold (or NaN) becomes -2147483648 wherever the
  // interpreter truncates to int32: typed and variable conversions, the run
  // loop's inline forms and the operators that truncate; reals inside the
  // range truncate toward zero.
  const struct {
    // Kept as text because it is spliced into the listings both as a push.d operand and as a
    // quoted string.
    const char* real;
    double expected;
  } cases[] = {
      {"2147483647.9", 2147483647}, {"-2147483648.9", -2147483648.0}, {"2147483648", -2147483648.0},
      {"-2147483649", -2147483648.0}, {"3000000000", -2147483648.0}, {"-3e9", -2147483648.0},
      {"1e300", -2147483648.0},      {"inf", -2147483648.0},           {"-inf", -2147483648.0},
      {"nan", -2147483648.0},        {"-7.9", -7},
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : cases) {
      const std::string d = std::string("push.d ") + c.real + "\n";
      // Each form ends with a real in a variable, so val holds the result for all four. In the
      // last one the 0 adds nothing, leaving just the truncated number.
      const std::string forms[] = {
          d + "conv.d.i\nconv.i.v\n",                                                    // typed conversion
          d + "conv.d.v\nconv.v.i\nconv.i.v\n",                                          // variable conversion
          d + "conv.d.v\npop.v.v $a$ imm=-7\npush.l.v $a$ imm=-7\nconv.v.i\nconv.i.v\n",  // a local's conversion
          std::string("push.d 0\npush.s \"") + c.real + "\"\nadd.s.d\nconv.d.v\n",          // a real plus a text
      };
      for (const std::string& form : forms) {
        RValue r = Run(form);
        EXPECT_EQ(r.val, c.expected) << form << (checking ? " (checking loop)" : "");
      }
    }
  }
  g_VM.alwaysDebugLoop = false;
  // Texts read as a 32-bit long would: they saturate.
  int32_t i = 0;
  // Unlike the real 3000000000, which becomes INT32_MIN, a text too large stops at INT32_MAX, and
  // the call still reports success.
  EXPECT_TRUE(VM_StringToInt32("99999999999", &i));
  EXPECT_EQ(i, INT32_MAX);
  EXPECT_TRUE(VM_StringToInt32("-99999999999", &i));
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_TRUE(VM_StringToInt32("-12", &i));
  EXPECT_EQ(i, -12);
}
