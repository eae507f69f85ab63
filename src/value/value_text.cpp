// Display text of script values (string conversion, printing, argument text).
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/memory_manager.h"
#include "value/arg_conversion.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/variable_access.h"
#include "value/code_variable.h"
#include "value/script_error.h"
#include "value/stored_conversion.h"
#include "value/script_exception.h"

namespace {

// Recursion guard of the display text. A container being written carries a
// stamp at or above the threshold of the text in progress; leaving it clears
// the stamp, so a container met again side by side is written in full.
struct ValueTextState {
  int depth = 0;            // nesting of arrays and objects being written
  uint32_t counter = 0;     // process-wide stamp counter
  uint32_t threshold = 1;   // stamps at or above it belong to the text in progress
};
ValueTextState g_ValueText;

void Append(char** block, char** write, size_t* capacity, const char* text) {
  TextBuffer_Append(block, write, capacity, text, std::strlen(text));
}

bool Enter(uint32_t* stamp) {
  if (g_ValueText.depth == 0) g_ValueText.threshold = g_ValueText.counter + 1;
  if (*stamp != 0 && *stamp >= g_ValueText.threshold) return false;
  *stamp = ++g_ValueText.counter;
  ++g_ValueText.depth;
  return true;
}

void Leave(uint32_t* stamp) {
  *stamp = 0;
  --g_ValueText.depth;
}

// Keeps the guard consistent when a called toString raises a script error.
struct EnterScope {
  uint32_t* stamp;
  ~EnterScope() { Leave(stamp); }
};

// Refuses to enter one more array or struct past the nesting bound.
bool TooDeep() {
  if (g_ValueText.depth < kMaxValueNesting) return false;
  VM_Error("unable to write the text of a value nested more than %d deep", kMaxValueNesting);
  return true;
}

void AppendReal(char** block, char** write, size_t* capacity, double d) {
  // "%.2f" of the largest double: a sign, 309 digits, the point and two decimals.
  char buf[1 + (DBL_MAX_10_EXP + 1) + 1 + 2 + 1];
  if (std::isnan(d)) {
    std::snprintf(buf, sizeof buf, "NaN");
  } else {
    bool integral = d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
                    static_cast<double>(static_cast<int64_t>(d)) == d;
    if (integral)
      std::snprintf(buf, sizeof buf, "%" PRId64, static_cast<int64_t>(d));
    else
      std::snprintf(buf, sizeof buf, "%.2f", d);
  }
  Append(block, write, capacity, buf);
}

void AppendObject(char** block, char** write, size_t* capacity, KXObjectBase* obj) {
  ArgConversion_BeforeTextScript();
  if (TooDeep()) return;
  if (!Enter(&obj->m_textStamp)) {
    Append(block, write, capacity, "\"Warning: recursive struct found\"");
    return;
  }
  EnterScope scope{&obj->m_textStamp};
  RValue member;
  int id = Code_Variable_Find("toString");
  if (id >= 0) Variable_GetValue_Direct(obj, id, ARRAY_NO_INDEX, &member, false, false);
  if (JS_IsCallable(&member)) {
    StoredConversion_BeforeCall(obj, &member);
    RValue result;
    // A toString that threw gives no text: its throw goes on to its try.
    if (JS_CallValue(obj, &result, &member) == RESULT_DONE)
      if (const char* s = result.GetString()) Append(block, write, capacity, s);
    RValue_Free(&result);
  }
  RValue_Free(&member);
  // Inside a native frame the reader of the text stops there, with no text
  // standing in for the one that threw.
  ArgConversion_StopAtThrow();
}

void AppendArray(char** block, char** write, size_t* capacity, RefDynamicArrayOfRValue* array) {
  if (TooDeep()) return;
  if (!Enter(&array->m_arrayTextStamp)) {
    Append(block, write, capacity, "\"Warning: recursive array found\"");
    return;
  }
  EnterScope scope{&array->m_arrayTextStamp};
  Append(block, write, capacity, "[ ");
  // Each element is copied before its text is made, and the length read
  // again after it: an element's toString may resize or free the array.
  const StoredConversionScope copies;
  // An element's toString that throws to a handler outside stops the walk.
  for (int32_t i = 0; i < array->m_length && !g_ScriptException.resuming; ++i) {
    if (i > 0) Append(block, write, capacity, ",");
    RValue element;
    RValue_GetIndexed(&element, &array->m_pArray[i], i);
    RValue_AppendText(block, write, capacity, &element);
    RValue_Free(&element);
  }
  Append(block, write, capacity, " ]");
}

}  // namespace

