/*
 * Registers sequence objects with the collector, keeps their change stamps and fills script arrays
 * with objects. Construction and MarkChanged both advance one shared counter; ChangedSince
 * compares an object's last child check with it to decide whether the children's stamps must be
 * folded in again. Both freeing paths release the contents before deleting.
 */
#include "anim/sequence_object.h"

#include "value/gc.h"
#include "value/ref_array.h"

SequenceModelState g_SequenceModel;

CSequenceBaseClass::CSequenceBaseClass() : KXObjectBase(0, KIND_UNSET) {
  RegisterWithCollector();
  // Taking the value before the advance leaves childCheckStamp behind the counter, so the first
  // ChangedSince folds in the children.
  changeStamp = childCheckStamp = g_SequenceModel.changeCounter++;
  m_objectKind = OBJKIND_OBJECT;
}

CSequenceBaseClass::~CSequenceBaseClass() {
  // An object deleted outside a collection leaves the table itself.
  if (m_gcSlot >= 0) {
    GC_RemoveFromGenerations(this);
    GC_UnregisterObject(this);
  }
}

void CSequenceBaseClass::Free(bool keepMap) {
  ReleaseContents(this, keepMap, nullptr);
  delete this;
}

void CSequenceBaseClass::FreeDeferred(bool keepMap, DeferralRecord* record) {
  ReleaseContents(this, keepMap, record);
  delete this;
}

bool CSequenceBaseClass::ChangedSince(int32_t stamp) {
  if (childCheckStamp < g_SequenceModel.changeCounter) {
    UpdateChildStamps();
    childCheckStamp = g_SequenceModel.changeCounter;
  }
  return stamp < changeStamp;
}

int32_t CSequenceBaseClass::MarkChanged() {
  changeStamp = g_SequenceModel.changeCounter++;
  return g_SequenceModel.changeCounter;
}

int32_t Sequence_ObjectKind(const KXObjectBase* obj) { return obj ? obj->m_objectKind : -1; }

void Sequence_MakeObjectArray(RValue* result, KXObjectBase* const* objects, int32_t count) {
  RValue_SetNewArray(result);
  RefDynamicArrayOfRValue* array = result->pArray;
  if (count < 0 || !array->Resize(count)) return;
  for (int32_t i = 0; i < count; ++i) {
    RValue* e = array->Element(i);
    e->pObj = objects[i];
    e->flags = 0;
    // A null entry becomes undefined, so the others keep their positions.
    e->kind = objects[i] ? KIND_OBJECT : KIND_UNDEFINED;
    GC_WriteBarrier(array, objects[i]);
  }
}
