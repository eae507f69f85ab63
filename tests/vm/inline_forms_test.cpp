// The run loop's inline forms (pre-decoded instructions, inline calls and
// returns, in-place string appends, growing element stores) give exactly
// what the checking loop gives, which runs every instruction through its
// handler.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "value/code_variable.h"
#include "value/object_base.h"
#include "base/memory_manager.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

class InlineFormsTest : public VmTest {
 protected:
  // Runs the listing in the fast loop and in the checking loop; both results
  // must agree. Returns the fast loop's result as text. With a self object
  // the arrays the code makes have an owner, as in a game (the inline
  // element reads leave an array without one to the general path).
  std::string Both(const std::string& listing, KXObjectBase* self = nullptr) {
    RValue fast = RunAs(listing, self);
    g_VM.alwaysDebugLoop = true;
    RValue checking = RunAs(listing, self);
    g_VM.alwaysDebugLoop = false;
    const std::string f = ValueText(fast), c = ValueText(checking);
    EXPECT_EQ(f, c) << listing;
    RValue_Free(&fast);
    RValue_Free(&checking);
    return f;
  }
  RValue RunAs(const std::string& listing, KXObjectBase* self) {
    if (!self) return Run(listing);
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(Code(listing, 4, 8), self, self, &result, nullptr, ArgBlock(), nullptr);
    return result;
  }
};

// a = a + "k" and a = a + b extend a string in place only while the local
// holds it alone; a string that another variable shares keeps its text.
TEST_F(InlineFormsTest, StringAppendsLeaveSharedStringsAlone) {
  const char* listing =
      "push.s \"ab\"\nconv.s.v\npop.v.v $a$ imm=-7\n"                                 // a = "ab" (the table's holder)
      "push.l.v $a$ imm=-7\npush.s \"cd\"\nadd.s.v\npop.v.v $a$ imm=-7\n"             // a new string
      "push.l.v $a$ imm=-7\npush.s \"ef\"\nadd.s.v\npop.v.v $a$ imm=-7\n"             // extended in place
      "push.l.v $a$ imm=-7\npop.v.v $b$ imm=-7\n"                                     // b shares it
      "push.l.v $a$ imm=-7\npush.s \"gh\"\nadd.s.v\npop.v.v $a$ imm=-7\n"             // so a gets a new one
      "push.l.v $a$ imm=-7\npush.l.v $a$ imm=-7\nadd.v.v\npop.v.v $a$ imm=-7\n"       // a = a + a
      "push.l.v $b$ imm=-7\npush.l.v $a$ imm=-7\nadd.v.v\n";
  EXPECT_EQ(Both(listing), "s:abcdefabcdefghabcdefgh");
  // The constant table's own text is never touched by an append.
  EXPECT_EQ(Both("push.s \"ab\"\nconv.s.v\npop.v.v $a$ imm=-7\n"
                 "push.l.v $a$ imm=-7\npush.s \"x\"\nadd.s.v\npop.v.v $b$ imm=-7\n"
                 "push.s \"ab\"\nconv.s.v\n"),
            "s:ab");
  // A long string built piece by piece.
  std::string expected = "s:";
  for (int i = 0; i < 300; ++i) expected += "xyz";
  EXPECT_EQ(Both("push.s \"\"\nconv.s.v\npop.v.v $a$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
                 "top:\npush.l.v $b$ imm=-7\npush.i 300\nset.i.v mode=1\nbf done\n"
                 "push.l.v $a$ imm=-7\npush.s \"xyz\"\nadd.s.v\npop.v.v $a$ imm=-7\n"
                 "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb top\n"
                 "done:\npush.l.v $a$ imm=-7\n"),
            expected);
  // A number local added to a string constant is the general operator's case.
  EXPECT_EQ(Both("push.d 2\nconv.d.v\npop.v.v $a$ imm=-7\n"
                 "push.l.v $a$ imm=-7\npush.s \"3\"\nadd.s.v\npop.v.v $a$ imm=-7\npush.l.v $a$ imm=-7\n"),
            "r:5");
}

// Element stores past the end grow the array (with real 0 in any gap), in
// index order as a script fills an array.
TEST_F(InlineFormsTest, ElementStoresGrowLocalArrays) {
  // a[i] = true for i = 0 .. 999, a[1005] = 2.5; sum of a[0 .. 1005]
  const char* listing =
      "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "fill:\npush.l.v $b$ imm=-7\npush.i 1000\nset.i.v mode=1\nbf filled\n"
      "push.b true\npush.l.v $b$ imm=-7\nconv.v.i\npop.v.b $a$ imm=-7 ref=0x04\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb fill\n"
      "filled:\npush.d 2.5\nconv.d.v\npush.i 1005\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.i 0\nconv.i.v\npop.v.v $c$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "sum:\npush.l.v $b$ imm=-7\npush.i 1006\nset.i.v mode=1\nbf done\n"
      "push.l.v $c$ imm=-7\npush.l.v $b$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\nadd.v.v\n"
      "pop.v.v $c$ imm=-7\npush.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb sum\n"
      "done:\npush.l.v $c$ imm=-7\n";
  EXPECT_EQ(Both(listing), "r:1002.5");
}

