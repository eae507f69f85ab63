/*
 * Builds the wrapper objects that hold a number or string primitive, and answers own-property
 * reads on the string ones. Each constructor converts its argument before it touches the result. A
 * String wrapper also carries a table of UTF-16 units, from which the get hook serves index names
 * such as "0"; the text of a unit is made on its first read and kept in that table.
 */
#include "value/js_primitive_wrappers.h"

#include <cstdlib>
#include <cstring>

#include "base/memory_manager.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"

namespace {

// The wrapper object of a primitive: a plain object of the class with the
// prototype, holding the primitive as its "[[PrimitiveValue]]".
KXObjectBase* NewWrapper(RValue* result, const char* className, KXObjectBase* prototype, RValue* primitive) {
  RValue_Free(result);
  JS_ConstructPlainObject(result, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = result->pObj;
  obj->SetClassName(className);
  obj->SetRunnerPrototype(prototype);
  obj->Add("[[PrimitiveValue]]", primitive, 0);
  return obj;
}

// The index an index name gives when it is canonical (no leading zero but
// for "0" itself) and below limit; -1 otherwise.
int CanonicalIndex(const char* name, int limit) {
  // With limit 3, "2" gives 2 and "3" gives -2 (an index out of range), while "007" and "abc" give
  // -1 (an ordinary name).
  if (!JS_IsIndexName(name) || (name[0] == '0' && name[1] != '\0')) return -1;
  // An int limit has at most 10 digits, so a longer name is out of range and strtoull never
  // overflows.
  if (std::strlen(name) > 10) return -2;
  const unsigned long long i = std::strtoull(name, nullptr, 10);
  return i < static_cast<unsigned long long>(limit) ? static_cast<int>(i) : -2;
}

}  // namespace

JSStringUnits::~JSStringUnits() {
  if (!m_unitTexts) return;
  for (int i = 0; i < m_length; ++i) RefString::Release(m_unitTexts[i]);
  KX_FREE(m_unitTexts);
}

// Needs 0 <= i < m_length, unchecked here; a null entry is a text not made yet.
RefString* JSStringUnits::UnitText(int i) {
  if (!m_unitTexts) {
    m_unitTexts = static_cast<RefString**>(KX_ALLOC(sizeof(RefString*) * static_cast<size_t>(m_length)));
    std::memset(m_unitTexts, 0, sizeof(RefString*) * static_cast<size_t>(m_length));
  }
  if (!m_unitTexts[i]) {
    char text[4];
    m_unitTexts[i] = RefString::Create(text, JS_UnitToUTF8(m_units[i], text));
  }
  return m_unitTexts[i];
}

int JS_UnitToUTF8(uint32_t unit, char* out) {
  if (unit == 0) return 0;  // texts end at a zero unit
  return UTF8_Encode(unit & 0xFFFF, out);
}

void F_JS_Number_Construct(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue number = RValue_Real(0);
  if (argc > 0) {
    const int rc = F_JS_ToNumber(&number, &args[0], false);
    // A failed conversion leaves result untouched, and only RESULT_FAILED raises the TypeError
    // here.
    if (rc != RESULT_DONE) {
      RValue_Free(&number);
      if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert to a number");
      return;
    }
  }
  NewWrapper(result, "Number", g_JSObjectModel.numberPrototype, &number);
}

void F_JS_String_Construct(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue text;
  if (argc > 0) {
    const int rc = F_JS_ToString(&text, &args[0]);
    if (rc != RESULT_DONE) {
      RValue_Free(&text);
      if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert argument to a string in new String");
      return;
    }
  } else {
    text.InitString("");
  }
  KXObjectBase* obj = NewWrapper(result, "String", g_JSObjectModel.stringPrototype, &text);
  obj->SetGetOwnHook(JS_String_GetOwnProperty);
  // The units are read from text, so they must be built before it is freed.
  auto* units = new JSStringUnits(text.GetString() ? text.GetString() : "");
  RValue_Free(&text);
  // JS_StringUnitsOf accepts the cell only with FLAG_OWNED set.
  obj->AddPtr("[[PrimitiveValue_UTF16]]", units, FLAG_OWNED);
  // With no attributes, length can be neither overwritten nor deleted.
  obj->AddReal("length", units->m_length, 0);
}

JSStringUnits* JS_StringUnitsOf(KXObjectBase* obj) {
  const int id = obj ? Code_Variable_Find("[[PrimitiveValue_UTF16]]") : -1;
  const RValue* cell = id >= 0 ? obj->PeekSlot(id) : nullptr;
  if (!cell || cell->Kind() != KIND_PTR || !(cell->flags & FLAG_OWNED) || !cell->ptr) return nullptr;
  if (!obj->m_className || std::strcmp(obj->m_className, "String") != 0) return nullptr;
  return static_cast<JSStringUnits*>(cell->ptr);
}

void JS_String_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name) {
  JS_Object_GetOwnProperty(obj, out, name);
  if (out->Kind() != KIND_UNSET && out->Kind() != KIND_UNDEFINED) return;
  *out = RValue();
  JSStringUnits* units = JS_StringUnitsOf(obj);
  if (!units) return;
  const int index = CanonicalIndex(name, units->m_length);
  if (index == -1) return;
  // Undefined rather than unset: JS_Object_GetProperty stops at it, so an index past the end is
  // not looked up on the prototypes.
  if (index == -2) {
    *out = RValue_OfKind(KIND_UNDEFINED);
    return;
  }
  out->pRefString = units->UnitText(index);  // a view: the units keep the text
  out->kind = KIND_STRING;
  // Without FLAG_WRITABLE, JS_Object_Put refuses to replace a character.
  out->flags = FLAG_ENUMERABLE;
}
