// Data movement: constants, locals, globals, stores, dup, exchange, popz.
#include <cstring>

#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/js_array_object.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/variable_access.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/variable_targets.h"
#include "vm/vm_strings.h"
#include "vm_fixture.h"
#include "world/instance_world.h"

class DataTest : public VmTest {};

TEST_F(DataTest, PushIAndStringConstants) {
  RValue r = Run("push.i.i -1 imm=-1\nconv.i.v\n");
  EXPECT_EQ(r.val, -1);
  // A string constant pushed twice shares the table's holder: no new string
  // per push, and every reference is given back.
  const int live = VM_StringSlot_LiveCount();
  r = Run("push.s \"same\"\npush.s \"same\"\nadd.s.s\nconv.s.v\n");
  EXPECT_STREQ(r.GetString(), "samesame");
  RValue_Free(&r);
  EXPECT_EQ(VM_StringSlot_LiveCount(), live);
  const int index = VM_Strings_Find("same");
  ASSERT_GE(index, 0);
  RefString* shared = VM_Strings_Ref(index);
  EXPECT_EQ(shared->m_refCount, 2);  // the table's reference and ours
  RefString::Release(shared);
}

TEST_F(DataTest, LocalsGlobalsAndReadErrors) {
  RValue r = Run(
      "push.d 4\nconv.d.v\npop.v.v $a$ imm=-7\n"
      "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $g$ imm=-5\n"
      "push.g.v $g$ imm=-5\n");
  EXPECT_EQ(r.val, 5);
  const std::string local = RunError("push.l.v $b$ imm=-7\n");
  EXPECT_EQ(local.rfind("local variable ", 0), 0u) << local;
  EXPECT_NE(local.find("(100001, -2147483648) not set before reading it."), std::string::npos) << local;
  EXPECT_EQ(RunError("push.g.v $nothere$ imm=-5\n").rfind("global variable name 'nothere'", 0), 0u);
}

// An indexed read of a number raises in every read form that names the
// object whose cell it indexes (locals, globals, the scope chain, a member
// through a target on the stack): the raise leaves none named, or a later
// array made with no container of its own would be attributed to an object
// that may be collected by then.
TEST_F(DataTest, AnIndexedReadThatRaisesLeavesNoContainerNamed) {
  RValue holder;
  holder.SetNewObject();
  RValue five = RValue_Real(5);
  holder.pObj->Add("v", &five, FLAG_WRITABLE | FLAG_CONFIGURABLE | FLAG_ENUMERABLE);
  const int holderId = Code_Variable_IdOf("stale_holder");
  Variable_Global_SetValue(holderId, ARRAY_NO_INDEX, &holder);
  Variable_Global_SetValue(Code_Variable_IdOf("stale_number"), ARRAY_NO_INDEX, &five);
  RValue_Free(&holder);
  const struct {
    const char* form;
    const char* listing;
  } reads[] = {
      {"a local", "push.d 5\nconv.d.v\npop.v.v $a$ imm=-7\npush.i 0\npush.v $a$ imm=-7 ref=0x04\n"},
      {"a global", "push.i 0\npush.v $stale_number$ imm=-5 ref=0x04\n"},
      {"a name of the global scope chain", "push.i 0\npush.v $stale_number$ imm=-11 ref=0x04\n"},
      {"a member through a target on the stack",
       "push.g.v $stale_holder$ imm=-5\npush.e -9\npush.i 0\npush.v $v$ ref=0x00\n"},
  };
  for (const auto& r : reads) {
    EXPECT_EQ(RunError(r.listing), "trying to index a variable which is not an array") << r.form;
    EXPECT_EQ(Variable_CurrentContainer(), nullptr) << r.form << " left its container named";
  }
}

TEST_F(DataTest, StoresConvertByTheSecondType) {
  RValue r = Run("push.i 3\npop.v.i $a$ imm=-7\npush.l.v $a$ imm=-7\n");
  EXPECT_EQ(r.Kind(), KIND_REAL);
  EXPECT_EQ(r.val, 3);
  r = Run("push.l 3\npop.v.l $a$ imm=-7\npush.l.v $a$ imm=-7\n");
  EXPECT_EQ(r.Kind(), KIND_INT64);
  EXPECT_EQ(RunError("push.f 1\npop.v.f $a$ imm=-7\n"), "Pop :: Execution Engine");
  EXPECT_EQ(RunError("push.d 1\nf9ff00450000000000000000 pop.d.d\n"), "Pop :: Execution Error - Instruction malformed");
}

