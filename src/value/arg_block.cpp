/*
 * Holds a call's argument values inline or in one heap array, handing reference counts in and out
 * slot by slot.
 */
#include "value/arg_block.h"

#include "base/memory_manager.h"
#include "value/gc.h"

ArgBlock::ArgBlock(int count) {
  if (count < 1) return;
  // Four values fit inline; with five, all go to the heap.
  if (count > kInline) m_values = static_cast<RValue*>(KX_ALLOC(sizeof(RValue) * static_cast<size_t>(count)));
  for (int i = 0; i < count; ++i) m_values[i] = RValue_OfKind(KIND_UNDEFINED);
  m_count = count;
}

ArgBlock::ArgBlock(const RValue* values, int count) : ArgBlock(count) {
  WriteTargetScope none(nullptr);  // the block is no object: no barrier
  // Bounded by m_count, so a count of -1 reads nothing from values.
  for (int i = 0; i < m_count; ++i) RValue_Copy(&m_values[i], &values[i]);
}

ArgBlock::~ArgBlock() {
  if (m_borrowed) return;
  for (int i = 0; i < m_count; ++i) RValue_Free(&m_values[i]);
  if (m_values != m_inline) KX_FREE(m_values);
}

void ArgBlock::Copy(int i, const RValue& value) {
  RValue copy;
  {
    WriteTargetScope none(nullptr);
    RValue_Copy(&copy, &value);
  }
  // Freed only after the copy is made, since value may be slot i itself.
  RValue_Free(&m_values[i]);
  m_values[i] = copy;
}

void ArgBlock::Take(int i, RValue* value) {
  RValue_Free(&m_values[i]);
  m_values[i] = *value;
  *value = RValue_OfKind(KIND_UNDEFINED);
}

RValue ArgBlock::Release(int i) {
  const RValue out = m_values[i];
  // No free here: the count leaves with out.
  m_values[i] = RValue_OfKind(KIND_UNDEFINED);
  return out;
}
