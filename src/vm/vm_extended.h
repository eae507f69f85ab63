// The extended operations of opcode 0xFF: the debugger break and the array,
// owner and statics operations selected by the word's signed immediate.
#pragma once
#include <cstdint>

struct VMExecState;

uint8_t* DoBreak(uint32_t word, uint8_t* top, const uint32_t* operand, VMExecState* state, bool fromLoop);
// The variable id that marks a function's statics as initialised.
int VM_StaticsMarkerId();
