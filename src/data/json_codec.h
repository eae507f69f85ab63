// The JSON mapping of script values (the parts the object core uses).
#pragma once
#include <cstdint>

struct json_object;
struct RValue;

// A new json-c value for a script value (objects through JS_ObjectToJson),
// or null for kinds that have none (written as "null").
json_object* Json_ValueToObject(const RValue* value);
// Fills result from a scalar json-c value: null gives undefined, booleans the
// reals 1 and 0, numbers reals, strings strings (the "@i64@...$i64$" form an
// int64); objects and arrays leave result unchanged.
void Json_ScalarToValue(json_object* json, RValue* result);

// Under "DsMutex": when the index names a map, frees the text *text held and
// stores a new allocator copy of the map's JSON text there; otherwise
// nothing changes.
void Json_EncodeMap(int32_t index, char** text);
// Parses the text (a JSON object). With an index below 0: a new map of its
// members, and its index; with an index of a live map: its members added to
// that map, and -1. -1 when the text does not parse.
int32_t Json_DecodeMapText(const char* text, int32_t index);
