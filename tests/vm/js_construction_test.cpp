// The construction and type helper built-ins, with script functions run by
// the interpreter.
#include <gtest/gtest.h>

#include <string>

#include "vm/code_entry.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "vm/js_construction.h"
#include "value/js_conversions.h"
#include "vm/js_helper_builtins.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "value/value_test_env.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

// Checks the built-ins that create objects, arrays and accessors and that answer typeof and
// instanceof. Small listings become scripts, ScriptFunction wraps a script id in a function
// object, and that object goes in as the first argument of the construction calls, whose results
// are then read back through object slots. Other tests run a listing in the interpreter so that it
// makes the calls itself. The tests share the global exception state and the object model switch,
// so both are set before and reset after each test. After an expected error, Thrown reads the
// pending value and clears it, which lets the next case start empty.
class JSConstructionTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    int id;
    // One name stands in for the whole set: if it is already registered, the set is not registered
    // again, although SetUp runs before each test.
    if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
    g_JSObjectModel.enabled = true;
    ClearException();
  }
  void TearDown() override {
    ClearException();
    // Assigning a default state resets the whole model, not only the enabled flag set in SetUp, so
    // nothing carries over to tests that run without it.
    g_JSObjectModel = JSObjectModelState();
    VmTest::TearDown();
  }
  static void ClearException() {
    // The held value is released before the state is overwritten, because the assignment below
    // replaces the only place it is reached from here.
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
  }
  // The thrown error's kind and message, "Kind: message"; empty when none.
  static std::string Thrown() {
    // (a throw nothing took is no longer pending; its value stays)
    if (g_ScriptException.value.Kind() != KIND_OBJECT) return "";
    RValue name, message;
    JS_Object_GetOwnProperty(g_ScriptException.value.pObj, &name, "name");
    JS_Object_GetOwnProperty(g_ScriptException.value.pObj, &message, "message");
    // A property that holds no string shows as "?", so an incomplete error object gives a readable
    // mismatch instead of building a string from a null pointer.
    std::string text = std::string(name.GetString() ? name.GetString() : "?") + ": " +
                       (message.GetString() ? message.GetString() : "?");
    // Clearing comes after the text has been copied out. It also means a second call in a row
    // returns an empty string, so each error can be read once.
    ClearException();
    return text;
  }
  // Sets the pointer and the kind directly, so a null pointer is accepted too and gives a value of
  // object kind with no object behind it. The typeof and instanceof tables use that form.
  static RValue ObjectValue(KXObjectBase* obj) {
    RValue v;
    v.pObj = obj;
    v.kind = KIND_OBJECT;
    return v;
  }
  // A function object for a script, as "@@script_ref@@" makes it.
  static RValue ScriptFunction(int scriptId) {
    // The result starts as the number 0, so if no function object is made the kind shows it, and
    // the kind check below then skips the root.
    RValue id = RValue_Real(scriptId), fn = RValue_Real(0);
    F_ScriptRef(&fn, nullptr, nullptr, 1, &id);
    if (fn.Kind() == KIND_OBJECT) GCRoots_Add(fn.pObj);
    return fn;
  }
  // Returns -1 when the object has no such slot, so a missing member fails a comparison with 4 or
  // 5 instead of reading through null. The value passed must hold a real object, as its pointer is
  // not checked.
  static double Member(const RValue& obj, const char* name) {
    const RValue* cell = obj.pObj->PeekSlot(Code_Variable_Find(name));
    return cell ? cell->val : -1;
  }
};