TEST_F(DataTest, DupCopiesAndMoves) {
  // dup of a string variable shares the holder; dup of a raw string copies it.
  RValue r = Run("push.s \"x\"\nconv.s.v\ndup.v\nadd.v.v\n");
  EXPECT_STREQ(r.GetString(), "xx");
  RValue_Free(&r);
  // two slots duplicated in order: 1, 2 becomes 1, 2, 1, 2
  r = Run("push.i 1\npush.i 2\ndup.i imm=1\nsub.i.i\nconv.i.v\npop.v.v $a$ imm=-7\nsub.i.i\nconv.i.v\n");
  EXPECT_EQ(r.val, -1);
  // move mode: x, y, z (from the top) become y, z, x
  r = Run("push.i 3\npush.i 2\npush.i 1\ndup.i imm=0x9001\nconv.i.v\n");
  EXPECT_EQ(r.val, 2);
}

TEST_F(DataTest, ExchangeSwapsTheTopSlots) {
  // pop.e with n = slot size swaps the two top values: 10 - 3 becomes 3 - 10
  RValue r = Run("push.d 10\nconv.d.v\npush.d 3\nconv.d.v\npop.e.v imm=0x0004\nsub.v.v\n");
  EXPECT_EQ(r.val, -7);
}

TEST_F(DataTest, PopzDropsAndReleases) {
  RValue r = Run("push.d 1\nconv.d.v\npush.s \"gone\"\npopz.s\npush.s \"gone too\"\nconv.s.v\npopz.v\n");
  EXPECT_EQ(r.val, 1);
}

TEST_F(DataTest, LocalArrayElementsReadAndWrittenInPlace) {
  // a[i] = i * 2 for i in 0..9, written last element first, then the sum of
  // a[i] > 5 as bools; run with a self so the array has an owner.
  CCode* c = Code(
      "push.d 18\npush.i 9\npop.v.d $a$ imm=-7 ref=0x04\n"
      "push.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "fill:\npush.l.v $b$ imm=-7\npush.i 9\nset.i.v mode=1\nbf filled\n"
      "push.l.v $b$ imm=-7\npush.i 2\nmul.i.v\npush.l.v $b$ imm=-7\nconv.v.i\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb fill\n"
      "filled:\npush.i 0\nconv.i.v\npop.v.v $c$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "count:\npush.l.v $b$ imm=-7\npush.i 10\nset.i.v mode=1\nbf done\n"
      "push.l.v $b$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\npush.i 5\nset.i.v mode=6\nconv.b.v\n"
      "conv.v.b\nconv.b.v\npush.l.v $c$ imm=-7\nadd.v.v\npop.v.v $c$ imm=-7\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb count\n"
      "done:\npush.l.v $c$ imm=-7\n");
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  RValue r;
  VM_ExecCode(c, self, self, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.val, 7);  // 6, 8, 10, 12, 14, 16 and 18 exceed 5
  // conv of reals to int32 and bool as the general conversion does
  r = Run("push.d -2.7\nconv.d.v\nconv.v.i\nconv.i.v\n");
  EXPECT_EQ(r.val, -2);
  r = Run("push.d 0.5\nconv.d.v\nconv.v.b\nconv.b.v\n");
  EXPECT_EQ(r.val, 0);
}

