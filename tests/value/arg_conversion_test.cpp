// Conversions of a built-in's own arguments made by the call: how many
// times a built-in reading many object arguments is run, which conversions
// run and in what order, and the guard against a built-in that asks for a
// conversion it never keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "js_test_support.h"
#include "value/arg_conversion.h"
#include "value/builtin_args.h"
#include "value/builtin_variables.h"
#include "value/js_function.h"
#include "value/js_call.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "value/script_ref.h"
#include "value/stored_conversion.h"
#include "value/variable_access.h"

namespace {

// The conversions the objects' valueOf and toString made, in order: 'v' or
// 't' and the object's number.
std::vector<std::pair<char, int>> g_made;
int ObjectNumber(KXObjectBase* self) {
  RValue n;
  JS_Object_GetOwnProperty(self, &n, "n");
  return n.Kind() == KIND_REAL ? int(n.val) : -1;
}
void ValueOf(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  g_made.emplace_back('v', ObjectNumber(self));
  RValue_Free(result);
  *result = RValue_Real(ObjectNumber(self));
}
void ToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  g_made.emplace_back('t', ObjectNumber(self));
  result->SetString(std::to_string(ObjectNumber(self)).c_str());
}

// "W0 W1 ..." for the objects from `from` to `to` (excluded), every `step`th.
std::string Conversions(char way, int from, int to, int step = 1) {
  std::string s;
  for (int i = from; i < to; i += step) s += (s.empty() ? "" : " ") + std::string(1, way) + std::to_string(i);
  return s;
}

// The built-in under test: it reads its arguments in order, each as the
// plan says ('n' a number, 't' a text, '-' not at all; past the plan a
// number), and counts its runs. Past kGiveUp runs it gives up with a script
// error, so that a call restarting once per argument ends quickly.
constexpr int kGiveUp = 64;
std::string g_plan;
int g_runs = 0;
void Reader(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (++g_runs > kGiveUp) VM_Error("the call ran the built-in %d times", g_runs);
  double sum = 0;
  for (int i = 0; i < argc; ++i) {
    const char way = i < int(g_plan.size()) ? g_plan[size_t(i)] : 'n';
    if (way == 'n') {
      RValue n;
      const int rc = F_JS_ToNumber(&n, &args[i], false);
      if (rc == RESULT_DONE) sum += JS_NumberOf(&n);
      RValue_Free(&n);
      if (rc != RESULT_DONE) return;  // as Math.max stops at a failed conversion
    } else if (way == 't') {
      KX_FREE(RValue_ToText(&args[i]));
    }
  }
  RValue_Free(result);
  *result = RValue_Real(sum);
}

class ArgConversionTest : public JSTest {
 protected:
  void SetUp() override {
    JSTest::SetUp();
    g_made.clear();
    g_plan.clear();
    g_runs = 0;
    proto_ = NewObject();
    AddMethod(proto_, "valueOf", ValueOf);
    AddMethod(proto_, "toString", ToString);
  }
  // Object number n (its valueOf answers n), rooted for the test.
  RValue Object(int n) {
    KXObjectBase* o = NewObject(proto_);
    o->AddReal("n", n, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    return ObjectValue(o);
  }
  // Calls `routine` through a function object, as a script calls a
  // built-in; its result as a real.
  static double CallRoutine(BuiltinFunctionHandler routine, std::vector<RValue>& args) {
    auto* fn = static_cast<CScriptRef*>(NewFunction(routine));
    RValue result = RValue_Real(-1);
    (void)JS_CallScriptRef(nullptr, nullptr, &result, fn, ArgBlock(args.data(), int(args.size())));  // (some throw: the tests look)
    const double answer = result.Kind() == KIND_REAL ? result.val : -1;
    RValue_Free(&result);
    return answer;
  }
  // The conversions made, "v0 v1 t2 ...".
  static std::string Made() {
    std::string s;
    for (const auto& [way, n] : g_made) s += (s.empty() ? "" : " ") + std::string(1, way) + std::to_string(n);
    return s;
  }
  KXObjectBase* proto_ = nullptr;
};

// A built-in reading 3,000 object arguments as numbers: each valueOf runs
// once, in argument order, and the built-in runs a bounded number of times
// (once a restart for the first asks in a row, then once more after the
// rest were converted together), not once an argument.
TEST_F(ArgConversionTest, ManyObjectArgumentsRestartTheCallABoundedNumberOfTimes) {
  constexpr int kCount = 3000;
  std::vector<RValue> args;
  double want = 0;
  for (int i = 0; i < kCount; ++i) {
    args.push_back(Object(i));
    want += i;
  }
  EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(CallRoutine(Reader, args), want); }), "<no error>");
  EXPECT_EQ(g_runs, kArgConversionsInARow + 1);
  ASSERT_EQ(g_made.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(g_made[size_t(i)], std::make_pair('v', i)) << "conversion " << i;
}

