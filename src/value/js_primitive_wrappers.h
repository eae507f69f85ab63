// The Number and String wrappers of the standard objects: the part of them
// that ToObject uses.
//
// A Number object: class "Number", the Number prototype, extensible, the
// default hooks, own "[[PrimitiveValue]]" (the number, flags 0).
//
// A String object: class "String", the String prototype, extensible, the
// default delete and define hooks and the get-own hook
// JS_String_GetOwnProperty, own "[[PrimitiveValue]]" (the text, flags 0),
// "[[PrimitiveValue_UTF16]]" (an owned JSStringUnits, FLAG_OWNED) and
// "length" (the UTF-16 unit count, flags 0). Its index properties "0",
// "1", ... are answered by the hook and listed by the property iterator
// (enumerable) without a cell each, so a long text wrapped once costs no
// more than its UTF-16 copy.
#pragma once
#include "value/object_base.h"
#include "value/ref_string.h"
#include "value/utf16_string.h"

// The UTF-16 copy of a String object's text, with the one-unit texts that
// its index properties read (made on first use, released with it).
class JSStringUnits final : public C_UTF16String {
 public:
  explicit JSStringUnits(const char* utf8) : C_UTF16String(utf8) {}
  ~JSStringUnits() override;
  // The text of unit i (0 <= i < m_length): the unit as UTF-8, a lone
  // surrogate in its three-byte form, the empty text for unit 0.
  RefString* UnitText(int i);

 private:
  RefString** m_unitTexts = nullptr;
};

// The UTF-8 text of one UTF-16 unit (see JSStringUnits::UnitText) in out (at
// least 4 bytes); answers the byte count.
int JS_UnitToUTF8(uint32_t unit, char* out);

// new Number(value): argument 0 converted to a number (0 without one).
void F_JS_Number_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// new String(value): argument 0 as text (empty without one); a failed
// conversion is TypeError "Could not convert argument to a string in new String".
void F_JS_String_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// Get-own hook of String objects: an own cell that holds a value, else for a
// canonical index name below the length the unit's text (flags 1), undefined
// at or past the length, unset for every other name.
void JS_String_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name);
// The UTF-16 copy of a String object (null for other objects).
JSStringUnits* JS_StringUnitsOf(KXObjectBase* obj);
