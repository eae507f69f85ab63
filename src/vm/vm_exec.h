// The interpreter.
#pragma once

// The VM's frame table.
void VM_Init();