// An insertion sort: a local array's element compared with a local and
// branched on, and the top stored into a[j + 1], each in one step; stores
// one past the end and past it grow the array; elements that are not reals
// and indexes out of range take the general paths, with the same results
// and errors in both loops.
TEST_F(InlineFormsTest, InsertionSortOverALocalArray) {
  // a (the array), b (i), c (v), d (j); FILL is 20 stores of a[b] (the
  // value on the stack first), the result the weighted sum of a[0 .. n - 1].
  auto sort = [](const std::string& fill, int n) {
    const std::string count = std::to_string(n);
    return "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n" + fill +
           "push.d 1\nconv.d.v\npop.v.v $b$ imm=-7\n"
           "sort:\npush.l.v $b$ imm=-7\npush.i " + count + "\nset.i.v mode=1\nbf sorted\n"
           "push.l.v $b$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\npop.v.v $c$ imm=-7\n"
           "push.l.v $b$ imm=-7\npush.i 1\nsub.i.v\npop.v.v $d$ imm=-7\n"
           "shift:\npush.l.v $d$ imm=-7\npush.i 0\nset.i.v mode=5\nbf place\n"
           "push.l.v $d$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\npush.l.v $c$ imm=-7\nset.v.v mode=6\nbf place\n"
           "push.l.v $d$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\n"
           "push.l.v $d$ imm=-7\npush.i 1\nadd.i.v\nconv.v.i\npop.v.v $a$ imm=-7 ref=0x04\n"
           "push.l.v $d$ imm=-7\npush.i 1\nsub.i.v\npop.v.v $d$ imm=-7\nb shift\n"
           "place:\npush.l.v $c$ imm=-7\npush.l.v $d$ imm=-7\npush.i 1\nadd.i.v\nconv.v.i\n"
           "pop.v.v $a$ imm=-7 ref=0x04\n"
           "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb sort\n"
           "sorted:\npush.d 0\nconv.d.v\npop.v.v $c$ imm=-7\npush.d 0\nconv.d.v\npop.v.v $b$ imm=-7\n"
           "sum:\npush.l.v $b$ imm=-7\npush.i " + count + "\nset.i.v mode=1\nbf done\n"
           "push.l.v $c$ imm=-7\npush.l.v $b$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\n"
           "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\nmul.v.v\nadd.v.v\npop.v.v $c$ imm=-7\n"
           "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb sum\n"
           "done:\npush.l.v $c$ imm=-7\n";
  };
  // The stores: a[i] = (7 i + 3) mod 20 through a[i - 1 + 1] (one past the
  // end each time), as reals, or as int32 values, which the comparison
  // form leaves to the general path.
  auto fill = [](char type) {
    std::string f = "push.i 0\nconv.i.v\npop.v.v $d$ imm=-7\n";
    for (int i = 0; i < 20; ++i)
      f += std::string("push.") + type + " " + std::to_string((7 * i + 3) % 20) + "\nconv." + type + ".v\npush.d " +
           std::to_string(i - 1) +
           "\nconv.d.v\npop.v.v $d$ imm=-7\npush.l.v $d$ imm=-7\npush.i 1\nadd.i.v\nconv.v.i\n"
           "pop.v.v $a$ imm=-7 ref=0x04\n";
    return f;
  };
  // The weighted sum of the values sorted.
  auto weighted = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (size_t i = 0; i < v.size(); ++i) sum += v[i] * double(i + 1);
    return ValueText(RValue_Real(sum));
  };
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  std::vector<double> values;
  for (int i = 0; i < 20; ++i) values.push_back((7 * i + 3) % 20);
  EXPECT_EQ(Both(sort(fill('d'), 20), self), weighted(values));
  EXPECT_EQ(Both(sort(fill('i'), 20), self), weighted(values));
  EXPECT_EQ(Both(sort(fill('d'), 20)), weighted(values));  // an array without an owner
  // A store two past the end leaves a real 0 in the gap, which sorts first.
  values.push_back(0);
  values.push_back(30);
  EXPECT_EQ(Both(sort(fill('d') +
                          "push.d 30\nconv.d.v\npush.d 20\nconv.d.v\npop.v.v $d$ imm=-7\n"
                          "push.l.v $d$ imm=-7\npush.i 1\nadd.i.v\nconv.v.i\npop.v.v $a$ imm=-7 ref=0x04\n",
                      22),
                 self),
            weighted(values));

  // A store below the start and a read past the end are the same errors in
  // both loops.
  const std::string below =
      "push.i 0\nconv.i.v\npush.i 0\npop.v.v $a$ imm=-7 ref=0x04\npush.d -3\nconv.d.v\npop.v.v $d$ imm=-7\n"
      "push.d 1\nconv.d.v\npush.l.v $d$ imm=-7\npush.i 1\nadd.i.v\nconv.v.i\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.l.v $d$ imm=-7\n";
  const std::string past =
      "push.i 0\nconv.i.v\npush.i 0\npop.v.v $a$ imm=-7 ref=0x04\npush.d 4\nconv.d.v\npop.v.v $d$ imm=-7\n"
      "push.l.v $d$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\npush.l.v $d$ imm=-7\nset.v.v mode=6\n"
      "bf n\nn:\npush.l.v $d$ imm=-7\n";
  auto error = [&](const std::string& listing) {
    try {
      RValue r = RunAs(listing, self);
      RValue_Free(&r);
    } catch (const KXQVLException& e) {
      return ErrorMessage(e.m_value);
    }
    return std::string();
  };
  for (const std::string& listing : {below, past}) {
    const std::string fast = error(listing);
    g_VM.alwaysDebugLoop = true;
    const std::string checking = error(listing);
    g_VM.alwaysDebugLoop = false;
    EXPECT_FALSE(fast.empty());
    EXPECT_EQ(fast, checking) << listing;
  }
  GC_FreeObject(self, false);
}

