// Script run-time errors: every error a script can see is raised through
// VM_Error, which formats the message and throws a KXQVLException carrying
// the thrown script value. The execution loop catches it for script try
// sections; native catch points report it.
#pragma once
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
