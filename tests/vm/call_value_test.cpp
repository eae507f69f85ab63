// Calls of function values ("call.v"): self for the call, a bound function's
// leading arguments, padding to the function's "length", the "Arguments"
// object and the locals object the callee gets.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "value/js_function.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_test_support.h"
#include "value/js_array_object.h"
#include "vm/js_construction.h"
#include "vm/js_helper_builtins.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "vm/variable_targets.h"
#include "vm/code_function.h"
#include "vm/vm_call.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

namespace {

constexpr double U = NAN;  // an undefined argument in the tables below

// What the callee saw, recorded by the probe built-in while it ran.
struct Seen {
  bool called = false;
  KXObjectBase* self = nullptr;
  std::string args;       // its arguments, "u" for undefined
  std::string arguments;  // its "Arguments" object, "" when it has none
  KXObjectBase* callee = nullptr;
  KXObjectBase* locals = nullptr;
  KXObjectBase* localsParent = nullptr;
  int localsGiven = -1;
};
Seen g_seen;

std::string Text(const RValue& v) {
  if (v.Kind() == KIND_UNDEFINED) return "u";
  if (v.Kind() != KIND_REAL) return "?";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v.val);
  return buf;
}

std::string Join(const RValue* values, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.append(i ? " " : "").append(Text(values[i]));
  return s;
}

std::string Expect(const std::vector<double>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i)
    s.append(i ? " " : "").append((std::isnan(values[i]) ? std::string("u") : Text(RValue_Real(values[i]))));
  return s;
}

// Records the callee's view (the run's arguments, self and locals) and
// returns its argument count.
void Probe(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  g_seen.called = true;
  g_seen.self = self;
  g_seen.args = Join(g_VM.args, g_VM.argCount);
  VMExecState* run = g_VM.currentRun;
  g_seen.locals = run->pLocals;
  g_seen.localsGiven = run->localsGiven;
  g_seen.localsParent = run->pLocals ? run->pLocals->m_parent : nullptr;
  // (the call's arguments object: its local slot 0)
  const RValue* cell = VM_ArgumentsCell(run->pLocals, false);
  if (cell && cell->Kind() == KIND_OBJECT && cell->pObj) {
    KXObjectBase* a = cell->pObj;
    RValue length, callee;
    JS_Object_GetOwnProperty(a, &length, "length");
    JS_Object_GetOwnProperty(a, &callee, "callee");
    g_seen.callee = callee.Kind() == KIND_OBJECT ? callee.pObj : nullptr;
    std::vector<RValue> elements(size_t(length.val));
    for (size_t i = 0; i < elements.size(); ++i) JS_GetOwnProperty(a, &elements[i], std::to_string(i).c_str());
    g_seen.arguments = std::string(a->m_className) + " " + Join(elements.data(), int(elements.size()));
  }
  *result = RValue_Real(g_VM.argCount);
}

// A built-in routine behind a function object: records self and arguments.
void Routine(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  g_seen.called = true;
  g_seen.self = self;
  g_seen.args = Join(args, argc);
  *result = RValue_Real(argc);
}

// A built-in routine that reads five arguments whatever it is given:
// records them and returns the count it was told.
void ReadsFive(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  g_seen.called = true;
  g_seen.self = self;
  g_seen.args = Join(args, 5);
  *result = RValue_Real(argc);
}

// A routine with an answering form: the sum of its arguments (a value
// other than a real counts 1000), the form counting the calls it answers.
int g_answered = 0;
void Sum(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  g_seen.called = true;
  g_seen.self = self;
  g_seen.args = Join(args, argc);
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += args[i].Kind() == KIND_REAL ? args[i].val : 1000;
  *result = RValue_Real(sum);
}
BuiltinAnswer SumAnswer(const RValue* arg0, const RValue* arg1, const RValue* arg2) {
  double sum = 0;
  for (const RValue* a : {arg0, arg1, arg2}) {
    if (!a) break;
    if (a->Kind() != KIND_REAL) return BUILTIN_ANSWER_DECLINED;
    sum += a->val;
  }
  ++g_answered;
  RValue r = RValue_Real(sum);
  BuiltinAnswer answer;
  std::memcpy(&answer, &r, sizeof answer);
  return answer;
}

class CallValueTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    int id;
    if (!Code_Function_Find("vm_test_callv_probe", &id)) Code_Function_Add("vm_test_callv_probe", Probe, -1);
    g_JSObjectModel.enabled = true;
    g_seen = Seen();
    runSelf = Global("callv_run_self", NewObject());
    stackSelf = Global("callv_stack_self", NewObject());
    boundSelf = Global("callv_bound_self", NewObject());
    environment = Global("callv_environment", NewObject());
  }
  void TearDown() override {
    for (const char* name : {"callv_fn", "callv_run_self", "callv_stack_self", "callv_bound_self", "callv_environment"})
      SetGlobal(name, RValue_OfKind(KIND_UNDEFINED));
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    g_JSObjectModel = JSObjectModelState();
    VmTest::TearDown();
  }

  static KXObjectBase* NewObject() { return JSTest::NewObject(); }
  static RValue ObjectValue(KXObjectBase* obj) { return JSTest::ObjectValue(obj); }
  static void SetGlobal(const char* name, RValue v) {
    Variable_Global_SetValue(Code_Variable_IdOf(name), ARRAY_NO_INDEX, &v);
  }
  // Keeps the object reachable as a global variable the listings can push.
  static KXObjectBase* Global(const char* name, KXObjectBase* obj) {
    SetGlobal(name, ObjectValue(obj));
    return obj;
  }

  // Gives the function a bound self and a "[[BoundArgs]]" "Array" of `bound`.
  void Bind(KXObjectBase* fn, bool withSelf, const std::vector<double>& bound) {
    auto* ref = static_cast<CScriptRef*>(fn);
    if (withSelf) {
      WriteTargetScope target(ref);
      RValue self = ObjectValue(boundSelf);
      RValue_Copy(&ref->m_boundSelf, &self);
    }
    if (bound.empty()) return;
    RValue array;
    JS_NewArrayObject(&array, nullptr, nullptr, int(bound.size()), nullptr);
    for (size_t i = 0; i < bound.size(); ++i) {
      RValue v = RValue_Real(bound[i]);
      JS_PutIndexedSlot(JS_ArrayElementStore(array.pObj), uint32_t(i), &v);
    }
    fn->AddObject("[[BoundArgs]]", array.pObj, 0);
  }

  // A function object over a script that runs the probe, with the code
  // flags, the "length" and the function's environment; kept as callv_fn.
  KXObjectBase* ScriptFunction(int flags, int length) {
    const int script = Script("callv_target", "call.i vm_test_callv_probe imm=0\nret.v\n", 4, 0, flags);
    RValue id = RValue_Real(script), fn = RValue_Real(0);
    F_ScriptRef(&fn, nullptr, nullptr, 1, &id);
    EXPECT_EQ(fn.Kind(), KIND_OBJECT);
    auto* ref = static_cast<CScriptRef*>(Global("callv_fn", fn.pObj));
    fn.pObj->FindSlotByName("length")->val = length;
    WriteTargetScope target(ref);
    RValue env = ObjectValue(environment);
    RValue_Copy(&ref->m_environment, &env);
    return ref;
  }

  // The call sequence: 100 under the call, the given arguments, the self
  // value and the callee; the call's result is added to the 100.
  static std::string CallListing(const std::vector<double>& given, const std::string& selfPush, bool misalign) {
    std::string s = misalign ? "push.i 9\n" : "";
    s += "push.d 100\nconv.d.v\n";
    for (size_t i = given.size(); i-- > 0;) s += "push.d " + Text(RValue_Real(given[i])) + "\nconv.d.v\n";
    s += selfPush;
    s += "push.g.v $callv_fn$ imm=-5\ncall.v imm=" + std::to_string(given.size()) + "\nadd.v.v\n";
    return s;
  }

  // The Sum routine (with its answering form) as callv_fn and as the member
  // "sum" of the global callv_holder; returns the function.
  KXObjectBase* SumHolder(KXObjectBase** holderOut) {
    Code_Function_AddRoutineAnswer(Sum, SumAnswer);
    KXObjectBase* fn = Global("callv_fn", JS_CreateBuiltinFunction(Sum, 0, false));
    KXObjectBase* holder = NewObject();
    RValue fnValue = ObjectValue(fn), holderValue = ObjectValue(holder);
    holder->Add("sum", &fnValue, FLAG_WRITABLE | FLAG_ENUMERABLE | FLAG_CONFIGURABLE);
    g_GC.globalObject->Add("callv_holder", &holderValue, FLAG_WRITABLE | FLAG_CONFIGURABLE);
    if (holderOut) *holderOut = holder;
    return fn;
  }

  // Runs a listing on runSelf; returns its result.
  RValue RunOnSelf(const std::string& listing) {
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    CCode* c = Code(listing);
    if (!c) return result;
    VM_ExecCode(c, runSelf, runSelf, &result, nullptr, ArgBlock(), nullptr);
    return result;
  }

  KXObjectBase* runSelf = nullptr;
  KXObjectBase* stackSelf = nullptr;
  KXObjectBase* boundSelf = nullptr;
  KXObjectBase* environment = nullptr;
};

