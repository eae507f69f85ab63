#include "data/js_json.h"

#include <json-c/json.h>

#include <cstring>

#include "data/json_codec.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/property_iterator.h"
#include "value/stored_conversion.h"

namespace {

// The objects being written, outermost first. An object that refers back to
// one of them (a cycle) is written as null instead of recursing for ever, and
// so is anything nested deeper than the path holds.
struct JsonWriterState {
  static constexpr int kMaxDepth = 1000;
  KXObjectBase* path[kMaxDepth];
  int depth = 0;
};
JsonWriterState g_JsonWriter;

bool OnPath(const KXObjectBase* object) {
  for (int i = 0; i < g_JsonWriter.depth; ++i)
    if (g_JsonWriter.path[i] == object) return true;
  return false;
}

}  // namespace

json_object* JS_ObjectToJson(KXObjectBase* object) {
  if (g_JsonWriter.depth >= JsonWriterState::kMaxDepth || OnPath(object)) return json_object_new_null();
  struct PathEntry {
    explicit PathEntry(KXObjectBase* o) { g_JsonWriter.path[g_JsonWriter.depth++] = o; }
    ~PathEntry() { --g_JsonWriter.depth; }  // also when a script error unwinds through
  } entry(object);
  if (JS_IsArrayObject(object)) {
    // An "Array" object is written as a JSON array of its elements (its
    // elements are not enumerable, so a property listing would give "{ }").
    // Each element is copied before it is written (writing a map's keys may
    // run script code that changes the array), and the store is asked again.
    JsonBuilding array(json_object_new_array());
    const StoredConversionScope copies;
    for (int i = 0;; ++i) {
      KXObjectBase* store = JS_ArrayElementStore(object);
      if (!store || i >= store->m_slotCount) break;
      const RValue* cell = JS_ElementCell(store, static_cast<uint64_t>(i));
      if (!cell || cell->Kind() == KIND_UNSET) {
        json_object_array_add(array.json, nullptr);
        continue;
      }
      const HeldValue element(cell);
      json_object_array_add(array.json, Json_ValueToObject(&element.v));
    }
    return array.Release();
  }
  JsonBuilding json(json_object_new_object());
  CPropertyIterator it(object);  // own enumerable properties, no prototypes, no "[[" names
  const StoredConversionScope copies;
  RValue name;
  while (it.Next(&name)) {
    const HeldValue held(&name);
    RValue_Free(&name);
    const char* key = held.v.GetString() ? held.v.GetString() : "";
    // What the member gives a script's read (an accessor's or a native
    // member's getter runs); a getter that raised ends the writing.
    OwnedValue value;
    if (JS_Object_Get(object, &value.v, key) != RESULT_DONE) break;
    json_object_object_add(json.json, key, Json_ValueToObject(&value.v));
  }
  return json.Release();
}

void JS_JsonToValue(json_object* json, RValue* out) {
  const json_type type = json ? json_object_get_type(json) : json_type_null;
  switch (type) {
    case json_type_object: {
      JS_ConstructPlainObject(out, nullptr, nullptr, 0, nullptr);
      KXObjectBase* obj = out->pObj;
      WriteTargetScope hold(obj);  // reachable while its members are made
      json_object_object_foreach(json, key, member) {
        RValue value;
        JS_JsonToValue(member, &value);
        obj->Add(key, &value, FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE);
        RValue_Free(&value);
      }
      return;
    }
    case json_type_array: {
      const int n = static_cast<int>(json_object_array_length(json));
      JS_NewArrayObject(out, nullptr, nullptr, n, nullptr);
      WriteTargetScope hold(out->pObj);  // reachable while its elements are made
      KXObjectBase* store = JS_ArrayElementStore(out->pObj);
      for (int i = 0; i < n; ++i) {
        RValue value;
        JS_JsonToValue(json_object_array_get_idx(json, static_cast<size_t>(i)), &value);
        JS_PutIndexedSlot(store, static_cast<uint32_t>(i), &value);
        RValue_Free(&value);
      }
      return;
    }
    case json_type_null:
    case json_type_boolean:
    case json_type_double:
    case json_type_int:
    case json_type_string:
      Json_ScalarToValue(json, out);
      return;
    default:
      return;
  }
}
