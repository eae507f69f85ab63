// Arithmetic, bitwise and unary operators over the type pairs.
#include <climits>
#include <cmath>
#include <cstring>
#include <random>

#include "value/ref_string.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_strings.h"
#include "vm/vm_value_util.h"
#include "vm_fixture.h"

namespace {
struct Case {
  const char* code;  // leaves one variable on the stack
  uint32_t kind;
  double value;      // reals, bools, int32 and int64 compare as doubles
};

double Number(const RValue& v) {
  switch (v.Kind()) {
    case KIND_INT32: return v.v32;
    case KIND_INT64: return double(v.v64);
    default: return v.val;
  }
}

std::string Text(const RValue& v) { return v.GetString() ? v.GetString() : ""; }

}  // namespace

class ArithTest : public VmTest {};

TEST_F(ArithTest, TypedResultsOverThePairs) {
  const Case cases[] = {
      // int32 wraps; an int64 operand widens
      {"push.i 2147483647\npush.i 1\nadd.i.i\nconv.i.v\n", KIND_REAL, -2147483648.0},
      {"push.i 2147483647\npush.l 1\nadd.l.i\nconv.l.v\n", KIND_INT64, 2147483648.0},
      // raw d with i
      {"push.d 2.5\npush.i 1\nadd.i.d\nconv.d.v\n", KIND_REAL, 3.5},
      // variables keep their kinds
      {"push.d 2.5\npush.i 1\nconv.i.v\nadd.v.d\n", KIND_REAL, 3.5},
      {"push.i 2\nconv.i.v\npush.i 3\nadd.i.v\n", KIND_REAL, 5},
      // integer division truncates; real division does not
      {"push.i 7\npush.i 2\ndiv.i.i\nconv.i.v\n", KIND_REAL, 3},
      {"push.d 7\npush.d 2\ndiv.d.d\nconv.d.v\n", KIND_REAL, 3.5},
      {"push.d 1\npush.d 0\ndiv.d.d\nconv.d.v\n", KIND_REAL, INFINITY},
      // rem: integer quotient; mod: remainder with the sign of the left
      {"push.d 7.9\npush.d 2.2\nrem.d.d\nconv.d.v\n", KIND_REAL, 3},
      {"push.d -7\npush.d 3\nmod.d.d\nconv.d.v\n", KIND_REAL, -1},
      {"push.i 7\npush.i -3\nmod.i.i\nconv.i.v\n", KIND_REAL, 1},
      // whole reals in and beyond 32 bits, and by -1
      {"push.d -7\npush.d -1\nmod.d.d\nconv.d.v\n", KIND_REAL, 0},
      {"push.d -2147483648\npush.d -1\nmod.d.d\nconv.d.v\n", KIND_REAL, 0},
      {"push.d 3000000000\npush.d 1000003\nmod.d.d\nconv.d.v\n", KIND_REAL, 991003},
      {"push.d -1000000000000\npush.d 7\nmod.d.d\nconv.d.v\n", KIND_REAL, -1},
      // the smallest integers by -1 wrap instead of trapping
      {"push.i -2147483648\npush.i -1\ndiv.i.i\nconv.i.v\n", KIND_REAL, -2147483648.0},
      {"push.i -2147483648\npush.i -1\nrem.i.i\nconv.i.v\n", KIND_REAL, -2147483648.0},
      {"push.i -2147483648\npush.i -1\nmod.i.i\nconv.i.v\n", KIND_REAL, 0},
      {"push.l -9223372036854775808\npush.l -1\ndiv.l.l\nconv.l.v\n", KIND_INT64, -9223372036854775808.0},
      {"push.l -9223372036854775808\npush.l -1\nmod.l.l\nconv.l.v\n", KIND_INT64, 0},
      {"push.i -2147483648\npush.d -1\nrem.d.i\nconv.d.v\n", KIND_REAL, -2147483648.0},
      // bitwise
      {"push.d 5.7\npush.i 3\nand.i.d\nconv.d.v\n", KIND_REAL, 1},
      {"push.b 1\npush.b 0\nand.b.b\nconv.b.v\n", KIND_BOOL, 0},
      {"push.b 1\npush.b 0\nor.b.b\nconv.b.v\n", KIND_BOOL, 1},
      {"push.i 6\npush.i 3\nxor.i.i\nconv.i.v\n", KIND_REAL, 5},
      // shifts
      {"push.i 1\npush.i 33\nshl.i.i\nconv.i.v\n", KIND_REAL, 2},
      {"push.l 1\npush.l 64\nshl.l.l\nconv.l.v\n", KIND_INT64, 0},
      {"push.d -8\npush.i 1\nshr.i.d\nconv.d.v\n", KIND_REAL, 18446744073709551612.0},
      // unary
      {"push.d 2\nconv.d.v\nneg.v\n", KIND_REAL, -2},
      {"push.b 1\nconv.b.v\nneg.v\n", KIND_BOOL, -1},
      {"push.i 5\nnot.i\nconv.i.v\n", KIND_REAL, -6},
      {"push.b 0\nnot.b\nconv.b.v\n", KIND_BOOL, 1},
      // unary on texts: the number they hold, as a real
      {"push.s \"2.5\"\nneg.s\n", KIND_REAL, -2.5},
      {"push.s \"3\"\nconv.s.v\nnot.v\n", KIND_REAL, -4},
      // strings become numbers for the numeric operators
      {"push.d 1.5\npush.s \"2.7\"\nadd.s.d\nconv.d.v\n", KIND_REAL, 3.5},
      {"push.d 10\npush.s \"2.5\"\nsub.s.d\nconv.d.v\n", KIND_REAL, 7.5},
  };
  for (const Case& c : cases) {
    RValue r = Run(c.code);
    EXPECT_EQ(r.Kind(), c.kind) << c.code;
    EXPECT_EQ(Number(r), c.value) << c.code;
    RValue_Free(&r);
  }
}