TEST_F(DataTest, ConstantStoresIntoLocalArrayElements) {
  // a[4] = 0 first, then a[i] = 3 for i in 0..4 (the constant-store form),
  // then the sum of the elements read back.
  CCode* c = Code(
      "push.d 0\npush.i 4\npop.v.d $a$ imm=-7 ref=0x04\n"
      "push.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "fill:\npush.l.v $b$ imm=-7\npush.i 5\nset.i.v mode=1\nbf filled\n"
      "push.i 3\npush.l.v $b$ imm=-7\nconv.v.i\npop.v.i $a$ imm=-7 ref=0x04\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb fill\n"
      "filled:\npush.d 0\nconv.d.v\npop.v.v $c$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "sum:\npush.l.v $b$ imm=-7\npush.i 5\nset.i.v mode=1\nbf done\n"
      "push.l.v $b$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\npush.l.v $c$ imm=-7\nadd.v.v\npop.v.v $c$ imm=-7\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb sum\n"
      "done:\npush.l.v $c$ imm=-7\n");
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  RValue r;
  VM_ExecCode(c, self, self, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.val, 15);
}

TEST_F(DataTest, ElementIndicesOutsideInt32AreErrors) {
  // A real outside int32 converts to -2147483648, the index that stands for
  // "the whole value": as an element index (of a local, of self, of pushaf
  // and popaf, or as a member key of an array) it is an error, never a read
  // or store of the whole array. a = [0, 0, 7] first; a[2.9] reads a[2].
  const std::string made = "push.d 7\npush.i 2\npop.v.d $a$ imm=-7 ref=0x04\n";
  const std::string huge = "push.d 1e10\nconv.d.i\n";
  const std::string hugeKey = "push.d 1e10\nconv.d.v\n";
  const std::string cases[] = {
      "push.d 5\n" + huge + "pop.v.d $a$ imm=-7 ref=0x04\n",                                 // local store
      "push.d 5\n" + huge + "pop.v.d $s$ imm=-1 ref=0x04\n",                                 // self store
      huge + "push.v $a$ imm=-7 ref=0x04\n",                                                 // local read
      "push.l.v $a$ imm=-7\n" + huge + "pushaf\n",                                           // pushaf
      "push.d 5\nconv.d.v\npush.l.v $a$ imm=-7\npush.i 0\npushac\n" + huge + "popaf\n",     // popaf
      hugeKey + "push.l.v $a$ imm=-7\npush.v $m$ imm=-10\n",                                 // member read
      "push.d 5\nconv.d.v\n" + hugeKey + "push.l.v $a$ imm=-7\npop.v.v $m$ imm=-10\n",      // member store
      "push.d -3e9\nconv.d.v\npush.l.v $a$ imm=-7\npush.v $m$ imm=-10\n",                   // below int32
      "push.d 5\nconv.d.v\npush.d 1e300\nconv.d.v\npush.l.v $a$ imm=-7\npop.v.v $m$ imm=-10\n",
  };
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(self);
  auto errorOf = [&](const std::string& listing) -> std::string {
    RValue r = RValue_OfKind(KIND_UNDEFINED);
    try {
      VM_ExecCode(Code(made + listing), self, self, &r, nullptr, ArgBlock(), nullptr);
    } catch (const KXQVLException& e) {
      return ErrorMessage(e.m_value);
    }
    RValue_Free(&r);
    return "<no error>";
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const std::string& c : cases) {
      const std::string message = errorOf(c);
      EXPECT_NE(message.find("Variable Index [-2147483648] out of range"), std::string::npos)
          << c << "-> " << message << (checking ? " (checking loop)" : "");
    }
    // A member key inside int32 truncates; one past the end is out of range.
    EXPECT_NE(errorOf("push.d 3\nconv.d.v\npush.l.v $a$ imm=-7\npush.v $m$ imm=-10\n")
                  .find("Variable Index [3] out of range [3]"),
              std::string::npos);
    RValue r = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(Code(made + "push.d 2.9\nconv.d.v\npush.l.v $a$ imm=-7\npush.v $m$ imm=-10\n"), self, self, &r,
                nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(r.val, 7);
  }
  g_VM.alwaysDebugLoop = false;
  GCRoots_Remove(self);
}

// ---- variable targets that must be checked before use ----------------------

