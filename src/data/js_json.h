// Conversions between json-c values and script objects: a struct or object
// being written to JSON becomes a json-c object of its own enumerable
// properties, and a parsed json-c value becomes script values with plain
// "Object" objects (members with flags 7) and "Array" objects (elements with
// flags 6, so for-in does not list them).
#pragma once

struct json_object;
class KXObjectBase;
struct RValue;

// A new json-c object (the caller owns its reference); an "Array" object
// becomes a json-c array of its elements. An object met again inside itself
// (a cycle) is written as null.
json_object* JS_ObjectToJson(KXObjectBase* object);
// Fills out (a fresh value) from a json-c value; null counts as JSON null.
void JS_JsonToValue(json_object* json, RValue* out);