TEST_F(ArithTest, UnsignedShiftRightClearsTheSignBit) {
  // shr.i.d with bit 15 of the immediate set
  RValue r = Run("push.d -8\npush.i 1\nshr.i.d imm=-32768\nconv.d.v\n");
  EXPECT_EQ(r.val, 9223372036854775804.0);
}

TEST_F(ArithTest, StringResults) {
  RValue r = Run("push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v\n");
  EXPECT_EQ(Text(r), "abcd");
  RValue_Free(&r);
  r = Run("push.i 3\nconv.i.v\npush.s \"ab\"\nmul.s.v\n");
  EXPECT_EQ(Text(r), "ababab");
  RValue_Free(&r);
  r = Run("push.i 0\npush.s \"ab\"\nmul.s.i\nconv.s.v\n");
  EXPECT_EQ(Text(r), "");
  RValue_Free(&r);
  // a string variable on either side of add concatenates whole values
  r = Run("push.s \"x\"\nconv.s.v\npush.s \"y\"\nconv.s.v\nadd.v.v\n");
  EXPECT_EQ(Text(r), "xy");
  RValue_Free(&r);
}

// Texts whose result would pass the largest string are refused before
// anything is copied: two 1.2 GB texts (stand-ins whose holders claim that
// length over a short block) neither concatenate nor repeat.
TEST_F(ArithTest, StringResultsPastTheLargestStringAreRefused) {
  char text[] = "ab";
  RefString big{text, 1000, 1200000000, 0};  // never released to zero
  auto run = [&](const std::string& listing) {
    CCode* c = Code(listing, 4, 2);
    RValue args[2];
    for (RValue& a : args) {
      a.pRefString = &big;
      a.kind = KIND_STRING;
      big.Inc();
    }
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    std::string error = "<no error>";
    try {
      VM_ExecCode(c, nullptr, nullptr, &result, nullptr, ArgBlock(args, 2), nullptr);
    } catch (const KXQVLException& e) {
      error = ErrorMessage(e.m_value);
    }
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
    return error;
  };
  EXPECT_EQ(run("push.v $x$ imm=-13 id=0\npush.v $x$ imm=-13 id=1\nadd.v.v\n"),
            "string too long (2400000000 bytes)");
  EXPECT_EQ(run("push.i 2\nconv.i.v\npush.v $x$ imm=-13 id=0\nmul.v.v\n"), "string too long (2400000000 bytes)");
}

