/*
 * Checks JS_QuickSort and its two comparators: the default text order and a call to a script
 * function. The comparator routines share globals with the tests for the scale, the call count and
 * the log of compared pairs, so a test sets or clears the ones it relies on before sorting. A
 * plain recursive quicksort serves as the reference for both the result and the exact sequence of
 * comparisons, which a script comparator could observe.
 */
#include "value/js_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "js_test_support.h"

namespace {

using JSSort = JSTest;

std::vector<std::string> Texts(const std::vector<RValue>& values) {
  std::vector<std::string> out;
  for (const RValue& v : values) out.push_back(JSTest::ToText(v));
  return out;
}

int g_comparisons;

// A comparator routine: a - b scaled by the factor in the test.
double g_scale = 1;
void Difference(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  ++g_comparisons;
  *result = RValue_Real(argc == 2 ? (args[0].val - args[1].val) * g_scale : 0);
}
void Throws(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  ++g_comparisons;
  g_ScriptException.resuming = true;  // as a dispatched script exception leaves it
  *result = RValue_Real(0);
}

TEST_F(JSSort, DefaultOrderIsTextWithUndefinedLast) {
  std::vector<RValue> a = {RValue_Real(3), RValue_Real(1), RValue_Real(2)};
  // Both bounds are inclusive, so three elements are sorted with 0 and 2.
  EXPECT_EQ(JS_QuickSort(a.data(), 0, 2, nullptr, JS_SortCompareDefault), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"1", "2", "3"}));

  std::vector<RValue> b = {RValue_OfKind(KIND_UNDEFINED), RValue_Real(10), RValue_Real(9),
                           RValue_OfKind(KIND_UNDEFINED), RValue_Real(1)};
  EXPECT_EQ(JS_QuickSort(b.data(), 0, 4, nullptr, JS_SortCompareDefault), RESULT_DONE);
  // Numbers are ordered by their text, which puts "10" before "9".
  EXPECT_EQ(Texts(b), (std::vector<std::string>{"1", "10", "9", "undefined", "undefined"}));

  RValue e1 = Text("\xC3\xA9"), z = Text("z");  // bytes compare unsigned: 0xC3 after 'z'
  std::vector<RValue> c = {e1, z};
  EXPECT_EQ(JS_QuickSort(c.data(), 0, 1, nullptr, JS_SortCompareDefault), RESULT_DONE);
  EXPECT_EQ(Texts(c), (std::vector<std::string>{"z", "\xC3\xA9"}));
  RValue_Free(&e1);
  RValue_Free(&z);
}

TEST_F(JSSort, ComparatorFunctions) {
  RValue fn = ObjectValue(NewFunction(Difference, 2));
  std::vector<RValue> a;
  for (double d : {5.0, -2.0, 9.0, 0.0, 3.0, 3.0, 7.0}) a.push_back(RValue_Real(d));
  g_scale = 1;
  EXPECT_EQ(JS_QuickSort(a.data(), 0, static_cast<int>(a.size()) - 1, &fn, JS_SortCompareFunction), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"-2", "0", "3", "3", "5", "7", "9"}));

  // Results between -1 and 1 count as equal: nothing moves out of order.
  RValue x = RValue_Real(1), y = RValue_Real(2);
  // The difference 1 - 2 becomes -0.5 at this scale and counts as equal; at scale 2 it becomes -2
  // and is reduced to -1.
  g_scale = 0.5;
  EXPECT_EQ(JS_SortCompareFunction(&fn, &x, &y), 0);
  g_scale = 2;
  EXPECT_EQ(JS_SortCompareFunction(&fn, &x, &y), -1);
  EXPECT_EQ(JS_SortCompareFunction(&fn, &y, &x), 1);

  RValue notFunction = RValue_Real(1);
  // Something that cannot be called is reported through a return code distinct from the orderings.
  EXPECT_EQ(JS_SortCompareFunction(&notFunction, &x, &y), SORT_FAILED);

  // One element or none: the comparator is never called.
  g_comparisons = 0;
  EXPECT_EQ(JS_QuickSort(a.data(), 0, 0, &fn, JS_SortCompareFunction), RESULT_DONE);
  // An upper bound of -1 is what an empty array yields as size minus one.
  EXPECT_EQ(JS_QuickSort(a.data(), 0, -1, &fn, JS_SortCompareFunction), RESULT_DONE);
  EXPECT_EQ(g_comparisons, 0);
}

TEST_F(JSSort, AThrowingComparatorEndsTheWholeSort) {
  RValue fn = ObjectValue(NewFunction(Throws, 2));
  std::vector<RValue> a;
  // Descending input, 20 down to 1, would need many comparisons, so a count of one shows that no
  // remaining partition was touched after the throw.
  for (int i = 0; i < 20; ++i) a.push_back(RValue_Real(20 - i));
  g_comparisons = 0;
  EXPECT_EQ(JS_QuickSort(a.data(), 0, 19, &fn, JS_SortCompareFunction), SORT_THROWING);
  EXPECT_EQ(g_comparisons, 1);
  // The flag is global and would otherwise stay set for whatever runs next.
  g_ScriptException.resuming = false;
}

// The plain recursive form of the sort, for comparing the order of calls.
int RecursiveSort(RValue* a, int lo, int hi, void* context, JSSortCompare compare) {
  if (lo >= hi) return 0;
  std::swap(a[lo], a[(lo + hi) / 2]);
  int i = lo;
  for (int j = lo + 1; j <= hi; ++j) {
    const int r = compare(context, &a[j], &a[lo]);
    // Tested before the sign, so that a stop code is never taken for an ordering.
    if (r == SORT_THROWING || r == SORT_FAILED) return r;
    if (r < 0) std::swap(a[++i], a[j]);
  }
  std::swap(a[lo], a[i]);
  // The left part is finished before the right one starts; changing this would alter the call
  // order being compared.
  if (int r = RecursiveSort(a, lo, i - 1, context, compare)) return r;
  return RecursiveSort(a, i + 1, hi, context, compare);
}

std::vector<std::pair<double, double>> g_calls;
int LoggingCompare(void*, const RValue* x, const RValue* y) {
  g_calls.emplace_back(x->val, y->val);
  return x->val < y->val ? -1 : (x->val > y->val ? 1 : 0);
}

TEST_F(JSSort, ComparesInTheOrderOfThePlainRecursion) {
  std::vector<RValue> a, b;
  // A fixed seed makes each run sort the same data. The 300 values fall in 0 to 49, so duplicates
  // are certain and the handling of equal elements is compared too.
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245 + 12345;
    a.push_back(RValue_Real((seed >> 16) % 50));
  }
  b = a;
  g_calls.clear();
  EXPECT_EQ(JS_QuickSort(a.data(), 0, 299, nullptr, LoggingCompare), RESULT_DONE);
  auto iterative = g_calls;
  g_calls.clear();
  RecursiveSort(b.data(), 0, 299, nullptr, LoggingCompare);
  EXPECT_EQ(iterative, g_calls);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(a[i].val, b[i].val);
}

}  // namespace
