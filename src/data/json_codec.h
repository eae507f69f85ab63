// The JSON mapping of script values (the parts the object core uses).
#pragma once

struct json_object;
struct RValue;

// A new json-c value for a script value (objects through JS_ObjectToJson),
// or null for kinds that have none (written as "null").
json_object* Json_ValueToObject(const RValue* value);
// Fills result from a scalar json-c value: null gives undefined, booleans the
// reals 1 and 0, numbers reals, strings strings (the "@i64@...$i64$" form an
// int64); objects and arrays leave result unchanged.
void Json_ScalarToValue(json_object* json, RValue* result);