namespace {
// A pointer value to a cell that no array operation made.
RValue g_foreignCell;
void ForeignPointer(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  RValue_Free(result);
  result->ptr = &g_foreignCell;
  result->flags = 0;
  result->kind = KIND_PTR;
}

void Ninety(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { *result = RValue_Real(90); }

// Empties the array it is given (its elements and their block go).
void EmptyArray(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc > 0 && args[0].Kind() == KIND_ARRAY && args[0].pArray) {
    EXPECT_TRUE(args[0].pArray->Resize(0));
  }
}

// A setter that keeps the value it was given.
RValue g_setterGot;
void KeepSetValue(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  g_setterGot = argc > 0 ? args[0] : RValue_OfKind(KIND_UNSET);
  *result = RValue_OfKind(KIND_UNDEFINED);
}
// A native object's member routines: the getter answers 90, the setter
// keeps what it was given.
void NativeNinety(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) { *result = RValue_Real(90); }
void NativeKeep(KXObjectBase*, KXObjectBase*, RValue*, int, RValue** args) { g_setterGot = *args[0]; }
}  // namespace

class VariableTargetTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Variable_BuiltIn_Init();
    int id;
    if (!Code_Function_Find("vm_test_foreign_pointer", &id))
      Code_Function_Add("vm_test_foreign_pointer", ForeignPointer, 0);
    if (!Code_Function_Find("vm_test_empty_array", &id)) Code_Function_Add("vm_test_empty_array", EmptyArray, 1);
  }
  void TearDown() override {
    g_JSObjectModel = JSObjectModelState();
    DataTest::TearDown();
  }
  std::string ErrorOn(KXObjectBase* self, const std::string& listing) {
    CCode* c = Code(listing);
    RValue r;
    try {
      VM_ExecCode(c, self, self, &r, nullptr, ArgBlock(), nullptr);
    } catch (const KXQVLException& e) {
      return ErrorMessage(e.m_value);
    }
    RValue_Free(&r);
    return "<no error>";
  }
};

TEST_F(VariableTargetTest, PushBuiltinOfAnInstanceVariableNeedsAnInstance) {
  // push.b of x: with no instance as self an error, with one its x.
  EXPECT_EQ(RunError("push.b.v $x$ imm=-5\n"), "DoPushBuiltin :: variable x needs an instance");
  CInstance* inst = CInstance_New(10, 20, 100321, -1, false);
  GCRoots_Add(inst);
  CCode* c = Code("push.b.v $x$ imm=-5\n");
  RValue r;
  VM_ExecCode(c, inst, inst, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.val, 10);
  KXObjectBase* plain = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  EXPECT_EQ(ErrorOn(plain, "push.b.v $x$ imm=-5\n"), "DoPushBuiltin :: variable x needs an instance");
  GCRoots_Remove(inst);
}

TEST_F(VariableTargetTest, InstanceVariablesOfAnObjectOfInstanceKindThatIsNoInstance) {
  // An "Array"'s element store has the instance object kind but is no
  // instance: x and y are its own members, never an instance's getter or
  // setter.
  g_JSObjectModel.enabled = true;
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, 2, nullptr);
  GCRoots_Add(array.pObj);
  KXObjectBase* store = JS_ArrayElementStore(array.pObj);
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->m_objectKind, OBJKIND_INSTANCE);
  CCode* c = Code("push.d 5\nconv.d.v\npop.v.v $x$ imm=-1\npush.v $x$ imm=-1\n");
  RValue r;
  VM_ExecCode(c, store, store, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.val, 5);
  GCRoots_Remove(array.pObj);
}

TEST_F(VariableTargetTest, ArrayOpsTakeOnlyTheReferencesTheyMake) {
  g_foreignCell = RValue_Real(3);
  // A pointer value from elsewhere is not a cell to index or store into.
  EXPECT_EQ(RunError("call.i vm_test_foreign_pointer imm=0\npush.i 0\npushaf\n"),
            "trying to index a variable which is not an array");
  EXPECT_EQ(RunError("call.i vm_test_foreign_pointer imm=0\npush.i 0\npushac\n"), "variable is not an array");
  EXPECT_EQ(RunError("push.d 1\nconv.d.v\ncall.i vm_test_foreign_pointer imm=0\npush.i 0\npopaf\n"),
            "Array setup incorrect");
  // Nor is it an object whose variables a stack target reads or writes.
  EXPECT_NE(RunError("call.i vm_test_foreign_pointer imm=0\npush.v $q$ imm=-9\n"), "");
  EXPECT_NE(RunError("push.d 1\nconv.d.v\ncall.i vm_test_foreign_pointer imm=0\npop.v.v $q$ imm=-9\n"), "");
  EXPECT_EQ(g_foreignCell.Kind(), KIND_REAL);
  EXPECT_EQ(g_foreignCell.val, 3);
  // The references pushac makes still work: a[1][2] = 7, read back by pushaf.
  RValue r = Run("push.d 0\npush.i 0\npop.v.d $a$ imm=-7 ref=0x04\n"
                 "push.d 7\nconv.d.v\npush.l.v $a$ imm=-7\npush.i 1\npushac\npush.i 2\npopaf\n"
                 "push.l.v $a$ imm=-7\npush.i 1\npushac\npush.i 2\npushaf\n");
  EXPECT_EQ(r.val, 7);
}

