// The Function prototype (toString, call, apply, bind), the Boolean wrapper
// and the seven error kinds.
#include "js_fixture.h"

namespace {

using JSFunctions = JSLibTest;

// What the probe was called with: this and its arguments as text.
struct ProbeSeen {
  // The tests observe calls through this record: script-level call, apply and bind end in Probe,
  // which notes the this and the arguments that reached it. The test then compares g_probe with
  // what it passed in. Only the latest call is kept, so the checks have to follow the call they
  // belong to.
  KXObjectBase* self = nullptr;
  std::string args;
} g_probe;

// Answers with the argument count, so a test can also check the number of arguments through the
// call's result.
void Probe(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  g_probe.self = self;
  // The text is appended to below, so without this the arguments of an earlier call would stay in
  // front.
  g_probe.args.clear();
  for (int i = 0; i < argc; ++i) g_probe.args.append(i ? "," : "").append(JSLibTest::ToText(args[i]));
  *result = RValue_Real(argc);
}

TEST_F(JSFunctions, CallAndApplyChooseThisAndPassArguments) {
  RValue probe = ObjectValue(NewFunction(Probe, 2));
  KXObjectBase* o = NewObject(g_JSObjectModel.objectPrototype);
  // The probe is the this of "call" here; the first argument becomes the probe's own this and only
  // the rest are passed on.
  Call(probe, "call", {Undefined(), Number(1), Number(2)});
  EXPECT_EQ(g_probe.self, g_GC.globalObject) << "undefined gives the global object";
  EXPECT_EQ(g_probe.args, "1,2");
  Call(probe, "call", {Number(7)});
  EXPECT_STREQ(g_probe.self->m_className, "Number") << "a primitive is wrapped";
  EXPECT_EQ(g_probe.args, "");
  // A plain object with a length and index-named properties, to show that apply does not insist on
  // a real array.
  KXObjectBase* list = NewObject(g_JSObjectModel.objectPrototype);
  list->AddReal("length", 2, 7);
  list->AddString("0", "x", 7);
  list->AddString("1", "y", 7);
  Call(probe, "apply", {ObjectValue(o), ObjectValue(list)});
  EXPECT_EQ(g_probe.self, o);
  EXPECT_EQ(g_probe.args, "x,y");
  Call(probe, "apply", {ObjectValue(o), ArrayOf({Number(3)})});
  EXPECT_EQ(g_probe.args, "3");
  Call(probe, "apply", {ObjectValue(o), RValue_OfKind(KIND_NULL)});
  EXPECT_EQ(g_probe.args, "");
  EXPECT_EQ(Call(probe, "apply", {ObjectValue(o), Number(3)}).thrown,
            "TypeError: Second argument to Function.prototype.apply is not an object");
  // The count does not fit in 32 bits, and the message has to show it in full.
  list->AddReal("length", 1e12, 7);
  EXPECT_EQ(Call(probe, "apply", {ObjectValue(o), ObjectValue(list)}).thrown,
            "RangeError: Function.prototype.apply : too many arguments (1000000000000)");
  // The prototype makes "call" reachable, but the object itself cannot be called, so the error
  // comes from "call" and not from the fixture's "<not callable>" check.
  RValue notAFunction = ObjectValue(NewObject(g_JSObjectModel.functionPrototype));
  EXPECT_EQ(Call(notAFunction, "call").thrown, "TypeError: Using Function.prototype.call on a non-callable object");
}

TEST_F(JSFunctions, BindPutsItsArgumentsFirst) {
  RValue probe = ObjectValue(NewFunction(Probe, 3));
  KXObjectBase* o = NewObject(g_JSObjectModel.objectPrototype);
  auto bound = Call(probe, "bind", {ObjectValue(o), Number(5)});
  ASSERT_EQ(bound.thrown, "");
  // The probe declares 3 parameters and one is bound, which leaves 2.
  EXPECT_EQ(Get(bound.value, "length").val, 2);
  CallFunction(bound.value, Undefined(), {Number(6)});
  EXPECT_EQ(g_probe.self, o);
  EXPECT_EQ(g_probe.args, "5,6");
  // Bound again: the first this and leading arguments stay in front.
  auto twice = Call(bound.value, "bind", {ObjectValue(NewObject()), Number(7)});
  // The second bind's this is ignored, its 7 goes behind the 5 already bound, and the 8 of the
  // call comes last.
  CallFunction(twice.value, Undefined(), {Number(8)});
  EXPECT_EQ(g_probe.self, o);
  EXPECT_EQ(g_probe.args, "5,7,8");
  EXPECT_EQ(Get(twice.value, "length").val, 1);
  EXPECT_EQ(Call(Call(probe, "bind", {ObjectValue(o), Number(1), Number(2), Number(3), Number(4)}).value, "call").value.val, 4);
  // Four arguments bound to a function of 3 parameters would leave -1; the length stops at 0.
  EXPECT_EQ(Get(Call(probe, "bind", {ObjectValue(o), Number(1), Number(2), Number(3), Number(4)}).value, "length").val,
            0);
  // "caller" and "arguments" refuse to be read.
  RValue caller;
  // The read itself reports RESULT_DONE although its getter throws; the error is found only in the
  // pending exception, which Thrown() then reads and clears.
  ASSERT_EQ(Uncaught([&] {
              g_VMError.errorSeen = true;
              return JS_Object_Get(bound.value.pObj, &caller, "caller");
            }),
            RESULT_DONE);
  EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(JSFunctions, ToString) {
  RValue probe = ObjectValue(NewFunction(Probe));
  const std::string text = Str(Call(probe, "toString").value);
  // Only the start and the "() {}" are checked; what stands between them is left open.
  EXPECT_EQ(text.rfind("function ", 0), 0u) << text;
  EXPECT_NE(text.find("() {}"), std::string::npos);
  EXPECT_EQ(Call(probe, "toString").thrown, "");
  EXPECT_EQ(CallFunction(Get(probe, "toString"), ObjectValue(NewObject()), {}).thrown, "TypeError: NoMessage");
}

TEST_F(JSFunctions, Boolean) {
  RValue boolean = Global("Boolean");
  EXPECT_EQ(Str(Call(New("Boolean", {Number(0)}).value, "toString").value), "false");
  EXPECT_EQ(Str(Call(New("Boolean", {Text("x")}).value, "toString").value), "true");
  // Slot 0 of a constructor holds its prototype object; the error test below relies on the same
  // layout.
  RValue prototype = *boolean.pObj->PeekSlot(0);
  EXPECT_EQ(Str(Call(prototype, "toString").value), "false") << "the prototype holds false";
  auto value = Call(New("Boolean", {Number(1)}).value, "valueOf");
  EXPECT_EQ(value.value.Kind(), uint32_t(KIND_BOOL));
  EXPECT_EQ(value.value.val, 1);
  EXPECT_EQ(CallFunction(Get(prototype, "toString"), ObjectValue(NewObject()), {}).thrown,
            "TypeError: Boolean.toString : object is not a Boolean");
  EXPECT_EQ(CallFunction(Get(prototype, "valueOf"), ObjectValue(NewObject()), {}).thrown,
            "TypeError: Boolean.valueOf : object is not a Boolean");
  // The class name sets this object apart from the plain ones above, so it gets a text where they
  // get a TypeError, and the false held by its prototype is not used.
  KXObjectBase* bare = NewObject(g_JSObjectModel.booleanPrototype);
  bare->SetClassName("Boolean");
  EXPECT_EQ(Str(Call(ObjectValue(bare), "toString").value), "unknown-bool") << "only an own value counts";
  // Called without new, Boolean returns a primitive and not a wrapper object.
  auto called = CallFunction(boolean, Undefined(), {Text("")});
  EXPECT_EQ(called.value.Kind(), uint32_t(KIND_BOOL));
  EXPECT_EQ(called.value.val, 0);
}

TEST_F(JSFunctions, Errors) {
  const char* kinds[] = {"Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError"};
  for (const char* kind : kinds) {
    auto made = New(kind, {Text("bad")});
    ASSERT_EQ(made.thrown, "") << kind;
    // The class name is "Error" for all seven kinds; the kind itself shows in the text and in the
    // prototype.
    EXPECT_STREQ(made.value.pObj->m_className, "Error");
    EXPECT_EQ(Str(Call(made.value, "toString").value), std::string(kind) + ": bad");
    RValue constructor = Global(kind);
    EXPECT_EQ(made.value.pObj->m_prototype, constructor.pObj->PeekSlot(0)->pObj);
    if (std::string(kind) != "Error") {
      EXPECT_EQ(made.value.pObj->m_prototype->m_prototype, g_JSObjectModel.errorPrototypes[JS_ERROR_ERROR]);
    }
  }
  EXPECT_EQ(Str(Call(New("TypeError").value, "toString").value), "TypeError") << "no message: the kind alone";
  auto nameless = New("Error", {Text("only the message")});
  // An own empty name hides the inherited "Error", and toString then leaves out the colon as well.
  nameless.value.pObj->AddString("name", "", 0);
  EXPECT_EQ(Str(Call(nameless.value, "toString").value), "only the message");
  EXPECT_EQ(CallFunction(Get(nameless.value, "toString"), ObjectValue(NewObject()), {}).thrown, "TypeError: NoMessage");
  // The native throwers use the same prototypes.
  Uncaught([] { JS_ThrowRangeError("out of %s", "range"); });
  RValue& thrown = g_ScriptException.value;
  // Checked before toString is called: CallFunction ends with Thrown(), which frees and resets the
  // exception that this reference points into.
  EXPECT_EQ(thrown.pObj->m_prototype, g_JSObjectModel.errorPrototypes[JS_ERROR_RANGE]);
  EXPECT_EQ(Str(Call(thrown, "toString").value), "RangeError: out of range");
  Thrown();
}

}  // namespace