TEST_F(ArithTest, ErrorTexts) {
  struct Err {
    const char* code;
    const char* message;
  } errors[] = {
      {"push.i 1\npush.i 0\ndiv.i.i\n", "DoDiv :: Divide by zero"},
      {"push.d 1\npush.d 0.5\nrem.d.d\n", "DoRem :: Divide by zero"},
      {"push.i 1\npush.i 0\nrem.i.i\n", "DoRem :: Divide by zero"},
      {"push.d 1\npush.d 1e-11\nmod.d.d\n", "DoMod :: Divide by zero"},
      {"push.s \"abc\"\npush.d 1\nsub.d.s\n", "unable to convert string \"abc\" to float"},
      {"push.s \"2\"\npush.d 1\nadd.d.s\n", "DoAdd :: Execution Error"},
      {"push.s \"a\"\npush.s \"b\"\nmul.s.s\n", "DoMul :: Execution Error"},
      {"push.d 1\nconv.d.v\npush.d 1\nconv.d.v\npush.b 1\nadd.b.v\n", "DoAdd :: Execution Error"},
      {"push.b 1\nconv.b.v\npush.b 1\nxor.b.v\n", "DoXor :: Execution Error"},
      {"push.s \"abc\"\nneg.s\n", "unable to convert string \"abc\" to float"},
      {"push.s \"abc\"\nconv.s.v\nnot.v\n", "unable to convert string \"abc\" to float"},
  };
  for (const Err& e : errors) EXPECT_EQ(RunError(e.code), e.message) << e.code;
}

// The operand texts name the handler and the side of the bad operand: " :1: "
// the right (on the top), " :2: " the left; "shl" writes " :: " for the
// right, "mul" the bare texts, "not" its own.
TEST_F(ArithTest, OperandTextsNameTheHandlerAndTheSide) {
  const char* const undef = "push.v $u$ imm=-13 id=5\n";  // an argument not given
  const char* const real = "push.d 1\nconv.d.v\n";
  struct Err {
    const char* op;
    const char* right;
    const char* left;
  } errors[] = {
      {"add", "DoAdd :1: undefined value", "DoAdd :2: undefined value"},
      {"sub", "DoSub :1: undefined value", "DoSub :2: undefined value"},
      {"mul", "undefined value", "undefined value"},
      {"div", "DoDiv :1: undefined value", "DoDiv :2: undefined value"},
      {"rem", "DoRem :1: undefined value", "DoRem :2: undefined value"},
      {"mod", "DoMod :1: undefined value", "DoMod :2: undefined value"},
      {"and", "DoAnd :1: undefined value", "DoAnd :2: undefined value"},
      {"or", "DoOr :1: undefined value", "DoOr :2: undefined value"},
      {"xor", "DoXor :1: undefined value", "DoXor :2: undefined value"},
      {"shl", "DoShl :: undefined value", "DoShl :2: undefined value"},
      {"shr", "DoShr :1: undefined value", "DoShr :2: undefined value"},
  };
  for (const Err& e : errors) {
    const std::string op = std::string(e.op) + ".v.v\n";
    EXPECT_EQ(RunError(std::string(real) + undef + op), e.right) << e.op;
    EXPECT_EQ(RunError(std::string(undef) + real + op), e.left) << e.op;
  }
  EXPECT_EQ(RunError(std::string(undef) + "neg.v\n"), "DoNeg :1: undefined value");
  EXPECT_EQ(RunError(std::string(undef) + "not.v\n"), "DoNot :: Malformed variable");
}