void TextBuffer_Append(char** block, char** write, size_t* capacity, const char* text, size_t length) {
  size_t used = *block ? static_cast<size_t>(*write - *block) : 0;
  size_t needed = used + length + 1;
  if (!*block || needed > *capacity) {
    size_t grown = *capacity * 2;
    if (needed + 1 > grown) grown = needed + 1;
    *block = static_cast<char*>(KX_REALLOC(*block, grown));
    *capacity = grown;
    *write = *block + used;
  }
  std::memcpy(*write, text, length);
  *write += length;
  **write = '\0';
}

namespace {

// The display text of a value, made here.
void AppendTextOf(char** block, char** write, size_t* capacity, const RValue* v) {
  char buf[64];
  switch (v->kind & KIND_MASK) {
    case KIND_UNSET:
      VM_Error("STRING argument is unset");
      return;
    case KIND_REAL:
      AppendReal(block, write, capacity, v->val);
      return;
    case KIND_BOOL:
      Append(block, write, capacity, v->val == 0.0 ? "0" : "1");
      return;
    case KIND_STRING: {
      const char* text = v->GetString();
      if (g_ValueText.depth > 0) Append(block, write, capacity, "\"");
      if (text) Append(block, write, capacity, text);
      if (g_ValueText.depth > 0) Append(block, write, capacity, "\"");
      return;
    }
    case KIND_ARRAY:
      if (v->pArray) AppendArray(block, write, capacity, v->pArray);
      return;
    case KIND_PTR:
      std::snprintf(buf, sizeof buf, "%p", v->ptr);
      Append(block, write, capacity, buf);
      return;
    case KIND_INT32:
      std::snprintf(buf, sizeof buf, "%d", v->v32);
      Append(block, write, capacity, buf);
      return;
    case KIND_INT64:
      std::snprintf(buf, sizeof buf, "%" PRId64, v->v64);
      Append(block, write, capacity, buf);
      return;
    case KIND_UNDEFINED:
      Append(block, write, capacity, "undefined");
      return;
    case KIND_OBJECT:
      if (!v->pObj)
        Append(block, write, capacity, "null");
      else
        AppendObject(block, write, capacity, v->pObj);
      return;
    default:
      return;
  }
}

}  // namespace

void RValue_AppendText(char** block, char** write, size_t* capacity, const RValue* v) {
  // The text of an argument of the built-in being called that holds an
  // object is made by the call.
  const uint32_t kind = v->kind & KIND_MASK;
  int index;
  if ((kind == KIND_ARRAY || (kind == KIND_OBJECT && v->pObj)) && ArgConversion_IsCallArgument(v, &index)) {
    if (const ArgConversionEntry* kept = ArgConversion_Kept(index, ARGCONV_TEXT, v)) {
      if (const char* text = kept->value.GetString()) Append(block, write, capacity, text);
      return;
    }
    if (kind == KIND_OBJECT) ArgConversion_Restart(index, ARGCONV_TEXT);
    const ArgConversionTextRoot root(index);
    AppendTextOf(block, write, capacity, v);
    return;
  }
  AppendTextOf(block, write, capacity, v);
}

char* RValue_ToText(const RValue* v) {
  size_t capacity = 16;
  char* block = static_cast<char*>(KX_ALLOC(capacity));
  char* write = block;
  *write = '\0';
  try {
    RValue_AppendText(&block, &write, &capacity, v);
  } catch (...) {
    KX_FREE(block);
    throw;
  }
  return block;
}
