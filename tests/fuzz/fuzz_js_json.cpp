// Fuzz target of the script-object side of JSON and of ToNumber: any text is
// parsed with json-c, turned into script objects and arrays, written back to
// JSON text, and read as a number. Bad input must never crash, hang or leak.
#include <json-c/json.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/console.h"
#include "fuzz_setup.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "data/js_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  if (size > (1u << 16)) return 0;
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
  GC_CollectAll();  // what this input made is unreachable now
  return 0;
}