TEST_F(JSConstructionTest, Typeof) {
  RValue array;
  RValue_SetNewArray(&array);
  RValue text = RValue();
  text.InitString("s");
  RValue fn = ScriptFunction(Script("typeof_fn", "push.d 0\nconv.d.v\nret.v\n"));
  RValue plain;
  JS_ConstructPlainObject(&plain, nullptr, nullptr, 0, nullptr);
  const struct {
    RValue v;
    const char* name;
  } cases[] = {
      {RValue_Real(1), "number"},   {RValue_Int64(1), "number"},     {text, "string"},
      {RValue_OfKind(KIND_UNDEFINED), "undefined"}, {RValue(), "undefined"}, {fn, "function"},
      {plain, "object"},            {ObjectValue(nullptr), "object"}, {RValue_OfKind(KIND_NULL), "object"},
      {RValue_Bool(true), "boolean"}, {array, "[[unknown]]"},
  };
  // An unset value and an undefined one both give "undefined", while the null kind and an object
  // value with a null pointer both give "object". A script array is neither and gives
  // "[[unknown]]".
  for (const auto& c : cases) {
    RValue arg = c.v, result = RValue_Real(0);
    F_Typeof(&result, nullptr, nullptr, 1, &arg);
    EXPECT_STREQ(result.GetString(), c.name);
    // The result holds a string, so it is released in each round before a new result value
    // replaces it.
    RValue_Free(&result);
  }
  RValue_Free(&text);
  RValue_Free(&array);
}

TEST_F(JSConstructionTest, NewRunsTheScriptOnANewObjectAndInstanceofFindsIt) {
  // function Point(x) { self.px = x; return 99 }
  const int point = Script("Point", "push.v $x$ imm=-13 id=0\npop.v.v $px$ imm=-1\npush.d 99\nconv.d.v\nret.v\n", 4, 1);
  RValue fn = ScriptFunction(point);
  ASSERT_EQ(fn.Kind(), KIND_OBJECT);
  auto* ref = static_cast<CScriptRef*>(fn.pObj);
  EXPECT_STREQ(ref->m_className, "Function");
  RValue length;
  JS_Object_GetOwnProperty(ref, &length, "length");
  // The script was declared with one argument, and that count is what the function object reports
  // as its length.
  EXPECT_EQ(length.val, 1);
  // Cell 0 of a function object holds the prototype for the objects it constructs; the check on
  // the made object's m_prototype below relies on this.
  const RValue* holder = ref->PeekSlot(0);
  ASSERT_TRUE(holder && holder->Kind() == KIND_OBJECT);
  EXPECT_STREQ(holder->pObj->m_className, "FunctionPrototype");
  EXPECT_EQ(holder->flags, 6u);

  RValue args[3] = {fn, RValue_Real(5), RValue_Real(6)};
  RValue made = RValue_Real(0);
  // The function takes args[0] and the script sees 5 and 6. It stores its argument 0, so px
  // becomes 5, and the 6 is beyond its declared count. The script returns 99, yet the result must
  // be the new object, so a number returned by a constructor is dropped.
  F_New(&made, nullptr, nullptr, 3, args);
  ASSERT_EQ(made.Kind(), KIND_OBJECT);
  GCRoots_Add(made.pObj);
  EXPECT_EQ(Member(made, "px"), 5) << "every argument after the first reaches the constructor";
  EXPECT_EQ(made.pObj->m_prototype, holder->pObj);

  // The function comes first and the tested value second, the reverse of how "made instanceof fn"
  // reads in script.
  RValue instArgs[2] = {fn, made};
  RValue answer = RValue_Real(0);
  F_Instanceof(&answer, nullptr, nullptr, 2, instArgs);
  EXPECT_EQ(answer.Kind(), KIND_BOOL);
  EXPECT_EQ(answer.val, 1);
  // The answer still holds 1 from the call before, so reading 0 afterwards proves that this call
  // wrote it.
  RValue notObject[2] = {fn, RValue_Real(3)};
  F_Instanceof(&answer, nullptr, nullptr, 2, notObject);
  EXPECT_EQ(answer.val, 0) << "a left side that is no object is not an instance";
  EXPECT_EQ(Thrown(), "");
}

