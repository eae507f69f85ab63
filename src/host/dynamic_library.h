// Native libraries that games carry (extension packages and external
// calls): loading by absolute path, finding exports, and calling a found
// function with doubles and text pointers.
#pragma once
#include <cstddef>

struct HostDynamicLibrary {
  const char* name;
  // Loads a library from an absolute path; null with a reason in `error`.
  void* (*Open)(const char* absolutePath, char* error, size_t errorSize);
  void* (*Symbol)(void* module, const char* symbol);
  void (*Close)(void* module);
  // Calls `fn` with `argc` arguments in order: argument i is reals[i] when
  // kinds[i] is 0, else texts[i] (a pointer). The result is a double
  // (resultIsText false) or a pointer. False when the call cannot be made.
  bool (*Call)(void* fn, int argc, const int* kinds, const double* reals, const void* const* texts,
               bool resultIsText, double* realResult, const void** textResult);
  // Calls `fn` with `count` pointer arguments and no result.
  bool (*CallWithPointers)(void* fn, void* const* pointers, int count);
};

const HostDynamicLibrary* HostDynamicLibrary_Native();
const HostDynamicLibrary* HostDynamicLibrary_Null();
