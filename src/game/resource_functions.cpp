/*
 * Filters tables of built-ins by the game's header and passes the matching rows to
 * Code_Function_Add, and gives the handlers shared helpers that fill a result or check an
 * argument. InitResourceFunctions starts the registration, one call per family, so g_GameData and
 * g_GameHeader must be filled in before it runs. The helpers that set a result free its old value
 * first, so a handler can write a default and replace it later. The argument helpers warn on the
 * console and return null or false, which leaves the caller to stop.
 */
#include "game/resource_functions.h"

#include <cstdarg>
#include <cstdio>

#include "base/console.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "base/memory_manager.h"
#include "game/asset_query.h"
#include "game/code_constant.h"
#include "game/resource_support.h"
#include "gfx/texture_table.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/script_error.h"

// ---- shared conventions ------------------------------------------------------

void Resource_Register(const ResourceFunction* rows, int count) {
  // Exactly 800 selects the Gen8 rows; anything else, such as 700, selects the Gen7 rows.
  const bool gen8 = g_GameData.formatGeneration == 800;
  const bool newer = g_GameHeader.newerRuntime;
  for (int i = 0; i < count; ++i) {
    const ResourceFunction& r = rows[i];
    bool wanted = true;
    // Gen8 and Gen7 exclude each other, as do Newer and Older, so a name listed once under each of
    // a pair is registered once, with the handler that suits the game.
    switch (r.variant) {
      case ResourceVariant::Always: break;
      case ResourceVariant::Gen8: wanted = gen8; break;
      case ResourceVariant::Gen7: wanted = !gen8; break;
      case ResourceVariant::Newer: wanted = newer; break;
      case ResourceVariant::Older: wanted = !newer; break;
    }
    if (wanted) Code_Function_Add(r.name, r.handler, r.argCount);
  }
}

void Resource_SetReal(RValue* result, double value) {
  RValue_Free(result);
  *result = RValue_Real(value);
}

void Resource_SetString(RValue* result, const char* text) {
  RValue_Free(result);
  // After the free the kind is made undefined, so SetString starts from a value that holds
  // nothing.
  result->kind = KIND_UNDEFINED;
  result->SetString(text ? text : "");
}

namespace {

// A new array of `count` elements in the result; null when it could not be
// made (the allocator has reported it).
RefDynamicArrayOfRValue* NewArray(RValue* result, int32_t count) {
  RValue_Free(result);
  RValue_SetNewArray(result);
  RefDynamicArrayOfRValue* array = result->pArray;
  // A count of 0 skips Resize and returns the empty array, so null means only a failed resize. The
  // result still holds the new array in that case.
  if (count > 0 && !array->Resize(count)) return nullptr;
  return array;
}

}  // namespace

void Resource_SetRealArray(RValue* result, const int32_t* values, int32_t count) {
  RefDynamicArrayOfRValue* array = NewArray(result, count);
  if (!array) return;
  for (int32_t i = 0; i < count; ++i) *array->Element(i) = RValue_Real(values[i]);
}

void Resource_SetStringArray(RValue* result, const char* const* texts, int32_t count) {
  RefDynamicArrayOfRValue* array = NewArray(result, count);
  if (!array) return;
  // The scope lasts until the function returns, so it covers every string written into the array.
  WriteTargetScope target(array);
  for (int32_t i = 0; i < count; ++i) {
    RValue* e = array->Element(i);
    e->kind = KIND_UNDEFINED;
    e->SetString(texts[i] ? texts[i] : "");
  }
}

RESOURCE_HANDLER(Resource_Unsupported) {
  Resource_Warning("unsupported function\n");
  Resource_SetReal(result, -1);
}

void Resource_WrongCount(const char* name) { VM_Error("%s() - wrong number of arguments", name); }

void Resource_Warning(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ErrorConsole->OutputV(fmt, args);
  va_end(args);
}

