// The type tests, conversions and method questions of the maths family.
#include <cmath>
#include <limits>

#include "lib_fixture.h"
#include "lib/function_method.h"
#include "value/instance.h"
#include "value/js_call.h"
#include "value/js_object.h"
#include "vm/code_entry.h"
#include "value/js_conversions.h"
#include "value/script_ref.h"
#include "vm/script.h"
#include "world/instance_world.h"

namespace {

// These tests cover the functions that ask for a value's kind, convert it, or make and question
// method objects. The fixture supplies structs and in-memory scripts; a script's id goes to
// "method", and the resulting object is examined both through script functions and through its C++
// fields. Objects held only by local values are registered as collector roots, so a collection
// during a later call cannot free them. Scripts and their code objects last for one test.
class TypeFunctionsTest : public LibTest {
 protected:
  // The script table is cleared before the code objects are deleted, because its entries were made
  // from those pointers; the base fixture comes down last.
  void TearDown() override {
    Script_ClearInMemory();
    for (CCode* c : codes_) delete c;
    LibTest::TearDown();
  }
  // A struct value of a class (rooted).
  static RValue Struct(const char* className) {
    RValue v;
    JS_ConstructPlainObject(&v, nullptr, nullptr, 0, nullptr);
    GCRoots_Add(v.pObj);
    // A null name is allowed and leaves the struct without a class name, which the instanceof test
    // relies on.
    v.pObj->SetClassName(className);
    return v;
  }
  // A script with an empty code object; its callable id.
  int ScriptId(const char* name, uint32_t codeFlags = 0) {
    auto* code = new CCode(0x00FFFFFF, false);
    code->m_codeFlags = static_cast<int32_t>(codeFlags);
    codes_.push_back(code);
    const int index = Script_AddInMemory(name, code);
    // The script entry gets the same flags word as the code object, so the two agree for a script
    // marked as a constructor.
    Script_Find(index)->m_codeIndex = static_cast<int32_t>(codeFlags);
    // Script ids start at 100000, which keeps them apart from built-in function indices: table
    // index 3 becomes 100003.
    return index + 100000;
  }
  // Owned here and deleted in TearDown, after the script table has let go of them.
  std::vector<CCode*> codes_;
};

// Builds a flat array of n real zeros, or of n texts "0". is_matrix wants exactly 16 numbers, so
// 15 zeros fail, and so do 16 texts that look like numbers.
RValue Matrix(int n, bool texts) {
  RValue v;
  RValue_SetNewArray(&v);
  // EXPECT, since ASSERT works only in functions that return void.
  EXPECT_TRUE(v.pArray->Resize(n));
  for (int i = 0; i < n; ++i) {
    if (texts)
      v.pArray->m_pArray[i].InitString("0");
    else
      v.pArray->m_pArray[i] = RValue_Real(0);
  }
  return v;
}

// The near misses carry the most weight: a bool is numeric but not real, the text "5" is not
// numeric, and a plain struct is not a method.
TEST_F(TypeFunctionsTest, KindTests) {
  const struct {
    const char* name;
    Arg arg;
    double want;
  } cases[] = {
      {"is_real", 5, 1},
      {"is_numeric", RValue_Bool(true), 1},
      {"is_real", RValue_Bool(true), 0},
      {"is_bool", RValue_Bool(false), 1},
      {"is_string", "s", 1},
      {"is_undefined", Undefined(), 1},
      {"is_int32", RValue_Int32(3), 1},
      {"is_int64", RValue_Int64(3), 1},
      {"is_numeric", RValue_Int64(3), 1},
      {"is_numeric", "5", 0},
      {"is_matrix", Matrix(16, false), 1},
      {"is_matrix", Matrix(15, false), 0},
      {"is_matrix", Matrix(16, true), 0},
      {"is_array", Matrix(2, false), 1},
      {"is_nan", "abc", 0},
      {"is_infinity", "abc", 0},
      {"is_nan", std::numeric_limits<double>::quiet_NaN(), 1},
      {"is_infinity", -INFINITY, 1},
      {"is_struct", Struct("Object"), 1},
      {"is_method", Struct("Object"), 0},
      {"is_method", 3, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Real(c.name, {c.arg}), c.want) << c.name;
    // A text that is not a number must be answered with 0, not with a script error.
    EXPECT_EQ(error_, "") << c.name;
  }
  // The raw value is taken here because a comparison by number cannot tell a real 1 from a bool 1.
  RValue result = Call("is_real", {5});
  EXPECT_EQ(result.Kind(), uint32_t(KIND_REAL)) << "reals, not bools";
  EXPECT_FALSE(g_VMError.quietErrors) << "is_nan puts the quiet switch back";
  EXPECT_FALSE(g_VMError.errorSeen);
}

TEST_F(TypeFunctionsTest, TypeofAndInstanceof) {
  EXPECT_EQ(Text("typeof", {Undefined()}), "undefined");
  EXPECT_EQ(Text("typeof", {Struct("Object")}), "struct");
  EXPECT_EQ(Text("typeof", {RValue_Int64(1)}), "int64");
  EXPECT_EQ(Text("typeof", {2}), "number");
  // The script prefix is cut from the class name, and a name such as "___struct___12" is shown
  // simply as "struct".
  EXPECT_EQ(Text("instanceof", {Struct("qvl_Script_Player")}), "Player");
  EXPECT_EQ(Text("instanceof", {Struct("___struct___12")}), "struct");
  EXPECT_EQ(Text("instanceof", {3}), "<undefined>");
  RValue bare = Struct(nullptr);
  EXPECT_EQ(Text("instanceof", {bare}), "<unknown>");
  RValue global;
  global.pObj = g_GC.globalObject;
  global.kind = KIND_OBJECT;
  const char* savedName = g_GC.globalObject->m_className;
  // An object without a class name normally reads "<unknown>", but the global object is recognised
  // and reads "global". The name is saved first and put back afterwards, because the global object
  // is not this test's own.
  g_GC.globalObject->SetClassName(nullptr);
  EXPECT_EQ(Text("instanceof", {global}), "global");
  g_GC.globalObject->SetClassName(savedName);
  Call("instanceof");
  EXPECT_EQ(error_, "too many arguments to instanceof");
}

TEST_F(TypeFunctionsTest, Conversions) {
  RValue r = Call("bool", {0.7});
  EXPECT_EQ(r.Kind(), uint32_t(KIND_BOOL));
  // Exactly 1, not the 0.7 that went in.
  EXPECT_EQ(r.val, 1);
  r = Call("int64", {"12"});
  EXPECT_EQ(r.Kind(), uint32_t(KIND_INT64));
  EXPECT_EQ(r.v64, 12);
  // Text is read as hexadecimal: "ff" becomes 255.
  r = Call("ptr", {"ff"});
  EXPECT_EQ(r.Kind(), uint32_t(KIND_PTR));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.ptr), 0xFFu);
  EXPECT_EQ(Real("real", {"2.5"}), 2.5);
  Call("real", {Undefined()});
  EXPECT_EQ(error_, "REAL argument is undefined");
  Call("kxAsm", {"anything"});
  // The error of the call before is gone, so error_ speaks for the latest call alone.
  EXPECT_EQ(error_, "");
}

