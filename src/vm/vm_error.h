// Script run-time errors: every error a script can see is raised through
// VM_Error, which formats the message and throws a KXQVLException carrying
// the thrown script value. The execution loop catches it for script try
// sections; native catch points report it.
#pragma once
#include <cstdio>
#include <exception>

#include "value/rvalue.h"

// The exception the runner throws and catches in its own code. It owns one
// reference of the value it carries.
class KXQVLException {
 public:
  KXQVLException() = default;
  explicit KXQVLException(const RValue& thrown);
  KXQVLException(const KXQVLException& other);
  KXQVLException& operator=(const KXQVLException& other);
  virtual ~KXQVLException();

  RValue m_value;
};

struct VMErrorState {
  bool quietErrors = false;  // while set, VM_Error only records that an error happened
  bool errorSeen = false;    // set by VM_Error while errors are quiet
};
extern VMErrorState g_VMError;

// Formats a printf-style message (1024 bytes) and raises it as a script error.
// Returns only while errors are quiet.
void VM_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Builds the script exception for a formatted message and throws it.
[[noreturn]] void Error_Runtime(const char* message);

// The message text of a thrown value: a string value's text, or the
// "message" member of an exception object; null when it has neither.
const char* KXQVLException_Message(const KXQVLException& e);

// A native catch point caught an exception: a script exception goes to the
// unhandled-exception report (which ends the process); anything else is
// thrown on.
void VM_HandleNativeCatch(std::exception_ptr caught);
// Writes the script call stack, one position a line (as debug_get_callstack gives it).
void VM_WriteCallStack(std::FILE* out);
// The script call stack, one line per position, in a new allocator block.
char* VM_CallStackString();
// The name of the code entry the VM is running, or null.
const char* VM_CurrentCodeName();
// Clears the flag set once an aborting error was shown.
void Error_ClearGameEnding();
