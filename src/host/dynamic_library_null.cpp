// The null library loader: no native code is ever loaded or called.
#include <cstdio>

#include "host/dynamic_library.h"

namespace {

// Fills in a reason as the native form does on failure, so a caller can report either one alike.
void* NullOpen(const char*, char* error, size_t errorSize) {
  std::snprintf(error, errorSize, "native libraries are off");
  return nullptr;
}
void* NullSymbol(void*, const char*) { return nullptr; }
void NullClose(void*) {}
// False means no call took place; realResult and textResult are left untouched, so they hold no
// answer.
bool NullCall(void*, int, const int*, const double*, const void* const*, bool, double*, const void**) { return false; }
bool NullCallWithPointers(void*, void* const*, int) { return false; }

const HostDynamicLibrary kNull = {"null", NullOpen, NullSymbol, NullClose, NullCall, NullCallWithPointers};

}  // namespace

const HostDynamicLibrary* HostDynamicLibrary_Null() { return &kNull; }