TEST_F(TypeFunctionsTest, Methods) {
  const int script = ScriptId("qvl_Script_mover");
  // Unbound.
  RValue unbound = Call("method", {Undefined(), script});
  // ASSERT, because the lines below follow the object pointer, which means nothing for another
  // kind.
  ASSERT_EQ(unbound.Kind(), uint32_t(KIND_OBJECT));
  GCRoots_Add(unbound.pObj);
  EXPECT_EQ(Call("method_get_self", {unbound}).Kind(), uint32_t(KIND_UNDEFINED));
  EXPECT_EQ(Real("method_get_index", {unbound}), script);
  EXPECT_EQ(Real("is_method", {unbound}), 1);
  EXPECT_EQ(Text("typeof", {unbound}), "method");
  EXPECT_EQ(Text("instanceof", {unbound}), "function");
  auto* ref = static_cast<CScriptRef*>(unbound.pObj);
  EXPECT_STREQ(ref->m_className, "method");
  EXPECT_EQ(ref->m_prototype, Method_Prototype());
  EXPECT_FALSE(ref->m_flags & OBJFLAG_CONSTRUCTOR);
  // Bound to a struct and to an instance.
  RValue target = Struct("Object");
  RValue bound = Call("method", {target, script});
  GCRoots_Add(bound.pObj);
  // Binding keeps the struct itself, not a copy: the pointers are equal.
  EXPECT_EQ(Call("method_get_self", {bound}).pObj, target.pObj);
  EXPECT_EQ(static_cast<CScriptRef*>(bound.pObj)->m_extraObject, ref->m_extraObject) << "one static object";
  CInstance* instance = CInstance_New(0, 0, 100077, -1, false);
  GCRoots_Add(instance);
  RValue instanceValue;
  instanceValue.pObj = instance;
  instanceValue.kind = KIND_OBJECT;
  RValue onInstance = Call("method", {instanceValue, script});
  GCRoots_Add(onInstance.pObj);
  // An instance comes back as its id, whereas a struct comes back as the object.
  EXPECT_EQ(Real("method_get_self", {onInstance}), 100077);
  // A built-in id gives a function object of the built-in.
  int power = -1;
  // The index is looked up by name, so the test does not depend on the order in which functions
  // are registered.
  Code_Function_Find("power", &power);
  RValue builtin = Call("method", {Undefined(), power});
  ASSERT_EQ(builtin.Kind(), uint32_t(KIND_OBJECT));
  GCRoots_Add(builtin.pObj);
  EXPECT_EQ(builtin.flags, 1u);
  EXPECT_EQ(Real("method_get_index", {builtin}), power);
  // Uses that give nothing.
  EXPECT_EQ(Real("method", {Undefined(), -1}), 0);
  // 99999 is one below the first script id, and no function answers to it.
  EXPECT_EQ(Real("method", {Undefined(), 99999}), 0);
  EXPECT_EQ(Real("method", {Undefined(), Struct("Object")}), 0);
  EXPECT_EQ(Real("method", {Undefined(), script | (1 << 24)}), 0) << "bit 24 names no script";
  RValue lowBits = Call("method", {Undefined(), power | (1 << 24)});
  EXPECT_EQ(lowBits.Kind(), uint32_t(KIND_OBJECT)) << "a built-in index is taken from the low bits";
  GCRoots_Add(lowBits.pObj);
  Call("method", {123456, script});
  EXPECT_EQ(error_, "Unable to find instance for id 123456");
  Call("method", {-16, script});
  EXPECT_EQ(error_, "");
  // A constructor script (its flags word's top bit).
  const int maker = ScriptId("qvl_Script_Maker", 0x80000000u);
  RValue constructor = Call("method", {Undefined(), maker});
  GCRoots_Add(constructor.pObj);
  EXPECT_TRUE(constructor.pObj->m_flags & OBJFLAG_CONSTRUCTOR);
  // The built-in's function object calls the built-in.
  RValue power2[2] = {RValue_Real(2), RValue_Real(3)};
  RValue answer = RValue_Real(0);
  // Checked before the cast below, which is valid only for a function object.
  ASSERT_TRUE(JS_IsFunctionObject(builtin.pObj));
  EXPECT_EQ(JS_CallScriptRef(nullptr, nullptr, &answer, static_cast<CScriptRef*>(builtin.pObj), ArgBlock(power2, 2)),
            RESULT_DONE);
  // 2 to the power 3, which also shows that the arguments arrive in order.
  EXPECT_EQ(answer.val, 8);
}

}  // namespace