// The element forms take a real index as every conversion to int32 takes
// it: truncated toward zero inside int32, else no element (NaN, the
// infinities, reals past int32 and past the array's end), with the same
// values and errors as the checking loop.
TEST_F(InlineFormsTest, ElementFormsTruncateRealIndexesAsEveryConversion) {
  // a = [10, 11, 12, 13] (owned: self is an instance; its block holds
  // these four alone), d = the index, c = 11
  const std::string start =
      "push.d 10\nconv.d.v\npush.i 0\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.d 11\nconv.d.v\npush.i 1\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.d 12\nconv.d.v\npush.i 2\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.d 13\nconv.d.v\npush.i 3\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.d 11\nconv.d.v\npop.v.v $c$ imm=-7\n";
  const std::string forms[] = {
      // the element pushed
      "push.l.v $d$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\n",
      // its truth branched on
      "push.l.v $d$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\nconv.v.b\nbt yes\npush.d 0\nconv.d.v\nb out\n"
      "yes:\npush.d 1\nconv.d.v\nout:\n",
      // compared with a local and branched on
      "push.l.v $d$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\npush.l.v $c$ imm=-7\nset.v.v mode=5\nbf no\n"
      "push.d 1\nconv.d.v\nb out\nno:\npush.d 0\nconv.d.v\nout:\n",
      // a constant stored there, the array read back whole
      "push.d 9\npush.l.v $d$ imm=-7\nconv.v.i\npop.v.d $a$ imm=-7 ref=0x04\n"
      "push.i 0\npush.v $a$ imm=-7 ref=0x04\npush.i 1\npush.v $a$ imm=-7 ref=0x04\nadd.v.v\n"
      "push.i 2\npush.v $a$ imm=-7 ref=0x04\nadd.v.v\npush.i 3\npush.v $a$ imm=-7 ref=0x04\nadd.v.v\n",
      // the element moved one place down (a[d - 1] = a[d]), the array read
      // back whole
      "push.l.v $d$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\n"
      "push.l.v $d$ imm=-7\npush.i 1\nsub.i.v\nconv.v.i\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.i 0\npush.v $a$ imm=-7 ref=0x04\npush.i 1\npush.v $a$ imm=-7 ref=0x04\nadd.v.v\n"
      "push.i 2\npush.v $a$ imm=-7 ref=0x04\nadd.v.v\npush.i 3\npush.v $a$ imm=-7 ref=0x04\nadd.v.v\n",
  };
  const char* indexes[] = {"0",   "-0.5", "0.99", "2.9999", "3",      "3.5",    "-1",         "4",
                           "4.5", "nan",  "inf",  "-inf",   "-1e300", "1e300",  "2147483648", "-2147483649",
                           "4294967296", "4294967297"};
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  auto outcome = [&](const std::string& listing) {
    try {
      RValue r = RunAs(listing, self);
      const std::string text = ValueText(r);
      RValue_Free(&r);
      return text;
    } catch (const KXQVLException& e) {
      return "error: " + ErrorMessage(e.m_value);
    }
  };
  int values = 0;
  for (const std::string& form : forms) {
    for (const char* index : indexes) {
      const std::string listing = start + "push.d " + index + "\nconv.d.v\npop.v.v $d$ imm=-7\n" + form;
      const std::string fast = outcome(listing);
      g_VM.alwaysDebugLoop = true;
      const std::string checking = outcome(listing);
      g_VM.alwaysDebugLoop = false;
      EXPECT_EQ(fast, checking) << listing;
      if (fast.rfind("error: ", 0) != 0) ++values;
    }
  }
  // Index 0.99 reads element 0 and 2.9999 element 2, as int32 truncation
  // gives them.
  EXPECT_EQ(outcome(start + "push.d 0.99\nconv.d.v\npop.v.v $d$ imm=-7\n" + forms[0]), "r:10");
  EXPECT_EQ(outcome(start + "push.d 2.9999\nconv.d.v\npop.v.v $d$ imm=-7\n" + forms[0]), "r:12");
  EXPECT_GT(values, 15);  // both outcomes were compared
  GC_FreeObject(self, false);
}

