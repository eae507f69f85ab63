// Calls into native libraries that a game carries, for the external-call
// built-ins and extension functions. DLL_Define loads a library, finds an
// exported function and records it with the kinds of its arguments and
// result; DLL_Call calls a recorded function, each argument a double or a
// text pointer, the result a double or a text the call copies.
//
// Safe form: libraries load only from the game's bundle, by absolute path;
// never from the save area, the working folder or the system's search path.
// A name ending in ".dll" stands for the ".so" beside it.
#pragma once
#include <cstdint>

struct HTTP_REQ_CONTEXT;
struct HostDynamicLibrary;
struct RValue;

constexpr int32_t kDllMaxArgs = 16;

enum : int32_t { DLL_CDECL = 0, DLL_STDCALL = 1 };

struct DLLFunction {
  char* path;          // the resolved path the library was loaded from
  void* module;        // null once freed: calls then do nothing
  char* name;
  void* address;
  int32_t decorated;   // 1 when found only under the stdcall-decorated name
  int32_t argCount;
  int32_t argKinds[kDllMaxArgs];  // 0 real, else text
  int32_t resultKind;  // 0 real, 1 text
};

// Argument values of one call, already converted.
struct DLLArguments {
  double reals[kDllMaxArgs + 1];
  const void* texts[kDllMaxArgs + 1];
};

struct DLLResult {
  int32_t kind;        // 0 real, 1 text
  double real;
  const char* text;    // owned by the library; copy it before the next call
};

// Index of the recorded function, or -1.
int32_t DLL_Define(const char* dllName, const char* functionName, int32_t convention, int32_t argCount,
                   const int32_t* argKinds, bool resultIsString);
// Calls a recorded function with script values: a real, int32, int64 or bool
// argument passes its number, a pointer value its pointer, a string its text
// (everything else 0.0 or null, whatever the record says). The result is the
// real 0 unless the call is made; then a real, or a string holding a copy of
// the returned text (a string without text for null).
//
// Nothing checks a record against the library's real function, whose
// signature a library does not tell: a function called with argument kinds,
// a count or a result kind other than its own gets values it does not
// expect, which may end the process from inside the library. Of that, what
// can be told is told: a text result that is no readable memory (a number
// answered where the record says text) raises a script error.
void DLL_Call(int32_t index, int32_t argCount, RValue* args, RValue* result);
// Calls a recorded function with converted arguments. False (and a real 0)
// for a bad index, a wrong argument count or a freed library; with external
// calls off nothing is entered and the result is the real 0.
[[nodiscard]] bool DLL_CallNative(int32_t index, int32_t argCount, const DLLArguments& args, DLLResult* result);
// Frees the library loaded from `path`; its functions' calls then do nothing.
void DLL_Free(const char* path);
// Deletes every record (at process exit); libraries stay loaded.
void DLL_FreeAll();
int32_t DLL_Count();
const DLLFunction* DLL_Get(int32_t index);

// "-ext": calls return before entering the library.
void DLL_SetExternalCallsOff(bool off);
// The loader used (the native one unless changed).
void DLL_SetHost(const HostDynamicLibrary* host);
// The bundle path a library name resolves to ("" when there is none).
bool DLL_ResolvePath(const char* dllName, char* out, int capacity);

// What a library's "RegisterCallbacks" export receives, in this order, so
// that it can raise async events with maps of its own making: the async-event
// poster and three map builders. The data area installs them at start-up;
// until then the library receives null for them.
struct DLLLibraryCallbacks {
  HTTP_REQ_CONTEXT* (*postAsyncEvent)(int32_t map, int32_t subtype) = nullptr;
  int32_t (*createMapFromPairs)(int32_t n, ...) = nullptr;
  bool (*putReal)(int32_t map, const char* key, double value) = nullptr;
  bool (*putString)(int32_t map, const char* key, const char* value) = nullptr;
};
void DLL_InstallLibraryCallbacks(const DLLLibraryCallbacks& callbacks);
