// Fuzz target of the script-object side of JSON and of ToNumber: any text is
// parsed with json-c, turned into script objects and arrays, written back to
// JSON text, and read as a number; then the same text goes through the
// standard objects' JSON.parse and JSON.stringify. Bad input must never
// crash, hang or leak.
#include <json-c/json.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/console.h"
#include "fuzz_setup.h"
#include "value/gc.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/js_setup.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "data/js_json.h"
#include "vm/vm_error.h"

namespace {

// Calls JSON[name] with one argument; what it throws is dropped.
RValue CallJson(const char* name, RValue* argument) {
  RValue json, fn, result = RValue_Real(0);
  JS_Object_Get(g_GC.globalObject, &json, "JSON");
  if (json.Kind() == KIND_OBJECT) JS_Object_Get(json.pObj, &fn, name);
  if (JS_IsCallable(&fn))
    JS_CallScriptRef(json.pObj, json.pObj, &result, static_cast<CScriptRef*>(fn.pObj), ArgBlock(argument, 1));
  RValue_Free(&fn);
  RValue_Free(&json);
  RValue_Free(&g_ScriptException.value);
  g_ScriptException = ScriptExceptionState();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  if (size > (1u << 16)) return 0;
  if (!g_JSObjectModel.enabled) {
    g_JSObjectModel.enabled = true;
    JS_Setup();
    g_VMError.quietErrors = true;  // a parse error is recorded, not raised
  }
  const std::string text(reinterpret_cast<const char*>(data), size);

  RValue textValue;
  textValue.InitString(text.c_str());
  RValue number;
  F_JS_ToNumber(&number, &textValue, size & 1);
  RValue_Free(&textValue);

  json_object* json = json_tokener_parse(text.c_str());
  RValue value;
  JS_JsonToValue(json, &value);
  json_object_put(json);
  if (value.Kind() == KIND_OBJECT && value.pObj) {
    json_object* back = JS_ObjectToJson(value.pObj);
    volatile size_t written = std::strlen(json_object_to_json_string_ext(back, JSON_C_TO_STRING_PLAIN));
    (void)written;
    json_object_put(back);
  }
  RValue_Free(&value);

  RValue argument;
  argument.InitString(text.c_str());
  RValue parsed = CallJson("parse", &argument);
  RValue_Free(&argument);
  RValue written = CallJson("stringify", &parsed);
  RValue_Free(&parsed);
  RValue_Free(&written);
  GC_CollectAll();  // what this input made is unreachable now
  return 0;
}
