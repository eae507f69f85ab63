// Script run-time errors as the process shell reaches them.
#pragma once
#include <cstdio>
#include <exception>

// Raises a printf-style message as a script run-time error (an unhandled one ends the process with code 1).
void VM_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A native catch point caught an exception: a script exception goes to the unhandled-exception report (which
// ends the process); anything else is thrown on.
void VM_HandleNativeCatch(std::exception_ptr caught);
// Writes the script call stack, one position a line (as debug_get_callstack gives it).
void VM_WriteCallStack(std::FILE* out);
// The name of the code entry the VM is running, or null.
const char* VM_CurrentCodeName();
// Clears the flag set once an aborting error was shown.
void Error_ClearGameEnding();
