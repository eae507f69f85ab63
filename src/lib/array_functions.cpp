#include "lib/array_functions.h"

#include <algorithm>

#include "base/saturate.h"
#include "data/ds_compare.h"
#include "lib/builtin_support.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "vm/vm_compare.h"

namespace {

// Nesting of arrays array_equals follows before it gives up: deeper
// structures (or distinct arrays that hold themselves) raise an error
// instead of exhausting the stack.
constexpr int kEqualsDepthLimit = 1000;

// A reference (pointer value) stands for the value it points at.
inline RValue* Follow(RValue* v) {
  return v->Kind() == KIND_PTR && v->ptr ? static_cast<RValue*>(v->ptr) : v;
}

inline bool IsArray(const RValue* v) { return v->Kind() == KIND_ARRAY; }
inline bool HasStorage(const RValue* v) { return v->Kind() == KIND_ARRAY && v->pArray; }

// The out-of-range record of the element access: cleared before an access,
// taken (and cleared) after it.
inline void ClearIndexError() { ArrayIndexError().pending = false; }
bool TakeIndexError(int64_t* index, int32_t* length) {
  ArrayIndexErrorRecord& e = ArrayIndexError();
  if (!e.pending) return false;
  e.pending = false;
  *index = e.index;
  *length = e.length;
  return true;
}

// The element access; the index that stands for "the whole value" is out of
// range here like any other negative index.
void AccessElement(RValue* out, RValue* cell, int32_t index, bool write, bool grow) {
  if (index == ARRAY_NO_INDEX) {
    ArrayIndexErrorRecord& e = ArrayIndexError();
    e.pending = true;
    e.index = index;
    e.length = HasStorage(cell) ? cell->pArray->m_length : 0;
    return;
  }
  RValue_ArrayIndex(out, cell, index, write, grow);
}

// A count argument through the one saturating conversion: a count past
// int32's ends stays past them, and the length bound refuses it, where the
// wrapping read would take 2^31 for a negative count and 2^32 for none.
int64_t CountArg(RValue* args, int index) {
  const RValue& v = args[index];
  if (v.Kind() == KIND_INT32) return v.v32;
  if (v.Kind() == KIND_INT64) return v.v64;
  return Saturate_ToInt64(KXGetReal(args, index));
}

// An index whose element the write would create must keep the array within
// the built-ins' bound.
inline bool GrowthAllowed(int64_t index) { return index < 0 || Builtin_ArrayLengthAllowed(index + 1); }

// Writes value at index of the array in cell (in place, growing it); false
// after raising "<what> :: variable Index [i] out of range [n]".
bool WriteElement(RValue* cell, const RValue* value, int32_t index, const char* what) {
  if (!GrowthAllowed(index)) return false;
  ClearIndexError();
  RValue_ArraySet(cell, value, index);
  int64_t i;
  int32_t n;
  if (TakeIndexError(&i, &n)) {
    VM_Error("%s :: variable Index [%d] out of range [%d]", what, int(i), int(n));
    return false;
  }
  return true;
}

// Reads element index of the array in cell into out; false after raising
// "<what>" with the index and length.
bool ReadElement(RValue* out, RValue* cell, int32_t index, const char* format) {
  ClearIndexError();
  AccessElement(out, cell, index, false, false);
  int64_t i;
  int32_t n;
  if (TakeIndexError(&i, &n)) {
    VM_Error(format, int(i), int(n));
    return false;
  }
  return true;
}

bool Equal(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b, int depth) {
  if (a == b) return true;
  const int32_t n = a ? a->m_length : 0;
  if (n != (b ? b->m_length : 0)) return false;
  if (depth >= kEqualsDepthLimit) {
    VM_Error("array_equals :: arrays nested more than %d deep", kEqualsDepthLimit);
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    const RValue* x = &a->m_pArray[i];
    const RValue* y = &b->m_pArray[i];
    if (IsArray(x) && IsArray(y)) {
      if (!Equal(x->pArray, y->pArray, depth + 1)) return false;
    } else if (DS_CompareValues(x, y, g_VMCompareEpsilon) != 0) {
      return false;
    }
  }
  return true;
}

// The one-dimensional setters. `judgeReferenced` says whether the "not an
// array" error looks at the referenced value (array_set_pre) or at the
// argument itself (array_set).
void SetCommon(RValue* result, int argc, RValue* args, const char* name, bool judgeReferenced, bool giveValue) {
  RValue* cell = argc > 0 ? Follow(&args[0]) : nullptr;
  if (argc == 3 && HasStorage(cell)) {
    const int32_t index = KXGetInt32Sat(args, 1);
    if (!WriteElement(cell, &args[2], index, name)) return;
    if (giveValue) {
      RValue_Free(result);
      RValue_Copy(result, &args[2]);
    }
    return;
  }
  const RValue* judged = judgeReferenced ? cell : (argc > 0 ? &args[0] : nullptr);
  if (judged && IsArray(judged))
    VM_Error("%s :: takes 3 arguments", name);
  else
    VM_Error("%s :: argument 0 is not an array", name);
}

// The texts of one two-dimensional built-in.
struct Texts2D {
  const char* notArray;     // "... :: argument 0 is not an array"
  const char* entry;        // "... :: first referenced entry is not an array"
  const char* outOfRange;   // "... :: variable Index [%d] out of range [%d]"
  const char* wrongCount;   // "... :: takes N arguments"
  int count;
};

enum class Mode2D { kGet, kSet, kSetPre, kSetPost };

void Access2D(RValue* result, int argc, RValue* args, Mode2D mode, const Texts2D& t) {
  RValue* outer = argc > 0 ? Follow(&args[0]) : nullptr;
  if (argc != t.count) {
    VM_Error("%s", outer && IsArray(outer) ? t.wrongCount : t.notArray);
    return;
  }
  if (!IsArray(outer)) {
    VM_Error("%s", t.notArray);
    return;
  }
  if (!outer->pArray) return;  // an array value without storage: nothing to reach
  const int32_t i = KXGetInt32Sat(args, 1);
  const int32_t j = KXGetInt32Sat(args, 2);
  // Element i is reached as the outer array's owner, so the access never
  // copies the outer array on the caller's behalf.
  RValue element = RValue_OfKind(KIND_UNDEFINED);
  ClearIndexError();
  {
    ArrayOwner& owner = ArrayOwner_Current();
    const ArrayOwner saved = owner;
    owner = outer->pArray->m_owner;
    if (mode == Mode2D::kGet || GrowthAllowed(i)) AccessElement(&element, outer, i, mode != Mode2D::kGet, true);
    owner = saved;
  }
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&element};
  int64_t badIndex;
  int32_t length;
  if (TakeIndexError(&badIndex, &length)) {
    VM_Error(t.outOfRange, int(badIndex), int(length));
    return;
  }
  RValue* inner = mode == Mode2D::kGet ? &element : (element.Kind() == KIND_PTR ? Follow(&element) : nullptr);
  if (!inner || !HasStorage(inner)) {
    VM_Error("%s", t.entry);
    return;
  }
  if (mode == Mode2D::kGet || mode == Mode2D::kSetPost) {
    if (!ReadElement(result, inner, j, t.outOfRange)) return;
    if (mode == Mode2D::kGet) return;
  }
  if (!GrowthAllowed(j)) return;
  ClearIndexError();
  RValue_ArraySet(inner, &args[3], j);
  if (TakeIndexError(&badIndex, &length)) {
    VM_Error(t.outOfRange, int(badIndex), int(length));
    return;
  }
  if (mode == Mode2D::kSetPre) {
    RValue_Free(result);
    RValue_Copy(result, &args[3]);
  }
}

}  // namespace

