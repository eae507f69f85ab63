// Neutral bodies for the buffer, file and JSON calls that other modules make
// before those parts exist.
#include <json-c/json.h>

#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "data/buffer.h"
#include "data/buffer_manager.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/file_functions.h"
#include "data/js_json.h"
#include "data/json_codec.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/script_error.h"

// stub: replaced when buffers are built
void Buffer_Free(int32_t) {}
// stub: replaced when buffers are built (there are no script buffers yet)
IBuffer* Buffer_Get(int32_t) { return nullptr; }
// stub: replaced when buffers are built
int32_t Buffer_Create(int32_t, int32_t, int32_t) { return -1; }
// stub: replaced when buffers are built
int32_t Buffer_WriteValue(int32_t index, int32_t, RValue*) {
  VM_Error("Illegal Buffer Index %d", index);
  return -1;
}


// stub: replaced when data structures, buffers and files is built
void Buffer_FreeAll() {}

// stub: replaced when data structures, buffers and files is built
void InitBufferFunctions() {}

// stub: replaced when data structures, buffers and files is built
void File_CloseAll() {}

// stub: replaced when data structures, buffers and files is built
void InitFileFunctions() {}

namespace {
template <typename T>
int32_t PutTyped(IBuffer* b, T v) {
  return b->WriteBlock(&v, sizeof(T), 1) == static_cast<int32_t>(sizeof(T)) ? 0 : -1;
}
template <typename T>
T GetTyped(IBuffer* b) {
  T v{};
  b->ReadBlock(&v, sizeof(T), 1);
  return v;
}
}  // namespace

// stub: replaced when buffers are built (no alignment; the types the value
// serialisation and the instance record use)
int32_t IBuffer::Write(int32_t type, RValue* value) {
  double d = value->Kind() == KIND_INT64 ? static_cast<double>(value->v64) : value->val;
  switch (type) {
    case eBuffer_S32: return PutTyped<int32_t>(this, static_cast<int32_t>(d));
    case eBuffer_U32: return PutTyped<uint32_t>(this, static_cast<uint32_t>(static_cast<int64_t>(d)));
    case eBuffer_F32: return PutTyped<float>(this, static_cast<float>(d));
    case eBuffer_F64: return PutTyped<double>(this, d);
    case eBuffer_U64: return PutTyped<int64_t>(this, value->Kind() == KIND_INT64 ? value->v64 : static_cast<int64_t>(d));
    case eBuffer_String: {
      const char* s = value->GetString() ? value->GetString() : "";
      int32_t n = static_cast<int32_t>(std::strlen(s)) + 1;
      return WriteBlock(s, 1, n) == n ? 0 : -1;
    }
    default: return -1;
  }
}

// stub: replaced when buffers are built
int32_t IBuffer::Read(int32_t type, RValue* out) {
  RValue_Free(out);
  switch (type) {
    case eBuffer_S32: *out = RValue_Real(GetTyped<int32_t>(this)); return 0;
    case eBuffer_U32: *out = RValue_Real(GetTyped<uint32_t>(this)); return 0;
    case eBuffer_F32: *out = RValue_Real(GetTyped<float>(this)); return 0;
    case eBuffer_F64: *out = RValue_Real(GetTyped<double>(this)); return 0;
    case eBuffer_U64: *out = RValue_Int64(GetTyped<int64_t>(this)); return 0;
    case eBuffer_String: {
      int32_t start = m_Position, end = start;
      while (end < m_UsedSize && m_pData[end]) ++end;
      char* text = static_cast<char*>(KX_ALLOC(static_cast<size_t>(end - start) + 1));
      std::memcpy(text, m_pData + start, static_cast<size_t>(end - start));
      m_Position = end < m_UsedSize ? end + 1 : end;
      out->InitString(text);
      KX_FREE(text);
      return 0;
    }
    default: *out = RValue_OfKind(KIND_UNDEFINED); return -1;
  }
}

// stub: replaced when buffers are built
int32_t IBuffer::WriteString(const char* text) {
  RValue v;
  v.InitString(text ? text : "");
  int32_t r = Write(eBuffer_String, &v);
  RValue_Free(&v);
  return r;
}

