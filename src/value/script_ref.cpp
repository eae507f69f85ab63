/*
 * Creates, marks and frees function objects and gives their display text; the environment and
 * bound self are values that must be both marked and released, while the extra object is only
 * marked.
 */
#include "value/script_ref.h"

#include <cstdio>

#include "value/gc.h"

CScriptRef::CScriptRef(int slotCount, uint32_t defaultCellKind) : KXObjectBase(slotCount, defaultCellKind) {
  m_objectKind = OBJKIND_SCRIPTREF;
  RegisterWithCollector();
}

CScriptRef::~CScriptRef() {
  RValue_Free(&m_environment);
  RValue_Free(&m_boundSelf);
}

bool CScriptRef::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  GC_PushRValueMarkList(&m_environment);
  GC_PushRValueMarkList(&m_boundSelf);
  if (m_extraObject) GC_PushMarkList(m_extraObject, false);
  return true;
}

void Code_FunctionToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  const char* name = nullptr;
  if (self && self->m_objectKind == OBJKIND_SCRIPTREF) name = static_cast<CScriptRef*>(self)->m_name;
  if (name) {
    char text[512];
    // The buffer takes the 9 bytes of "function ", at most 502 bytes of name and the terminator.
    std::snprintf(text, sizeof text, "function %s", name);
    result->SetString(text);
  } else {
    result->SetString("function");
  }
}