// An element reference names its array and index, not the cell's address:
// the array may move its elements while the index expression runs (it
// grows: the store lands in the element where it lies then) or lose them
// (it is emptied: an index error). Both makers: pushac, and a read for
// writing.
TEST_F(VariableTargetTest, ElementReferencesNameTheirArrayAndIndex) {
  const std::string grow = "push.d 1\nconv.d.v\npush.i 5000\npop.v.v $a$ imm=-7 ref=0x04\n";  // a[5000] = 1
  const std::string empty = "push.l.v $a$ imm=-7\ncall.i vm_test_empty_array imm=1\npopz.v\n";
  const std::string first = "push.d 0\npush.i 0\npop.v.d $a$ imm=-7 ref=0x04\n";  // a[0] = 0
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const char* reference : {"push.l.v $a$ imm=-7\npush.i 0\npushac\n", "push.i 0\npush.v $a$ imm=-7 ref=0x06\n"}) {
      // a[0][2] = 7, then a[0][2]
      RValue r = Run(first + "push.d 7\nconv.d.v\n" + reference + grow + "push.i 2\npopaf\n"
                     "push.l.v $a$ imm=-7\npush.i 0\npushac\npush.i 2\npushaf\n");
      EXPECT_EQ(r.val, 7) << reference << (checking ? " (checking loop)" : "");
      EXPECT_EQ(RunError(first + "push.d 7\nconv.d.v\n" + reference + empty + "push.i 2\npopaf\n"),
                "Variable Index [0] out of range [0]")
          << reference << (checking ? " (checking loop)" : "");
    }
  }
  g_VM.alwaysDebugLoop = false;
}

// A cell reference laid out from pushed words (a pointer value flagged as a
// cell reference) names no cell: the cell it points at is never written.
TEST_F(VariableTargetTest, ElementReferencesMadeOfPushedWordsAreNoCells) {
  g_foreignCell.SetString("victim");
  const std::string forged = "push.i 3\npush.i 1073741824\npush.l " +
                             std::to_string(reinterpret_cast<intptr_t>(&g_foreignCell)) + "\n";
  EXPECT_EQ(RunError("push.d 5\nconv.d.v\n" + forged + "push.i 0\npopaf\n"), "Array setup incorrect");
  EXPECT_EQ(RunError(forged + "push.i 0\npushac\n"), "variable is not an array");
  EXPECT_EQ(RunError(forged + "push.i 0\npushaf\n"), "trying to index a variable which is not an array");
  ASSERT_EQ(g_foreignCell.Kind(), KIND_STRING);
  EXPECT_STREQ(g_foreignCell.GetString(), "victim");
  RValue_Free(&g_foreignCell);
}

