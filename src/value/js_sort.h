// The sort behind Array.prototype.sort: a quicksort over a plain array of
// values with a pluggable comparison. Comparators answer below 0, 0 or above
// 0, or one of two reserved errors that abort the whole sort at once.
// The sort is not stable.
#pragma once
#include "value/rvalue.h"

enum : int {
  SORT_THROWING = -4,  // a script exception is being dispatched
  SORT_FAILED = -5,    // a conversion or call could not be made
};

using JSSortCompare = int (*)(void* context, const RValue* a, const RValue* b);

// Sorts array[lo..hi] in place (values are moved, not copied). Answers 0, or
// the comparator's SORT_THROWING / SORT_FAILED, which stops the sort.
[[nodiscard]] int JS_QuickSort(RValue* array, int lo, int hi, void* context, JSSortCompare compare);
// Text order of ToString, bytes compared unsigned; undefined sorts last.
int JS_SortCompareDefault(void* context, const RValue* a, const RValue* b);
// Calls the script comparator (context points at the function value) with
// (a, b); its result truncated toward zero gives -1, 0 or 1.
int JS_SortCompareFunction(void* context, const RValue* a, const RValue* b);