// A call with fewer arguments than the function's "length" runs on a padded
// block of counted copies: the callee replacing an argument releases its own
// copy, not the caller's value, and what it leaves in the block is released.
TEST_F(JSConstructionTest, PaddedCallsCountTheirArguments) {
  // function (a, b) { a = "replaced"; b = "padded"; return a }
  const int f = Script("pad_fn",
                       "push.s \"replaced\"\nconv.s.v\npop.v.v $x$ imm=-13 id=0\n"
                       "push.s \"padded\"\nconv.s.v\npop.v.v $x$ imm=-13 id=1\n"
                       "push.v $x$ imm=-13 id=0\nret.v\n",
                       4, 2);
  RValue fn = ScriptFunction(f);
  ASSERT_EQ(fn.Kind(), KIND_OBJECT);
  RValue arg;
  arg.InitString("the caller's own text");
  RValue out = RValue_OfKind(KIND_UNDEFINED);
  // One argument is given where two are declared, so argument 1 exists only in the padded block.
  // The script overwrites both and returns argument 0, which gives "replaced" here while the
  // caller's value must keep its own text.
  EXPECT_EQ(JS_CallScriptRef(nullptr, nullptr, &out, static_cast<CScriptRef*>(fn.pObj), ArgBlock(&arg, 1)), RESULT_DONE);
  EXPECT_STREQ(out.GetString(), "replaced");
  ASSERT_EQ(arg.Kind(), KIND_STRING);
  EXPECT_STREQ(arg.GetString(), "the caller's own text");
  EXPECT_EQ(arg.pRefString->m_refCount, 1) << "the copy the call made was released";
  RValue_Free(&out);
  RValue_Free(&arg);
}

TEST_F(JSConstructionTest, NewAndInstanceofErrors) {
  RValue plain;
  JS_ConstructPlainObject(&plain, nullptr, nullptr, 0, nullptr);
  GCRoots_Add(plain.pObj);
  RValue bareFunction;
  // Unlike ScriptFunction, this makes a script reference with no script and no prototype set up,
  // so it counts as a function but fails the later constructor check.
  bareFunction.SetNewScriptRef();
  GCRoots_Add(bareFunction.pObj);
  RValue result = RValue_Real(0);
  // Each entry gets one check further than the one before: nothing at all, a value that is no
  // object, an object that is no function, and a function without a constructor.
  const struct {
    RValue ctor;
    const char* error;
  } newCases[] = {
      {RValue(), "ReferenceError: Trying to find a constructor which does not exist"},
      {RValue_Real(1), "TypeError: Trying to construct something which isn't an object"},
      {plain, "TypeError: Trying to construct something that isn't a function"},
      {bareFunction, "TypeError: Trying to construct something that does not have a constructor"},
  };
  for (const auto& c : newCases) {
    RValue arg = c.ctor;
    Uncaught([&] { F_New(&result, nullptr, nullptr, 1, &arg); });
    EXPECT_EQ(Thrown(), c.error);
  }
  const struct {
    // The fields follow the argument order of the built-in, with the right side first.
    RValue rhs, lhs;
    const char* error;
  } instanceofCases[] = {
      {plain, RValue(), "ReferenceError: lhs of instanceof does not exist"},
      {RValue(), plain, "ReferenceError: rhs of instanceof does not exist"},
      {RValue_Real(1), plain, "TypeError: Trying to look for instances of something which isn't an object"},
      {plain, plain, "TypeError: Trying to find instances of something which isn't a function (2)"},
      {bareFunction, plain, "TypeError: Trying to find instances of something which isn't a function (1)"},
      {ObjectValue(nullptr), plain, ""},
  };
  for (const auto& c : instanceofCases) {
    RValue args[2] = {c.rhs, c.lhs};
    // An empty expected text means the call must finish normally, so it is made directly; the
    // others must throw and go through Uncaught. A null object on the right side is the case that
    // raises nothing.
    if (*c.error)
      Uncaught([&] { F_Instanceof(&result, nullptr, nullptr, 2, args); });
    else
      F_Instanceof(&result, nullptr, nullptr, 2, args);
    EXPECT_EQ(Thrown(), c.error);
  }
  // A function whose cell 0 holds no object cannot answer.
  static_cast<CScriptRef*>(bareFunction.pObj)->m_hasInstance = [](CScriptRef*, const RValue*) { return 2; };
  // The replacement m_hasInstance returns 2, which is neither the 0 nor the 1 of an answer, and
  // the built-in turns it into a TypeError. Before the replacement the same function failed with
  // the "(1)" message instead.
  RValue args[2] = {bareFunction, plain};
  Uncaught([&] { F_Instanceof(&result, nullptr, nullptr, 2, args); });
  EXPECT_EQ(Thrown(), "TypeError: Left-hand side of instanceof is not an object");
}

