/*
 * Builds code entries from the loader's CODE records and runs them for native code.
 * Code_InstallSources must come first, since Code_AddEntry and the CCode constructor read
 * everything through those callbacks. Each new entry links itself into the global list, and the
 * table gives it the position by which callers fetch it. Code_ExecuteWith then picks a native
 * routine, bytecode or a constant by the entry's kind.
 */
#include "vm/code_entry.h"

#include <cstring>

#include "base/command_line.h"
#include "base/memory_manager.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"

CodeState g_Code;

namespace {
const char kSourceTag[] = "Files\\Code\\Code_Main";
CodeSources g_sources;

int32_t SourceCount() { return g_sources.count ? g_sources.count() : 0; }
}  // namespace

void Code_InstallSources(const CodeSources& sources) { g_sources = sources; }

CCode::CCode(int32_t index, bool secondKind) {
  // Bit 31 is masked off for the lookup and kept in m_codeFlags: index 0x80000005 reads record 5
  // and sets flag bit 31.
  m_index = index & 0x7FFFFFFF;
  m_value.kind = KIND_REAL;  // zero
  if (m_index < SourceCount()) {
    const CodeEntryData* data = g_sources.entry(m_index);
    m_pName = data->name;
    m_pSourceText = g_sources.sourceText ? g_sources.sourceText(m_index) : nullptr;
    m_pVM = VMBuffer_Create(data->bytecode, static_cast<int32_t>(data->length), data->locals, data->argsWord);
    m_pVM->m_facts = data->facts;
    m_codeLength = data->length;
    m_localsCount = data->locals;
    m_startOffset = static_cast<int32_t>(data->startOffset);
    // An argsWord of 0x4002 gives 2 arguments here and, shifted right by 13, flags of 2
    // (CODE_FLAG_KEEPS_LOCALS).
    m_argumentCount = data->argsWord & 0x1FFF;
    m_codeFlags = (data->argsWord >> 13) | static_cast<int32_t>(static_cast<uint32_t>(index) & 0x80000000u);
    if (const uint8_t* record = g_sources.lineRecord ? g_sources.lineRecord(m_index) : nullptr) {
      uint32_t count;
      // Copied bytewise, so the record need not be aligned. The count is in words: 3 lines make a
      // 12-byte buffer.
      std::memcpy(&count, record, 4);
      m_pLineTable = VMBuffer_Create(record + 4, static_cast<int32_t>(count * 4), 0, 0);
    }
  } else {
    m_pSourceText = "";
    m_codeFlags = static_cast<int32_t>(static_cast<uint32_t>(index) & 0x80000000u);
  }
  m_pVMSource = m_pSourceText;
  m_kind = secondKind ? 2 : 1;
  m_pNext = g_Code.list.head;
  g_Code.list.head = this;
  ++g_Code.list.count;
}

CCode::~CCode() {
  Destroy();
  RValue_Free(&m_value);
}

void CCode::Destroy() {
  if (!m_notListed) {
    // Walking the links rather than the entries lets the head be unlinked like any other entry.
    for (CCode** link = &g_Code.list.head; *link; link = &(*link)->m_pNext) {
      if (*link == this) {
        *link = m_pNext;
        --g_Code.list.count;
        break;
      }
    }
    // The destructor calls Destroy again after an explicit call; this mark and the cleared
    // pointers keep it from uncounting the entry or deleting its buffers twice.
    m_notListed = 1;
  }
  VMBuffer_Delete(m_pVM);
  VMBuffer_Delete(m_pLineTable);
  m_pVM = m_pLineTable = nullptr;
  m_pEntryOp = nullptr;
}

KXObjectBase* CCode::GetStaticObject() {
  if (!m_pStaticObject) m_pStaticObject = Code_NewStaticObject();
  return m_pStaticObject;
}

int32_t Code_AddEntry(int32_t index, bool secondKind) {
  CodeTableState& t = g_Code.table;
  if (t.count >= t.capacity) {
    // The first allocation fits every CODE record; later ones grow by half, so 10 becomes 15. With
    // no records the next line raises 0 to 1.
    int32_t grown = t.capacity == 0 ? SourceCount() : (t.capacity * 3 + 1) / 2;
    if (grown <= t.count) grown = t.count + 1;
    t.entries = static_cast<CCode**>(Code_Realloc(t.entries, sizeof(CCode*) * static_cast<size_t>(grown)));
    t.capacity = grown;
  }
  // A null entry still takes a position, so Code_GetEntry can return null inside the table too.
  CCode* entry = (g_sources.hasCode && g_sources.hasCode() && index != -1) ? new CCode(index, secondKind) : nullptr;
  t.entries[t.count] = entry;
  return t.count++;
}

CCode* Code_GetEntry(int32_t position) {
  if (position < 0 || position >= g_Code.table.count) return nullptr;
  return g_Code.table.entries[position];
}

void Code_FreeEntries() {
  CodeTableState& t = g_Code.table;
  for (int32_t i = 0; i < t.count; ++i) delete t.entries[i];
  Code_Free(t.entries);
  t = CodeTableState();
}

bool Code_Execute(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result) {
  ArgBlock running = ArgBlockRun::RunningCode();
  return Code_ExecuteWith(self, other, code, result, running);
}

bool Code_ExecuteWith(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, ArgBlock& args) {
  // Here, and for an entry with neither routine nor bytecode, the result is left as the caller
  // passed it.
  if (!Runner_CommandLine().codeExecution || !code) return true;
  // (the record of this run's errors starts empty; the error-seen flag is
  // the quiet scope's that reads it, never cleared by a run nested in that
  // scope)
  g_VMError.errorInRun = false;
  if (code->m_kind == 1 || code->m_kind == 2) {
    // A native routine wins over bytecode and receives no arguments; args reaches only the
    // bytecode path.
    if (code->m_pRoutine) {
      code->m_pRoutine(self, other, result, 0, nullptr);
    } else if (code->m_pVM && code->m_codeLength != 0) {
      VM_ExecCode(self, other, code, result, nullptr, args);
    }
  } else if (code->m_kind == 3) {
    RValue_Free(result);
    RValue_Copy(result, &code->m_value);
  }
  return true;
}

bool Code_ExecuteScript(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result) {
  return Code_Execute(self, other, code, result);
}

void* Code_Alloc(size_t size) { return MemoryManager::Alloc(size, kSourceTag, __LINE__, true); }

void* Code_Realloc(void* p, size_t size) { return MemoryManager::ReAlloc(p, size, kSourceTag, __LINE__); }

void Code_Free(void* p) { MemoryManager::Free(p); }

bool ArgumentRelativeFlag_Get() { return g_Code.argumentRelative; }

void ArgumentRelativeFlag_Set(bool on) { g_Code.argumentRelative = on; }