constexpr const char* kSelfCode = "push.i -1\nconv.i.v\n";  // the running code's self
constexpr const char* kSelfObject = "push.g.v $callv_stack_self$ imm=-5\n";

TEST_F(CallValueTest, ScriptFunctions) {
  enum Self { RUN, STACK, BOUND };
  enum Locals { NONE, FREED, KEPT };
  const struct {
    const char* what;
    int flags, length;
    bool bindSelf;
    std::vector<double> bound, given;
    const char* selfPush;
    bool misalign;
    Self self;
    std::vector<double> args;
    const char* arguments;
    Locals locals;
  } cases[] = {
      {"plain call on the stack's self object", 0, 0, false, {}, {5, 6}, kSelfObject, false, STACK, {5, 6}, "", FREED},
      {"self code -1 names the running self", 0, 0, false, {}, {5}, kSelfCode, false, RUN, {5}, "", FREED},
      {"bound args lead the given ones", 0, 0, true, {1, 2}, {3}, kSelfCode, false, BOUND, {1, 2, 3}, "", FREED},
      {"bound self wins over a stack object", 0, 0, true, {}, {4}, kSelfObject, false, BOUND, {4}, "", FREED},
      {"bound args without a bound self", 0, 0, false, {8}, {9}, kSelfObject, false, STACK, {8, 9}, "", FREED},
      {"padded to length", 0, 3, false, {}, {7}, kSelfCode, false, RUN, {7, U, U}, "", FREED},
      {"bound args, padded, none given", 0, 3, true, {1}, {}, kSelfCode, false, BOUND, {1, U, U}, "", FREED},
      {"bound args on a misaligned stack", 0, 0, true, {1, 2, 3}, {4}, kSelfCode, true, BOUND, {1, 2, 3, 4}, "",
       FREED},
      {"padded on a misaligned stack", 0, 4, false, {}, {1}, kSelfObject, true, STACK, {1, U, U, U}, "", FREED},
      {"arguments object of the final arguments", 1, 4, true, {1}, {2}, kSelfCode, false, BOUND, {1, 2, U, U},
       "Arguments 1 2 u u", FREED},
      {"arguments object longer than length", 1, 1, false, {}, {2, 3}, kSelfCode, false, RUN, {2, 3},
       "Arguments 2 3", FREED},
      {"locals kept after the call", 2, 0, false, {}, {1}, kSelfCode, false, RUN, {1}, "", KEPT},
      {"arguments object in kept locals", 3, 0, false, {}, {1}, kSelfCode, false, RUN, {1}, "Arguments 1", KEPT},
      {"no locals object", 4, 0, false, {}, {1}, kSelfCode, false, RUN, {1}, "", NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KXObjectBase* fn = ScriptFunction(c.flags, c.length);
    Bind(fn, c.bindSelf, c.bound);
    g_seen = Seen();
    RValue r = RunOnSelf(CallListing(c.given, c.selfPush, c.misalign));
    ASSERT_TRUE(g_seen.called);
    EXPECT_EQ(r.val, 100 + double(c.args.size())) << "the result takes the place of callee, self and arguments";
    EXPECT_EQ(g_seen.args, Expect(c.args));
    EXPECT_EQ(g_seen.self, c.self == RUN ? runSelf : c.self == STACK ? stackSelf : boundSelf);
    EXPECT_EQ(g_seen.arguments, c.arguments);
    if (*c.arguments) {
      EXPECT_EQ(g_seen.callee, fn);
    }
    switch (c.locals) {
      case NONE: EXPECT_EQ(g_seen.locals, nullptr); break;
      case FREED: EXPECT_EQ(g_seen.localsGiven, 0) << "the call's locals object goes with the call"; break;
      case KEPT: EXPECT_EQ(g_seen.localsGiven, 1) << "the code keeps its locals object"; break;
    }
    if (c.locals != NONE) {
      ASSERT_NE(g_seen.locals, nullptr);
      EXPECT_EQ(g_seen.localsParent, environment);
    }
  }
}

// A method's bound self is the call's alone: after it the caller goes on
// with its own, whether the callee took a locals object or not.
TEST_F(CallValueTest, TheCallersSelfComesBackAfterAMethodCall) {
  for (int flags : {0, 4}) {
    KXObjectBase* fn = ScriptFunction(flags, 0);
    Bind(fn, true, {});
    for (bool checking : {false, true}) {
      SCOPED_TRACE(std::to_string(flags) + (checking ? " (checking loop)" : ""));
      g_VM.alwaysDebugLoop = checking;
      g_seen = Seen();
      RValue r = RunOnSelf(CallListing({}, kSelfCode, false) + "popz.v\ncall.i vm_test_callv_probe imm=0\n");
      EXPECT_EQ(g_seen.self, runSelf);
      RValue_Free(&r);
    }
  }
  g_VM.alwaysDebugLoop = false;
}

TEST_F(CallValueTest, ManyBoundArgumentsGrowTheStack) {
  // 3000 leading arguments take more than the run's 32 KB stack block.
  std::vector<double> bound(3000);
  for (size_t i = 0; i < bound.size(); ++i) bound[i] = double(i);
  KXObjectBase* fn = ScriptFunction(0, 0);
  Bind(fn, true, bound);
  RValue r = RunOnSelf(CallListing({-1}, kSelfCode, true));
  EXPECT_EQ(r.val, 100 + 3001);
  bound.push_back(-1);
  EXPECT_EQ(g_seen.args, Expect(bound));
}

// A routine's block holds its bound arguments, the given ones, then
// undefined up to the count it reads; it is told the count given.
TEST_F(CallValueTest, BuiltInRoutinesGetBoundArgumentsAndUndefinedUpToTheirCount) {
  KXObjectBase* fn = Global("callv_fn", JS_CreateBuiltinFunction(ReadsFive, 5, false));
  Bind(fn, true, {1, 2});
  for (bool misalign : {false, true}) {
    g_seen = Seen();
    RValue r = RunOnSelf(CallListing({3}, kSelfObject, misalign));
    EXPECT_EQ(r.val, 103);
    EXPECT_EQ(g_seen.args, "1 2 3 u u");
    EXPECT_EQ(g_seen.self, boundSelf);
  }
  // Bound arguments alone: the result takes the self value's slot.
  RValue r = RunOnSelf(CallListing({}, kSelfObject, false));
  EXPECT_EQ(r.val, 102);
  EXPECT_EQ(g_seen.args, "1 2 u u u");
}

// Every road to a built-in routine pads its arguments to the count it
// reads: a function value called from the run loop or by the call's handler,
// from native code (with no argument block at all), as an accessor's getter,
// as the function value of a callable id, as the construct routine "new"
// runs, and as the function value a built-in's name reads as.
TEST_F(CallValueTest, BuiltInRoutinesReadUndefinedPastTheGivenArgumentsOnEveryRoad) {
  KXObjectBase* fn = Global("callv_fn", JS_CreateBuiltinFunction(ReadsFive, 5, false));
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const char* self : {kSelfObject, kSelfCode}) {
      for (bool misalign : {false, true}) {
        g_seen = Seen();
        RValue r = RunOnSelf(CallListing({3}, self, misalign));
        EXPECT_EQ(r.val, 101);
        EXPECT_EQ(g_seen.args, "3 u u u u") << self << misalign << checking;
      }
    }
  }
  g_VM.alwaysDebugLoop = false;

  RValue result = RValue_OfKind(KIND_UNDEFINED), given = RValue_Real(3);
  g_seen = Seen();
  EXPECT_EQ(JS_CallScriptRef(runSelf, runSelf, &result, static_cast<CScriptRef*>(fn), ArgBlock(&given, 1)), RESULT_DONE);
  EXPECT_EQ(g_seen.args, "3 u u u u");
  g_seen = Seen();
  EXPECT_EQ(JS_CallScriptRef(runSelf, runSelf, &result, static_cast<CScriptRef*>(fn), ArgBlock()), RESULT_DONE);
  EXPECT_EQ(g_seen.args, "u u u u u");
  EXPECT_EQ(result.val, 0);

  KXObjectBase* pair = JS_CreateAccessor(nullptr, nullptr);
  GCRoots_Add(pair);
  RValue* getter = pair->GetSlot(0);
  getter->pObj = fn;
  getter->kind = KIND_ACCESSOR;
  GC_WriteBarrier(pair, fn);
  RValue accessor = ObjectValue(pair);
  g_seen = Seen();
  EXPECT_EQ(JS_CallAccessorGetter(runSelf, &result, &accessor), RESULT_DONE);
  EXPECT_EQ(g_seen.args, "u u u u u");
  GCRoots_Remove(pair);

  int id = -1;
  if (!Code_Function_Find("vm_test_reads_five", &id)) {
    Code_Function_Add("vm_test_reads_five", ReadsFive, 5);
    Code_Function_Find("vm_test_reads_five", &id);
  }
  RValue callee = RValue_Real(id);
  ArgBlock one(&given, 1);
  g_seen = Seen();
  EXPECT_EQ(VM_CallMethod(runSelf, runSelf, &result, &callee, one), RESULT_DONE);
  EXPECT_EQ(g_seen.args, "3 u u u u");
  EXPECT_EQ(result.val, 1);

  static_cast<CScriptRef*>(fn)->m_construct = ReadsFive;
  RValue newArgs[2] = {ObjectValue(fn), RValue_Real(3)};
  g_seen = Seen();
  F_New(&result, runSelf, runSelf, 2, newArgs);
  EXPECT_EQ(g_seen.args, "3 u u u u");

  RValue named = RValue_OfKind(KIND_UNDEFINED);
  ASSERT_TRUE(Variable_Global_GetValue(Code_Variable_IdOf("vm_test_reads_five"), ARRAY_NO_INDEX, &named, false,
                                       false));
  ASSERT_EQ(named.Kind(), KIND_OBJECT);
  g_seen = Seen();
  EXPECT_EQ(JS_CallScriptRef(runSelf, runSelf, &result, static_cast<CScriptRef*>(named.pObj), ArgBlock(&given, 1)), RESULT_DONE);
  EXPECT_EQ(g_seen.args, "3 u u u u");
  RValue_Free(&named);
}