TEST_F(VariableTargetTest, MemberReadsRunGettersAndReadArraysByIndex) {
  g_JSObjectModel.enabled = true;
  RValue obj;
  JS_ConstructPlainObject(&obj, nullptr, nullptr, 0, nullptr);
  GCRoots_Add(obj.pObj);
  RValue pair;
  pair.pObj = JS_CreateAccessor(Ninety, nullptr);
  pair.kind = KIND_OBJECT;
  pair.flags = FLAG_CONFIGURABLE;
  (void)JS_Object_DefineOwnProperty(obj.pObj, "p", &pair, false);
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, 2, nullptr);
  GCRoots_Add(array.pObj);
  RValue five = RValue_Real(5);
  JS_PutIndexedSlot(JS_ArrayElementStore(array.pObj), 1, &five);
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(self);
  self->Add("o", &obj, 0);
  self->Add("arr", &array, 0);
  // o["p"] runs the getter; arr[1] reads the element, arr[7] undefined.
  CCode* c = Code("push.s \"p\"\nconv.s.v\npush.v $o$ imm=-1\npush.v $m$ imm=-10\n"
                  "push.d 1\nconv.d.v\npush.v $arr$ imm=-1\npush.v $m$ imm=-10\nadd.v.v\n");
  RValue r;
  VM_ExecCode(c, self, self, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.val, 95);
  c = Code("push.d 7\nconv.d.v\npush.v $arr$ imm=-1\npush.v $m$ imm=-10\n");
  VM_ExecCode(c, self, self, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
  GCRoots_Remove(self);
  GCRoots_Remove(array.pObj);
  GCRoots_Remove(obj.pObj);
}

// o.name = v through a stack target (code -9) on a script object is the
// property protocol's assignment, refused stores silent: a frozen object and
// a non-extensible one keep what they hold, a read-only property up the
// chain keeps the name off the object, an accessor's setter runs, an
// "Array"'s length cuts its elements, and an ordinary store keeps the
// property's attributes (a new property gets all three).
// The members of a native object (a sequence's, a track's: Property
// objects, attribute flags 0) are read and written through their routines
// with the object model on, as they are without it: a member store reaches
// the setter, one to a member without a setter raises "Unable to set
// property", and a read by name gets the getter's value, never the
// Property object.
TEST_F(VariableTargetTest, MemberStoresOfNativeObjectsReachTheirSetters) {
  g_JSObjectModel.enabled = true;
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(self);
  RValue o;
  JS_ConstructPlainObject(&o, nullptr, nullptr, 0, nullptr);
  self->Add("native", &o, 0);
  RValue_Free(&o);
  KXObjectBase* native = self->PeekSlot(Code_Variable_IdOf("native"))->pObj;
  native->AddProperty("pa", NativeNinety, NativeKeep, 0);
  native->AddProperty("pr", NativeNinety, nullptr, 0);
  const auto store = [](const char* name) {
    return std::string("push.d 9\nconv.d.v\npush.v $native$ imm=-1\npop.v.v $") + name + "$ imm=-9\n";
  };
  for (bool checking : {false, true}) {
    SCOPED_TRACE(checking ? "checking loop" : "run loop");
    g_VM.alwaysDebugLoop = checking;
    g_setterGot = RValue_OfKind(KIND_UNSET);
    EXPECT_EQ(ErrorOn(self, store("pa")), "<no error>");
    EXPECT_EQ(g_setterGot.Kind(), uint32_t(KIND_REAL));
    EXPECT_EQ(g_setterGot.val, 9);
    EXPECT_TRUE(Object_IsProperty(native->PeekSlot(Code_Variable_IdOf("pa")))) << "the member stays";
    EXPECT_NE(ErrorOn(self, store("pr")).find("Unable to set property"), std::string::npos);
    EXPECT_TRUE(Object_IsProperty(native->PeekSlot(Code_Variable_IdOf("pr"))));
  }
  g_VM.alwaysDebugLoop = false;
  RValue read;
  EXPECT_EQ(JS_Object_Get(native, &read, "pa"), RESULT_DONE);
  EXPECT_EQ(read.Kind(), uint32_t(KIND_REAL));
  EXPECT_EQ(read.val, 90);
  EXPECT_TRUE(JS_CanPut(native, "pa"));
  GCRoots_Remove(self);
}

