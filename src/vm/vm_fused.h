// Fused handlers for common instruction sequences (see vm_fused.cpp).
#pragma once

class VMBuffer;

// Puts fused handlers in place of the first instruction of each matching
// sequence of a threaded buffer.
void VM_FuseHandlers(VMBuffer* buffer);
