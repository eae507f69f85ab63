/*
 * Converts between the data structure tables, script values, json-c trees and JSON text. Writing
 * goes through Json_ValueToObject, which hands maps, lists, arrays and script objects to their own
 * writers; these call it again for each member, and Json_AppendText then turns the finished tree
 * into text. Reading starts at Parse, and the Fill functions put the tree's members into
 * containers, where a nested object or array becomes a container of its own, held by index. A null
 * json_object pointer stands for JSON null in both directions. A tree being built is owned by a
 * JsonBuilding or a local Release struct, so a script error frees it.
 */
#include "data/json_codec.h"

#include <json-c/json.h>

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_nesting.h"
#include "data/ds_tables.h"
#include "data/file_functions.h"
#include "data/js_json.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/stored_conversion.h"

namespace {

// Module state: how deep the value being written is nested.
struct JsonCodecState {
  int depth = 0;
};
JsonCodecState g_JsonCodec;

// Counts one level for each running Json_ValueToObject. The counter is shared, so levels reached
// through script objects count too. Copying is deleted because a copy's destructor would lower the
// count a second time.
struct DepthScope {
  DepthScope() { ++g_JsonCodec.depth; }
  ~DepthScope() { --g_JsonCodec.depth; }  // also when a script error unwinds through
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  bool TooDeep() const { return g_JsonCodec.depth > kJsonMaxDepth; }
};

// These marks enclose the hexadecimal digits of a 64-bit integer that a double can't hold.
// Json_ScalarToValue relies on both being five characters long and repeats the head in its sscanf
// pattern, so all of these must change together.
constexpr char kInt64Head[] = "@i64@";
constexpr char kInt64Tail[] = "$i64$";

json_object* NewDouble(double d) {
  // The text json-c writes for it is this program's "%lf" form.
  char text[400];
  // The longest double has a sign, 309 digits, a point and six decimals, 317 characters in all, so
  // the buffer holds it.
  std::snprintf(text, sizeof text, "%lf", d);
  return json_object_new_double_s(d, text);
}

json_object* NewText(const char* text) { return json_object_new_string(text ? text : ""); }

// Picks the plainest form that keeps the value exact: an int, then a double, then a marked string.
// The two ends of the 32-bit range go the double way, so 2147483647 is written as
// 2147483647.000000. 9007199254740993 would become ...992 as a double, so it is written as
// "@i64@20000000000001$i64$".
json_object* Int64ToObject(int64_t v) {
  if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(int32_t(v));
  const double d = double(v);
  // The range is tested before the cast back: the largest int64 rounds up to 2^63 as a double, and
  // converting that to int64_t is undefined.
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && int64_t(d) == v) return NewDouble(d);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llx%s", kInt64Head, static_cast<unsigned long long>(v), kInt64Tail);
  return json_object_new_string(text);
}