// A routine without a bound self or bound arguments: the same call from the
// fast loop (which makes the call itself for an object self and aligned
// arguments) and from the checking loop, whatever the self value, the
// alignment and the number of arguments.
TEST_F(CallValueTest, PlainBuiltInRoutinesAreCalledAsTheHandlerCallsThem) {
  Global("callv_fn", JS_CreateBuiltinFunction(Routine, 2, false));
  const struct {
    std::vector<double> given;
    const char* self;
    bool misalign;
  } cases[] = {{{3, 4}, kSelfObject, false}, {{3, 4}, kSelfObject, true}, {{}, kSelfObject, false},
               {{5}, kSelfCode, false},      {{5, 6, 7}, kSelfObject, false}};
  for (const auto& c : cases) {
    std::string seen[2];
    for (bool checking : {false, true}) {
      g_VM.alwaysDebugLoop = checking;
      g_seen = Seen();
      RValue r = RunOnSelf(CallListing(c.given, c.self, c.misalign));
      seen[checking] = Text(r) + " (" + g_seen.args + ") " + (g_seen.self == stackSelf ? "stack self"
                                                             : g_seen.self == runSelf ? "run self"
                                                                                      : "other self");
      RValue_Free(&r);
    }
    g_VM.alwaysDebugLoop = false;
    EXPECT_EQ(seen[0], seen[1]) << c.self << c.misalign;
    EXPECT_EQ(seen[0], std::to_string(100 + c.given.size()) + " (" + Expect(c.given) + ") " +
                           (c.self == kSelfObject ? "stack self" : "run self"));
  }
}