TEST_F(VariableTargetTest, NamedMemberStoresOfScriptObjectsFollowTheProtocol) {
  g_JSObjectModel.enabled = true;
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(self);
  const auto member = [&](const char* name) {
    RValue o;
    JS_ConstructPlainObject(&o, nullptr, nullptr, 0, nullptr);
    self->Add(name, &o, 0);
    RValue_Free(&o);
    return self->PeekSlot(Code_Variable_IdOf(name))->pObj;
  };
  KXObjectBase* frozen = member("frozen");
  frozen->AddReal("pa", 1, FLAG_ENUMERABLE);
  frozen->m_flags &= ~OBJFLAG_EXTENSIBLE;
  KXObjectBase* closed = member("closed");
  closed->m_flags &= ~OBJFLAG_EXTENSIBLE;
  KXObjectBase* proto = member("proto");
  proto->AddReal("pa", 2, FLAG_ENUMERABLE);
  KXObjectBase* child = member("child");
  EXPECT_TRUE(child->SetPrototype(proto));
  KXObjectBase* accessor = member("accessor");
  RValue pair;
  pair.pObj = JS_CreateAccessor(Ninety, KeepSetValue);
  pair.kind = KIND_OBJECT;
  pair.flags = FLAG_CONFIGURABLE;
  (void)JS_Object_DefineOwnProperty(accessor, "pa", &pair, false);
  KXObjectBase* open = member("open");
  open->AddReal("pa", 1, FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE);
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, 4, nullptr);
  for (uint32_t i = 0; i < 3; ++i) {
    const RValue e = RValue_Real(i);
    JS_PutIndexedSlot(JS_ArrayElementStore(array.pObj), i, &e);
  }
  self->Add("arr", &array, 0);
  RValue_Free(&array);
  KXObjectBase* arr = self->PeekSlot(Code_Variable_IdOf("arr"))->pObj;

  const auto store = [&](const char* target, const char* name) {
    CCode* c = Code(std::string("push.d 9\nconv.d.v\npush.v $") + target + "$ imm=-1\npop.v.v $" + name +
                    "$ imm=-9\n");
    RValue r;
    VM_ExecCode(c, self, self, &r, nullptr, ArgBlock(), nullptr);
    RValue_Free(&r);
  };
  const auto own = [](KXObjectBase* o, const char* name) { return o->PeekSlot(Code_Variable_IdOf(name)); };
  for (bool checking : {false, true}) {
    SCOPED_TRACE(checking ? "checking loop" : "run loop");
    g_VM.alwaysDebugLoop = checking;
    store("frozen", "pa");
    EXPECT_EQ(own(frozen, "pa")->val, 1);
    store("closed", "pa");
    EXPECT_TRUE(own(closed, "pa") == nullptr || own(closed, "pa")->Kind() == KIND_UNSET);
    store("child", "pa");
    EXPECT_TRUE(own(child, "pa") == nullptr || own(child, "pa")->Kind() == KIND_UNSET);
    g_setterGot = RValue_OfKind(KIND_UNSET);
    store("accessor", "pa");
    EXPECT_EQ(g_setterGot.Kind(), uint32_t(KIND_REAL));
    EXPECT_EQ(g_setterGot.val, 9);
    EXPECT_EQ(own(accessor, "pa")->pObj->m_objectKind, OBJKIND_ACCESSOR) << "the pair stays";
    store("open", "pa");
    EXPECT_EQ(own(open, "pa")->val, 9);
    EXPECT_EQ(own(open, "pa")->flags, uint32_t(FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE));
    store("open", "pb");
    ASSERT_NE(own(open, "pb"), nullptr);
    EXPECT_EQ(own(open, "pb")->val, 9);
    EXPECT_EQ(own(open, "pb")->flags, uint32_t(FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE));
  }
  g_VM.alwaysDebugLoop = false;
  // arr.length = 9, then arr.length = 1: the elements past the new length go.
  store("arr", "length");
  CCode* c = Code("push.d 1\nconv.d.v\npush.v $arr$ imm=-1\npop.v.v $length$ imm=-9\n");
  RValue r;
  VM_ExecCode(c, self, self, &r, nullptr, ArgBlock(), nullptr);
  RValue length, second;
  EXPECT_EQ(JS_Object_Get(arr, &length, "length"), RESULT_DONE);
  EXPECT_EQ(JS_Object_Get(arr, &second, "1"), RESULT_DONE);
  EXPECT_EQ(length.val, 1);
  EXPECT_EQ(second.Kind(), uint32_t(KIND_UNDEFINED));
  EXPECT_EQ(own(arr, "length")->pObj->m_objectKind, OBJKIND_ACCESSOR);
  RValue_Free(&length);
  RValue_Free(&second);
  GCRoots_Remove(self);
}

