// What every resource built-in shares: arguments read by position (missing
// ones read as undefined), flags tested with "greater than 0" where a family
// says so, results set in place (the default result first, left on every
// failure), script arrays of reals or strings, and the one text of a wrong
// argument count.
#pragma once
#include <cstdint>

#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/rvalue.h"
#include "vm/code_function.h"

#define RESOURCE_HANDLER(name) \
  void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// Which games register a built-in: every game, only GEN8 (format generation
// 800) or older headers (700), only the newer-runtime mode or only outside it.
enum class ResourceVariant { Always, Gen8, Gen7, Newer, Older };

struct ResourceFunction {
  const char* name;
  BuiltinFunctionHandler handler;
  int32_t argCount;  // -1 any
  ResourceVariant variant;
};

// Adds the rows that the game's header asks for, in table order.
void Resource_Register(const ResourceFunction* rows, int count);
template <int N>
void Resource_Register(const ResourceFunction (&rows)[N]) {
  Resource_Register(rows, N);
}

// A flag written "> 0": true when the number is greater than 0.
inline bool Resource_Positive(RValue* args, int index) { return KXGetReal(args, index) > 0; }

void Resource_SetReal(RValue* result, double value);
// A new string (an empty one for null).
void Resource_SetString(RValue* result, const char* text);
// New script arrays of reals or of strings (null texts become empty ones).
void Resource_SetRealArray(RValue* result, const int32_t* values, int32_t count);
void Resource_SetStringArray(RValue* result, const char* const* texts, int32_t count);
// The rows of functions this runner does not offer: the warning
// "unsupported function" and the result -1.
void Resource_Unsupported(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// Raises "<name>() - wrong number of arguments".
void Resource_WrongCount(const char* name);
// A warning line on the error console that does not stop the script.
void Resource_Warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- textures of sprites and backgrounds ----
struct DeviceTexture;

// The device texture behind a texture handle (-1, a texture id or a page
// entry); null for none, an empty slot or a handle that names neither.
DeviceTexture* Resource_DeviceTextureOf(intptr_t handle);
// The array argument of a "_multi" flush or prefetch built-in; null after
// the warning "<name>: parameter should be array of sprite indices\n" for
// another kind or "<name>: array parameter invalid\n" for an array without
// storage.
RefDynamicArrayOfRValue* Resource_IndexArray(RValue* v, const char* name);
// Element i of such an array as an index; false after the warning
// "<name>: array entry %d has wrong type\n" when it is not a number.
bool Resource_IndexEntry(RefDynamicArrayOfRValue* array, int32_t i, const char* name, int32_t* index);