// A routine with an answering form: the fast loop takes the answer for an
// object self value and at most three real arguments, also where the
// function is a method read from an object named along the global scope
// chain; every other call, and every call of the checking loop, runs the
// routine; the results agree.
TEST_F(CallValueTest, RoutinesWithAnAnsweringFormAnswerAsTheyWouldRun) {
  KXObjectBase* holder = nullptr;
  KXObjectBase* fn = SumHolder(&holder);
  // The method call on the holder: the holder pushed, then its member.
  const std::string method = "push.v $callv_holder$ imm=-11\npush.s \"sum\"\nconv.s.v\n"
                             "push.v $callv_holder$ imm=-11\npush.v $member$ imm=-10\n";
  auto methodCall = [&](const std::vector<double>& given, const std::string& lastArg) {
    std::string s = "push.d 100\nconv.d.v\n" + lastArg;
    for (size_t i = given.size(); i-- > 0;) s += "push.d " + Text(RValue_Real(given[i])) + "\nconv.d.v\n";
    const size_t n = given.size() + (lastArg.empty() ? 0 : 1);
    return s + method + "call.v imm=" + std::to_string(n) + "\nadd.v.v\n";
  };
  const struct {
    std::string listing;
    const char* result;
    bool answered;  // by the fast loop
  } cases[] = {
      {CallListing({3, 4}, kSelfObject, false), "107", true},
      {CallListing({}, kSelfObject, false), "100", true},
      {CallListing({5, 6, 7}, kSelfObject, false), "118", true},
      {CallListing({1, 2, 3, 4}, kSelfObject, false), "110", false},  // four arguments
      {CallListing({3, 4}, kSelfObject, true), "107", false},         // misaligned
      {CallListing({5}, kSelfCode, false), "105", false},             // self is no object value
      {methodCall({3, 4}, ""), "107", true},
      {methodCall({2, 3, 4}, ""), "109", true},
      {methodCall({1, 2, 3, 4}, ""), "110", false},
      {methodCall({3}, "push.s \"a\"\nconv.s.v\n"), "1103", false},  // a string argument
      {methodCall({}, ""), "100", true},  // (by the call op: the ops run by turns)
  };
  for (const auto& c : cases) {
    std::string seen[2];
    int answered[2];
    for (bool checking : {false, true}) {
      g_VM.alwaysDebugLoop = checking;
      g_seen = Seen();
      g_answered = 0;
      RValue r = RunOnSelf(c.listing);
      seen[checking] = Text(r);
      answered[checking] = g_answered;
      EXPECT_EQ(g_seen.called, checking || !c.answered) << c.listing;
      RValue_Free(&r);
    }
    g_VM.alwaysDebugLoop = false;
    EXPECT_EQ(seen[0], c.result) << c.listing;
    EXPECT_EQ(seen[1], c.result) << c.listing;
    EXPECT_EQ(answered[0], c.answered ? 1 : 0) << c.listing;
    EXPECT_EQ(answered[1], 0) << c.listing;
  }
  // A method without an answering form, called again by the same code: the
  // ops run by turns both times.
  KXObjectBase* plain = JS_CreateBuiltinFunction(Routine, 0, false);
  RValue plainValue = ObjectValue(plain);
  holder->Add("plain", &plainValue, FLAG_WRITABLE | FLAG_ENUMERABLE | FLAG_CONFIGURABLE);
  CCode* again = Code("push.d 100\nconv.d.v\npush.d 5\nconv.d.v\npush.d 6\nconv.d.v\n"
                      "push.v $callv_holder$ imm=-11\npush.s \"plain\"\nconv.s.v\n"
                      "push.v $callv_holder$ imm=-11\npush.v $member$ imm=-10\ncall.v imm=2\nadd.v.v\n");
  ASSERT_NE(again, nullptr);
  for (int round = 0; round < 2; ++round) {
    g_seen = Seen();
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(again, runSelf, runSelf, &result, nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(Text(result), "102");
    EXPECT_EQ(g_seen.args, "6 5");  // (the last pushed is the first)
    EXPECT_EQ(g_seen.self, holder);
  }
  // Bound arguments or a bound self: the routine runs.
  Bind(fn, false, {10});
  g_answered = 0;
  RValue r = RunOnSelf(CallListing({3, 4}, kSelfObject, false));
  EXPECT_EQ(Text(r), "117");
  EXPECT_EQ(g_answered, 0);
  KXObjectBase* selfBound = Global("callv_fn", JS_CreateBuiltinFunction(Sum, 0, false));
  Bind(selfBound, true, {});
  r = RunOnSelf(CallListing({3, 4}, kSelfObject, false));
  EXPECT_EQ(Text(r), "107");
  EXPECT_EQ(g_seen.self, boundSelf);
  EXPECT_EQ(g_answered, 0);
  RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  g_GC.globalObject->Add("callv_holder", &undefined, FLAG_WRITABLE | FLAG_CONFIGURABLE);
}

// A method call answered once remembers that its function had no bound
// arguments; bound arguments given to that function afterwards are laid out
// before the given ones when the same code runs again.
TEST_F(CallValueTest, AMethodCallSeesBoundArgumentsGivenAfterItWasAnswered) {
  KXObjectBase* fn = SumHolder(nullptr);
  CCode* call = Code("push.d 100\nconv.d.v\npush.d 4\nconv.d.v\npush.d 3\nconv.d.v\n"
                     "push.v $callv_holder$ imm=-11\npush.s \"sum\"\nconv.s.v\n"
                     "push.v $callv_holder$ imm=-11\npush.v $member$ imm=-10\ncall.v imm=2\nadd.v.v\n");
  ASSERT_NE(call, nullptr);
  auto run = [&] {
    g_answered = 0;
    g_seen = Seen();
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(call, runSelf, runSelf, &result, nullptr, ArgBlock(), nullptr);
    return Text(result);
  };
  EXPECT_EQ(run(), "107");
  EXPECT_EQ(g_answered, 1);
  EXPECT_EQ(run(), "107");
  EXPECT_EQ(g_answered, 1);
  Bind(fn, false, {10});
  EXPECT_EQ(run(), "117");
  EXPECT_EQ(g_answered, 0);
  EXPECT_EQ(g_seen.args, "10 3 4");
  RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  g_GC.globalObject->Add("callv_holder", &undefined, FLAG_WRITABLE | FLAG_CONFIGURABLE);
}

TEST_F(CallValueTest, ASelfValueThatNamesNoObject) {
  KXObjectBase* fn = ScriptFunction(0, 0);
  const std::string noone = "push.d 1\nconv.d.v\npush.i -4\nconv.i.v\npush.g.v $callv_fn$ imm=-5\ncall.v imm=1\n";
  try {
    RunOnSelf(noone);
    ADD_FAILURE() << "no error raised";
  } catch (const KXQVLException& e) {
    EXPECT_EQ(ErrorMessage(e.m_value), "Unable to get object for index -4\n");
  }
  EXPECT_FALSE(g_seen.called);
  // With errors quiet the call is skipped and yields undefined.
  g_VMError.quietErrors = true;
  RValue r = RunOnSelf(noone);
  g_VMError.quietErrors = false;
  EXPECT_FALSE(g_seen.called);
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
  // A bound self needs no self value.
  Bind(fn, true, {});
  r = RunOnSelf(noone);
  EXPECT_TRUE(g_seen.called);
  EXPECT_EQ(g_seen.self, boundSelf);
  EXPECT_EQ(r.val, 1);
}

// Native code calling a value that names no function: a number that is no
// built-in's index nor a script's callable id, or a value that is no method.
TEST_F(CallValueTest, ANativeCallOfWhatIsNoFunctionRaisesItsMessage) {
  RValue text = RValue_OfKind(KIND_UNDEFINED);
  text.SetString("not a function");
  const struct {
    RValue callee;
    std::string message;
  } cases[] = {
      {RValue_Real(-1), "attempting to call invalid function with script index -1"},
      {RValue_Real(g_BuiltinFunctions.count), "attempting to call invalid function with script index " +
                                                  std::to_string(g_BuiltinFunctions.count)},
      {RValue_Real(CALLABLE_SCRIPT_BASE + 9999), "attempting to call invalid function with script index " +
                                                     std::to_string(CALLABLE_SCRIPT_BASE + 9999)},
      {text, "argument is not a method, unable to call"},
      {RValue_OfKind(KIND_UNDEFINED), "argument is not a method, unable to call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RValue callee = c.callee;
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    try {
      ArgBlock none;
      EXPECT_EQ(VM_CallMethod(runSelf, runSelf, &result, &callee, none), RESULT_DONE);
      ADD_FAILURE() << "no error raised";
    } catch (const KXQVLException& e) {
      EXPECT_EQ(ErrorMessage(e.m_value), c.message);
    }
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
  }
  RValue_Free(&text);
}

// A script function called from native code (a standard object's callback
// such as Array forEach, a struct's dispose run by the collector) whose
// code makes a closure over its own locals, though its flags do not say
// that it keeps them: the closure keeps them, as in the interpreter's own
// calls (the closure counts in the run's localsGiven), and the collections
// after mark them through the closure.
TEST_F(CallValueTest, AClosureMadeInACallFromNativeCodeKeepsTheCallsLocals) {
  int id;
  if (!Code_Function_Find("@@script_ref@@", &id)) InitJavascriptFunctions();
  const int reader = Script("callv_reader", "push.d 1\nconv.d.v\nret.v\n");
  const int maker = Script("callv_maker", "push.d 7\nconv.d.v\npop.v.v $x$ imm=-7\npush.i " + std::to_string(reader) +
                                             "\nconv.i.v\ncall.i @@script_ref@@ imm=1\npop.v.v $callv_closure$ imm=-5\n"
                                             "push.d 1\nconv.d.v\nret.v\n");
  RValue script = RValue_Real(maker), made = RValue_Real(0);
  F_ScriptRef(&made, nullptr, nullptr, 1, &script);
  ASSERT_EQ(made.Kind(), KIND_OBJECT);
  auto* fn = static_cast<CScriptRef*>(Global("callv_fn", made.pObj));
  const auto closureEnvironment = []() -> KXObjectBase* {
    RValue closure;
    Variable_Global_GetValue(Code_Variable_IdOf("callv_closure"), ARRAY_NO_INDEX, &closure, false, false);
    if (closure.Kind() != KIND_OBJECT || !closure.pObj) return nullptr;
    const RValue& env = static_cast<CScriptRef*>(closure.pObj)->m_environment;
    return env.Kind() == KIND_OBJECT ? env.pObj : nullptr;
  };

  // A callback: native code calls the function.
  RValue out = RValue_OfKind(KIND_UNDEFINED);
  EXPECT_EQ(JS_CallScriptRef(runSelf, runSelf, &out, fn, ArgBlock()), 0);
  EXPECT_EQ(out.val, 1);
  KXObjectBase* environment = closureEnvironment();
  ASSERT_NE(environment, nullptr);
  GC_CollectAll();  // marks the closure's environment: freed memory before
  EXPECT_EQ(closureEnvironment(), environment);
  EXPECT_EQ(environment->m_parent, nullptr) << "the locals of a call of a function without environment";

  // A struct's dispose, called by the collector after the sweep that finds
  // the struct unreachable.
  SetGlobal("callv_closure", RValue_OfKind(KIND_UNDEFINED));
  RValue struct_;
  JS_ConstructPlainObject(&struct_, nullptr, nullptr, 0, nullptr);  // held by nothing
  KXObjectBase* doomed = struct_.pObj;
  JS_SetDefaultHooks(doomed);
  doomed->AddObject("dispose", fn, 0);
  GC_CollectAll();
  environment = closureEnvironment();
  ASSERT_NE(environment, nullptr) << "the dispose ran";
  GC_CollectAll();
  GC_CollectAll();
  EXPECT_EQ(closureEnvironment(), environment);
  SetGlobal("callv_closure", RValue_OfKind(KIND_UNDEFINED));
}

}  // namespace
