// The default text of a struct: "{ name : value, ... }" in property-map order.
#include "value/js_object.h"
#include "value/text_buffer.h"
#include "value/code_variable.h"
#include "value/ref_array.h"

void F_StructToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  CTextBuffer text;
  text.Append("{ ");
  bool first = true;
  if (self && self->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = self->m_yyvarsMap->NextEntry(cursor)) {
      const RValue* cell = e->value;
      if (cell->Kind() == KIND_UNSET) continue;
      if (!first) text.Append(", ");
      first = false;
      const char* name = Code_Variable_Name(nullptr, -1, e->key);
      if (name) text.Append(name);
      text.Append(" : ");
      if (cell->Kind() == KIND_UNDEFINED) {
        text.Append("undefined");
      } else {
        // A member served by a Property object shows its getter's value.
        RValue copy;
        if (Object_IsProperty(cell))
          RValue_GetIndexed(&copy, cell, ARRAY_NO_INDEX);
        else
          RValue_Copy(&copy, cell);
        text.AppendValue(&copy);
        RValue_Free(&copy);
      }
    }
  }
  text.Append(" }");
  result->SetString(text.Text());
}
