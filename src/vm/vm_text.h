// Text-to-number conversions of the interpreter: each returns true when at
// least one character was used.
#pragma once
#include <cstdint>

bool VM_StringToDouble(const char* text, double* out);
bool VM_StringToInt32(const char* text, int32_t* out);
bool VM_StringToInt64(const char* text, int64_t* out);
bool VM_StringToBool(const char* text, bool* out);