// stub: replaced when buffers are built
char* IBuffer::ReadString() {
  RValue v;
  Read(eBuffer_String, &v);
  char* copy = nullptr;
  if (const char* s = v.GetString()) {
    size_t n = std::strlen(s) + 1;
    copy = static_cast<char*>(KX_ALLOC(n));
    std::memcpy(copy, s, n);
  }
  RValue_Free(&v);
  return copy;
}

// stub: replaced when the JSON built-ins are built (plain value kinds only)
json_object* Json_ValueToObject(const RValue* value) {
  switch (value->Kind()) {
    case KIND_REAL: return json_object_new_double(value->val);
    case KIND_INT32: return json_object_new_int(value->v32);
    case KIND_BOOL: return json_object_new_boolean(value->val != 0.0);
    case KIND_STRING: return json_object_new_string(value->GetString() ? value->GetString() : "");
    case KIND_OBJECT: return value->pObj ? JS_ObjectToJson(value->pObj) : nullptr;
    case KIND_UNDEFINED: return json_object_new_null();
    case KIND_ARRAY: {
      json_object* array = json_object_new_array();
      RefDynamicArrayOfRValue* a = value->pArray;
      for (int32_t i = 0; a && i < a->Length(); ++i) json_object_array_add(array, Json_ValueToObject(a->Element(i)));
      return array;
    }
    default: return nullptr;
  }
}

// stub: replaced when the JSON built-ins are built (no int64 marker)
void Json_ScalarToValue(json_object* json, RValue* result) {
  switch (json ? json_object_get_type(json) : json_type_null) {
    case json_type_null: *result = RValue_OfKind(KIND_UNDEFINED); break;
    case json_type_boolean: *result = RValue_Real(json_object_get_boolean(json) ? 1.0 : 0.0); break;
    case json_type_double: *result = RValue_Real(json_object_get_double(json)); break;
    case json_type_int: *result = RValue_Real(json_object_get_int(json)); break;
    case json_type_string: result->InitString(json_object_get_string(json)); break;
    default: break;
  }
}

// stub: replaced when buffers are built
int32_t Buffer_CountUsed() { return 0; }

// stub: replaced when the JSON built-ins are built -- flat maps only: keys by
// their text, values through Json_ValueToObject, nested maps and lists as
// their index numbers.
void Json_EncodeMap(int32_t index, char** text) {
  DSLock lock;
  CDS_Map* map = g_DsTables.maps.At(index);
  if (!map) return;
  json_object* object = json_object_new_object();
  map->ForEach([object](const RValuePair* e) {
    char* name = RValue_ToText(&e->key);
    RValue value = e->value;
    value.kind &= KIND_MASK;
    json_object_object_add(object, name ? name : "", Json_ValueToObject(&value));
    KX_FREE(name);
  });
  const char* json = json_object_to_json_string_ext(object, JSON_C_TO_STRING_SPACED);
  KX_FREE(*text);
  const size_t n = std::strlen(json) + 1;
  *text = static_cast<char*>(KX_ALLOC(n));
  std::memcpy(*text, json, n);
  json_object_put(object);
}

// stub: replaced when the JSON built-ins are built -- members holding objects
// or arrays are left out.
int32_t Json_DecodeMapText(const char* text, int32_t index) {
  json_object* object = json_tokener_parse(text ? text : "");
  if (!object || json_object_get_type(object) != json_type_object) {
    json_object_put(object);
    return -1;
  }
  DSLock lock;
  CDS_Map* map = index >= 0 ? g_DsTables.maps.At(index) : new CDS_Map();
  if (map) {
    json_object_object_foreach(object, name, member) {
      const json_type type = member ? json_object_get_type(member) : json_type_null;
      if (type == json_type_null || type == json_type_object || type == json_type_array) continue;
      RValue key, value;
      key.InitString(name);
      Json_ScalarToValue(member, &value);
      map->Add(&key, &value);
      RValue_Free(&key);
      RValue_Free(&value);
    }
  }
  json_object_put(object);
  if (index >= 0) return -1;
  const int32_t slot = DS_NewMapSlot();
  g_DsTables.maps.slots[slot] = map;
  return slot;
}
