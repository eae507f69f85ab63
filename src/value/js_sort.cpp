#include "value/js_sort.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "value/js_call.h"
#include "value/script_ref.h"
#include "value/js_conversions.h"
#include "value/js_object.h"

namespace {

void Swap(RValue* a, RValue* b) {
  RValue t = *a;
  *a = *b;
  *b = t;
}

}  // namespace

int JS_QuickSort(RValue* array, int lo, int hi, void* context, JSSortCompare compare) {
  // Ranges wait on an explicit stack, the left part on top, so partitions are
  // sorted in the order of the plain recursion (left before right) while the
  // native stack stays flat whatever the data (all-equal elements would
  // otherwise recurse once per element).
  std::vector<std::pair<int, int>> pending;
  pending.emplace_back(lo, hi);
  while (!pending.empty()) {
    auto [l, h] = pending.back();
    pending.pop_back();
    if (l >= h) continue;
    Swap(&array[l], &array[l + (h - l) / 2]);
    int i = l;
    for (int j = l + 1; j <= h; ++j) {
      const int r = compare(context, &array[j], &array[l]);
      if (r == SORT_THROWING || r == SORT_FAILED) return r;
      if (r < 0) Swap(&array[++i], &array[j]);
    }
    Swap(&array[l], &array[i]);
    pending.emplace_back(i + 1, h);
    pending.emplace_back(l, i - 1);
  }
  return 0;
}

int JS_SortCompareDefault(void*, const RValue* a, const RValue* b) {
  if (a->Kind() == KIND_UNDEFINED) return 1;
  if (b->Kind() == KIND_UNDEFINED) return -1;
  // (released also when the second text's conversion unwinds the sort)
  OwnedValue ta, tb;
  int rc = F_JS_ToString(&ta.v, a);
  if (rc == RESULT_DONE) rc = F_JS_ToString(&tb.v, b);
  if (rc == RESULT_THROWING) return SORT_THROWING;
  if (rc != RESULT_DONE) return SORT_FAILED;
  const char* sa = ta.v.GetString() ? ta.v.GetString() : "";
  const char* sb = tb.v.GetString() ? tb.v.GetString() : "";
  const int c = std::strcmp(sa, sb);  // strcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int JS_SortCompareFunction(void* context, const RValue* a, const RValue* b) {
  const auto* fn = static_cast<const RValue*>(context);
  if (fn->Kind() != KIND_OBJECT || !JS_IsFunctionObject(fn->pObj)) return SORT_FAILED;
  ArgBlock args(2);
  args.Copy(0, *a);
  args.Copy(1, *b);
  RValue result = RValue_Real(0);
  const int rc = JS_CallScriptRef(nullptr, nullptr, &result, static_cast<CScriptRef*>(fn->pObj), args);
  int answer;
  if (rc == RESULT_THROWING) {
    answer = SORT_THROWING;
  } else {
    // The comparator's answer as a number: one whose valueOf throws (or that
    // has none: TypeError) ends the sort as a throwing comparator does.
    double d = 0;
    if (!JS_ConversionDone(JS_ToNumberValue(&result, &d))) {
      answer = SORT_THROWING;
    } else {
      const double t = std::trunc(d);
      answer = t < 0 ? -1 : (t > 0 ? 1 : 0);
    }
  }
  RValue_Free(&result);
  return answer;
}
