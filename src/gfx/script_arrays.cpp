/*
 * Converts between script arrays and plain numbers, with 4 x 4 matrices as arrays of exactly 16
 * reals. Matrix reading builds on the general reader, which converts directly unless an element
 * may run script code.
 */
#include "gfx/script_arrays.h"

#include <algorithm>

#include "value/ref_array.h"
#include "value/stored_conversion.h"

// Returns false with an empty result when the value is no array; a limit of zero or less gives an
// empty result and true.
bool ScriptArray_ReadReals(const RValue* v, std::vector<double>* out, int32_t limit) {
  out->clear();
  if (v->Kind() != KIND_ARRAY || !v->pArray) return false;
  RefDynamicArrayOfRValue* a = v->pArray;
  const int32_t n = std::min(a->Length(), std::max(limit, 0));
  bool plain = true;
  // One element that may run script is enough to send the whole array down the copying path.
  for (int32_t i = 0; i < n && plain; ++i) plain = !StoredConversion_MayRunScript(a->Element(i));
  if (plain) {
    out->reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) out->push_back(RValue_ToReal(a->Element(i)));
    return true;
  }
  // The elements are copied first: a struct's valueOf may resize the array.
  StoredReals elements;
  elements.Reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) elements.Add(a->Element(i));
  elements.Convert(StoredReals::AS_VALUE);
  out->reserve(elements.Size());
  for (size_t i = 0; i < elements.Size(); ++i) out->push_back(elements.Real(i));
  return true;
}

ScriptArrayRead ScriptArray_ReadMatrix(const RValue* v, float out[16]) {
  if (v->Kind() != KIND_ARRAY) return kScriptArrayNotArray;
  if (!v->pArray || v->pArray->Length() != 16) return kScriptArrayWrongLength;
  std::vector<double> reals;
  if (!ScriptArray_ReadReals(v, &reals)) return kScriptArrayNotArray;
  // Checked on the converted numbers too, as the loop below reads 16 of them.
  if (reals.size() != 16) return kScriptArrayWrongLength;
  for (int i = 0; i < 16; ++i) out[i] = float(reals[size_t(i)]);
  return kScriptArrayOk;
}

void ScriptArray_MakeMatrix(RValue* result, const float m[16]) {
  MakeRealArray(result, 16, double(m[0]), double(m[1]), double(m[2]), double(m[3]), double(m[4]), double(m[5]),
                double(m[6]), double(m[7]), double(m[8]), double(m[9]), double(m[10]), double(m[11]), double(m[12]),
                double(m[13]), double(m[14]), double(m[15]));
}