// Every comparison kind over the awkward operands: within epsilon, equal
// and opposite infinities, not-a-number; locals against locals, against
// constants and the top of the stack against a constant.
TEST_F(InlineFormsTest, ComparisonsAndTheirBranches) {
  // Three forms per listing: two count a hit when the comparison holds, the
  // bt form when it does not; c counts the hits.
  auto listing = [](int mode, const std::string& x, const std::string& y) {
    const std::string m = std::to_string(mode);
    const std::string hit = "push.l.v $c$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $c$ imm=-7\n";
    return "push.d " + x + "\nconv.d.v\npop.v.v $a$ imm=-7\npush.d " + y + "\nconv.d.v\npop.v.v $b$ imm=-7\n" +
           "push.d 0\nconv.d.v\npop.v.v $c$ imm=-7\n" +
           "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\nset.v.v mode=" + m + "\nbf n1\n" + hit + "n1:\n" +
           "push.l.v $a$ imm=-7\npush.d " + y + "\nset.d.v mode=" + m + "\nbt n2\n" + hit + "n2:\n" +
           "push.l.v $a$ imm=-7\npush.i 0\nadd.i.v\npush.d " + y + "\nset.d.v mode=" + m + "\nbf n3\n" + hit +
           "n3:\npush.l.v $c$ imm=-7\n";
  };
  const char* values[] = {"1", "2", "1.000001", "inf", "-inf", "nan"};
  for (int mode = 1; mode <= 6; ++mode)
    for (const char* x : values)
      for (const char* y : values) Both(listing(mode, x, y));
  struct Case {
    int mode;
    const char* x;
    const char* y;
    const char* hits;  // "r:2" when the comparison holds, "r:1" when not
  } cases[] = {
      {3, "1", "1.000001", "r:2"},  // equal within epsilon
      {1, "1", "1.000001", "r:1"},
      {3, "inf", "inf", "r:2"},      // equal infinities compare equal
      {4, "nan", "nan", "r:1"},      // not-a-number: every comparison fails
      {1, "nan", "1", "r:1"},
      {6, "inf", "-inf", "r:2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Both(listing(c.mode, c.x, c.y)), c.hits) << c.mode << " " << c.x << " " << c.y;
}

// An argument compared with a constant, branching on bf and on bt: every
// comparison over the awkward operands, with real and with int constants.
TEST_F(InlineFormsTest, ArgumentComparisonsBranchOnEitherSense) {
  // Argument 0 is x; c counts a hit for the bf form and one for the bt form
  // when the comparison holds: "r:2" when it holds, "r:0" when not.
  auto listing = [](int mode, const std::string& x, const std::string& y, bool intConstant) {
    const std::string m = std::to_string(mode);
    const std::string hit = "push.l.v $c$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $c$ imm=-7\n";
    const std::string compare = "push.v $x$ imm=-13 id=0\n" +
                                (intConstant ? "push.i " + y + "\nset.i.v" : "push.d " + y + "\nset.d.v") +
                                " mode=" + m + "\n";
    return "push.d " + x + "\nconv.d.v\npop.v.v $x$ imm=-13 id=0\npush.d 0\nconv.d.v\npop.v.v $c$ imm=-7\n" +
           compare + "bf n1\n" + hit + "n1:\n" + compare + "bt y2\nb n2\ny2:\n" + hit + "n2:\npush.l.v $c$ imm=-7\n";
  };
  const char* values[] = {"1", "2", "1.000001", "inf", "-inf", "nan"};
  for (int mode = 1; mode <= 6; ++mode) {
    for (const char* x : values) {
      for (const char* y : values) Both(listing(mode, x, y, false));
      for (const char* y : {"1", "2", "-3"}) Both(listing(mode, x, y, true));
    }
  }
  struct Case {
    int mode;
    const char* x;
    const char* y;
    bool intConstant;
    const char* hits;
  } cases[] = {
      {1, "1", "2", true, "r:2"},           // 1 < 2
      {1, "2", "2", true, "r:0"},
      {3, "1", "1.000001", false, "r:2"},  // equal within epsilon
      {5, "-inf", "-3", true, "r:0"},
      {6, "inf", "2", false, "r:2"},
      {4, "nan", "1", true, "r:0"},        // not-a-number: every comparison fails
  };
  for (const Case& c : cases)
    EXPECT_EQ(Both(listing(c.mode, c.x, c.y, c.intConstant)), c.hits) << c.mode << " " << c.x << " " << c.y;
}

// A loop's step and jump back run in one go, with the test at the loop's
// head when it compares a local with a constant: every operator and
// comparison, the test on another local or over two locals, a counter that
// is no real, and an operator the general path must report (mod 0).
TEST_F(InlineFormsTest, LoopStepsAndTheTestsTheyJumpBackTo) {
  // i = START; n = 0; while (TEST) { n += 1; if (n >= 40) break; i = i OP K }; n * 1000 + i
  auto loop = [](const std::string& start, const std::string& test, const std::string& step) {
    return "push." + start + "\npop.v.v $a$ imm=-7\npush.d 0\nconv.d.v\npop.v.v $b$ imm=-7\n"
           "push.d 3\nconv.d.v\npop.v.v $c$ imm=-7\ntop:\n" + test + " done\n"
           "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\n"
           "push.l.v $b$ imm=-7\npush.i 40\nset.i.v mode=5\nbt done\n" + step + "\npop.v.v $a$ imm=-7\nb top\n"
           "done:\npush.l.v $b$ imm=-7\npush.d 1000\nmul.d.v\npush.l.v $a$ imm=-7\nadd.v.v\n";
  };
  auto lk = [](int mode, const char* k, const char* branch) {
    return "push.l.v $a$ imm=-7\npush.d " + std::string(k) + "\nset.d.v mode=" + std::to_string(mode) + "\n" + branch;
  };
  struct Case {
    std::string start, test, step, result;
  } cases[] = {
      {"d 0\nconv.d.v", lk(1, "10", "bf"), "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v", "r:10010"},
      {"d 0\nconv.d.v", lk(2, "10", "bf"), "push.l.v $a$ imm=-7\npush.d 2.5\nadd.d.v", "r:5012.5"},
      {"d 10\nconv.d.v", lk(6, "0", "bf"), "push.l.v $a$ imm=-7\npush.i 3\nsub.i.v", "r:3998"},
      {"d 10\nconv.d.v", lk(5, "0", "bf"), "push.l.v $a$ imm=-7\npush.d 3\nsub.d.v", "r:3998"},
      {"d 1\nconv.d.v", lk(1, "100", "bf"), "push.l.v $a$ imm=-7\npush.i 2\nmul.i.v", "r:7128"},
      {"d 64\nconv.d.v", lk(4, "1", "bf"), "push.l.v $a$ imm=-7\npush.d 2\ndiv.d.v", "r:6001"},
      {"d 100\nconv.d.v", lk(3, "2", "bt"), "push.l.v $a$ imm=-7\npush.i 7\nmod.i.v", "r:1002"},
      {"d 0\nconv.d.v", lk(3, "5", "bt"), "push.l.v $a$ imm=-7\npush.d 1.0000001\nadd.d.v", "r:5005.0000005000002"},
      {"d nan\nconv.d.v", lk(4, "1", "bf"), "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v", "r:nan"},
      // a step down by a constant, by NaN (whose sign a step up by -k would
      // turn)
      {"d 10\nconv.d.v", lk(5, "0.5", "bf"), "push.l.v $a$ imm=-7\npush.d 0.25\nsub.d.v", "r:39000.25"},
      {"d 0\nconv.d.v", lk(1, "10", "bf"), "push.l.v $a$ imm=-7\npush.d nan\nsub.d.v", "r:nan"},
      // the test on another local, over two locals, a counter that is no real
      {"d 0\nconv.d.v", "push.l.v $b$ imm=-7\npush.i 4\nset.i.v mode=1\nbf", "push.l.v $a$ imm=-7\npush.i 5\nadd.i.v",
       "r:4020"},
      {"d 0\nconv.d.v", "push.l.v $a$ imm=-7\npush.l.v $c$ imm=-7\nset.v.v mode=2\nbf",
       "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v", "r:4004"},
      {"i 0\nconv.i.v", lk(1, "3", "bf"), "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v", "r:3003"},
      {"s \"x\"\nconv.s.v", "push.l.v $b$ imm=-7\npush.i 4\nset.i.v mode=1\nbf",
       "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v", ""},
      {"d 5\nconv.d.v", lk(6, "0", "bf"), "push.l.v $a$ imm=-7\npush.d 0\nmod.d.v", ""},
  };
  for (const Case& c : cases) {
    const std::string listing = loop(c.start, c.test, c.step);
    if (!c.result.empty()) {
      EXPECT_EQ(Both(listing), c.result) << listing;
      continue;
    }
    // an error: the same message from both loops
    const std::string fast = RunError(listing);
    g_VM.alwaysDebugLoop = true;
    const std::string checking = RunError(listing);
    g_VM.alwaysDebugLoop = false;
    EXPECT_FALSE(fast.empty()) << listing;
    EXPECT_EQ(fast, checking) << listing;
  }
}

// A loop's step by a local (i = i OP s; b top) and the test of two locals
// it jumps back to: every comparison and sense, the step stored elsewhere,
// a test of other locals, operands that are no reals and a modulo by 0, as
// the checking loop gives them.
TEST_F(InlineFormsTest, LoopStepsByALocalAndTheirTests) {
  // a = START; b = 0 (rounds); c = STEP; d = LIMIT; while (TEST) { b += 1;
  // if (b >= 40) break; STORE = a OP c }; b * 1000 + a
  auto loop = [](const std::string& start, const std::string& step, const std::string& limit,
                 const std::string& test, const std::string& op, const char* store) {
    return "push." + start + "\npop.v.v $a$ imm=-7\npush.d 0\nconv.d.v\npop.v.v $b$ imm=-7\n"
           "push." + step + "\npop.v.v $c$ imm=-7\npush." + limit + "\npop.v.v $d$ imm=-7\ntop:\n" + test +
           " done\npush.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\n"
           "push.l.v $b$ imm=-7\npush.i 40\nset.i.v mode=5\nbt done\n"
           "push.l.v $a$ imm=-7\npush.l.v $c$ imm=-7\n" + op + ".v.v\npop.v.v $" + store + "$ imm=-7\nb top\n"
           "done:\npush.l.v $b$ imm=-7\npush.d 1000\nmul.d.v\npush.l.v $a$ imm=-7\nadd.v.v\n";
  };
  auto ll = [](const char* x, const char* y, int mode, const char* branch) {
    return std::string("push.l.v $") + x + "$ imm=-7\npush.l.v $" + y + "$ imm=-7\nset.v.v mode=" +
           std::to_string(mode) + "\n" + branch;
  };
  struct Case {
    std::string start, step, limit, test, op;
    const char* store;
    std::string result;  // empty: only the same outcome in both loops
  } cases[] = {
      {"d 0\nconv.d.v", "d 3\nconv.d.v", "d 20\nconv.d.v", ll("a", "d", 1, "bf"), "add", "a", "r:7021"},
      {"d 0\nconv.d.v", "d 3\nconv.d.v", "d 20\nconv.d.v", ll("a", "d", 2, "bf"), "add", "a", "r:7021"},
      {"d 0\nconv.d.v", "d 3\nconv.d.v", "d 21\nconv.d.v", ll("a", "d", 2, "bf"), "add", "a", "r:8024"},
      {"d 30\nconv.d.v", "d 4\nconv.d.v", "d 2\nconv.d.v", ll("a", "d", 6, "bf"), "sub", "a", "r:7002"},
      {"d 30\nconv.d.v", "d 4\nconv.d.v", "d 2\nconv.d.v", ll("a", "d", 5, "bf"), "sub", "a", "r:7998"},
      {"d 1\nconv.d.v", "d 2\nconv.d.v", "d 64\nconv.d.v", ll("a", "d", 4, "bf"), "mul", "a", "r:6064"},
      {"d 1\nconv.d.v", "d 2\nconv.d.v", "d 64\nconv.d.v", ll("a", "d", 3, "bt"), "mul", "a", "r:6064"},
      {"d 1\nconv.d.v", "d 2\nconv.d.v", "d 64\nconv.d.v", ll("d", "a", 6, "bf"), "mul", "a", "r:6064"},
      {"d 64\nconv.d.v", "d 2\nconv.d.v", "d 1\nconv.d.v", ll("d", "a", 6, "bt"), "div", "a", "r:7000.5"},
      // within epsilon of the limit
      {"d 0\nconv.d.v", "d 0.1\nconv.d.v", "d 0.3\nconv.d.v", ll("a", "d", 1, "bf"), "add", "a", ""},
      {"d 0\nconv.d.v", "d 0.1\nconv.d.v", "d 0.3\nconv.d.v", ll("a", "d", 3, "bt"), "add", "a", ""},
      // the step stored in another local; tests of locals the step does not store
      {"d 0\nconv.d.v", "d 3\nconv.d.v", "d 20\nconv.d.v", ll("c", "d", 1, "bf"), "add", "c", "r:40000"},
      {"d 5\nconv.d.v", "d 3\nconv.d.v", "d 4\nconv.d.v", ll("b", "d", 1, "bf"), "add", "c", "r:4005"},
      {"d 5\nconv.d.v", "d 3\nconv.d.v", "d 4\nconv.d.v", ll("b", "d", 1, "bf"), "add", "a", "r:4017"},
      // a limit or a step that is no real; NaN; a modulo by 0; a test of a
      // local against a constant
      {"d 0\nconv.d.v", "d 3\nconv.d.v", "i 20\nconv.i.v", ll("a", "d", 1, "bf"), "add", "a", "r:7021"},
      {"d 0\nconv.d.v", "i 3\nconv.i.v", "d 20\nconv.d.v", ll("a", "d", 1, "bf"), "add", "a", ""},
      {"d 0\nconv.d.v", "d 3\nconv.d.v", "s \"x\"\nconv.s.v", ll("a", "d", 1, "bf"), "add", "a", ""},
      {"d 0\nconv.d.v", "d nan\nconv.d.v", "d 20\nconv.d.v", ll("a", "d", 1, "bf"), "add", "a", "r:nan"},
      {"d 7\nconv.d.v", "d 0\nconv.d.v", "d 20\nconv.d.v", ll("a", "d", 1, "bf"), "mod", "a", ""},
      {"d 0\nconv.d.v", "d 3\nconv.d.v", "d 20\nconv.d.v", "push.l.v $a$ imm=-7\npush.i 20\nset.i.v mode=1\nbf",
       "add", "a", "r:7021"},
  };
  auto outcome = [&](const std::string& listing) {
    try {
      RValue r = RValue_OfKind(KIND_UNDEFINED);
      VM_ExecCode(Code(listing, 4, 8), nullptr, nullptr, &r, nullptr, ArgBlock(), nullptr);
      const std::string text = ValueText(r);
      RValue_Free(&r);
      return text;
    } catch (const KXQVLException& e) {
      return "error: " + ErrorMessage(e.m_value);
    }
  };
  for (const Case& c : cases) {
    const std::string listing = loop(c.start, c.step, c.limit, c.test, c.op, c.store);
    const std::string fast = outcome(listing);
    g_VM.alwaysDebugLoop = true;
    const std::string checking = outcome(listing);
    g_VM.alwaysDebugLoop = false;
    EXPECT_EQ(fast, checking) << listing;
    if (!c.result.empty()) {
      EXPECT_EQ(fast, c.result) << listing;
    }
  }
}

// c = (a OP2 (b OP1 k)) OP3 k2, the three-operand form storing for the op
// after it: every last operator, the result stored over an operand or
// elsewhere, and the cases that leave the store to that op (a modulo by
// nothing, a text where the result goes, an operand that is no real), as
// the checking loop gives them.
TEST_F(InlineFormsTest, ThreeOperandFormsStoreForTheConstantOperatorAfterThem) {
  auto expr = [](const std::string& store, const std::string& op3, const std::string& k2) {
    return "push.d 7\nconv.d.v\npop.v.v $a$ imm=-7\npush.d 5\nconv.d.v\npop.v.v $b$ imm=-7\n"
           "push.s \"text\"\nconv.s.v\npop.v.v $d$ imm=-7\n"
           "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.i 3\nmul.i.v\nadd.v.v\npush.d " + k2 + "\n" + op3 +
           ".d.v\npop.v.v $" + store + "$ imm=-7\npush.l.v $" + store + "$ imm=-7\n";
  };
  struct Case {
    std::string store, op3, k2, result;
  } cases[] = {
      {"a", "add", "1.5", "r:23.5"}, {"c", "sub", "2", "r:20"}, {"a", "mul", "2", "r:44"},
      {"c", "div", "8", "r:2.75"},   {"a", "mod", "5", "r:2"},  {"c", "mod", "-5", "r:2"},
      {"d", "add", "1", "r:23"},  // a text where the result goes
  };
  for (const Case& c : cases) EXPECT_EQ(Both(expr(c.store, c.op3, c.k2)), c.result) << c.store << " " << c.op3;
  // an operand that is no real (an int64): the general path, the same result
  Both("push.l 7\npop.v.l $a$ imm=-7\npush.d 5\nconv.d.v\npop.v.v $b$ imm=-7\n"
       "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.i 3\nmul.i.v\nadd.v.v\npush.d 1.5\nadd.d.v\n"
       "pop.v.v $c$ imm=-7\npush.l.v $c$ imm=-7\n");
  // a modulo by nothing: the same error from both loops
  const std::string listing = expr("c", "mod", "0");
  const std::string fast = RunError(listing);
  g_VM.alwaysDebugLoop = true;
  const std::string checking = RunError(listing);
  g_VM.alwaysDebugLoop = false;
  EXPECT_FALSE(fast.empty());
  EXPECT_EQ(fast, checking);
}

// Script calls and returns made inline keep the frames that error reports
// walk: the stack trace lists the failing script and every caller.
TEST_F(InlineFormsTest, ErrorsInNestedCallsListEveryCaller) {
  const int inner = Script("inner", "push.v $n$ imm=-13 id=0\npush.i 0\ndiv.i.v\nret.v\n", 0, 1, 4);
  const int outer = Script("outer",
                           "push.v $n$ imm=-13 id=0\npush.i 1\nadd.i.v\ncall.i " + std::to_string(inner) +
                               " imm=1\nret.v\n",
                           0, 1, 4);
  CCode* main = Code("push.i 5\nconv.i.v\ncall.i " + std::to_string(outer) + " imm=1\n", 4, 0, 0, "main_code");
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    try {
      VM_ExecCode(main, nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
      ADD_FAILURE() << "no error";
    } catch (const KXQVLException& e) {
      EXPECT_EQ(ErrorMessage(e.m_value), "DoDiv :: Divide by zero");
      const int id = Code_Variable_Find("stacktrace");
      RValue* trace = e.m_value.pObj->PeekSlot(id);
      ASSERT_TRUE(trace && trace->Kind() == KIND_ARRAY);
      std::vector<std::string> lines;
      for (int i = 0; i < trace->pArray->Length(); ++i) lines.push_back(trace->pArray->Element(i)->GetString());
      EXPECT_EQ(lines, (std::vector<std::string>{"inner (line -1)", "outer", "main_code"})) << checking;
    }
  }
  g_VM.alwaysDebugLoop = false;
  // And the inline calls give what the checking loop gives.
  const int fib = Script("fib",
                         "push.v $n$ imm=-13 id=0\npush.i 2\nset.i.v mode=1\nbf rec\npush.v $n$ imm=-13 id=0\nret.v\n"
                         "rec:\npush.v $n$ imm=-13 id=0\npush.i 1\nsub.i.v\ncall.i " + std::to_string(outer + 1) +
                             " imm=1\npush.v $n$ imm=-13 id=0\npush.i 2\nsub.i.v\ncall.i " + std::to_string(outer + 1) +
                             " imm=1\nadd.v.v\nret.v\n",
                         0, 1, 4);
  EXPECT_EQ(Both("push.i 20\nconv.i.v\ncall.i " + std::to_string(fib) + " imm=1\n"), "r:6765");
}

// The interpreter allocates nothing per executed instruction: a loop of
// arithmetic, comparisons, local array reads and writes, instance variable
// reads and writes and script calls makes as many allocations for 10 turns as
// for 10000. Appends in place grow their string geometrically.
TEST_F(InlineFormsTest, LoopsAllocateNothingPerInstruction) {
  const int echo = Script("echo", "push.v $n$ imm=-13 id=0\nret.v\n", 0, 1, 4);
  auto listing = [&](int turns) {
    return "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
           "push.i 0\nconv.i.v\npush.i 9\npop.v.v $c$ imm=-7 ref=0x04\n"
           "top:\npush.l.v $a$ imm=-7\npush.i " + std::to_string(turns) + "\nset.i.v mode=1\nbf done\n"
           "push.l.v $b$ imm=-7\npush.l.v $a$ imm=-7\npush.i 3\nmul.i.v\nadd.v.v\npush.d 7\nmod.d.v\n"
           "pop.v.v $b$ imm=-7\n"
           "push.l.v $a$ imm=-7\npush.i 10\nmod.i.v\npop.v.v $d$ imm=-7\n"
           "push.l.v $b$ imm=-7\npush.l.v $d$ imm=-7\nconv.v.i\npop.v.v $c$ imm=-7 ref=0x04\n"
           "push.l.v $b$ imm=-7\npush.l.v $d$ imm=-7\nconv.v.i\npush.v $c$ imm=-7 ref=0x04\nadd.v.v\n"
           "pop.v.v $b$ imm=-7\n"
           "push.v $x$ imm=-1\npush.i 1\nadd.i.v\npop.v.v $x$ imm=-1\n"
           "push.l.v $a$ imm=-7\ncall.i " + std::to_string(echo) + " imm=1\npopz.v\n"
           "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $a$ imm=-7\nb top\n"
           "done:\npush.l.v $b$ imm=-7\n";
  };
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  RValue zero = RValue_Real(0);
  self->Add("x", &zero, 0);
  auto allocations = [&](int turns) {
    CCode* code = Code(listing(turns));
    RValue r;
    VM_ExecCode(code, self, self, &r, nullptr, ArgBlock(), nullptr);  // threads the code, sizes the tables
    RValue_Free(&r);
    const uint64_t before = MemoryManager::ThreadAllocationCount();
    VM_ExecCode(code, self, self, &r, nullptr, ArgBlock(), nullptr);
    RValue_Free(&r);
    return MemoryManager::ThreadAllocationCount() - before;
  };
  EXPECT_EQ(allocations(10), allocations(10000));

  auto appends = [&](int turns) {
    CCode* code = Code("push.s \"\"\nconv.s.v\npop.v.v $a$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
                       "top:\npush.l.v $b$ imm=-7\npush.i " + std::to_string(turns) + "\nset.i.v mode=1\nbf done\n"
                       "push.l.v $a$ imm=-7\npush.s \"xyz\"\nadd.s.v\npop.v.v $a$ imm=-7\n"
                       "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb top\ndone:\npush.l.v $a$ imm=-7\n");
    RValue r;
    VM_ExecCode(code, self, self, &r, nullptr, ArgBlock(), nullptr);
    RValue_Free(&r);
    const uint64_t before = MemoryManager::ThreadAllocationCount();
    VM_ExecCode(code, self, self, &r, nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(r.pRefString->m_size, 3 * turns);
    RValue_Free(&r);
    return MemoryManager::ThreadAllocationCount() - before;
  };
  EXPECT_LE(appends(10000) - appends(10), 20u);
  GC_FreeObject(self, false);
}

namespace {
RValue g_heldObject;
void Ninety(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { *result = RValue_Real(90); }
void HeldObject(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { *result = g_heldObject; }
}  // namespace

// Members of an object named along the global scope chain (g.x, and through
// a global accessor pair whose getter gives the object): numbers and objects
// read as they stand, a getter runs, a store over a read-only member is
// refused, and a cell found again after members were added (the object's map
// grown and rebuilt) is still the member's own. Self's variables likewise.
TEST_F(InlineFormsTest, MembersOfGlobalNamesAndSelfVariablesAfterTheMapsGrow) {
  g_JSObjectModel.enabled = true;
  RValue obj;
  JS_ConstructPlainObject(&obj, nullptr, nullptr, 0, nullptr);
  GCRoots_Add(obj.pObj);
  g_heldObject = obj;
  RValue one = RValue_Real(1), seven = RValue_Real(7);
  obj.pObj->Add("x", &one, FLAG_WRITABLE | FLAG_ENUMERABLE | FLAG_CONFIGURABLE);
  obj.pObj->Add("ro", &seven, FLAG_ENUMERABLE);
  obj.pObj->Add("me", &obj, FLAG_WRITABLE);
  RValue pair;
  pair.pObj = JS_CreateAccessor(Ninety, nullptr);
  pair.kind = KIND_OBJECT;
  pair.flags = FLAG_CONFIGURABLE;
  (void)JS_Object_DefineOwnProperty(obj.pObj, "p", &pair, false);
  KXObjectBase* global = g_GC.globalObject;
  global->Add("g", &obj, FLAG_WRITABLE | FLAG_CONFIGURABLE);
  RValue heldPair;
  heldPair.pObj = JS_CreateAccessor(HeldObject, nullptr);
  heldPair.kind = KIND_OBJECT;
  heldPair.flags = FLAG_CONFIGURABLE;
  global->Add("acc", &heldPair, FLAG_CONFIGURABLE);

  auto member = [](const char* name, const char* target) {
    return std::string("push.s \"") + name + "\"\nconv.s.v\npush.v $" + target + "$ imm=-11\n";
  };
  std::string listing =
      "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "top:\npush.l.v $a$ imm=-7\npush.i 4\nset.i.v mode=1\nbf done\n" +
      member("x", "g") + "push.v $m$ imm=-10\npush.i 1\nadd.i.v\n" + member("x", "g") + "pop.v.v $m$ imm=-10\n" +
      "push.d 8\nconv.d.v\n" + member("ro", "g") + "pop.v.v $m$ imm=-10\n" +
      "push.l.v $b$ imm=-7\n" + member("p", "g") + "push.v $m$ imm=-10\nadd.v.v\n" +
      "push.s \"x\"\nconv.s.v\n" + member("me", "g") + "push.v $m$ imm=-10\npush.v $m$ imm=-10\nadd.v.v\n" +
      member("x", "acc") + "push.v $m$ imm=-10\nadd.v.v\n" +
      "push.v $sv$ imm=-1\nadd.v.v\npop.v.v $b$ imm=-7\n"
      "push.v $sv$ imm=-1\npush.i 1\nadd.i.v\npop.v.v $sv$ imm=-1\n";
  // Members and self variables added on the first turn only: the maps grow
  // past the cells the forms found on that turn.
  for (const char* name : {"z1", "z2", "z3", "z4", "z5", "z6", "z7", "z8", "z9"}) {
    listing += "push.l.v $a$ imm=-7\n" + member(name, "g") + "pop.v.v $m$ imm=-10\n";
    listing += "push.l.v $a$ imm=-7\npop.v.v $" + std::string(name) + "$ imm=-1\n";
  }
  listing += "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $a$ imm=-7\nb top\n"
             "done:\npush.l.v $b$ imm=-7\n" + member("ro", "g") + "push.v $m$ imm=-10\npush.i 1000\nmul.i.v\n"
             "add.v.v\n" + member("x", "g") + "push.v $m$ imm=-10\npush.i 100000\nmul.i.v\nadd.v.v\n";

  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(self);
  std::string results[2];
  for (int checking = 0; checking < 2; ++checking) {
    RValue x = RValue_Real(1), zero = RValue_Real(0);
    EXPECT_EQ(JS_Object_Put(obj.pObj, &x, "x", false), RESULT_DONE);
    self->Add("sv", &zero, FLAG_WRITABLE);
    g_VM.alwaysDebugLoop = checking == 1;
    RValue r = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(Code(listing), self, self, &r, nullptr, ArgBlock(), nullptr);
    g_VM.alwaysDebugLoop = false;
    results[checking] = ValueText(r);
    RValue_Free(&r);
  }
  // Turns 0-3: g.x goes 2, 3, 4, 5 and self's sv 0..3; each turn adds 90, and
  // g.x twice (through g.me and through acc), and sv. ro stays 7.
  const double b = 4 * 90 + 2 * (2 + 3 + 4 + 5) + (0 + 1 + 2 + 3);
  EXPECT_EQ(results[0], ValueText(RValue_Real(b + 7 * 1000 + 5 * 100000)));
  EXPECT_EQ(results[0], results[1]);

  RValue gone;
  JS_Object_Delete(global, &gone, "g", false);
  JS_Object_Delete(global, &gone, "acc", false);
  g_heldObject = RValue();
  GCRoots_Remove(self);
  GCRoots_Remove(obj.pObj);
  g_JSObjectModel = JSObjectModelState();
}

namespace {
void Forty(KXObjectBase*, RValue* out, const char*) { *out = RValue_Real(40); }
}  // namespace

// The member forms remember the cell they found with the object's layout
// stamp: the same code, run again after the object or its layout changed,
// reads and stores what the checking loop does: another object of the same
// shape, a hook put in and taken out, a property deleted and stored again,
// members added, and an object freed whose memory comes back from the pool
// as another object with its members in another order.
TEST_F(InlineFormsTest, MemberCachesFollowTheObjectsLayout) {
  g_JSObjectModel.enabled = true;
  KXObjectBase* global = g_GC.globalObject;
  auto newObject = [](std::initializer_list<std::pair<const char*, double>> members) {
    RValue v;
    JS_ConstructPlainObject(&v, nullptr, nullptr, 0, nullptr);
    for (const auto& [name, value] : members) v.pObj->AddReal(name, value, FLAG_WRITABLE | FLAG_ENUMERABLE | FLAG_CONFIGURABLE);
    return v;
  };
  auto setG = [&](RValue v) { global->Add("g", &v, FLAG_WRITABLE | FLAG_CONFIGURABLE); };
  // a = g; a.x (the local's form), g.x (the global name's form), and
  // a.x = a.x + 1; g.x (the store form), each kept from run to run.
  CCode* const local = Code("push.v $g$ imm=-11\npop.v.v $a$ imm=-7\n"
                            "push.s \"x\"\nconv.s.v\npush.l.v $a$ imm=-7\npush.v $m$ imm=-10\n");
  CCode* const named = Code("push.s \"x\"\nconv.s.v\npush.v $g$ imm=-11\npush.v $m$ imm=-10\n");
  CCode* const store = Code("push.v $g$ imm=-11\npop.v.v $a$ imm=-7\n"
                            "push.s \"x\"\nconv.s.v\npush.l.v $a$ imm=-7\npush.v $m$ imm=-10\npush.i 1\nadd.i.v\n"
                            "push.s \"x\"\nconv.s.v\npush.l.v $a$ imm=-7\npop.v.v $m$ imm=-10\n"
                            "push.s \"x\"\nconv.s.v\npush.v $g$ imm=-11\npush.v $m$ imm=-10\n");
  ASSERT_TRUE(local && named && store);
  auto R = [](double v) { return ValueText(RValue_Real(v)); };
  auto run = [&](CCode* code, bool checking) {
    g_VM.alwaysDebugLoop = checking;
    RValue r = RValue_OfKind(KIND_UNDEFINED);
    std::string error;
    try {
      VM_ExecCode(code, global, global, &r, nullptr, ArgBlock(), nullptr);
    } catch (const KXQVLException& e) {
      const char* m = KXQVLException_Message(e);
      error = std::string("error: ") + (m ? m : "");
    }
    g_VM.alwaysDebugLoop = false;
    const std::string text = error.empty() ? ValueText(r) : error;
    RValue_Free(&r);
    return text;
  };
  // Both reads through the fast loop (with its caches) and the checking loop.
  auto reads = [&](const std::string& expected, const char* step) {
    for (CCode* code : {local, named}) {
      EXPECT_EQ(run(code, false), expected) << step;
      EXPECT_EQ(run(code, true), expected) << step;
    }
  };
  RValue a = newObject({{"x", 1}});
  GCRoots_Add(a.pObj);
  setG(a);
  reads(R(1), "filled");
  RValue b = newObject({{"x", 3}});
  GCRoots_Add(b.pObj);
  setG(b);
  reads(R(3), "another object of the same shape");
  EXPECT_EQ(run(store, false), R(4));
  EXPECT_EQ(run(store, true), R(5));
  b.pObj->SetGetOwnHook(Forty);
  reads(R(40), "a get-own hook put in");
  b.pObj->SetGetOwnHook(JS_Object_GetOwnProperty);
  reads(R(5), "and taken out");
  RValue gone;
  JS_Object_Delete(b.pObj, &gone, "x", false);
  const std::string deleted = run(named, true);
  reads(deleted, "deleted");
  RValue six = RValue_Real(6);
  EXPECT_EQ(JS_Object_Put(b.pObj, &six, "x", false), RESULT_DONE);
  reads(R(6), "stored again");
  for (const char* name : {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "m11", "m12"})
    b.pObj->AddReal(name, 0, FLAG_WRITABLE);
  reads(R(6), "members added");
  EXPECT_EQ(run(store, false), R(7));

  // An object freed after the caches took its cell; its memory comes back
  // from the pool as another object whose "x" is another cell.
  RValue c = newObject({{"x", 8}});
  setG(c);
  reads(R(8), "an object about to be freed");
  EXPECT_EQ(run(store, false), R(9));
  setG(a);
  GC_FreeObject(c.pObj, false);
  RValue d = newObject({{"y", 0}, {"z", 0}, {"x", 10}});
  ASSERT_EQ(d.pObj, c.pObj);  // the same memory
  setG(d);
  reads(R(10), "the memory again, as another object");
  EXPECT_EQ(run(store, false), R(11));
  EXPECT_EQ(run(store, true), R(12));

  RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  setG(undefined);
  GCRoots_Remove(a.pObj);
  GCRoots_Remove(b.pObj);
  g_JSObjectModel = JSObjectModelState();
}