void AppendEscaped(const char* s, size_t n, std::string& out) {
  out += '"';
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '/': out += "\\/"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

// The member or element lists of a decoded value, filled into containers.
void FillMap(json_object* object, CDS_Map* map);
void FillList(json_object* array, CDS_List* list);

// The value a parsed member or element becomes in a container: nested
// structures as flagged indices, the rest through Json_ScalarToValue.
void ToStoredValue(json_object* json, RValue* out) {
  switch (json_object_get_type(json)) {
    case json_type_object:
      *out = RValue_Real(Json_DecodeToMap(json));
      // The value is a real holding the table index; this bit tells a nested map from a plain
      // number when the value is written or released.
      out->kind |= DS_NESTED_MAP;
      break;
    case json_type_array:
      *out = RValue_Real(Json_DecodeToList(json, nullptr));
      out->kind |= DS_NESTED_LIST;
      break;
    default:
      Json_ScalarToValue(json, out);
      break;
  }
}

void FillMap(json_object* object, CDS_Map* map) {
  json_object_object_foreach(object, name, member) {
    // A null member leaves no key behind, so {"a": null} adds nothing to the map.
    if (!member || json_object_get_type(member) == json_type_null) continue;
    RValue key;
    key.InitString(name);
    RValue value = RValue_OfKind(KIND_UNDEFINED);
    ToStoredValue(member, &value);
    if (!map->Add(&key, &value)) {
      // The refused value may be a nested map or list that already has its table slot, and no
      // container would refer to it after this.
      DS_ReleaseNested(&value);  // a key the map already holds keeps its value
      DS_DestroyQueued();
    }
    RValue_Free(&key);
    RValue_Free(&value);
  }
}

void FillList(json_object* array, CDS_List* list) {
  const size_t n = json_object_array_length(array);
  for (size_t i = 0; i < n; ++i) {
    json_object* element = json_object_array_get_idx(array, i);
    RValue value = RValue_OfKind(KIND_UNDEFINED);
    // A null element stays as undefined, unlike a null map member, so later elements keep their
    // positions: [1, null, 3] puts 3 two places after 1.
    if (element && json_object_get_type(element) != json_type_null) ToStoredValue(element, &value);
    list->Add(&value);
    RValue_Free(&value);
  }
}

// Parses the whole text; null when it is no JSON.
json_object* Parse(const char* text) {
  if (!text) return nullptr;
  // Text nested deeper than this limit is a parse error, which also bounds the recursion of the
  // Fill functions.
  json_tokener* tokener = json_tokener_new_ex(kJsonReadDepth);
  if (!tokener) return nullptr;
  json_object* object = json_tokener_parse_ex(tokener, text, -1);
  // Text that ends too early, such as a lone opening brace, reports "continue" rather than success
  // and is refused here too. The text null succeeds with a null pointer, so callers can't tell it
  // from a failure.
  if (json_tokener_get_error(tokener) != json_tokener_success) {
    json_object_put(object);
    object = nullptr;
  }
  json_tokener_free(tokener);
  return object;
}

}  // namespace

// json-c has no object for null; a null pointer added as a member or element is written as null.
json_object* Json_NewNull() { return nullptr; }

// The writers below hold no container across a value's conversion: a map's
// key that is no string takes its text through the key's toString, which may
// change or destroy any data structure. They walk copies of what they write
// (a map's entries, each element), and look a list up again for each element.
// What they built goes when a script error unwinds through them.

JsonBuilding::~JsonBuilding() { json_object_put(json); }
// Leaves json null, so the destructor has nothing to give up and the caller owns the tree.
json_object* JsonBuilding::Release() { return std::exchange(json, nullptr); }

json_object* Json_MapToObject(int32_t mapIndex) {
  DSLock lock;
  const CDS_Map* map = g_DsTables.maps.At(mapIndex);
  if (!map) return nullptr;
  JsonBuilding object(json_object_new_object());
  const CDS_Map::Entries entries(*map);
  const StoredConversionScope copies;
  for (size_t i = 0; i < entries.Size(); ++i) {
    const RValue& k = entries.Key(i);
    // Name is set only when the key needed converting; a string key's own text is used in place,
    // and freeing the null name does nothing.
    char* name = k.Kind() == KIND_STRING && k.GetString() ? nullptr : RValue_ToText(&k);
    const char* key = name ? name : k.GetString();
    // A name already present goes, so the later entry stands at its own place.
    json_object_object_del(object.json, key);
    json_object* value = nullptr;
    // The converted key is a plain allocation with no owner, so it must be freed by hand before
    // the error goes on.
    try {
      value = Json_ValueToObject(&entries.Value(i));
    } catch (...) {
      KX_FREE(name);
      throw;
    }
    // The object takes over the value's reference and copies the key, so the name can be freed
    // next.
    json_object_object_add(object.json, key, value);
    KX_FREE(name);
  }
  return object.Release();
}

