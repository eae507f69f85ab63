// JSON encoding and decoding: how script values, ds_maps and ds_lists map
// onto json-c values and back, and the exact text that comes out. Serves
// json_encode and json_decode, the secure saved maps and the script object
// model's JSON object.
//
// Writing: a ds_map becomes an object (members in the map's iteration order;
// of two keys with one text the later wins, at its own position), a ds_list
// an array; a value flagged as a nested map or list is followed when its
// index names one, else written as null. Reals are written "%lf" (1.5 is
// 1.500000), int32 values "%d", an int64 outside the 32-bit range as a real
// when that is exact, else as the string "@i64@<hex>$i64$". Undefined and
// the kinds JSON has no form for are written as null.
//
// Reading: objects become new ds_maps, arrays new ds_lists (stored as nested
// values: bit 31 for a map, bit 30 for a list), null members are dropped,
// null elements become undefined, booleans and numbers reals, the int64
// marker an int64.
//
// Nesting deeper than kJsonMaxDepth (a chain of nested maps, an array that
// holds itself) is written as null, so no input exhausts the stack. Every
// JSON reader of the program takes all the nesting the writers write, so a
// text saved as a success always loads.
#pragma once
#include <cstdint>
#include <string>

struct json_object;
struct RValue;

constexpr int kJsonMaxDepth = 1000;
// The json-c tokener depth of the readers: a map written whole holds
// kJsonMaxDepth levels below its own (json_decode wraps a bare array in one
// more level instead), and json-c counts the value inside the innermost
// level as one more.
constexpr int kJsonReadDepth = kJsonMaxDepth + 2;

// json-c writes an absent value as null wherever a value may stand, so the
// explicit null of an undefined value is the absent value.
json_object* Json_NewNull();

// A new json-c value for a script value (objects through JS_ObjectToJson),
// or the null value. Takes "DsMutex" for the nested structures.
json_object* Json_ValueToObject(const RValue* value);
// A json-c value being built: put back when it goes, unless released (a
// script error that unwinds through a writer leaves nothing behind).
class JsonBuilding {
 public:
  explicit JsonBuilding(json_object* json) : json(json) {}
  ~JsonBuilding();
  JsonBuilding(const JsonBuilding&) = delete;
  JsonBuilding& operator=(const JsonBuilding&) = delete;
  json_object* Release();
  json_object* json;
};
json_object* Json_MapToObject(int32_t mapIndex);
json_object* Json_ListToObject(int32_t listIndex);
json_object* Json_ArrayToObject(const RValue* arrayValue);

// The text of a json-c value in the form above: objects "{ \"a\": 1 }",
// arrays "[ 1, 2 ]", empty ones "{ }" and "[ ]"; strings with \b \t \n \r
// \" \/ \\ and \u00xx for the other bytes below 0x20.
void Json_AppendText(json_object* json, std::string& out);
std::string Json_ToText(json_object* json);

// Fills result from a scalar json-c value: null gives undefined, booleans the
// reals 1 and 0, numbers reals, strings strings (the int64 marker an int64);
// objects and arrays leave result unchanged.
void Json_ScalarToValue(json_object* json, RValue* result);

// Under "DsMutex": a new ds_map / ds_list of a parsed value; its index.
int32_t Json_DecodeToMap(json_object* object);
int32_t Json_DecodeToList(json_object* value, const char* member);

// Under "DsMutex": when the index names a map, frees the text *text held and
// stores a new allocator copy of the map's JSON text there; otherwise
// nothing changes.
void Json_EncodeMap(int32_t index, char** text);
// Parses the text (a JSON object). With an index below 0: a new map of its
// members, and its index; with an index of a live map: its members added to
// that map, and -1. -1 when the text does not parse.
int32_t Json_DecodeMapText(const char* text, int32_t index);
// The list twin: the named member's array (at least one element) as a new
// list (index below 0, its index) or appended to a live list (-1).
int32_t Json_DecodeListText(const char* text, const char* member, int32_t index);
// Moves over at most `count` white-space characters in the direction of
// `step` (+1 or -1).
const char* Json_SkipSpace(const char* position, int step, int count);