// An instruction that raises gives back what it took off the stack: its
// operands, a conversion's source, a store's value and target. Every string
// constant is then held by the table alone, and no string handle stays live
// once the run has ended: not even one pushed below the raising instruction.
TEST_F(ArithTest, ARaiseReleasesWhatTheInstructionTook) {
  const char* const listings[] = {
      "push.s \"abc\"\nneg.s\n",
      "push.s \"abc\"\nconv.s.v\nnot.v\n",
      "push.s \"abc\"\nconv.s.v\nneg.v\n",
      "push.s \"abc\"\npush.d 1\nsub.d.s\n",
      "push.d 1\npush.s \"abc\"\nconv.s.v\nsub.v.d\n",
      "push.s \"a\"\npush.s \"b\"\nmul.s.s\n",
      "push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\nmul.v.v\n",
      "push.s \"abc\"\nconv.s.d\n",
      "push.s \"abc\"\nconv.s.v\nconv.v.b\n",
      "push.d 1\nconv.d.v\npush.s \"100001\"\nconv.s.v\npop.v.v $q$ imm=-9\n",
      "push.s \"kept\"\npush.s \"abc\"\nneg.s\n",
  };
  for (const char* listing : listings) {
    EXPECT_NE(RunError(listing), "") << listing;
    EXPECT_EQ(VM_StringSlot_LiveCount(), 0) << listing;
    for (int i = 0; i < VM_Strings_Count(); ++i) {
      const RefString* h = VM_Strings_Holder(i);
      if (h) { EXPECT_EQ(h->m_refCount, 1) << '"' << h->Get() << "\" after\n" << listing; }
    }
  }
}

TEST_F(ArithTest, ScriptObjectForms) {
  // mode 1 add: a string on either side concatenates
  RValue r = Run("push.d 1\nconv.d.v\npush.s \"2\"\nconv.s.v\nadd.v.v mode=1\n");
  EXPECT_EQ(Text(r), "12");
  RValue_Free(&r);
  // mode 2 add: numeric
  r = Run("push.d 1\nconv.d.v\npush.s \"2\"\nconv.s.v\nadd.v.v mode=2\n");
  EXPECT_EQ(r.val, 3);
  r = Run("push.d 5\npush.d 0\nmod.d.d mode=1\n");
  EXPECT_TRUE(std::isnan(r.val));
  r = Run("push.d 5\npush.d inf\nmod.d.d mode=1\n");
  EXPECT_EQ(r.val, 5);
}

// Real modulo is fmod, bit for bit (the sign of a zero result included),
// over whole and fractional dividends, divisors of every size and the
// awkward values.
TEST(RealModTest, MatchesFmodBitForBit) {
  auto check = [&](double a, double b) {
    const double got = VM_RealMod(a, b), want = std::fmod(a, b);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << a << " mod " << b;
    } else {
      EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got)) << a << " mod " << b << ": " << got << " vs " << want;
    }
  };
  const double edges[] = {0.0, -0.0, 1, -1, 2, 3, 0.5, -0.5, 7.25, -7.25, 1000003, 2147483647, -2147483648.0,
                          2147483648.0, 4294967296.0, 9007199254740992.0, 1e300, -1e300, INFINITY, -INFINITY, NAN};
  for (double a : edges)
    for (double b : edges)
      if (b != 0) check(a, b);
  std::mt19937_64 random(12345);
  std::uniform_int_distribution<int64_t> whole(-2147483648LL, 2147483647LL);
  std::uniform_int_distribution<int64_t> small(-100, 100);
  std::uniform_real_distribution<double> frac(-3e9, 3e9);
  for (int i = 0; i < 200000; ++i) {
    const double b = double(i % 3 == 0 ? small(random) : whole(random));
    if (b == 0) continue;
    const int shape = i % 4;
    const double a = shape == 0 ? double(whole(random))
                     : shape == 1 ? double(whole(random)) * 0.125
                     : shape == 2 ? frac(random)
                                  : b * double(small(random));  // exact multiples
    check(a, b);
  }
}
