// Entry points of the interpreter used by code entries.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class CCode;
class KXObjectBase;
class VMBuffer;

// Runs a code entry on self with other; the result receives its return value.
bool VM_ExecCode(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, KXObjectBase* locals,
                 int argc, RValue* args);
// The argument block of the running code.
int VM_CurrentArgCount();
RValue* VM_CurrentArgs();
// Frees a code buffer (leaves code inside the game data image alone).
void VMBuffer_Delete(VMBuffer* buffer);
// Whether a VM run is active (code is executing).
bool VM_IsRunActive();
// A code buffer over code bytes (code inside the game data image is not owned).
VMBuffer* VMBuffer_Create(const uint8_t* code, int32_t size, int32_t localsCount, int32_t argumentWord);
// The VM's frame table.
void VM_Init();