TEST_F(JSConstructionTest, LiteralsAndForInThroughTheInterpreter) {
  // n = 0; for (k in OBJECT) n += 1; return n
  const std::string count =
      "call.i @@ForInIterator@@ imm=1\npop.v.v $b$ imm=-7\n"
      "push.d 0\nconv.d.v\npop.v.v $d$ imm=-7\n"
      "top:\npush.l.v $b$ imm=-7\ncall.i @@ForInIteratorGetNext@@ imm=1\npop.v.v $c$ imm=-7\n"
      "push.l.v $c$ imm=-7\ncall.i @@typeof@@ imm=1\npush.s \"undefined\"\nconv.s.v\nset.v.v mode=4\nbf done\n"
      "push.l.v $d$ imm=-7\npush.d 1\nadd.d.v\npop.v.v $d$ imm=-7\nb top\n"
      "done:\npush.l.v $b$ imm=-7\ncall.i @@ForInIteratorDelete@@ imm=1\npopz.v\npush.l.v $d$ imm=-7\nret.v\n";
  // {a: 1, b: 2}: the pairs pushed last first.
  RValue r = Run("push.d 2\nconv.d.v\npush.s \"b\"\nconv.s.v\npush.d 1\nconv.d.v\npush.s \"a\"\nconv.s.v\n"
                 "call.i @@NewObject@@ imm=4\n" + count);
  // The count passed to @@NewObject@@ is of values, not pairs, so two pairs need 4. The loop adds
  // one per key and stops when the next key has the type "undefined", here after "a" and "b".
  EXPECT_EQ(r.val, 2);
  // [7, 8, 9]: three elements listed, "length" not.
  r = Run("push.d 9\nconv.d.v\npush.d 8\nconv.d.v\npush.d 7\nconv.d.v\ncall.i @@NewArray@@ imm=3\n" + count);
  EXPECT_EQ(r.val, 3);

  // Called directly, the block runs name, value, name, value. The listing above pushes in reverse
  // because the value pushed last becomes the first argument.
  RValue pairs[4];
  pairs[0].InitString("a");
  pairs[1] = RValue_Real(1);
  pairs[2].InitString("b");
  pairs[3] = RValue_Real(2);
  RValue obj = RValue_Real(0);
  F_NewObject(&obj, nullptr, nullptr, 4, pairs);
  RValue a;
  JS_Object_GetOwnProperty(obj.pObj, &a, "a");
  EXPECT_EQ(a.val, 1);
  EXPECT_EQ(a.flags, 7u);
  RValue_Free(&pairs[0]);
  RValue_Free(&pairs[2]);

  RValue three[3] = {RValue_Real(7), RValue_Real(8), RValue_Real(9)};
  RValue array = RValue_Real(0);
  F_NewArray(&array, nullptr, nullptr, 3, three);
  // The elements live in a separate store object, not in the slots of the array object itself.
  KXObjectBase* store = JS_ArrayElementStore(array.pObj);
  // Three elements get room for eight, so the capacity says nothing about the length; m_slotCount
  // does.
  EXPECT_EQ(store->m_slotCapacity, 8);
  EXPECT_EQ(store->m_slotCount, 3);
  EXPECT_EQ(store->m_slots[0].val, 7);
  EXPECT_EQ(store->m_slots[2].flags, 7u);

  RValue scriptArray = RValue_Real(0);
  // The same three numbers now make a script array, which has its own kind and is released with
  // RValue_Free, not an object with an element store.
  F_NewQVLArray(&scriptArray, nullptr, nullptr, 3, three);
  ASSERT_EQ(scriptArray.Kind(), KIND_ARRAY);
  EXPECT_EQ(scriptArray.pArray->Length(), 3);
  EXPECT_EQ(scriptArray.pArray->Element(1)->val, 8);
  RValue_Free(&scriptArray);
}

