// The JSON object of the script object model: parse and stringify through
// json-c, with the value mapping and text form of the JSON built-ins.
#include <json-c/json.h>

#include <string>

#include "data/js_json.h"
#include "data/json_codec.h"
#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"

namespace {

void F_JS_JSON_Parse(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const RValue missing = RValue_OfKind(KIND_UNDEFINED);
  RValue text;
  const int rc = F_JS_ToString(&text, argc > 0 ? &args[0] : &missing);
  if (rc != RESULT_DONE) {
    RValue_Free(&text);
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
    return;
  }
  const std::string source = text.GetString() ? text.GetString() : "";
  RValue_Free(&text);
  // The text's terminating zero goes to the tokener too: it ends a number or
  // a literal that stands last.
  json_tokener* tokener = json_tokener_new_ex(kJsonReadDepth);
  if (!tokener) return;
  json_object* tree = json_tokener_parse_ex(tokener, source.c_str(), static_cast<int>(source.size()) + 1);
  const size_t end = json_tokener_get_parse_end(tokener);
  const bool failed = json_tokener_get_error(tokener) != json_tokener_success;
  json_tokener_free(tokener);
  if (end < source.size()) {
    json_object_put(tree);
    JS_ThrowSyntaxError("JSON.parse - unexpected non-whitespace character at pos %d of input", static_cast<int>(end));
    return;
  }
  if (failed) {
    json_object_put(tree);
    JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    return;
  }
  RValue value;
  JS_JsonToValue(tree, &value);
  json_object_put(tree);
  RValue_Free(result);
  *result = value;
}

void F_JS_JSON_Stringify(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const RValue missing = RValue_OfKind(KIND_UNDEFINED);
  json_object* tree = Json_ValueToObject(argc > 0 ? &args[0] : &missing);
  // json-c's spaced writer: "{ \"a\": 1 }", "[ 1, 2 ]", an absent value as null.
  result->SetString(json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED));
  json_object_put(tree);
}

}  // namespace

void JS_JSON_Init() {
  KXObjectBase* json = JSBuild_Prototype("JSON", g_JSObjectModel.objectPrototype);
  JSBuild_Method(json, "parse", F_JS_JSON_Parse, 0, kJSFlagsMethod);
  JSBuild_Method(json, "stringify", F_JS_JSON_Stringify, 0, kJSFlagsMethod);
  JSBuild_AddGlobal("JSON", json, kJSFlagsHidden);
}
