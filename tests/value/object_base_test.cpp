/*
 * Exercises the base object on its own: finding and adding cells, who owns a stored value,
 * marking, reuse from the pool, layout stamps and copying variables. Objects made by the fixture
 * are rooted; tests that free an object by hand allocate it directly instead. Reference counts and
 * a deletion counter show when a value is shared, moved or released. The collector's state and the
 * variable names are global, so a test that changes collector fields puts them back itself.
 */
#include <gtest/gtest.h>

#include <set>

#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_string.h"
#include "value/script_ref.h"
#include "value_test_env.h"

namespace {

class ObjectBaseTest : public ValueTest {
 protected:
  // Rooted because the tests keep only raw pointers, which the collector does not see.
  KXObjectBase* NewObject() {
    RValue v;
    v.SetNewObject();
    return Root(v.pObj);
  }
};

TEST_F(ObjectBaseTest, CellsComeFromTheObjectThenItsPrototype) {
  KXObjectBase* proto = NewObject();
  KXObjectBase* obj = NewObject();
  EXPECT_TRUE(obj->SetPrototype(proto));
  proto->AddReal("shared", 5, 7);
  int shared = Code_Variable_Find("shared");
  // The name is found on the prototype, so its cell is handed out and nothing is added to obj. A
  // write through this pointer would change the prototype.
  RValue* cell = obj->FindOrAllocSlot(shared);
  EXPECT_EQ(proto->PeekSlot(shared), cell);  // the prototype's own cell
  EXPECT_EQ(nullptr, obj->PeekSlot(shared));

  // A name found nowhere on the chain gets a cell on the object itself. The cell stays unset until
  // a value is stored, and an unset cell does not count as an own property.
  int fresh = Code_Variable_IdOf("fresh");
  RValue* own = obj->FindOrAllocSlot(fresh);
  EXPECT_EQ(obj->PeekSlot(fresh), own);
  EXPECT_EQ(KIND_UNSET, own->kind);
  EXPECT_FALSE(obj->HasOwnProperty("fresh"));
  EXPECT_TRUE(proto->HasOwnProperty("shared"));
}

TEST_F(ObjectBaseTest, PropertySettersStoreTheirKindAndFlags) {
  KXObjectBase* obj = NewObject();
  KXObjectBase* other = NewObject();
  // Each property has its own flags value, so flags stored in the wrong cell would show. AddInt
  // stores a real, which is why the table expects KIND_REAL for "i".
  obj->AddString("s", "text", 1);
  obj->AddInt("i", 3, 2);
  obj->AddInt64("l", -4, 4);
  obj->AddBool("b", true, 6);
  obj->AddNull("n", 0);
  obj->AddObject("o", other, 7);
  struct Case {
    const char* name;
    uint32_t kind;
    uint32_t flags;
  } cases[] = {{"s", KIND_STRING, 1}, {"i", KIND_REAL, 2},  {"l", KIND_INT64, 4},
               {"b", KIND_BOOL, 6},   {"n", KIND_NULL, 0}, {"o", KIND_OBJECT, 7}};
  for (const Case& c : cases) {
    RValue* cell = obj->FindSlotByName(c.name);
    ASSERT_NE(nullptr, cell) << c.name;
    EXPECT_EQ(c.kind, cell->kind) << c.name;
    EXPECT_EQ(c.flags, cell->flags) << c.name;
  }
  EXPECT_STREQ("text", obj->FindSlotByName("s")->GetString());
  EXPECT_EQ(3.0, obj->FindSlotByName("i")->val);

  // Copying a value into an object shares strings; replacing frees the old one.
  RValue text;
  text.InitString("kept");
  obj->Add("copy", &text, 0);
  // One count belongs to the local value and one to the cell; overwriting the cell with a real
  // drops the second.
  EXPECT_EQ(2, text.pRefString->m_refCount);
  obj->AddReal("copy", 1, 0);
  EXPECT_EQ(1, text.pRefString->m_refCount);
  RValue_Free(&text);

  // A non-extensible object takes nothing.
  obj->m_flags &= ~OBJFLAG_EXTENSIBLE;
  obj->AddReal("late", 1, 0);
  // The refused store does not even register the name: the look-up still gives -1.
  EXPECT_EQ(-1, Code_Variable_Find("late"));
}

// Counts its own deletions in the caller's integer, which must outlive it.
struct Probe : CValueOwned {
  explicit Probe(int* deleted) : deleted(deleted) {}
  ~Probe() override { ++*deleted; }
  int* deleted;
};

TEST_F(ObjectBaseTest, OwnedPointersAreDeletedWhenReplacedOrReleased) {
  int deleted = 0;
  KXObjectBase* obj = NewObject();
  obj->AddPtr("p", new Probe(&deleted), FLAG_OWNED);
  // Storing the second probe under the same name deletes the first, which makes the count 1.
  obj->AddPtr("p", new Probe(&deleted), FLAG_OWNED);
  EXPECT_EQ(1, deleted);
  // This probe lives on the stack and is stored without FLAG_OWNED, so releasing the object must
  // leave it alone. The count reaches 2 through the second owned probe only; the stack probe's own
  // destructor runs after the last check.
  Probe unowned(&deleted);
  obj->AddPtr("q", &unowned, 0);
  KXObjectBase::ReleaseContents(obj, false, nullptr);
  EXPECT_EQ(2, deleted);
}

// Storing an owned pointer value hands the pointee to the cell; it is
// deleted once, when the cell lets go of it.
TEST_F(ObjectBaseTest, OwnedPointersMoveIntoTheCellTheyAreStoredIn) {
  int deleted = 0;
  KXObjectBase* obj = NewObject();
  auto owned = [&](Probe* p) {
    RValue v = RValue_OfKind(KIND_PTR);
    v.ptr = p;
    v.flags = FLAG_OWNED;
    return v;
  };
  auto* added = new Probe(&deleted);
  // Add takes the flags from its argument and adds the ownership bit it moved out of v. Freeing v
  // afterwards therefore deletes nothing.
  RValue v = owned(added);
  obj->Add("p", &v, 7);
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(0u, v.flags & FLAG_OWNED) << "the given value keeps a view";
  RValue_Free(&v);
  const RValue* cell = obj->FindSlotByName("p");
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(added, cell->ptr);
  EXPECT_EQ(7u | FLAG_OWNED, cell->flags);

  auto* defined = new Probe(&deleted);
  RValue d = owned(defined);
  d.flags |= FLAG_ENUMERABLE;
  // Here the flags come from the given value itself, and ownership moves in the same way.
  EXPECT_EQ(1, JS_Object_DefineOwnProperty(obj, "d", &d, false));
  RValue_Free(&d);
  EXPECT_EQ(0, deleted);
  // Defined again over itself (the descriptor a view of the cell): kept.
  RValue view = *obj->FindSlotByName("d");
  // The new value and the old cell hold the same pointer, so releasing the old value first would
  // delete the probe being stored. The cell keeps the probe and takes the new flags, losing the
  // enumerable bit.
  view.flags = FLAG_OWNED | FLAG_WRITABLE;
  EXPECT_EQ(1, JS_Object_DefineOwnProperty(obj, "d", &view, false));
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(defined, obj->FindSlotByName("d")->ptr);
  EXPECT_EQ(unsigned(FLAG_OWNED | FLAG_WRITABLE), obj->FindSlotByName("d")->flags);

  // The real replaces the first probe, and releasing the contents deletes the second: one, then
  // two.
  obj->AddReal("p", 1, 0);
  EXPECT_EQ(1, deleted);
  KXObjectBase::ReleaseContents(obj, false, nullptr);
  EXPECT_EQ(2, deleted);
}

TEST_F(ObjectBaseTest, MarkHonoursGenerationsForceAndStamps) {
  KXObjectBase* obj = NewObject();
  obj->m_generation = 2;
  // One bit for each slot of the object table, rounded up to whole words: 33 slots need 64 / 32 =
  // 2 words.
  std::vector<uint32_t> bitmap((g_GC.table.capacity + 31) / 32);
  // A new counter value starts a new collection, so the object does not count as marked yet.
  ++g_GC.counter;
  g_GC.collectingGeneration = 1;
  EXPECT_FALSE(obj->Mark(bitmap.data(), g_GC.table.capacity));  // older than the collection
  g_GC.forceMark = true;
  EXPECT_TRUE(obj->Mark(bitmap.data(), g_GC.table.capacity));
  EXPECT_FALSE(g_GC.forceMark);  // one shot
  // Force overrides the generation test but not the mark already made in this collection.
  g_GC.forceMark = true;
  EXPECT_FALSE(obj->Mark(bitmap.data(), g_GC.table.capacity));  // marked once per collection
  // The slot picks the word and the bit within it: slot 37 is bit 5 of word 1.
  EXPECT_TRUE(bitmap[obj->m_gcSlot / 32] & (1u << (obj->m_gcSlot % 32)));
  // These fields belong to the whole collector, so they are put back before the fixture is torn
  // down.
  g_GC.markCount = 0;
  g_GC.forceMark = false;
  g_GC.collectingGeneration = 4;
  obj->m_generation = 0;
}

TEST_F(ObjectBaseTest, ReleasedPlainObjectsComeBackClean) {
  KXObjectBase* proto = NewObject();
  RValue v;
  // Not rooted, because the test frees this object by hand below.
  v.SetNewObject();
  KXObjectBase* obj = v.pObj;
  EXPECT_TRUE(obj->SetPrototype(proto));
  // Leaves a trace in each field that the next user of the memory must find reset.
  obj->SetClassName("Thing");
  obj->SetGetOwnHook(JS_Object_GetOwnProperty);
  obj->AddReal("x", 1, 7);
  obj->m_flags = 0;
  GC_FreeObject(obj, false);
  KXObjectBase* again = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  // From here on obj and again are the same address, so the checks below read the new object.
  EXPECT_EQ(obj, again);  // from the pool
  EXPECT_EQ(nullptr, again->m_prototype);
  EXPECT_EQ(nullptr, again->m_className);
  EXPECT_EQ(nullptr, again->m_getOwnProperty);
  EXPECT_EQ(static_cast<uint32_t>(OBJFLAG_EXTENSIBLE), again->m_flags);
  // The map may be kept for reuse, but it has to be empty.
  EXPECT_TRUE(again->m_yyvarsMap == nullptr || again->m_yyvarsMap->Count() == 0);
  EXPECT_GE(again->m_gcSlot, 0);
  EXPECT_EQ(0, GC_VerifyHeap());
}

// The layout stamp moves with every change of what decides where an
// object's properties are found (a cell added, the class name, a hook, the
// prototype, a new life from the pool) and only then: a stored value, a
// deleted property (its cell kept) and a look-up leave it. Stamps are never
// 0 and never repeat, also across objects.
TEST_F(ObjectBaseTest, TheLayoutStampMovesWithEveryLayoutChangeAndOnlyThen) {
  KXObjectBase* obj = NewObject();
  KXObjectBase* proto = NewObject();
  // Starting with 0 and the prototype's stamp makes a zero stamp, or one shared with the
  // prototype, fail the first insert.
  std::set<uint64_t> seen = {0, proto->Layout()};
  // The insert succeeds only for a stamp not seen before, so each call proves that the stamp moved
  // and did not repeat.
  auto moved = [&](const char* what) {
    EXPECT_TRUE(seen.insert(obj->Layout()).second) << what;
  };
  moved("made");
  obj->AddReal("x", 1, 7);
  moved("a cell added");
  obj->AddReal("x", 2, 7);
  RValue three = RValue_Real(3);
  EXPECT_EQ(JS_Object_Put(obj, &three, "x", false), RESULT_DONE);
  RValue gone;
  JS_Object_Delete(obj, &gone, "x", false);
  EXPECT_EQ(JS_Object_Put(obj, &three, "x", false), RESULT_DONE);
  obj->PeekSlot(Code_Variable_Find("x"));
  // The last element is the highest stamp seen, which is the newest only if stamps grow.
  EXPECT_EQ(*seen.rbegin(), obj->Layout()) << "values stored, deleted and stored again in the same cell";
  obj->SetClassName("Thing");
  moved("class name");
  obj->SetGetOwnHook(JS_Object_GetOwnProperty);
  moved("get-own hook");
  obj->SetHooks(JS_Object_GetOwnProperty, JS_Object_Delete, JS_Object_DefineOwnProperty);
  moved("hooks");
  EXPECT_TRUE(obj->SetPrototype(proto));
  moved("prototype");
  const uint64_t before = obj->Layout();
  // proto is already obj's prototype, so this link would close a loop and make look-ups along the
  // chain endless.
  EXPECT_FALSE(proto->SetPrototype(obj));  // refused: a cycle
  EXPECT_EQ(before, obj->Layout());
  KXObjectBase* copy = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  EXPECT_TRUE(seen.insert(copy->Layout()).second);
  copy->CopyVariables(obj);
  EXPECT_TRUE(seen.insert(copy->Layout()).second) << "variables copied";
  // Releases the contents but not the object, so its stamp can still be read; GC_FreeObject then
  // gives the memory back.
  copy->Free(true);
  EXPECT_TRUE(seen.insert(copy->Layout()).second) << "contents released";
  GC_FreeObject(copy, false);
  KXObjectBase* again = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  ASSERT_EQ(copy, again);  // the same memory from the pool
  EXPECT_TRUE(seen.insert(again->Layout()).second) << "a new life";
  GC_FreeObject(again, false);
}

TEST_F(ObjectBaseTest, StaticObjectsAreRootedMethodsWithToString) {
  KXObjectBase* statics = Code_NewStaticObject();
  EXPECT_STREQ("[[Method]]", statics->m_className);
  EXPECT_TRUE(g_GC.rootContainer->Contains(statics));
  RValue* toString = statics->FindSlotByName("toString");
  ASSERT_NE(nullptr, toString);
  EXPECT_TRUE(JS_IsCallable(toString));
  // Configurable and writable but not enumerable, so a for-in loop does not list it.
  EXPECT_EQ(6u, toString->flags);
  GC_CollectAll();
  // A generation of 0 or more means the object is still registered after the full collection.
  EXPECT_GE(GC_GetGeneration(statics), 0);
}

TEST_F(ObjectBaseTest, ContainerSetsShrinkWhenMostlyEmpty) {
  std::vector<KXObjectBase*> objs;
  for (int i = 0; i < 40; ++i) objs.push_back(NewObject());
  int full = g_GC.rootContainer->m_objects->Capacity();
  // Two of the forty stay in. Shrinking moves the remaining entries, so objs[39] must still be
  // found afterwards.
  for (int i = 0; i < 38; ++i) GCRoots_Remove(objs[i]);
  EXPECT_LT(g_GC.rootContainer->m_objects->Capacity(), full);
  EXPECT_TRUE(g_GC.rootContainer->Contains(objs[39]));
  EXPECT_FALSE(g_GC.rootContainer->Contains(objs[0]));
}

TEST_F(ObjectBaseTest, FunctionToStringNamesTheFunction) {
  RValue f;
  f.SetNewScriptRef();
  Root(f.pObj);
  RValue result;
  Code_FunctionToString(&result, f.pObj, nullptr, 0, nullptr);
  // Without a name there is no trailing space either.
  EXPECT_STREQ("function", result.GetString());
  static_cast<CScriptRef*>(f.pObj)->m_name = "jump";
  Code_FunctionToString(&result, f.pObj, nullptr, 0, nullptr);
  EXPECT_STREQ("function jump", result.GetString());
  RValue_Free(&result);
}

TEST_F(ObjectBaseTest, CopyVariablesGivesEachVariableACellOfItsOwn) {
  KXObjectBase* source = NewObject();
  KXObjectBase* empty = NewObject();
  KXObjectBase* target = NewObject();
  KXObjectBase* untouched = NewObject();
  untouched->CopyVariables(empty);
  EXPECT_EQ(untouched->m_yyvarsMap, nullptr) << "no map to copy: none made";

  KXObjectBase* held = NewObject();
  source->AddString("s", "shared text", 3);
  source->AddReal("r", 2.5, 0);
  source->AddObject("o", held, 0);
  source->AddInt64("l", int64_t(1) << 40, 0);
  RValue array;
  RValue_SetNewArray(&array);
  RValue* a = source->GetOrAddByName("a");
  RValue_Assign(a, &array);
  RValue_Free(&array);
  RValue* s = source->FindSlotByName("s");
  // The extra bits lie outside KIND_MASK. The copy must keep them and still recognise a string, or
  // its count would not rise.
  s->kind |= 0x5A000000u;  // the whole kind word travels, top byte included
  // Counts taken before the copy, so that the checks can ask for exactly one more.
  const int32_t textCount = s->pRefString->m_refCount;
  const int32_t arrayCount = a->pArray->RefCount();

  target->CopyVariables(source);
  ASSERT_NE(target->m_yyvarsMap, nullptr);
  EXPECT_EQ(target->m_yyvarsMap->Count(), 5);
  RValue* ts = target->FindSlotByName("s");
  ASSERT_NE(ts, nullptr);
  EXPECT_NE(ts, s) << "a cell of its own";
  EXPECT_EQ(ts->kind, s->kind);
  EXPECT_EQ(ts->flags, 3u);
  EXPECT_EQ(ts->pRefString, s->pRefString);
  EXPECT_EQ(s->pRefString->m_refCount, textCount + 1);
  EXPECT_EQ(target->FindSlotByName("a")->pArray, a->pArray);
  EXPECT_EQ(a->pArray->RefCount(), arrayCount + 1);
  EXPECT_EQ(target->FindSlotByName("o")->pObj, held);
  EXPECT_EQ(target->FindSlotByName("r")->val, 2.5);
  EXPECT_EQ(target->FindSlotByName("l")->v64, int64_t(1) << 40);
  // A pointer value keeps all of its bits (the high half included); an
  // int32 its own word.
  RValue* p = source->GetOrAddByName("p");
  p->kind = KIND_PTR;
  // A made-up address that is only compared, never followed. Its high half is not zero, so a copy
  // of 32 bits would show.
  p->ptr = reinterpret_cast<void*>(uintptr_t(0x7F1234567890ull));
  RValue* i = source->GetOrAddByName("i");
  // Clears all 64 bits first, since the int32 fills only part of the field.
  i->v64 = 0;
  i->kind = KIND_INT32;
  i->v32 = -7;
  KXObjectBase* second = NewObject();
  second->CopyVariables(source);
  EXPECT_EQ(second->FindSlotByName("p")->ptr, p->ptr);
  EXPECT_EQ(second->FindSlotByName("i")->v32, -7);
  EXPECT_EQ(second->m_yyvarsMap->Count(), 7) << "the sixth insert grew the map";
  // The source's value released, the copy's text stays.
  s->kind &= KIND_MASK;
  RValue_Free(s);
  *s = RValue_Real(0);
  ts->kind &= KIND_MASK;
  EXPECT_STREQ(ts->GetString(), "shared text");
}

}  // namespace
