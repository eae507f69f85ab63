// CCode: one compiled code entry (an object event, a script, a room's or an
// instance's creation code, a timeline moment). It owns the VMBuffer that
// holds its bytecode and carries the counts the interpreter needs to start
// it, its name, its source text and line table for error reports, and a
// static object for its statics.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class VMBuffer;
class KXObjectBase;

// Code flags (the top three bits of the CODE entry's argument word).
enum : int32_t {
  CODEFLAG_USES_ARGUMENTS = 1,  // the code uses the "arguments" object
  CODEFLAG_KEEPS_LOCALS = 2,    // the locals object outlives the call
  CODEFLAG_NO_LOCALS = 4,       // a call makes no locals object
};

class CCode {
 public:
  // A code entry for CODE index `index` (bit 31 is kept in the flags); with
  // `flag` 1 the entry is of the second kind. Reads the loaded CODE chunk.
  CCode(int index, int flag);
  // A code entry over bytecode made in memory; the entry owns `buffer`.
  CCode(const char* name, VMBuffer* buffer, int localsCount, int argCount, int codeFlags);
  virtual ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  // The static object, made on first use.
  KXObjectBase* GetStaticObject();

  CCode* m_pNext = nullptr;
  int32_t m_kind = 1;  // 1 runnable; 2 second kind; 3 a constant value; <= 0 nothing
  const char* m_pSource = "";
  RValue m_value;  // the constant of a kind-3 entry
  VMBuffer* m_pVM = nullptr;
  VMBuffer* m_pLineTable = nullptr;
  const char* m_pVMSource = "";
  const char* m_pName = nullptr;
  int32_t m_index = 0;
  void* m_pRoutine = nullptr;
  int32_t m_notListed = 0;
  int32_t m_startOffset = 0;
  int32_t m_localsCount = 0;
  int32_t m_argCount = 0;
  int32_t m_codeFlags = 0;
  KXObjectBase* m_pStatic = nullptr;
};

// Runs a code entry with the current arguments of the running code.
bool Code_Execute(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result);