DeviceTexture* Resource_DeviceTextureOf(intptr_t handle) {
  int id = -1;
  if (GR_Texture_ResolveHandle(handle, &id, nullptr) == kTextureHandleNone) return nullptr;
  // A handle can be recognised and still give no texture id. A negative id becomes null here and
  // never reaches the texture table.
  return id >= 0 ? GR_Texture_GetDeviceTexture(id) : nullptr;
}

RefDynamicArrayOfRValue* Resource_IndexArray(RValue* v, const char* name) {
  if (v->Kind() != KIND_ARRAY) {
    Resource_Warning("%s: parameter should be array of sprite indices\n", name);
    return nullptr;
  }
  // The kind is tested first because pArray has meaning only for an array value.
  if (!v->pArray || !v->pArray->m_pArray) {
    Resource_Warning("%s: array parameter invalid\n", name);
    return nullptr;
  }
  return v->pArray;
}

// On failure *index keeps its old value, so use it only after true. The caller keeps i below the
// array's length.
bool Resource_IndexEntry(RefDynamicArrayOfRValue* array, int32_t i, const char* name, int32_t* index) {
  RValue* e = array->Element(i);
  if (e->Kind() != KIND_REAL) {
    Resource_Warning("%s: array entry %d has wrong type\n", name, i);
    return false;
  }
  *index = KXGetInt32Sat(e, 0);
  return true;
}

const char** Resource_ReadNameList(RValue* args, int position, const char* builtinName, int32_t* count) {
  *count = 0;
  RValue* v = &args[position];
  if (v->Kind() == KIND_STRING) {
    auto* names = static_cast<const char**>(KX_ALLOC(sizeof(char*)));
    names[0] = v->GetString() ? v->GetString() : "";
    *count = 1;
    return names;
  }
  if (v->Kind() == KIND_ARRAY) {
    RefDynamicArrayOfRValue* array = v->pArray;
    if (!array || !array->m_pArray) {
      Resource_Warning("%s: array parameter %d invalid\n", builtinName, position + 1);
      return nullptr;
    }
    // There is room for every element and at least one pointer, so an empty array still gives a
    // block to free, with a count of 0. Null is left for bad arguments.
    auto* names = static_cast<const char**>(KX_ALLOC(sizeof(char*) * size_t(array->Length() > 0 ? array->Length() : 1)));
    for (int32_t i = 0; i < array->Length(); ++i) {
      RValue* e = array->Element(i);
      // The count moves only on strings, so names are packed: "a", 5, "b" gives two names, "a"
      // then "b".
      if (e->kind == KIND_STRING) names[(*count)++] = e->GetString() ? e->GetString() : "";
    }
    return names;
  }
  Resource_Warning("%s: parameter %d should be string or array of strings\n", builtinName, position + 1);
  return nullptr;
}

// ---- asset_get_index and asset_get_type --------------------------------------------

namespace {

RESOURCE_HANDLER(F_AssetGetIndex) {
  BuiltinArgs<1> a(args, argc);
  Code_Constant_Find(KXGetString(a, 0), result);
}

RESOURCE_HANDLER(F_AssetGetType) {
  BuiltinArgs<1> a(args, argc);
  int type = -1;
  // Only the type is used; -1 is the answer when the lookup does not set one.
  Asset_Find(KXGetString(a, 0), &type);
  Resource_SetReal(result, type);
}

const ResourceFunction kAssetFunctions[] = {
    {"asset_get_index", F_AssetGetIndex, 1, ResourceVariant::Always},
    {"asset_get_type", F_AssetGetType, 1, ResourceVariant::Always},
};

}  // namespace

void InitResourceFunctions() {
  Resource_RegisterSpriteFunctions();
  Resource_RegisterBackgroundFunctions();
  Resource_RegisterTextureGroupFunctions();
  Resource_RegisterSoundFunctions();
  Resource_RegisterFontFunctions();
  Resource_RegisterScriptFunctions();
  Resource_RegisterPathFunctions();
  Resource_RegisterTimelineFunctions();
  Resource_RegisterObjectFunctions();
  Resource_RegisterRoomFunctions();
  Resource_Register(kAssetFunctions);
  Resource_RegisterSequenceFunctions();
  Resource_RegisterTagFunctions();
}