TEST_F(JSConstructionTest, StructConstructorsByScriptId) {
  // function Vec(x) constructor { self.vx = x }
  const int vec = Script("Vec", "push.v $x$ imm=-13 id=0\npop.v.v $vx$ imm=-1\npush.d 0\nconv.d.v\nret.v\n", 4, 1);
  RValue fn = ScriptFunction(vec);
  auto* ref = static_cast<CScriptRef*>(fn.pObj);
  // F_NewQVLObject accepts a function object only with this flag; the same call is repeated
  // further down with the flag cleared and must then throw.
  ref->m_flags |= OBJFLAG_CONSTRUCTOR;
  RValue statics;
  JS_ConstructPlainObject(&statics, nullptr, nullptr, 0, nullptr);
  // The object set here becomes the prototype of what is constructed, where F_New took it from
  // cell 0 of the function.
  ref->m_extraObject = statics.pObj;
  RValue args[2] = {fn, RValue_Real(4)};
  RValue made = RValue_Real(0);
  F_NewQVLObject(&made, nullptr, nullptr, 2, args);
  ASSERT_EQ(made.Kind(), KIND_OBJECT);
  GCRoots_Add(made.pObj);
  EXPECT_EQ(Member(made, "vx"), 4);
  EXPECT_EQ(made.pObj->m_prototype, statics.pObj);
  EXPECT_STREQ(made.pObj->m_className, "Vec");
  EXPECT_NE(ref->m_boundSelf.pObj, made.pObj) << "the constructor's own binding is put back";

  RValue unset;
  Uncaught([&] { F_NewQVLObject(&made, nullptr, nullptr, 1, &unset); });
  EXPECT_EQ(Thrown(), "ReferenceError: Trying to find a constructor which does not exist");
  ref->m_flags &= ~OBJFLAG_CONSTRUCTOR;
  // The inner handler passes the thrown value on to ErrorMessage. If nothing is thrown, an unset
  // value goes in instead and the comparison is left to fail.
  EXPECT_EQ(ErrorMessage([&] {
              try {
                F_NewQVLObject(&made, nullptr, nullptr, 2, args);
              } catch (const KXQVLException& e) {
                return e.m_value;
              }
              return RValue();
            }()),
            "target function for 'new' must be a constructor");

  // By script id: the method made for the script is kept as the global
  // variable named after it and used again.
  RValue byId[2] = {RValue_Real(vec), RValue_Real(1)};
  // Only the global variable left behind matters here, so a script exception is swallowed and the
  // made value is not looked at.
  auto construct = [&] {
    try {
      F_NewQVLObject(&made, nullptr, nullptr, 2, byId);
    } catch (const KXQVLException&) {
      // the method the registry makes carries no constructor flag
    }
  };
  construct();
  const RValue* variable = g_GC.globalObject->PeekSlot(Code_Variable_Find("Vec"));
  ASSERT_NE(variable, nullptr);
  ASSERT_EQ(variable->Kind(), KIND_OBJECT);
  // The pointer from the first call is kept, since a second method made for the same script would
  // show up as a different address.
  KXObjectBase* method = variable->pObj;
  construct();
  EXPECT_EQ(g_GC.globalObject->PeekSlot(Code_Variable_Find("Vec"))->pObj, method) << "made once";
  // A swallowed exception may still have left its value in the global state.
  ClearException();
}