void F_ArrayCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const int64_t n = CountArg(a, 0);
  if (n >= 1 && !Builtin_ArrayLengthAllowed(n)) return;
  RValue_Free(result);
  RValue_SetNewArray(result);
  if (n < 1) return;
  RefDynamicArrayOfRValue* array = result->pArray;
  if (!array->Resize(int32_t(n))) return;  // (at most kBuiltinMaxArrayLength: an int32)
  if (argc < 2) return;  // the growth made every element real 0
  WriteTargetScope target(array);
  for (int32_t i = int32_t(n) - 1; i >= 0; --i) RValue_Copy(&array->m_pArray[i], &args[1]);
}

void F_ArrayCopy(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc != 5) {
    VM_Error("array_copy :: takes 5 arguments");
    return;
  }
  if (!IsArray(&args[0]) || !IsArray(&args[2])) {
    VM_Error(IsArray(&args[0]) ? "array_copy :: argument 2 is not an array" : "array_copy :: argument 0 is not an array");
    return;
  }
  const int64_t d = KXGetInt32Sat(args, 1), s = KXGetInt32Sat(args, 3), n = KXGetInt32Sat(args, 4);
  RefDynamicArrayOfRValue* source = args[2].pArray;
  if (!args[0].pArray || !source) return;
  // Only the k whose source element exists copy anything; the highest such
  // destination index decides how far the destination grows.
  // (a negative destination index writes nothing)
  const int64_t first = std::max<int64_t>({0, -s, -d});
  const int64_t last = std::min<int64_t>(n, int64_t(source->m_length) - s) - 1;
  if (last < first) return;
  if (!GrowthAllowed(d + last)) return;
  // Within one array (the same array through two variables too) the copy
  // runs as memmove does: away from the overlap, so that each source element
  // is read before it is overwritten. Onto an earlier index it runs from
  // the start (and grows nothing), else from the end.
  auto copy = [&](int64_t k) {
    ClearIndexError();
    RValue_ArraySet(&args[0], &args[2].pArray->m_pArray[s + k], int32_t(d + k));
  };
  if (args[0].pArray == source && d < s) {
    for (int64_t k = first; k <= last; ++k) copy(k);
  } else {
    for (int64_t k = last; k >= first; --k) copy(k);
  }
  ClearIndexError();
}

