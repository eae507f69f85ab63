// The default text of a struct: "{ name : value, ... }" in property-map order.
#include "value/gc.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/text_buffer.h"
#include "value/code_variable.h"
#include "value/ref_array.h"

void F_StructToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  CTextBuffer text;
  text.Append("{ ");
  bool first = true;
  // A member's text may run its toString, which may add or remove members
  // and so move the map's entries: the walk goes over the ids the struct
  // had when it began, each looked up again, and shows each member once.
  for (const int32_t id : Object_PropertyIds(self)) {
    const RValue* cell = Object_PropertyCell(self, id);
    if (!cell || cell->Kind() == KIND_UNSET) continue;
    if (!first) text.Append(", ");
    first = false;
    const char* name = Code_Variable_Name(nullptr, -1, id);
    if (name) text.Append(name);
    text.Append(" : ");
    // A member served by a Property object or an accessor shows its
    // getter's value, read once (a getter that raised ends the text); an
    // undefined value, stored or given, is written as such.
    OwnedValue copy;  // (released also when its text raises)
    if (Object_IsProperty(cell)) {
      RValue_GetIndexed(&copy.v, cell, ARRAY_NO_INDEX);
    } else if (JS_IsAccessorPair(cell)) {
      const RValue pair = *cell;
      const WriteTargetScope hold(pair.pObj);
      copy.v = RValue_OfKind(KIND_UNDEFINED);
      if (JS_CallAccessorGetter(self, &copy.v, &pair) != RESULT_DONE) return;
    } else {
      RValue_Copy(&copy.v, cell);
    }
    if (copy.v.Kind() == KIND_UNDEFINED)
      text.Append("undefined");
    else
      text.AppendValue(&copy.v);
  }
  text.Append(" }");
  result->SetString(text.Text());
}
