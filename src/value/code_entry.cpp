/*
 * Builds code entries, from the game's data by index or from a buffer made elsewhere, and runs
 * them. Code_Execute sends bytecode to the VM and answers a constant entry with a copy of its
 * value.
 */
#include "value/code_entry.h"

#include "game/code_chunks.h"
#include "net/profiler.h"
#include "value/object_base.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"

CCode::CCode(int index, int flag) {
  // The top bit of the index is a flag, kept in m_codeFlags: 0x80000005 names entry 5.
  m_index = index & 0x7FFFFFFF;
  const CodeEntryData* d = Code_GetData(m_index);
  if (d) {
    m_pVM = new VMBuffer();
    m_pName = d->name;
    m_pVM->m_pBuffer = d->bytecode;
    m_pVM->m_size = int32_t(d->length);
    m_pVM->m_numLocalVars = d->locals;
    m_pVM->m_numArguments = d->argsWord;
    m_localsCount = d->locals;
    m_startOffset = int32_t(d->startOffset);
    // The low 13 bits count the arguments and the rest are flags: 0x4003 means 3 arguments and
    // flags 2.
    m_argCount = d->argsWord & 0x1FFF;
  } else {
    m_pSource = "";
  }
  m_codeFlags = (d ? d->argsWord >> 13 : 0) | (index & int32_t(0x80000000u));
  m_pVMSource = m_pSource;
  m_kind = flag == 1 ? 2 : 1;
}

// Takes over the buffer, which the destructor deletes; the name is kept as a pointer and must
// outlive the entry.
CCode::CCode(const char* name, VMBuffer* buffer, int localsCount, int argCount, int codeFlags) {
  m_pName = name;
  m_pVM = buffer;
  m_localsCount = localsCount;
  m_argCount = argCount;
  m_codeFlags = codeFlags;
  m_notListed = 1;
}

CCode::~CCode() {
  delete m_pVM;
  delete m_pLineTable;
  RValue_Free(&m_value);
}

KXObjectBase* CCode::GetStaticObject() {
  if (!m_pStatic) m_pStatic = Code_NewStaticObject();
  return m_pStatic;
}

bool Code_Execute(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result) {
  if (!code) return true;
  g_VMError.errorSeen = false;
  if (code->m_kind == 1 || code->m_kind == 2) {
    if (code->m_pVM && code->m_pVM->m_size > 0) {
      // Read once, so Push and Pop stay paired even if profiling is switched during the run.
      const bool profiling = CProfiler::IsRunning();
      if (profiling) CProfiler::Push(1, code->m_index);
      // The arguments come from g_VM, so the caller sets them beforehand.
      VM_ExecCode(code, self, other, result, nullptr, g_VM.argCount, g_VM.args, nullptr);
      if (profiling) CProfiler::Pop();
    }
  } else if (code->m_kind == 3 && result) {
    RValue_Free(result);
    RValue_Copy(result, &code->m_value);
  }
  return true;
}
