#include "game/global_save.h"

#include <algorithm>
#include <cstring>

#include "base/memory_manager.h"
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "value/arg_readers.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "value/declared_globals.h"
#include "value/script_error.h"

namespace {

// Kinds whose serialised form reads back as the same value (an instance by
// its id).
bool Saveable(const RValue* v) {
  switch (v->kind) {
    case KIND_OBJECT:
      return v->pObj && CInstance_From(v->pObj);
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

bool Damaged() {
  VM_Error("Save game format has changed");
  return false;
}

}  // namespace

// The writes go into the game save's stream, which marks a value it cannot
// take (the save is then refused whole).
void Variable_Global_SaveState(IBuffer* buffer) {
  int32_t count = 0;
  SavedCell* cells = SaveableCells(g_GC.globalObject, &count);
  (void)Buffer_WriteNumber(buffer, eBuffer_S32, count);
  for (int32_t i = 0; i < count; ++i) {
    (void)buffer->WriteString(CellName(cells[i].id));
    (void)RValue_Serialise(cells[i].cell, buffer);
  }
  KX_FREE(cells);
  const int32_t flags = Variable_DeclaredGlobals_Length();
  (void)Buffer_WriteNumber(buffer, eBuffer_S32, flags);
  for (int32_t i = 0; i < flags; ++i)
    (void)Buffer_WriteNumber(buffer, eBuffer_S32, Variable_Global_IsDeclared(VARIABLE_ID_SCRIPT + i) ? 1 : 0);
}

GlobalSaveStage::GlobalSaveStage()
    : m_staged{KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false)},
      m_values(m_staged.object),
      m_target(m_values) {}

GlobalSaveStage::Staged::~Staged() { GC_FreeObject(object, false); }

GlobalSaveStage::~GlobalSaveStage() = default;

bool GlobalSaveStage::Read(IBuffer* buffer) {
  if (!g_GC.globalObject) return Damaged();
  const double count = Buffer_ReadNumber(buffer, eBuffer_S32);
  // Each entry takes at least a name's terminator and a kind word.
  if (!(count >= 0 && count <= buffer->BytesLeft() / 5)) return Damaged();
  for (int32_t i = 0; i < int32_t(count); ++i) {
    char* name = buffer->BytesLeft() > 0 ? buffer->ReadString() : nullptr;
    if (!name) return Damaged();
    RValue* cell = m_values->FindOrAllocOwnSlot(CellId(name));
    KX_FREE(name);
    RValue_Deserialise(cell, buffer);
  }
  const double length = Buffer_ReadNumber(buffer, eBuffer_S32);
  // Each flag takes four bytes: a longer table than the buffer holds is damage.
  if (!(length >= 0 && length <= buffer->BytesLeft() / 4)) return Damaged();
  m_flags.assign(size_t(length), 0);
  for (uint8_t& flag : m_flags) flag = Buffer_ReadNumber(buffer, eBuffer_S32) != 0 ? 1 : 0;
  return true;
}

int32_t GlobalSaveStage::ResolveInstances(SavedInstanceFinder find, void* context) {
  int32_t replaced = 0;
  if (PropertyMap* staged = m_values->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = staged->NextEntry(cursor))
      replaced += RValue_ResolveSavedInstances(e->value, m_values, find, context);
  }
  return replaced;
}

void GlobalSaveStage::Apply() {
  KXObjectBase* g = g_GC.globalObject;
  if (!g) return;
  int32_t current = 0;
  SavedCell* cells = SaveableCells(g, &current);
  WriteTargetScope target(g);
  for (int32_t i = 0; i < current; ++i) {
    RValue_Free(cells[i].cell);
    *cells[i].cell = RValue();
  }
  KX_FREE(cells);
  if (PropertyMap* staged = m_values->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = staged->NextEntry(cursor)) RValue_Assign(g->FindOrAllocOwnSlot(e->key), e->value);
  }
  const int32_t length = int32_t(m_flags.size());
  Variable_DeclaredGlobals_Resize(length);
  for (int32_t i = 0; i < length; ++i)
    if (m_flags[size_t(i)]) Variable_Global_Declare(VARIABLE_ID_SCRIPT + i);
}

bool Variable_Global_LoadState(IBuffer* buffer) {
  GlobalSaveStage stage;
  if (!stage.Read(buffer)) return false;
  stage.Apply();
  return true;
}