json_object* Json_ListToObject(int32_t listIndex) {
  DSLock lock;
  if (!g_DsTables.lists.At(listIndex)) return nullptr;
  JsonBuilding array(json_object_new_array());
  const StoredConversionScope copies;  // each element a copy, the list found again
  for (int32_t i = 0;; ++i) {
    const CDS_List* list = g_DsTables.lists.At(listIndex);
    // If converting an element destroyed the list, writing ends here with the elements so far;
    // elements added meanwhile are written too.
    if (!list || i >= list->Size()) break;
    const HeldValue element(list->Get(i));
    json_object_array_add(array.json, Json_ValueToObject(&element.v));
  }
  return array.Release();
}

json_object* Json_ArrayToObject(const RValue* arrayValue) {
  JsonBuilding array(json_object_new_array());
  const HeldValue held(arrayValue);  // keeps the array while its elements are written
  const StoredConversionScope copies;
  // The length is read again on each pass, since converting an element may run script code that
  // resizes the array.
  for (int32_t i = 0; held.v.pArray && i < held.v.pArray->Length(); ++i) {
    const HeldValue element(held.v.pArray->Element(i));
    json_object_array_add(array.json, Json_ValueToObject(&element.v));
  }
  return array.Release();
}

json_object* Json_ValueToObject(const RValue* value) {
  DSLock lock;
  DepthScope depth;
  // A list that contains its own index would recurse for ever; past the limit the value is written
  // as null instead.
  if (depth.TooDeep()) return Json_NewNull();
  // The nested flags are tested before the kind, because under the flag the value is a real and
  // its index would be written as a number.
  if (value->kind & DS_NESTED_MAP) return Json_MapToObject(DS_NestedIndex(value));
  if (value->kind & DS_NESTED_LIST) return Json_ListToObject(DS_NestedIndex(value));
  switch (value->Kind()) {
    case KIND_REAL: return NewDouble(value->val);
    case KIND_STRING: return NewText(value->GetString());
    case KIND_ARRAY: return Json_ArrayToObject(value);
    case KIND_PTR: {
      char text[32];
      std::snprintf(text, sizeof text, "%p", value->ptr);
      return json_object_new_string(text);
    }
    case KIND_UNDEFINED: return Json_NewNull();
    case KIND_OBJECT: return value->pObj ? JS_ObjectToJson(value->pObj) : Json_NewNull();
    case KIND_INT32: return json_object_new_int(value->v32);
    case KIND_INT64: return Int64ToObject(value->v64);
    case KIND_BOOL: return json_object_new_boolean(value->val != 0.0);
    default: return nullptr;
  }
}

// Writes spaces inside the brackets and after separators, as in { "a": 1.000000, "b": [ 2.000000 ]
// }; empty containers give { } and [ ].
void Json_AppendText(json_object* json, std::string& out) {
  switch (json ? json_object_get_type(json) : json_type_null) {
    case json_type_object: {
      out += '{';
      bool first = true;
      json_object_object_foreach(json, name, member) {
        out += first ? " " : ", ";
        first = false;
        AppendEscaped(name, std::strlen(name), out);
        out += ": ";
        Json_AppendText(member, out);
      }
      out += " }";
      return;
    }
    case json_type_array: {
      out += '[';
      const size_t n = json_object_array_length(json);
      for (size_t i = 0; i < n; ++i) {
        out += i ? ", " : " ";
        Json_AppendText(json_object_array_get_idx(json, i), out);
      }
      out += " ]";
      return;
    }
    case json_type_string:
      AppendEscaped(json_object_get_string(json), size_t(json_object_get_string_len(json)), out);
      return;
    case json_type_double: {
      char text[400];
      // Formatted from the number, not from text kept in the json-c object, so a parsed 1.5 is
      // written as 1.500000.
      std::snprintf(text, sizeof text, "%lf", json_object_get_double(json));
      out += text;
      return;
    }
    case json_type_int: {
      char text[32];
      std::snprintf(text, sizeof text, "%" PRId64, json_object_get_int64(json));
      out += text;
      return;
    }
    case json_type_boolean: out += json_object_get_boolean(json) ? "true" : "false"; return;
    default: out += "null"; return;
  }
}