// What runs, and in what order, by the built-in's reads. A call of
// kArgConversionsInARow (16) arguments or fewer converts one argument a
// restart, exactly as the built-in reads them; past that many asks in a row
// the later object arguments are converted in the same way at once, which a
// built-in that then reads one of them otherwise, or not at all, sees as one
// conversion more (the last two rows).
TEST_F(ArgConversionTest, ConversionsRunInArgumentOrderAsTheBuiltinReadsThem) {
  const auto repeat = [](const char* s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  const struct Case {
    const char* what;
    std::string layout;  // 'o' an object argument, 'r' a real
    std::string plan;
    std::string made;
    int runs;
  } cases[] = {
      {"15 numbers, then a text", repeat("o", 16), repeat("n", 15) + "t", Conversions('v', 0, 15) + " t15", 17},
      {"15 numbers, an object kept as it is", repeat("o", 16), repeat("n", 15) + "-", Conversions('v', 0, 15), 16},
      {"an object skipped every fifth argument", repeat("o", 40), repeat("nnnn-", 8),
       "v0 v1 v2 v3 v5 v6 v7 v8 v10 v11 v12 v13 v15 v16 v17 v18 v20 v21 v22 v23 v25 v26 v27 v28 v30 v31 v32 v33 v35 "
       "v36 v37 v38",
       33},
      {"reals between the objects", repeat("or", 40), "", Conversions('v', 0, 80, 2), 17},
      {"texts", repeat("o", 40), repeat("t", 40), Conversions('t', 0, 40), 17},
      {"16 numbers, then a text", repeat("o", 17), repeat("n", 16) + "t", Conversions('v', 0, 17) + " t16", 18},
      {"16 numbers, an object kept as it is", repeat("o", 17), repeat("n", 16) + "-", Conversions('v', 0, 17), 17},
  };
  for (const Case& c : cases) {
    g_made.clear();
    g_runs = 0;
    g_plan = c.plan;
    std::vector<RValue> args;
    for (size_t i = 0; i < c.layout.size(); ++i) args.push_back(c.layout[i] == 'o' ? Object(int(i)) : RValue_Real(0));
    EXPECT_EQ(ErrorOf([&] { CallRoutine(Reader, args); }), "<no error>") << c.what;
    EXPECT_EQ(Made(), c.made) << c.what;
    EXPECT_EQ(g_runs, c.runs) << c.what;
  }
}

// A valueOf that throws, and an object with no valueOf or toString, stop
// the conversions there: the later arguments are not converted, as when
// each restart converted one.
TEST_F(ArgConversionTest, AConversionThatThrowsOrFailsIsTheLastMade) {
  auto* throwing = static_cast<CScriptRef*>(NewFunction([](RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    g_made.emplace_back('v', ObjectNumber(self));
    JS_ThrowTypeError("valueOf of %d", ObjectNumber(self));
    g_ScriptException.resuming = true;  // on its way to a handler further out, as in a run
  }));
  for (const bool bare : {false, true}) {
    g_made.clear();
    g_runs = 0;
    std::vector<RValue> args;
    for (int i = 0; i < 40; ++i) args.push_back(Object(i));
    if (bare) {
      args[25] = ObjectValue(NewObject());
    } else {
      args[25].pObj->AddObject("valueOf", throwing, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    }
    Uncaught([&] {
      g_VMError.errorSeen = true;
      CallRoutine(Reader, args);
    });
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    EXPECT_EQ(Made(), Conversions('v', 0, bare ? 25 : 26)) << (bare ? "no valueOf" : "a valueOf that throws");
    EXPECT_EQ(g_runs, kArgConversionsInARow + (bare ? 1 : 0)) << "after a throw the built-in is not run again";
  }
}

// A built-in that asks for a conversion the call has kept (here: asked
// directly, always the same) is a fault: the call ends with a script error
// at the second ask. One whose asks differ each time ends past the limit.
TEST_F(ArgConversionTest, ABuiltinAskingForAConversionItNeverKeepsEndsTheCall) {
  std::vector<RValue> args = {Object(0), RValue_Real(0)};
  EXPECT_EQ(ErrorOf([&] {
              CallRoutine(
                  [](RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
                    ++g_runs;
                    ArgConversion_Restart(0, ARGCONV_PRIMITIVE_NUMBER);
                  },
                  args);
            }),
            "internal error: a built-in asked again for a conversion of its argument 1");
  EXPECT_EQ(g_runs, 2);
  EXPECT_EQ(Made(), "v0");

  g_runs = 0;
  EXPECT_EQ(ErrorOf([&] {
              CallRoutine(
                  [](RValue*, KXObjectBase*, KXObjectBase*, int, RValue* a) {
                    a[1] = RValue_Real(++g_runs);  // a value never asked for before
                    ArgConversion_Restart(1, ARGCONV_PRIMITIVE_NUMBER);
                  },
                  args);
            }),
            "internal error: a built-in asked for the conversions of its 2 arguments 25 times");
  EXPECT_EQ(g_runs, 4 * 2 + 16 + 1);
}

// A native object's member setter, reached by a member store with no
// built-in running, is a native frame as a built-in is: a conversion it
// makes of an element of the array it was given, in place, is counted as
// held; of its own value, or of copies inside a StoredConversionScope, not.
enum SetterWay { SET_OWN_VALUE, SET_ELEMENT_IN_PLACE, SET_ELEMENT_FROM_COPY };
SetterWay g_setterWay = SET_OWN_VALUE;
double g_setterGot = 0;
void NumberSetter(KXObjectBase*, KXObjectBase*, RValue*, int, RValue** args) {
  RValue* v = args[0];
  switch (g_setterWay) {
    case SET_OWN_VALUE: g_setterGot = RValue_ToReal(v); break;
    case SET_ELEMENT_IN_PLACE: g_setterGot = RValue_ToReal(v->pArray->Element(0)); break;
    case SET_ELEMENT_FROM_COPY: {
      StoredReals copies;
      copies.Add(v->pArray->Element(0));
      copies.Convert(StoredReals::AS_VALUE);
      g_setterGot = copies.Real(0);
      break;
    }
  }
}
void NumberGetter(KXObjectBase*, KXObjectBase*, RValue* out, int, RValue**) { *out = RValue_Real(g_setterGot); }

TEST_F(ArgConversionTest, AMemberSetterIsANativeFrameWhoseHeldConversionsAreCounted) {
  KXObjectBase* native = NewObject();
  native->AddProperty("pa", NumberGetter, NumberSetter, 0);
  RValue* cell = native->FindSlotByName("pa");
  ASSERT_NE(cell, nullptr);
  const RValue object = Object(7);
  RValue array;
  RValue_SetNewArray(&array);
  EXPECT_TRUE(array.pArray->Resize(1));
  RValue_Copy(array.pArray->Element(0), &object);
  const struct {
    SetterWay way;
    const RValue* value;
    int64_t counted;
  } cases[] = {{SET_OWN_VALUE, &object, 0}, {SET_ELEMENT_IN_PLACE, &array, 1}, {SET_ELEMENT_FROM_COPY, &array, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.way));
    g_setterWay = c.way;
    g_setterGot = 0;
    g_made.clear();
    const int64_t held = StoredConversion_HeldCount();
    RValue_SetIndexed(cell, c.value, ARRAY_NO_INDEX);
    EXPECT_EQ(g_setterGot, 7);
    EXPECT_EQ(Made(), "v7");
    EXPECT_EQ(StoredConversion_HeldCount() - held, c.counted);
  }
  RValue_Free(&array);
}

// A built-in variable's getter, reached by a variable read (or through an
// accessor pair made of it) with no built-in running, is a native frame as
// its setter is: converting an element of a stored array in place is
// counted as held; converting a copy inside a StoredConversionScope is not.
RValue* g_getterArray = nullptr;
bool g_getterInPlace = true;
bool HeldGetter(CInstance*, int32_t, RValue* out) {
  RValue* element = g_getterArray->pArray->Element(0);
  double d = 0;
  if (g_getterInPlace) {
    d = RValue_ToReal(element);
  } else {
    StoredReals copies;
    copies.Add(element);
    copies.Convert(StoredReals::AS_VALUE);
    d = copies.Real(0);
  }
  *out = RValue_Real(d);
  return true;
}

TEST_F(ArgConversionTest, ABuiltInVariableGetterIsANativeFrameWhoseHeldConversionsAreCounted) {
  Variable_BuiltIn_StartGlobals();
  Variable_BuiltIn_Add("arg_test_held", HeldGetter, nullptr);
  const int id = Variable_BuiltIn_Find("arg_test_held");
  ASSERT_GE(id, Variable_BuiltIn_FirstGlobal());
  const RValue object = Object(7);
  RValue array;
  RValue_SetNewArray(&array);
  EXPECT_TRUE(array.pArray->Resize(1));
  RValue_Copy(array.pArray->Element(0), &object);
  g_getterArray = &array;
  KXObjectBase* plain = NewObject();
  plain->AddObject("held", JS_CreateCppAccessor(HeldGetter, nullptr), FLAG_ENUMERABLE);
  for (const bool accessor : {false, true})
    for (const bool inPlace : {true, false}) {
      SCOPED_TRACE(std::string(accessor ? "through an accessor pair" : "by a variable read") +
                   (inPlace ? ", in place" : ", from a copy"));
      g_getterInPlace = inPlace;
      g_made.clear();
      const int64_t held = StoredConversion_HeldCount();
      RValue out;
      if (accessor)
        EXPECT_EQ(JS_Object_Get(plain, &out, "held"), RESULT_DONE);
      else
        EXPECT_TRUE(Variable_GetValue_Direct(nullptr, id, ARRAY_NO_INDEX, &out, false, false));
      EXPECT_EQ(out.Kind(), uint32_t(KIND_REAL));
      EXPECT_EQ(out.val, 7);
      EXPECT_EQ(Made(), "v7");
      EXPECT_EQ(StoredConversion_HeldCount() - held, inPlace ? 1 : 0);
      RValue_Free(&out);
    }
  g_getterArray = nullptr;
  RValue_Free(&array);
  Variable_BuiltIn_Shutdown();
}

// A conversion whose valueOf throws to a try further out stops its reader
// at once, with every native frame around it: a built-in reading the
// elements of an array argument from copies writes nothing; one that
// called it writes nothing after; a member setter converting its own value
// stores nothing; the call answers what the caller gave, and the throw is
// still on its way. Outside every native frame the conversion gives 0 and
// the interpreter's run stops at the throw.
double g_written = 0, g_outerWritten = 0;
void ElementsWriter(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  StoredReals elements;
  for (int32_t i = 0; i < args[0].pArray->Length(); ++i) elements.Add(args[0].pArray->Element(i));
  elements.Convert(StoredReals::AS_VALUE);
  for (size_t i = 0; i < elements.Size(); ++i) g_written += elements.Real(i);
  RValue_Free(result);
  *result = RValue_Real(g_written);
}
void CallsTheWriter(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  Builtin_Call(ElementsWriter, 1, result, self, other, argc, args);
  g_outerWritten = 1;
}

TEST_F(ArgConversionTest, AConversionThatThrowsStopsItsReaderAndTheNativeFramesAroundIt) {
  auto* throwing = static_cast<CScriptRef*>(NewFunction([](RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    g_made.emplace_back('v', ObjectNumber(self));
    g_ScriptException.resuming = true;  // on its way to a handler further out, as in a run
  }));
  RValue thrower = Object(5);
  thrower.pObj->AddObject("valueOf", throwing, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  RValue array;
  RValue_SetNewArray(&array);
  ASSERT_TRUE(array.pArray->Resize(3));
  array.pArray->m_pArray[0] = RValue_Real(1);
  RValue_Copy(&array.pArray->m_pArray[1], &thrower);
  array.pArray->m_pArray[2] = RValue_Real(2);
  KXObjectBase* native = NewObject();
  native->AddProperty("pa", NumberGetter, NumberSetter, 0);
  const auto landed = [] {
    const bool onItsWay = g_ScriptException.resuming;
    g_ScriptException.resuming = false;
    return onItsWay;
  };
  for (const BuiltinFunctionHandler routine : {ElementsWriter, CallsTheWriter}) {
    SCOPED_TRACE(routine == ElementsWriter ? "the reader" : "a built-in calling the reader");
    g_written = g_outerWritten = 0;
    g_made.clear();
    std::vector<RValue> args = {array};
    EXPECT_EQ(CallRoutine(routine, args), -1) << "the result is the one the caller gave";
    EXPECT_EQ(Made(), "v5");
    EXPECT_EQ(g_written, 0) << "no element after the throw is read as 0 and written";
    EXPECT_EQ(g_outerWritten, 0) << "the built-in that called the reader stops too";
    EXPECT_TRUE(landed());
  }
  g_setterWay = SET_OWN_VALUE;
  g_setterGot = 7;
  RValue_SetIndexed(native->FindSlotByName("pa"), &thrower, ARRAY_NO_INDEX);
  EXPECT_EQ(g_setterGot, 7) << "the setter stored nothing";
  EXPECT_TRUE(landed());
  EXPECT_EQ(RValue_ToReal(&thrower), 0) << "outside every native frame the conversion gives 0";
  EXPECT_TRUE(landed());
  RValue_Free(&array);
}

}  // namespace
