#include "value/stored_conversion.h"

#include "value/arg_conversion.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/js_object.h"
#include "value/object_base.h"
#include "value/script_ref.h"

namespace {

// The frame (a built-in call or a native routine) that converts copies now
// (a StoredConversionScope).
thread_local const void* t_copiesOf = nullptr;
thread_local int64_t t_held = 0;

// The innermost native frame: a native routine inside no built-in call of
// its own, else the current built-in call (null when neither).
const void* InnermostFrame() {
  if (const NativeRoutineFrame* n = NativeRoutineFrame_Current()) return n;
  return BuiltinCallFrame_Current();
}

// Whether calling `function` is the object model's own text of a struct
// (which runs no code of the value's own; the members' texts come through
// here themselves).
bool Standard(const RValue* function) {
  if (function->Kind() != KIND_OBJECT || !function->pObj) return false;
  const auto* ref = dynamic_cast<const CScriptRef*>(function->pObj);
  return ref && !ref->m_callScript && ref->m_callBuiltin == F_StructToString;
}

}  // namespace

StoredConversionScope::StoredConversionScope() : m_saved(t_copiesOf) { t_copiesOf = InnermostFrame(); }
StoredConversionScope::~StoredConversionScope() { t_copiesOf = m_saved; }

void StoredConversion_BeforeCall(const KXObjectBase* object, const RValue* function) {
  if (Standard(function)) return;
  if (const NativeRoutineFrame* n = NativeRoutineFrame_Current()) {
    // A routine converting the value it was given reads its own argument.
    const RValue* own = n->own;
    if (n == t_copiesOf || (own && own->Kind() == KIND_OBJECT && own->pObj == object)) return;
    ++t_held;
    return;
  }
  const BuiltinCallFrame* f = BuiltinCallFrame_Current();
  if (!f || f->inPlace || f == t_copiesOf) return;
  ++t_held;
}

int64_t StoredConversion_HeldCount() { return t_held; }

StoredCopies::~StoredCopies() {
  for (RValue& v : m_values) RValue_Free(&v);
}

void StoredCopies::Add(const RValue* v) {
  m_values.emplace_back();
  WriteTargetScope none(nullptr);
  RValue_Copy(&m_values.back(), v);
}

void StoredReals::Convert(Reading reading) {
  const StoredConversionScope copies;
  m_reals.resize(m_copies.Size());
  for (size_t i = 0; i < m_copies.Size(); ++i) {
    RValue* v = m_copies.At(i);
    m_reals[i] = v->Kind() == KIND_REAL ? v->val : reading == AS_VALUE ? RValue_ToReal(v) : KXGetReal(v, 0);
  }
}