TEST_F(JSConstructionTest, CopyStaticOnlyBeforeTheStaticsAreInitialised) {
  const int parent = Script("Parent", "push.d 0\nconv.d.v\nret.v\n");
  // Script returns an id that starts at 100000, while Script_Find takes the plain index, so an id
  // of 100007 would be looked up as 7.
  CScript_GetCode(Script_Find(parent - 100000))->GetStaticObject()->AddReal("shared", 5, 7);
  CCode* child = Code("push.i " + std::to_string(parent) + "\nconv.i.v\ncall.i @@CopyStatic@@ imm=1\npopz.v\n");
  RValue self;
  JS_ConstructPlainObject(&self, nullptr, nullptr, 0, nullptr);
  GCRoots_Add(self.pObj);
  RValue result = RValue_Real(0);
  // Running the child executes @@CopyStatic@@ with the parent's id. That copies "shared" into the
  // child's own static object and makes that object the prototype of self.
  VM_ExecCode(child, self.pObj, self.pObj, &result, nullptr, ArgBlock(), nullptr);
  KXObjectBase* statics = child->GetStaticObject();
  const RValue* shared = statics->PeekSlot(Code_Variable_Find("shared"));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->val, 5);
  EXPECT_EQ(self.pObj->m_prototype, statics);

  // This member marks the child's statics as initialised. The parent gains "later" only
  // afterwards, so finding it in the child would mean that the second run copied again.
  statics->AddReal("@@statics_initialised@@", 1, 0);
  CScript_GetCode(Script_Find(parent - 100000))->GetStaticObject()->AddReal("later", 1, 7);
  VM_ExecCode(child, self.pObj, self.pObj, &result, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(statics->PeekSlot(Code_Variable_IdOf("later")), nullptr) << "copied only the first time";
}

TEST_F(JSConstructionTest, ValueBuiltins) {
  RValue self, other;
  JS_ConstructPlainObject(&self, nullptr, nullptr, 0, nullptr);
  JS_ConstructPlainObject(&other, nullptr, nullptr, 0, nullptr);
  GCRoots_Add(self.pObj);
  GCRoots_Add(other.pObj);
  RValue r = RValue_Real(0);
  F_This(&r, self.pObj, other.pObj, 0, nullptr);
  EXPECT_EQ(r.pObj, self.pObj);
  F_Other(&r, self.pObj, other.pObj, 0, nullptr);
  EXPECT_EQ(r.pObj, other.pObj);
  F_Null(&r, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(r.Kind(), KIND_NULL);
  F_NullObject(&r, nullptr, nullptr, 0, nullptr);
  // The kind is object but the pointer is null, unlike the null kind from F_Null, so code that
  // tests only the kind must still check the pointer.
  EXPECT_EQ(r.Kind(), KIND_OBJECT);
  EXPECT_EQ(r.pObj, nullptr);
  F_Global(&r, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(r.pObj, g_GC.globalObject);
  // The instance number -1 stands for self, so the call must return the self object and not other.
  RValue target = RValue_Real(-1);
  F_GetInstance(&r, self.pObj, other.pObj, 1, &target);
  EXPECT_EQ(r.pObj, self.pObj);

  RValue fn = ScriptFunction(Script("getter", "push.d 1\nconv.d.v\nret.v\n"));
  RValue propertyArgs[2] = {RValue_Real(0), fn};  // setter (none), getter
  F_NewProperty(&r, nullptr, nullptr, 2, propertyArgs);
  ASSERT_EQ(r.Kind(), KIND_OBJECT);
  EXPECT_EQ(r.pObj->m_objectKind, OBJKIND_ACCESSOR);
  EXPECT_EQ(r.pObj->PeekSlot(0)->Kind(), KIND_ACCESSOR);
  // The getter was passed second but sits in cell 0, and the number 0 given as the setter leaves
  // cell 1 without a value.
  EXPECT_EQ(r.pObj->PeekSlot(1), nullptr);

  RValue text;
  text.InitString("released");
  // The argument is released in place and becomes undefined, so the string needs no RValue_Free
  // afterwards.
  F_Delete(&r, nullptr, nullptr, 1, &text);
  EXPECT_EQ(text.Kind(), KIND_UNDEFINED);
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
}
