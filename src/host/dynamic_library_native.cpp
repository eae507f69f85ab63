/*
 * Loads shared objects with the dl functions and calls their exports through libffi, which builds
 * a call from argument types known only at run time. A pointer found by Symbol must not be called
 * after Close has unloaded its module. Both call functions return false, without calling, when the
 * count is out of range or libffi refuses the signature.
 */
#include <dlfcn.h>
#include <ffi.h>

#include <cstdio>

#include "host/dynamic_library.h"

namespace {

// Size of the argument arrays; the checks refuse a count equal to it, so 16 arguments pass and 17
// do not.
constexpr int kMaxArgs = 17;

void* NativeOpen(const char* path, char* error, size_t errorSize) {
  if (!path || path[0] != '/') {
    std::snprintf(error, errorSize, "only absolute paths are loaded");
    return nullptr;
  }
  // RTLD_NOW makes an unresolved function fail here rather than at a later call; RTLD_LOCAL keeps
  // the exports from resolving symbols of libraries loaded afterwards.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    std::snprintf(error, errorSize, "%s", why ? why : "cannot load");
  }
  return module;
}

void* NativeSymbol(void* module, const char* symbol) { return module && symbol ? dlsym(module, symbol) : nullptr; }

void NativeClose(void* module) {
  if (module) dlclose(module);
}

bool NativeCall(void* fn, int argc, const int* kinds, const double* reals, const void* const* texts, bool resultIsText,
                double* realResult, const void** textResult) {
  if (!fn || argc < 0 || argc >= kMaxArgs) return false;
  ffi_type* types[kMaxArgs];
  void* values[kMaxArgs];
  for (int i = 0; i < argc; ++i) {
    types[i] = kinds[i] == 0 ? &ffi_type_double : &ffi_type_pointer;
    // libffi wants the address of each value, so a text passes the address of its slot. Both
    // arrays are indexed by argument position: kinds {0, 1} reads reals[0] and texts[1].
    values[i] = kinds[i] == 0 ? static_cast<void*>(const_cast<double*>(&reals[i]))
                              : static_cast<void*>(const_cast<const void**>(&texts[i]));
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(argc), resultIsText ? &ffi_type_pointer : &ffi_type_double,
                   types) != FFI_OK)
    return false;
  if (resultIsText) {
    void* out = nullptr;
    ffi_call(&cif, FFI_FN(fn), &out, values);
    *textResult = out;
  } else {
    double out = 0;
    ffi_call(&cif, FFI_FN(fn), &out, values);
    *realResult = out;
  }
  return true;
}

bool NativeCallWithPointers(void* fn, void* const* pointers, int count) {
  if (!fn || count < 0 || count >= kMaxArgs) return false;
  ffi_type* types[kMaxArgs];
  void* values[kMaxArgs];
  for (int i = 0; i < count; ++i) {
    types[i] = &ffi_type_pointer;
    values[i] = const_cast<void**>(&pointers[i]);
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(count), &ffi_type_void, types) != FFI_OK) return false;
  ffi_call(&cif, FFI_FN(fn), nullptr, values);
  return true;
}

const HostDynamicLibrary kNative = {"dlopen", NativeOpen, NativeSymbol, NativeClose, NativeCall, NativeCallWithPointers};

}  // namespace

const HostDynamicLibrary* HostDynamicLibrary_Native() { return &kNative; }