std::string Json_ToText(json_object* json) {
  std::string out;
  Json_AppendText(json, out);
  return out;
}

// Numbers and booleans all become reals, so a plain integer beyond 2^53 can lose its low digits;
// only the marked string form yields an int64. Objects and arrays leave the result as it was.
void Json_ScalarToValue(json_object* json, RValue* result) {
  switch (json ? json_object_get_type(json) : json_type_null) {
    case json_type_null: *result = RValue_OfKind(KIND_UNDEFINED); break;
    case json_type_boolean: *result = RValue_Real(json_object_get_boolean(json) ? 1.0 : 0.0); break;
    case json_type_double:
    case json_type_int: *result = RValue_Real(json_object_get_double(json)); break;
    case json_type_string: {
      const char* text = json_object_get_string(json);
      const size_t n = size_t(json_object_get_string_len(json));
      unsigned long long bits = 0;
      // The two marks take ten characters, so a longer text has at least one between them. The
      // scan stops at the dollar sign, and "@i64@20000000000001$i64$" gives 9007199254740993.
      // Negative numbers come back through the cast, as their bits were written unsigned.
      if (n > 10 && std::strncmp(text, kInt64Head, 5) == 0 && std::strcmp(text + n - 5, kInt64Tail) == 0 &&
          std::sscanf(text, "@i64@%llx", &bits) == 1) {
        *result = RValue_Int64(int64_t(bits));
        break;
      }
      result->flags = 0;
      result->kind = KIND_STRING;
      result->pRefString = RefString::Create(text, int32_t(n));
      break;
    }
    default: break;
  }
}

// Expects an object; the callers check the type first.
int32_t Json_DecodeToMap(json_object* object) {
  DSLock lock;
  CDS_Map* map = new CDS_Map();
  struct Owner {
    CDS_Map* m;
    ~Owner() { delete m; }  // a script error while filling
  } owner{map};
  FillMap(object, map);
  // The slot is taken only after filling, so the table never holds a half-filled map. Nested
  // containers therefore get their slots before the one that holds them.
  const int32_t slot = DS_NewMapSlot();
  g_DsTables.maps.slots[slot] = map;
  // The table owns the map from here on.
  owner.m = nullptr;
  return slot;
}

// With a null member the value itself is taken as the array. A missing member or a value that is
// no array still gives a new, empty list.
int32_t Json_DecodeToList(json_object* value, const char* member) {
  DSLock lock;
  json_object* array = value;
  if (member && !json_object_object_get_ex(value, member, &array)) array = nullptr;
  CDS_List* list = new CDS_List();
  struct Owner {
    CDS_List* l;
    ~Owner() { delete l; }
  } owner{list};
  if (array && json_object_get_type(array) == json_type_array) FillList(array, list);
  const int32_t slot = DS_NewListSlot();
  g_DsTables.lists.slots[slot] = list;
  owner.l = nullptr;
  return slot;
}

void Json_EncodeMap(int32_t index, char** text) {
  DSLock lock;
  if (!g_DsTables.maps.At(index)) return;
  json_object* object = Json_MapToObject(index);
  const std::string json = Json_ToText(object);
  json_object_put(object);
  // The old text goes only once the new one is complete, so a script error during writing leaves
  // it in place. An index without a map leaves it untouched as well.
  KX_FREE(*text);
  *text = Common_CopyTextN(json.data(), json.size());
}

// A negative index asks for a new map and returns its index. Otherwise the members are added to
// the given map, whose existing keys keep their values, and the return is -1, as it is on failure.
int32_t Json_DecodeMapText(const char* text, int32_t index) {
  json_object* object = Parse(text);
  struct Release {
    json_object* o;
    ~Release() { json_object_put(o); }
  } release{object};
  if (!object || json_object_get_type(object) != json_type_object) return -1;
  DSLock lock;
  if (index < 0) return Json_DecodeToMap(object);
  if (CDS_Map* map = g_DsTables.maps.At(index)) FillMap(object, map);
  return -1;
}

