// A call of many struct arguments: Math.max.apply over an array of structs
// whose valueOf answers a number, against the same call over numbers. The
// call converts each struct once, before Math.max holds anything, and runs
// Math.max a bounded number of times, so the time grows with the count.
// Only the call is timed (the arrays are made before); each figure is the
// median of three runs, the sides taken by turns.
// Prints "struct_arguments KIND=COUNT ms=MS", and for 30,000 structs
// "ratio_to_numbers=R" (the structs' median over the numbers').
#include <chrono>
#include <cstdio>
#include <vector>

#include "data/ds_manager.h"
#include "lib/math_functions.h"
#include "median.h"
#include "one_processor.h"
#include "shell/startup.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/js_setup.h"
#include "value/object_base.h"
#include "value/rvalue.h"
#include "value/script_ref.h"
#include "vm/js_helper_builtins.h"

namespace {

void ValueOf(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  RValue n;
  JS_Object_GetOwnProperty(self, &n, "n");
  RValue_Free(result);
  *result = n;
}

RValue Property(KXObjectBase* obj, const char* name) {
  RValue v;
  if (JS_Object_Get(obj, &v, name) != RESULT_DONE) std::printf("struct_arguments: reading %s threw\n", name);
  return v;
}

// An "Array" of `count` values: numbers, or structs whose valueOf answers
// the same numbers. Rooted.
RValue MakeArray(int count, bool structs, KXObjectBase* proto) {
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, count, nullptr);
  GCRoots_Add(array.pObj);
  KXObjectBase* store = JS_ArrayElementStore(array.pObj);
  for (int i = 0; i < count; ++i) {
    const double n = (i * 7919) % count;
    RValue item = RValue_Real(n);
    if (structs) {
      RValue made;
      JS_ConstructPlainObject(&made, nullptr, nullptr, 0, nullptr);
      made.pObj->SetRunnerPrototype(proto);
      made.pObj->AddReal("n", n, FLAG_CONFIGURABLE | FLAG_WRITABLE);
      item = made;
    }
    JS_PutIndexedSlot(store, uint32_t(i), &item);
  }
  return array;
}

struct Case {
  const char* kind;
  int count;
  RValue array;
  double ms[3];
};

}  // namespace

int main() {
  KeepToThisProcessor();
  Runner_InstallHooks();
  GC_CreateGlobals(64);
  InitMathFunctions();
  InitDSFunctions();
  InitJavascriptFunctions();
  g_JSObjectModel.enabled = true;
  JS_Setup();

  KXObjectBase* math = Property(g_GC.globalObject, "Math").pObj;
  KXObjectBase* max = Property(math, "max").pObj;
  auto* apply = static_cast<CScriptRef*>(Property(max, "apply").pObj);
  RValue proto;
  JS_ConstructPlainObject(&proto, nullptr, nullptr, 0, nullptr);
  GCRoots_Add(proto.pObj);
  proto.pObj->SetRunnerPrototype(g_JSObjectModel.objectPrototype);
  proto.pObj->AddObject("valueOf", JS_CreateBuiltinFunction(ValueOf, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);

  std::vector<Case> cases = {{"numbers", 30000, {}, {}}, {"structs", 1000, {}, {}}, {"structs", 30000, {}, {}}};
  for (Case& c : cases) c.array = MakeArray(c.count, c.kind[0] == 's', proto.pObj);
  int status = 0;
  for (int run = 0; run < 3; ++run) {
    for (Case& c : cases) {
      RValue args[2] = {RValue_OfKind(KIND_UNDEFINED), c.array};
      RValue result = RValue_OfKind(KIND_UNDEFINED);
      const auto t0 = std::chrono::steady_clock::now();
      const int rc = JS_CallScriptRef(max, max, &result, apply, ArgBlock(args, 2));
      c.ms[run] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (rc != RESULT_DONE || result.Kind() != KIND_REAL || result.val != c.count - 1) {
        std::printf("struct_arguments %s=%d: wrong result\n", c.kind, c.count);
        status = 1;
      }
      RValue_Free(&result);
    }
  }
  const auto median = [](const Case& c) { return MedianOfThree(c.ms[0], c.ms[1], c.ms[2]); };
  for (const Case& c : cases) {
    std::printf("struct_arguments %s=%d ms=%.2f", c.kind, c.count, median(c));
    if (&c == &cases.back()) std::printf(" ratio_to_numbers=%.2f", median(c) / median(cases.front()));
    std::printf("\n");
  }
  std::fflush(stdout);
  return status;
}
