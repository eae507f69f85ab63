#include "game/global_save.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/memory_manager.h"
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "value/arg_readers.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/object_base.h"
#include "value/declared_globals.h"
#include "value/script_error.h"

namespace {

// Kinds whose serialised form reads back as the same value.
bool Saveable(const RValue* v) {
  switch (v->kind) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
      return true;
    default:
      return false;
  }
}

struct SavedCell {
  int32_t id;
  RValue* cell;
};

// The global object's saveable cells in id order (the caller frees the list).
SavedCell* SaveableCells(KXObjectBase* g, int32_t* count) {
  *count = 0;
  if (!g || !g->m_yyvarsMap) return nullptr;
  auto* cells = static_cast<SavedCell*>(KX_ALLOC(sizeof(SavedCell) * static_cast<size_t>(g->m_yyvarsMap->Count() + 1)));
  int32_t cursor = 0;
  while (PropertyMap::Entry* e = g->m_yyvarsMap->NextEntry(cursor))
    if (Saveable(e->value)) cells[(*count)++] = {e->key, e->value};
  std::sort(cells, cells + *count, [](const SavedCell& a, const SavedCell& b) { return a.id < b.id; });
  return cells;
}

const char* CellName(int32_t id) { return Code_Variable_Name(nullptr, -5, id); }

// The id a saved name stands for in this run: a member named like an
// instance built-in keeps the built-in's index; other names are script
// variables (names made at run time get their id again).
int32_t CellId(const char* name) {
  const int builtin = Variable_BuiltIn_Find(name);
  if (builtin >= 0 && builtin < Variable_BuiltIn_FirstGlobal()) return builtin;
  const int id = Code_Variable_Find(name);
  return id >= 0 ? id : Code_Variable_IdOf(name);
}

void WriteS32(IBuffer* b, int32_t v) {
  RValue r = RValue_Real(v);
  b->Write(eBuffer_S32, &r);
}

RValue ReadS32(IBuffer* b) {
  RValue r;
  b->Read(eBuffer_S32, &r);
  return r;
}

bool Damaged() {
  VM_Error("Save game format has changed");
  return false;
}

}  // namespace

void Variable_Global_SaveState(IBuffer* buffer) {
  int32_t count = 0;
  SavedCell* cells = SaveableCells(g_GC.globalObject, &count);
  WriteS32(buffer, count);
  for (int32_t i = 0; i < count; ++i) {
    buffer->WriteString(CellName(cells[i].id));
    RValue_Serialise(cells[i].cell, buffer);
  }
  KX_FREE(cells);
  const int32_t flags = Variable_DeclaredGlobals_Length();
  WriteS32(buffer, flags);
  for (int32_t i = 0; i < flags; ++i) WriteS32(buffer, Variable_Global_IsDeclared(VARIABLE_ID_SCRIPT + i) ? 1 : 0);
}

bool Variable_Global_LoadState(IBuffer* buffer) {
  KXObjectBase* g = g_GC.globalObject;
  RValue countValue = ReadS32(buffer);
  const int32_t count = KXGetInt32(&countValue, 0);
  RValue_Free(&countValue);
  if (count < 0 || !g) return Damaged();

  // The section is read whole and checked before anything live changes: a
  // refused load leaves the globals and the flags as they were. The values
  // wait in an object of their own, a write target for as long as they
  // wait, so the collector sees what they hold; it is freed however the
  // load ends.
  struct Staging {
    KXObjectBase* values = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
    ~Staging() { GC_FreeObject(values, false); }
  } staging;
  WriteTargetScope keep(staging.values);
  for (int32_t i = 0; i < count; ++i) {
    char* name = buffer->BytesLeft() > 0 ? buffer->ReadString() : nullptr;
    if (!name) return Damaged();
    RValue* cell = staging.values->FindOrAllocOwnSlot(CellId(name));
    KX_FREE(name);
    RValue_Deserialise(cell, buffer);
  }

  RValue lengthValue = ReadS32(buffer);
  const int32_t length = KXGetInt32(&lengthValue, 0);
  RValue_Free(&lengthValue);
  // Each flag takes four bytes: a longer table than the buffer holds is damage.
  if (length < 0 || length > buffer->BytesLeft() / 4) return Damaged();
  std::vector<uint8_t> flags(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    RValue flag = ReadS32(buffer);
    flags[static_cast<size_t>(i)] = KXGetBool(&flag, 0) ? 1 : 0;
    RValue_Free(&flag);
  }

  // Apply. The save speaks for every saveable cell: those it does not name go.
  int32_t current = 0;
  SavedCell* cells = SaveableCells(g, &current);
  WriteTargetScope target(g);
  for (int32_t i = 0; i < current; ++i) {
    RValue_Free(cells[i].cell);
    *cells[i].cell = RValue();
  }
  KX_FREE(cells);
  if (PropertyMap* staged = staging.values->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = staged->NextEntry(cursor)) RValue_Assign(g->FindOrAllocOwnSlot(e->key), e->value);
  }
  Variable_DeclaredGlobals_Resize(length);
  for (int32_t i = 0; i < length; ++i)
    if (flags[static_cast<size_t>(i)]) Variable_Global_Declare(VARIABLE_ID_SCRIPT + i);
  return true;
}