int32_t Json_DecodeListText(const char* text, const char* member, int32_t index) {
  json_object* object = Parse(text);
  struct Release {
    json_object* o;
    ~Release() { json_object_put(o); }
  } release{object};
  if (!object) return -1;
  json_object* array = nullptr;
  // An empty array is turned down like a missing one, so no list is created for it.
  if (!member || !json_object_object_get_ex(object, member, &array) || json_object_get_type(array) != json_type_array ||
      json_object_array_length(array) == 0)
    return -1;
  DSLock lock;
  if (index < 0) return Json_DecodeToList(array, nullptr);
  if (CDS_List* list = g_DsTables.lists.At(index)) FillList(array, list);
  return -1;
}

// Count limits the steps, not the characters read: length - 1 steps from either end stop at the
// last character on the other side. The cast is needed because isspace is undefined for negative
// char values.
const char* Json_SkipSpace(const char* position, int step, int count) {
  for (int i = 0; i < count && std::isspace(static_cast<unsigned char>(*position)); ++i) position += step;
  return position;
}

// ---- built-ins ------------------------------------------------------------

FILE_BUILTIN(F_JsonEncode) {
  const int32_t index = KXGetInt32Sat(args, 0);
  // Set first, so an index without a map returns a null string.
  result->SetString(nullptr);
  DSLock lock;
  if (!g_DsTables.maps.At(index)) return;
  json_object* object = Json_MapToObject(index);
  const std::string text = Json_ToText(object);
  json_object_put(object);
  result->SetString(text.c_str());
}

FILE_BUILTIN(F_JsonDecode) {
  RValue_Free(result);
  *result = RValue_Real(-1);
  std::string text;
  if (args[0].Kind() == KIND_STRING) {
    if (!args[0].GetString()) return;
    text = args[0].GetString();
  } else {
    char number[400];
    // A number is decoded as text with two decimals: 5 gives a map whose "default" is the string
    // "5.00".
    std::snprintf(number, sizeof number, "{ \"default\" : \"%.2f\" }", KXGetReal(args, 0));
    text = number;
  }
  // A leading UTF-8 byte order mark would otherwise be taken for the first character and hide the
  // opening bracket.
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.erase(0, 3);

  // A text that is no object is wrapped in one, under the name "default".
  // The first and last characters that are no white space (the steps stay
  // inside the text).
  const int length = int(text.size());
  const char* first = Json_SkipSpace(text.c_str(), 1, length - 1);
  const char* last = Json_SkipSpace(text.c_str() + (length > 0 ? length - 1 : 0), -1, length - 1);
  std::string parsed;
  // So [1,2] becomes { "default" : [1,2] }, and hello becomes { "default" : "hello" }.
  if (length > 0 && *first == '{' && *last == '}' && last >= first)
    parsed = text;
  else if (length > 0 && *first == '[' && *last == ']' && last >= first)
    parsed = "{ \"default\" : " + text + " }";
  else
    parsed = "{ \"default\" : \"" + text + "\" }";

  json_object* object = Parse(parsed.c_str());
  // Text in braces that doesn't parse gets a second try as a string: {bad} gives a map whose
  // "default" is "{bad}". If that fails too, the result stays -1.
  if (!object || json_object_get_type(object) != json_type_object) {
    json_object_put(object);
    object = Parse(("{ \"default\" : \"" + parsed + "\" }").c_str());
    if (!object || json_object_get_type(object) != json_type_object) {
      json_object_put(object);
      return;
    }
  }
  struct Release {
    json_object* o;
    ~Release() { json_object_put(o); }
  } release{object};
  RValue_Free(result);
  *result = RValue_Real(Json_DecodeToMap(object));
}