TEST_F(VariableTargetTest, StoresThroughStackTargetsAndTheSelfOrGlobalCode) {
  // A text as the target of a store is no target (TypeError).
  const std::string text = RunError("push.d 1\nconv.d.v\npush.s \"100001\"\nconv.s.v\npop.v.v $q$ imm=-9\n");
  EXPECT_NE(text.find("cannot be resolved"), std::string::npos) << text;
  // Code -8 stores into self (or a declared global), never into a local of
  // the same id.
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(self);
  context.locals = {"a", "b", "c", "d"};
  CCode* c = Code("push.d 1\nconv.d.v\npop.v.v $a$ imm=-7\npush.d 9\nconv.d.v\npop.v.v $a$ imm=-8 id=100000\n"
                  "push.l.v $a$ imm=-7\n");
  RValue r;
  VM_ExecCode(c, self, self, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.val, 1) << "the local keeps its value";
  RValue* cell = self->PeekSlot(100000);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->val, 9);
  GCRoots_Remove(self);
}

// The texts raised by values that an operation cannot take: pointers in
// conversions, a float swap; unset values (which only the
// script-object mode lets reach the stack) in stores, discards, comparisons
// and conversions.
TEST_F(VariableTargetTest, TextsOfValuesAnOperationCannotTake) {
  const std::string pointer = "call.i vm_test_foreign_pointer imm=0\n";
  const std::string one = "push.d 1\nconv.d.v\n";
  struct Err {
    std::string code;
    const char* message;
  };
  const Err typed[] = {
      {pointer + "conv.v.d\n", "DoConv :1: illegal pointer use"},
      {"push.d 1\npush.d 2\ndup.d imm=0x8801\n", "Argument type 0 currently unhandled by DoDup swap mode"},
  };
  for (const Err& e : typed) EXPECT_EQ(RunError(e.code), e.message) << e.code;

  g_JSObjectModel.enabled = true;
  const std::string unset = "push.v $q$ imm=-14\n";
  const Err script[] = {
      {unset + "popz.v\n", "DoPopNull : Could not find variable"},
      {unset + one + "set.v.v mode=7\n", "could not find lhs variable on assignment"},
      {unset + one + "set.v.v mode=12\n", "could not find variable before comparison"},
      {one + unset + "set.v.v mode=13\n", "could not find variable after comparison"},
      {unset + one + "set.v.v mode=14\n", "could not find variable before '==='/'!=='"},
      {one + unset + "set.v.v mode=15\n", "could not find variable after '==='/'!=='"},
      {unset + one + "set.v.v mode=11\n", "could not find variable before 'in'"},
      {one + unset + "set.v.v mode=11\n", "could not find variable after 'in'"},
      {one + one + "set.v.v mode=11\n", "right-hand side of in operator must be an object"},
      {unset + "conv.v.b mode=1\n", "could not find lhs variable on conv"},
      {unset + "conv.v.d mode=2\n", "could not find lhs variable on conv"},
  };
  for (const Err& e : script)
    EXPECT_EQ(RunError(e.code),
              std::string("Unable to find a handler for exception ") +
                  (std::strstr(e.message, "right-hand") ? "TypeError: " : "ReferenceError: ") + e.message +
                  "\ntest_code:-1\n\n")
        << e.code;
  // A store into a local (the form threading gives its own handler) and into
  // a global refuse an unset value alike.
  const std::string local = RunError(unset + "pop.v.v $q$ imm=-7\n");
  EXPECT_EQ(local.rfind("Unable to find a handler for exception ReferenceError: Attempting to set variable ", 0), 0u)
      << local;
  EXPECT_NE(local.find(" to an invalid value\n"), std::string::npos) << local;
  EXPECT_EQ(RunError(unset + "pop.v.v $q$ imm=-5\n"),
            "Unable to find a handler for exception ReferenceError: Attempting to set variable q to an invalid "
            "value\ntest_code:-1\n\n");
}
