// The global object of the script object model: the ECMAScript global values
// and functions, and the built-ins object "qv" that exposes every built-in
// function, script constant and global built-in variable, linked in as the
// next object of the global scope chain.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/code_constant.h"
#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/number_to_text.h"
#include "vm/code_function.h"

namespace {

#define JS_ROUTINE(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// The quiet NaN with every bit but the sign set.
double QuietNaN() {
  uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void SetReal(RValue* result, double d) {
  RValue_Free(result);
  *result = RValue_Real(d);
}

// ToNumber of argument 0 (undefined when missing); false when it raised.
bool NumberArgument(int argc, RValue* args, double* n) {
  const RValue missing = RValue_OfKind(KIND_UNDEFINED);
  return JS_ToNumberValue(argc > 0 ? &args[0] : &missing, n) != RESULT_THROWING;
}

// Argument 0 as text with the white space parseInt and parseFloat skip
// (tab, line feed, form feed, carriage return, space) taken off its start.
bool TextArgument(int argc, RValue* args, const char* failure, std::string* text) {
  RValue converted;
  const int rc = F_JS_ToString(&converted, &args[0]);
  if (rc == RESULT_DONE) *text = converted.GetString() ? converted.GetString() : "";
  RValue_Free(&converted);
  if (rc == RESULT_FAILED) JS_ThrowTypeError("%s", failure);
  if (rc != RESULT_DONE) return false;
  const size_t start = text->find_first_not_of("\t\n\f\r ");
  text->erase(0, start == std::string::npos ? text->size() : start);
  (void)argc;
  return true;
}

JS_ROUTINE(F_JS_Global_IsNaN) {
  double n;
  if (!NumberArgument(argc, args, &n)) return;
  RValue_Free(result);
  *result = RValue_Bool(std::isnan(n));
}

JS_ROUTINE(F_JS_Global_IsFinite) {
  double n;
  if (!NumberArgument(argc, args, &n)) return;
  RValue_Free(result);
  *result = RValue_Bool(std::isfinite(n));
}

// parseInt: the digits are summed in a double, so long texts give large
// numbers instead of wrapping at 32 bits.
JS_ROUTINE(F_JS_Global_ParseInt) {
  if (argc < 1) {
    SetReal(result, NAN);
    return;
  }
  std::string text;
  if (!TextArgument(argc, args, "parseInt expects a string as the first argument", &text)) return;
  const char* p = text.c_str();
  double sign = 1;
  if (*p == '-') sign = -1;
  if (*p == '-' || *p == '+') ++p;
  int radix = 0;
  if (argc > 1) {
    RValue r;
    if (F_JS_ToInt32(&r, &args[1]) == RESULT_THROWING) return;
    radix = r.Kind() == KIND_REAL ? static_cast<int>(r.val) : 0;
  }
  const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (radix == 0) {
    radix = hexPrefix ? 16 : 10;
    if (hexPrefix) p += 2;
  } else if (radix < 2 || radix > 36) {
    SetReal(result, NAN);
    return;
  } else if (radix == 16 && hexPrefix) {
    p += 2;
  }
  if (JS_RadixDigitValue(static_cast<unsigned char>(*p), radix) < 0) {
    SetReal(result, NAN);
    return;
  }
  double acc = 0;
  for (int d; (d = JS_RadixDigitValue(static_cast<unsigned char>(*p), radix)) >= 0; ++p) acc = acc * radix + d;
  SetReal(result, sign * acc);
}

// parseFloat: the longest prefix the C library's decimal conversion takes
// (a decimal number, or "inf", "infinity" or "nan" in any case, each with a
// sign); a number past the double range is NaN. A hexadecimal text is read
// up to its leading 0, as a decimal number ends there.
JS_ROUTINE(F_JS_Global_ParseFloat) {
  if (argc < 1) {
    SetReal(result, NAN);
    return;
  }
  std::string text;
  if (!TextArgument(argc, args, "parseFloat expects a string as the first argument", &text)) return;
  const char* s = text.c_str();
  const char* unsignedPart = s + (*s == '+' || *s == '-');
  if (unsignedPart[0] == '0' && (unsignedPart[1] == 'x' || unsignedPart[1] == 'X')) {
    SetReal(result, *s == '-' ? -0.0 : 0.0);
    return;
  }
  char* end;
  errno = 0;
  const double d = std::strtod(s, &end);
  if (end == s || (errno == ERANGE && std::isinf(d))) {
    SetReal(result, NAN);
    return;
  }
  SetReal(result, d);
}

#undef JS_ROUTINE

// The built-ins object: every built-in function, script constant and global
// built-in variable under its name (flags 1).
KXObjectBase* BuildBuiltinsObject() {
  KXObjectBase* qv = JSBuild_Prototype("Object", nullptr);
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
    const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[i];
    qv->AddObject(e.name, JS_CreateBuiltinFunction(e.handler, e.argCount, false), FLAG_ENUMERABLE);
  }
  for (int i = 0; i < g_Constants.count; ++i) {
    const char* name = g_Constants.names[i];
    if (!name || std::strcmp(name, "global") == 0) continue;
    qv->Add(name, &g_Constants.values[i], FLAG_ENUMERABLE);
  }
  for (int i = 0; i < Variable_BuiltIn_Count(); ++i) {
    const CBuiltinVariable* v = Variable_BuiltIn_Record(i);
    if (!v || !v->name || !Variable_IsGlobalBuiltinName(v->name)) continue;
    qv->AddObject(v->name, JS_CreateCppAccessor(v->getter, v->canSet ? v->setter : nullptr), FLAG_ENUMERABLE);
  }
  return qv;
}

}  // namespace

void F_JS_Unimplemented(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  JS_ThrowReferenceError("unimplemented function");
}

void JS_Global_Init() {
  KXObjectBase* global = g_GC.globalObject;
  if (!global) return;
  global->SetClassName("Object");
  global->m_flags |= OBJFLAG_EXTENSIBLE;
  JS_SetDefaultHooks(global);
  global->SetRunnerPrototype(g_JSObjectModel.objectPrototype);

  RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  global->Add("undefined", &undefined, kJSFlagsHidden);
  global->AddReal("NaN", QuietNaN(), kJSFlagsHidden);
  global->AddReal("Infinity", INFINITY, kJSFlagsHidden);
  const JSMethodSpec functions[] = {
      {"isNaN", F_JS_Global_IsNaN, 0},
      {"isFinite", F_JS_Global_IsFinite, 0},
      {"parseInt", F_JS_Global_ParseInt, 0},
      {"parseFloat", F_JS_Global_ParseFloat, 0},
      {"decodeURI", F_JS_Unimplemented, 0},
      {"decodeURIComponent", F_JS_Unimplemented, 0},
      {"encodeURI", F_JS_Unimplemented, 0},
      {"encodeURIComponent", F_JS_Unimplemented, 0},
  };
  JSBuild_Methods(global, functions, kJSFlagsMethod);

  KXObjectBase* qv = BuildBuiltinsObject();
  global->AddObject("qv", qv, FLAG_ENUMERABLE);
  global->AddObject("global", global, FLAG_ENUMERABLE);
  // Global name lookup searches the global object, then the built-ins.
  global->m_parent = qv;
  qv->m_parent = nullptr;
}