void F_ArrayEquals(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  Builtin_SetBool(result, false);
  if (argc != 2) {
    VM_Error("array_equals :: takes 2 arguments");
    return;
  }
  if (!IsArray(&args[0]) || !IsArray(&args[1])) {
    VM_Error(IsArray(&args[0]) ? "array_equals :: argument 1 is not an array"
                               : "array_equals :: argument 0 is not an array");
    return;
  }
  Builtin_SetBool(result, Equal(args[0].pArray, args[1].pArray, 0));
}

void F_ArrayGet(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue* cell = argc > 0 ? Follow(&args[0]) : nullptr;
  if (!cell || !IsArray(cell)) {
    const uint32_t kind = cell ? cell->Kind() : KIND_UNDEFINED;
    VM_Error("array_get :: argument 0 is not an array %d(%08x)", int(kind), kind);
    return;
  }
  if (!cell->pArray || argc < 2) {
    VM_Error("array_get :: takes 2 arguments");
    return;
  }
  const int32_t index = KXGetInt32Sat(args, 1);
  const bool writing = argc > 2 && KXGetBool(args, 2);
  ClearIndexError();
  AccessElement(result, cell, index, writing, false);
  int64_t i;
  int32_t n;
  if (TakeIndexError(&i, &n)) VM_Error("array_get :: Index [%d] out of range [%d]", int(i), int(n));
}

void F_ArraySet(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  SetCommon(result, argc, args, "array_set", false, false);
}

void F_ArraySetPre(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  SetCommon(result, argc, args, "array_set_pre", true, true);
}

void F_ArraySetPost(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  RValue* cell = Follow(&a[0]);
  const int32_t index = KXGetInt32Sat(a, 1);
  if (!ReadElement(result, cell, index, "array_set_post :: variable Index [%d] out of range [%d]")) return;
  if (!HasStorage(cell)) return;  // what is not an array cannot take the write
  WriteElement(cell, &a[2], index, "array_set_post");
}

void F_ArrayGet2D(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  static const Texts2D t{"array_get_2D :: argument 0 is not an array",
                         "array_get_2D :: first referenced entry is not an array",
                         "array_get_2d :: variable Index [%d] out of range [%d]", "array_get_2D :: takes 3 arguments", 3};
  Access2D(result, argc, args, Mode2D::kGet, t);
}

void F_ArraySet2D(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  static const Texts2D t{"array_set_2d :: argument 0 is not an array",
                         "array_set_2D :: first referenced entry is not an array",
                         "array_set_2d :: variable Index [%d] out of range [%d]", "array_set_2d :: takes 4 arguments", 4};
  Access2D(result, argc, args, Mode2D::kSet, t);
}

void F_ArraySet2DPre(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  static const Texts2D t{"array_set_2d_pre :: argument 0 is not an array",
                         "array_set_2D_pre :: first referenced entry is not an array",
                         "array_set_2d_pre :: variable Index [%d] out of range [%d]",
                         "array_set_2d_pre :: takes 4 arguments", 4};
  Access2D(result, argc, args, Mode2D::kSetPre, t);
}

void F_ArraySet2DPost(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  static const Texts2D t{"array_set_2d_post :: argument 0 is not an array",
                         "array_set_2D_post :: first referenced entry is not an array",
                         "array_set_2d_post :: variable Index [%d] out of range [%d]",
                         "array_set_2d_post :: takes 4 arguments", 4};
  Access2D(result, argc, args, Mode2D::kSetPost, t);
}

void F_ArrayLength(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  Builtin_SetReal(result, argc > 0 && HasStorage(&args[0]) ? args[0].pArray->m_length : 0);
}

void F_ArrayHeight2D(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  Builtin_SetReal(result, argc == 1 && HasStorage(&args[0]) ? args[0].pArray->m_length : 0);
}

void F_ArrayLength2D(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  Builtin_SetReal(result, 0);
  if (argc < 2 || !HasStorage(&args[0])) return;
  const int32_t i = KXGetInt32Sat(args, 1);
  RefDynamicArrayOfRValue* outer = args[0].pArray;
  if (i < 0 || i >= outer->m_length) return;
  const RValue* element = &outer->m_pArray[i];
  if (HasStorage(element)) Builtin_SetReal(result, element->pArray->m_length);
}

void F_ArrayResize(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  if (!IsArray(&a[0])) {
    VM_Error("array_resize :: argument 0 is not an array");
    return;
  }
  const int64_t n = CountArg(a, 1);
  RefDynamicArrayOfRValue* array = a[0].pArray;
  if (!array) return;
  if (array->m_arrayFlags & ARRAYFLAG_IMMUTABLE) {
    VM_Error("Unable to resize an immutable array");
    return;
  }
  // A negative size empties the array: a length never goes below 0.
  if (n > 0 && !Builtin_ArrayLengthAllowed(n)) return;
  // (at most kBuiltinMaxArrayLength, an int32: only running out of memory fails it, which ends the process)
  (void)array->Resize(int32_t(std::max<int64_t>(n, 0)));
}

void F_ArraySetOwner(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  ArrayOwner_Current() = KXGetInt64(a, 0);
}
