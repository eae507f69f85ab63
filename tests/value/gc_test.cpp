#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_ref.h"
#include "value/variable_access.h"
#include "value_test_env.h"

namespace {

// Whether the object is still registered, found by address only (a freed
// object is never dereferenced).
bool IsLive(const KXObjectBase* obj) {
  for (int32_t s = 0; s < g_GC.table.capacity; ++s)
    if (g_GC.table.objects[s] == obj) return true;
  return false;
}

std::string Verify() {
  char text[2048];
  int n = GC_VerifyHeap(text, sizeof text);
  return n == 0 ? std::string() : text;
}

struct GCMode {
  bool stress;
  bool threaded;
};

class GCTest : public ValueTest, public ::testing::WithParamInterface<GCMode> {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    if (GetParam().threaded) {
      g_GC.multithreadWanted = true;
      GC_StartThread();
    }
    GC_SetStressMode(GetParam().stress);
  }

  KXObjectBase* NewObject() {
    RValue v;
    v.SetNewObject();
    return v.pObj;
  }
  // Stores the object at the index of the cell's array.
  static void StoreAt(RValue* cell, KXObjectBase* obj, int index) {
    RValue v = RValue_OfKind(KIND_OBJECT);
    v.pObj = obj;
    RValue_AssignIndexed(cell, &v, index);
  }
  // A collection of generation g, with the heap checked afterwards.
  void Collect(int g) {
    GC_Collect(g);
    if (g_GC.multithreadInForce) {
      GC_WaitForPass();
      GC_ProcessDecRefList();
    }
    EXPECT_EQ("", Verify()) << "after a collection of generation " << g;
  }
};

TEST_P(GCTest, UnreachableObjectsAreFreedReachableOnesSurviveEveryGeneration) {
  KXObjectBase* kept = NewObject();
  global_->AddObject("kept", kept, 0);
  KXObjectBase* child = NewObject();
  kept->AddObject("child", child, 0);
  RValue* arr = kept->GetOrAddByName("arr");
  RValue text;
  text.InitString("element");
  RValue_AssignIndexed(arr, &text, 3);
  RValue_Free(&text);
  KXObjectBase* garbage = NewObject();
  garbage->AddString("s", "gone", 0);

  for (int g : {0, 1, 2, 3, 3, 0, 1, 2, 3}) {
    Collect(g);
    EXPECT_TRUE(IsLive(kept));
    EXPECT_TRUE(IsLive(child));
    EXPECT_TRUE(IsLive(arr->pArray));
    EXPECT_STREQ("element", arr->pArray->Element(3)->GetString());
  }
  EXPECT_FALSE(IsLive(garbage));
  if (!GetParam().stress) {
    EXPECT_EQ(2, GC_GetGeneration(kept));  // promoted twice by the two full collections
    EXPECT_EQ(3, GC_GetGeneration(global_));
  }
}

// The object whose cell a read indexes stays while the read runs (a getter
// it calls may drop the last reference and collect), and goes after.
TEST_P(GCTest, AContainerBeingIndexedIsARootWhileNamed) {
  KXObjectBase* container = NewObject();
  {
    const VariableContainerScope named(container);
    KXObjectBase* child = NewObject();
    container->AddObject("child", child, 0);
    {
      const VariableContainerScope inner(nullptr);  // (an access inside it names another)
      for (int g : {0, 1, 2, 3}) Collect(g);
    }
    EXPECT_EQ(Variable_CurrentContainer(), container);
    EXPECT_TRUE(IsLive(container));
    EXPECT_TRUE(IsLive(child));
  }
  EXPECT_EQ(Variable_CurrentContainer(), nullptr);
  Collect(3);
  EXPECT_FALSE(IsLive(container));
}

TEST_P(GCTest, OldToYoungStoreIsKeptAliveByTheBarrier) {
  KXObjectBase* old = NewObject();
  global_->AddObject("old", old, 0);
  Collect(3);
  Collect(3);
  ASSERT_GE(GC_GetGeneration(old), GetParam().stress ? 0 : 2);
  KXObjectBase* young = NewObject();
  old->AddObject("young", young, 0);  // barrier: young remembered
  RValue* cell = old->GetOrAddByName("list");
  RValue one = RValue_Real(1);
  {
    WriteTargetScope target(old);
    RValue_AssignIndexed(cell, &one, 0);  // a new array stored into the old object
  }
  for (int g : {0, 1, 0, 2, 0, 3}) {
    Collect(g);
    ASSERT_TRUE(IsLive(young)) << g;
    ASSERT_TRUE(IsLive(cell->pArray)) << g;
  }
}

TEST_P(GCTest, RootingAnObjectKeepsItAliveInYoungCollections) {
  Collect(3);
  Collect(3);  // the root container is old now
  CInstance* inst = CInstance_New(0, 0, 100001, -1, false);
  GCRoots_Add(inst);
  Collect(0);
  Collect(1);
  EXPECT_TRUE(IsLive(inst));
  GCRoots_Remove(inst);
  Collect(3);
  EXPECT_FALSE(IsLive(inst));
}

TEST_P(GCTest, UnreachableArrayCyclesAreFreed) {
  RValue* a = global_->GetOrAddByName("a");
  RValue* b = global_->GetOrAddByName("b");
  RValue one = RValue_Real(1);
  RValue_AssignIndexed(a, &one, 0);
  RValue_AssignIndexed(b, &one, 0);
  RValue_AssignIndexed(a, b, 1);  // a[1] = b, b[1] = a (same owner: no copies)
  RValue_AssignIndexed(b, a, 1);
  RefDynamicArrayOfRValue* arrayA = a->pArray;
  RValue_Free(a);
  RValue_Free(b);
  Collect(3);
  EXPECT_FALSE(IsLive(arrayA));
  EXPECT_EQ(0, g_GC.heldArrays.count);
}

TEST_P(GCTest, ArrayHeldOutsideTheGraphIsKeptWhole) {
  RValue holder;  // a native value the collector cannot see
  {
    RValue* cell = global_->GetOrAddByName("a");
    RValue text;
    text.InitString("still here");
    RValue_AssignIndexed(cell, &text, 0);
    RValue_Free(&text);
    RValue_Copy(&holder, cell);
    RValue_Free(cell);  // the graph lets go; the native holder does not
  }
  Collect(3);
  ASSERT_EQ(KIND_ARRAY, holder.kind);
  ASSERT_EQ(1, holder.pArray->Length());
  EXPECT_STREQ("still here", holder.pArray->Element(0)->GetString());
  EXPECT_EQ(1, g_GC.heldArrays.count);
  RValue_Free(&holder);
  Collect(0);
  EXPECT_EQ(0, g_GC.heldArrays.count);
}

// The structs a held array names stay alive with it: the array never comes to
// alias an object that was swept and handed out again by the pool.
TEST_P(GCTest, WhatAHeldArrayReferencesLivesAsLongAsTheArray) {
  RValue holder;  // a native value the collector cannot see
  RValue* cell = global_->GetOrAddByName("a");
  RValue zero = RValue_Real(0);
  RValue_AssignIndexed(cell, &zero, 1);  // the array first: allocations below collect in stress mode
  KXObjectBase* s = NewObject();
  s->AddReal("value", 42, 0);
  StoreAt(cell, s, 0);
  RValue_Copy(&holder, cell);
  RValue_Free(cell);  // the graph lets go of the array and of the struct

  for (int g : {0, 1, 2, 3, 3, 0}) {
    Collect(g);  // the heap check includes what held arrays reference
    ASSERT_TRUE(IsLive(s)) << "after a collection of generation " << g;
  }
  const RValue* element = holder.pArray->Element(0);
  ASSERT_EQ(KIND_OBJECT, element->Kind());
  ASSERT_EQ(s, element->pObj);
  ASSERT_NE(nullptr, s->FindSlotByName("value"));
  EXPECT_EQ(42, s->FindSlotByName("value")->val);
  EXPECT_NE(s, NewObject()) << "the struct was not handed out again";

  RValue_Free(&holder);
  Collect(3);
  Collect(3);
  EXPECT_FALSE(IsLive(s)) << "released with the array";
  EXPECT_EQ(0, g_GC.heldArrays.count);
}

// A sweep of many objects counts the holders of its arrays in two halves at
// once, one on the GC thread when it runs: an array held from outside keeps
// what it names, and an array whose two holders fall in different halves is
// not taken for one held from outside (it names a struct of the sweep, so
// the census counts its holders).
TEST_P(GCTest, ACensusOfManyObjectsCountsEveryHolderInEitherHalf) {
  if (GetParam().stress) GTEST_SKIP() << "thousands of objects, each a collection in this mode";
  RValue* crowd = global_->GetOrAddByName("crowd");
  const RValue one = RValue_Real(1);
  auto join = [&](int i) {
    KXObjectBase* obj = NewObject();
    StoreAt(crowd, obj, i);
    return obj;
  };
  // Made first, so that they lie in the first half of the sweep.
  RValue holder;  // a native value the collector cannot see
  RValue* list = join(0)->GetOrAddByName("list");
  RValue_AssignIndexed(list, &one, 0);
  KXObjectBase* named = NewObject();
  named->AddReal("value", 42, 0);
  StoreAt(list, named, 1);
  RValue_Copy(&holder, list);
  RValue* shared = join(1)->GetOrAddByName("shared");
  RValue_AssignIndexed(shared, &one, 1);
  KXObjectBase* sharedNamed = NewObject();
  StoreAt(shared, sharedNamed, 0);
  const RefDynamicArrayOfRValue* sharedArray = shared->pArray;
  for (int i = 2; i < 5000; ++i) RValue_AssignIndexed(join(i)->GetOrAddByName("list"), &one, 0);
  RValue_Copy(join(5000)->GetOrAddByName("shared"), shared);
  RValue_Free(crowd);

  Collect(3);
  ASSERT_TRUE(IsLive(named));
  EXPECT_EQ(42, named->FindSlotByName("value")->val);
  EXPECT_FALSE(IsLive(sharedNamed));
  ASSERT_EQ(1, g_GC.heldArrays.count);
  EXPECT_EQ(holder.pArray, g_GC.heldArrays.items[0]);
  EXPECT_NE(sharedArray, g_GC.heldArrays.items[0]);
  RValue_Free(&holder);
  Collect(3);
  Collect(3);
  EXPECT_FALSE(IsLive(named));
  EXPECT_EQ(0, g_GC.heldArrays.count);
}

// A struct's "dispose" runs after the sweep that finds it unreachable; it
// and what it reaches live until a later collection.
struct DisposeLog {
  static int calls;
  static double seen;
  static void Dispose(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    ++calls;
    RValue* child = self->FindSlotByName("child");
    RValue* value = child && child->pObj ? child->pObj->FindSlotByName("value") : nullptr;
    seen = value ? value->val : -1;
    *result = RValue_OfKind(KIND_UNDEFINED);
  }
};
int DisposeLog::calls = 0;
double DisposeLog::seen = 0;

TEST_P(GCTest, DisposeRunsAfterTheSweepAndTheStructDiesLater) {
  g_JSObjectModel.enabled = true;
  DisposeLog::calls = 0;
  auto* fn = new CScriptRef(0, KIND_UNSET);
  fn->m_callBuiltin = DisposeLog::Dispose;
  GCRoots_Add(fn);
  KXObjectBase* s = NewObject();
  JS_SetDefaultHooks(s);  // a struct as scripts make them: its properties are read through its hooks
  global_->AddObject("s", s, 0);
  s->AddObject("dispose", fn, 0);
  KXObjectBase* child = NewObject();
  s->AddObject("child", child, 0);
  child->AddReal("value", 42, 0);

  global_->AddNull("s", 0);  // unreachable from now on
  Collect(3);
  EXPECT_EQ(1, DisposeLog::calls);
  EXPECT_EQ(42.0, DisposeLog::seen);
  EXPECT_TRUE(IsLive(s));
  EXPECT_TRUE(IsLive(child));
  Collect(3);
  EXPECT_EQ(1, DisposeLog::calls);
  EXPECT_FALSE(IsLive(s));
  EXPECT_FALSE(IsLive(child));
  g_JSObjectModel.enabled = false;
}

TEST_P(GCTest, VerifierReportsAStoreThatSkippedTheBarrier) {
  if (GetParam().stress) GTEST_SKIP() << "needs exact generations";
  KXObjectBase* old = NewObject();
  global_->AddObject("old", old, 0);
  Collect(3);
  Collect(3);
  KXObjectBase* young = NewObject();
  RValue* cell = old->GetOrAddByName("young");
  cell->pObj = young;  // stored without a write target: no barrier
  cell->kind = KIND_OBJECT;
  EXPECT_NE("", Verify());
  GC_WriteBarrier(old, young);
  EXPECT_EQ("", Verify());
}

// An old array reached through a remembered set by a younger collection
// marks its younger elements from its record of them; a store, a full walk
// and a free outside a collection keep that record true.
TEST_P(GCTest, OldArrayKeepsItsYoungerElementsThroughItsRecord) {
  RValue* pool = global_->GetOrAddByName("pool");
  RValue n = RValue_Real(1);
  RValue_AssignIndexed(pool, &n, 63);
  Collect(3);
  Collect(3);
  RefDynamicArrayOfRValue* array = pool->pArray;
  if (!GetParam().stress) { ASSERT_EQ(2, GC_GetGeneration(array)); }
  KXObjectBase* young = NewObject();
  RValue v;
  v.pObj = young;
  v.kind = KIND_OBJECT;
  RValue_AssignIndexed(pool, &v, 5);  // the barrier names the array: recorded once walked
  Collect(1);                         // walks every element, builds the record
  if (!GetParam().stress) { EXPECT_EQ(g_GC.youngTargetEpoch, array->m_youngEpoch); }
  KXObjectBase* later = NewObject();
  v.pObj = later;
  RValue_AssignIndexed(pool, &v, 6);  // added to the current record by the barrier
  if (!GetParam().stress) { EXPECT_TRUE(array->m_youngTargets && array->m_youngTargets->Contains(later)); }
  for (int g : {1, 0, 1, 2, 1, 3}) {
    Collect(g);
    ASSERT_TRUE(IsLive(young)) << g;
    ASSERT_TRUE(IsLive(later)) << g;
  }
  RValue_AssignIndexed(pool, &n, 5);
  RValue_AssignIndexed(pool, &n, 6);
  Collect(3);
  EXPECT_FALSE(IsLive(young));
  EXPECT_FALSE(IsLive(later));
}

TEST_P(GCTest, ArrayFreedOutsideACollectionIsNotReadThroughAnOldArraysRecord) {
  RValue* pool = global_->GetOrAddByName("pool");
  RValue n = RValue_Real(1);
  RValue_AssignIndexed(pool, &n, 7);
  Collect(3);
  Collect(3);
  RValue* young = global_->GetOrAddByName("young");
  RValue_AssignIndexed(young, &n, 0);  // a young array
  RefDynamicArrayOfRValue* inner = young->pArray;
  Collect(1);  // the old array's record is built
  RValue_AssignIndexed(pool, young, 3);  // recorded by the barrier
  RValue_AssignIndexed(pool, &n, 3);     // and overwritten: the record still names it
  RValue_Free(young);
  const uint32_t epoch = g_GC.youngTargetEpoch;
  GC_FreeObject(inner, false);  // deleted outside a collection
  if (!GetParam().stress) { EXPECT_NE(epoch, g_GC.youngTargetEpoch); }
  Collect(1);  // must not reach the deleted array (the sanitizer checks)
  Collect(0);
  EXPECT_EQ(1.0, pool->pArray->Element(3)->val);
}

INSTANTIATE_TEST_SUITE_P(Modes, GCTest,
                         ::testing::Values(GCMode{false, false}, GCMode{true, false}, GCMode{false, true},
                                           GCMode{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.stress ? "Stress" : "Plain") +
                                  (info.param.threaded ? "Threaded" : "SingleThread");
                         });

class GCPolicyTest : public ValueTest {};

TEST_F(GCPolicyTest, PromotionMergesTheRememberedSets) {
  RValue v;
  v.SetNewObject();
  KXObjectBase* young = v.pObj;
  global_->AddObject("young", young, 0);  // barrier: in generation 0's set
  ASSERT_TRUE(g_GC.generations[0].m_rememberedSet.Contains(young));
  GC_Collect(2);
  EXPECT_EQ(1, GC_GetGeneration(young));
  EXPECT_EQ(0, g_GC.generations[0].m_rememberedSet.Count());
  EXPECT_TRUE(g_GC.generations[1].m_rememberedSet.Contains(young));
  EXPECT_EQ(0, GC_VerifyHeap());
}

TEST_F(GCPolicyTest, VerifierReportsAnArrayRecordMissingAYoungerElement) {
  g_GC.stressMode = false;  // exact generations
  RValue* pool = global_->GetOrAddByName("pool");
  RValue n = RValue_Real(1);
  RValue_AssignIndexed(pool, &n, 3);
  GC_Collect(3);
  GC_Collect(3);
  RValue v;
  v.SetNewObject();
  RValue_AssignIndexed(pool, &v, 2);
  RValue_Free(&v);
  GC_Collect(1);
  RefDynamicArrayOfRValue* array = pool->pArray;
  ASSERT_EQ(g_GC.youngTargetEpoch, array->m_youngEpoch);
  EXPECT_EQ(0, GC_VerifyHeap());
  array->m_youngTargets->Clear();
  char text[512];
  EXPECT_EQ(1, GC_VerifyHeap(text, sizeof text));
  EXPECT_NE(nullptr, std::strstr(text, "missing from its younger elements")) << text;
  GC_Collect(2);  // a full walk of the array rebuilds the record
  EXPECT_EQ(0, GC_VerifyHeap());
}

TEST_F(GCPolicyTest, SlotTableGrowsByHalf) {
  // Fill the table, then register one more object.
  int n = 0;
  const int32_t capacity = g_GC.table.capacity;
  while (g_GC.table.used < capacity) {
    RValue v;
    v.SetNewObject();
    global_->AddObject(("o" + std::to_string(n++)).c_str(), v.pObj, 0);
  }
  ASSERT_EQ(capacity, g_GC.table.capacity);
  RValue v;
  v.SetNewObject();
  global_->AddObject("last", v.pObj, 0);
  EXPECT_EQ(capacity * 3 / 2, g_GC.table.capacity);
  EXPECT_EQ(0, GC_VerifyHeap());
}

TEST_F(GCPolicyTest, RequestedCollectionRunsWhileDisabled) {
  g_GC.enabled = false;
  RValue v;
  v.SetNewObject();
  KXObjectBase* garbage = v.pObj;
  EXPECT_EQ(0, GC_Collect(-1));
  EXPECT_TRUE(IsLive(garbage));
  g_GC.requested = true;
  g_GC.nextGeneration = 3;
  EXPECT_EQ(3, GC_Collect(-1));
  EXPECT_FALSE(IsLive(garbage));
  EXPECT_FALSE(g_GC.requested);

  GCStats stats;
  GC_GetStats(&stats);
  EXPECT_EQ(3, stats.generationCollected);
  EXPECT_EQ(4, stats.numGenerations);
  EXPECT_GE(stats.objectsCollected, 1);
  g_GC.enabled = true;
  GC_Collect(0);  // nothing to free
  GC_GetStats(&stats);
  EXPECT_EQ(0, stats.collectionTime);
}

}  // namespace

// The incremental mark of old collections, driven slice by slice as the
// frame loop drives it (GC_Collect(-1)), one work unit per slice.
class GCMarkTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    g_GC.stressMode = false;
    g_GC.sliceBudget = 1;
  }
  void TearDown() override {
    g_GC.sliceBudget = GCState().sliceBudget;
    ValueTest::TearDown();
  }

  KXObjectBase* NewObject() {
    RValue v;
    v.SetNewObject();
    return v.pObj;
  }
  // A chain of depth holders under the given name of `from`, ending in a
  // new object which is returned; the last holder is given in `last`.
  KXObjectBase* Chain(KXObjectBase* from, const char* name, int depth, KXObjectBase** last) {
    KXObjectBase* holder = NewObject();
    from->AddObject(name, holder, 0);
    for (int i = 1; i < depth; ++i) {
      KXObjectBase* next = NewObject();
      holder->AddObject("next", next, 0);
      holder = next;
    }
    KXObjectBase* end = NewObject();
    holder->AddObject("end", end, 0);
    *last = holder;
    return end;
  }
  void MakeOld() {
    GC_Collect(3);
    GC_Collect(3);
  }
  // Begins a mark; the first object the first slice scans is `first`
  // (pushed last, as native code's write target).
  void BeginMark(KXObjectBase* first = nullptr) {
    // The sweep of an earlier mark runs out first, a slice a frame.
    for (int i = 0; i < 1000 && g_GC.sweeping; ++i) Slice();
    ASSERT_FALSE(g_GC.sweeping);
    WriteTargetScope target(first);
    g_GC.nextGeneration = 3;
    GC_Collect(-1);
    ASSERT_TRUE(g_GC.marking);
    if (first) { ASSERT_EQ(g_GC.markStamp, first->m_markStamp); }
  }
  void Slice() {
    GC_Collect(-1);
    EXPECT_EQ("", Verify());
  }
  // Slices until the object has been scanned by the mark.
  void SliceUntilScanned(const KXObjectBase* obj) {
    for (int i = 0; i < 100 && g_GC.marking && obj->m_markStamp != g_GC.markStamp; ++i) Slice();
    ASSERT_TRUE(g_GC.marking);
    ASSERT_EQ(g_GC.markStamp, obj->m_markStamp);
  }
  void SliceToTheEnd() {
    for (int i = 0; i < 1000 && g_GC.marking; ++i) Slice();
    ASSERT_FALSE(g_GC.marking);
    EXPECT_EQ("", Verify());
  }
  // A whole mark that finds a chain of old objects unreachable; their sweep
  // is left to the frames after it.
  void MarkAChainUnreachable() {
    KXObjectBase* last = nullptr;
    Chain(global_, "far", 10, &last);
    MakeOld();
    global_->AddNull("far", 0);
    BeginMark();
    SliceToTheEnd();
    ASSERT_TRUE(g_GC.sweeping);
  }
  static bool Shaded(const KXObjectBase* obj) {
    const int32_t s = obj->m_gcSlot;
    return g_GC.markBitmap[s >> 5] & (1u << (s & 31));
  }
};

// An object moved into a holder the mark has scanned already, away from a
// path it has not walked yet, is shaded by the store and survives the sweep.
TEST_F(GCMarkTest, ObjectStoredIntoAScannedHolderSurvives) {
  KXObjectBase* holder = NewObject();
  global_->AddObject("holder", holder, 0);
  KXObjectBase* last = nullptr;
  KXObjectBase* moved = Chain(global_, "far", 20, &last);
  MakeOld();
  BeginMark(holder);
  ASSERT_FALSE(Shaded(moved));
  holder->AddObject("moved", moved, 0);
  last->AddNull("end", 0);
  SliceToTheEnd();
  EXPECT_TRUE(IsLive(moved));
  EXPECT_EQ(3, g_GC.lastGenerationCollected);
  EXPECT_EQ(moved, holder->FindSlotByName("moved")->pObj);
}

// The same through a value copy into an array element, and into an object
// made during the mark (made marked, so only the store can save its content).
TEST_F(GCMarkTest, ObjectReachableOnlyThroughObjectsMadeDuringTheMarkSurvives) {
  KXObjectBase* holder = NewObject();
  global_->AddObject("holder", holder, 0);
  KXObjectBase* last1 = nullptr;
  KXObjectBase* last2 = nullptr;
  KXObjectBase* viaArray = Chain(global_, "far1", 20, &last1);
  KXObjectBase* viaYoung = Chain(global_, "far2", 20, &last2);
  MakeOld();
  BeginMark(holder);
  ASSERT_FALSE(Shaded(viaArray));
  ASSERT_FALSE(Shaded(viaYoung));
  RValue* list = holder->GetOrAddByName("list");
  RValue ref;
  ref.kind = KIND_OBJECT;
  ref.pObj = viaArray;
  {
    WriteTargetScope target(holder);
    RValue_AssignIndexed(list, &ref, 4);
  }
  KXObjectBase* young = NewObject();
  holder->AddObject("young", young, 0);
  young->AddObject("kept", viaYoung, 0);
  last1->AddNull("end", 0);
  last2->AddNull("end", 0);
  SliceToTheEnd();
  EXPECT_TRUE(IsLive(viaArray));
  EXPECT_TRUE(IsLive(viaYoung));
  EXPECT_TRUE(IsLive(young));
  EXPECT_EQ(viaYoung, young->FindSlotByName("kept")->pObj);
}

TEST_F(GCMarkTest, CycleDroppedDuringAMarkIsFreedByTheNextMark) {
  KXObjectBase* a = NewObject();
  KXObjectBase* b = NewObject();
  global_->AddObject("a", a, 0);
  a->AddObject("b", b, 0);
  b->AddObject("a", a, 0);
  MakeOld();
  BeginMark();
  SliceUntilScanned(a);
  global_->AddNull("a", 0);
  SliceToTheEnd();
  BeginMark();
  SliceToTheEnd();
  EXPECT_FALSE(IsLive(a));
  EXPECT_FALSE(IsLive(b));
}

// Two arrays a mark finds unreachable together, the outer one holding the
// only count of the inner one, which holds an object: the census at the
// mark's end weighs the inner array's count as the sweep's own and lets its
// object go. The sweep settles both arrays together, so the inner one is
// not kept whole as a root of later collections (which would then read the
// freed object): nothing keeps either array, and the heap stays sound.
TEST_F(GCMarkTest, ArraysASweepFreesTogetherAreSettledTogether) {
  RValue outer, inner;
  RValue_SetNewArray(&outer);
  RValue_SetNewArray(&inner);
  RValue object;
  object.pObj = NewObject();
  object.flags = 0;
  object.kind = KIND_OBJECT;
  RValue_ArraySet(&inner, &object, 0);
  RValue_ArraySet(&outer, &inner, 0);
  RefDynamicArrayOfRValue* innerArray = inner.pArray;
  RValue_Free(&inner);
  global_->Add("outer", &outer, 0);
  RValue_Free(&outer);
  MakeOld();
  global_->AddNull("outer", 0);  // the outer array's count goes; the inner one's stays with it
  BeginMark();
  SliceToTheEnd();
  ASSERT_TRUE(g_GC.sweeping);
  // A collection asked for finishes the sweep, then settles its arrays and
  // marks from the held ones.
  g_GC.requested = true;
  GC_Collect(-1);
  EXPECT_FALSE(g_GC.sweeping);
  for (int i = 0; i < g_GC.heldArrays.count; ++i) EXPECT_NE(g_GC.heldArrays.items[i], innerArray);
  EXPECT_EQ("", Verify());
  GC_Collect(3);
  EXPECT_EQ("", Verify());
}

// The garbage a mark finds leaves the slot table in the frame that ends the
// mark, and is unlinked and freed a slice per frame after it; a collection
// asked for meanwhile finishes that sweep first.
TEST_F(GCMarkTest, GarbageLeavesTheTableAtOnceAndIsSweptOverTheNextFrames) {
  KXObjectBase* last = nullptr;
  KXObjectBase* end = Chain(global_, "far", 10, &last);
  KXObjectBase* kept = NewObject();
  global_->AddObject("kept", kept, 0);
  MakeOld();
  global_->AddNull("far", 0);
  BeginMark();
  SliceToTheEnd();
  EXPECT_FALSE(IsLive(end));
  EXPECT_FALSE(IsLive(last));
  ASSERT_TRUE(g_GC.sweeping);
  Slice();
  EXPECT_TRUE(g_GC.sweeping);
  g_GC.requested = true;
  GC_Collect(-1);
  EXPECT_FALSE(g_GC.sweeping);
  EXPECT_TRUE(IsLive(kept));
  EXPECT_EQ("", Verify());
}

// The sweep's last steps move generation 1's remembered set up in one frame
// and promote in the next. In between, the heap verifies, an object of that
// set freed by native code leaves no entry behind, and what the barrier
// records meanwhile is in place once everything is promoted.
TEST_F(GCMarkTest, TheSweepMergesGenerationOnesSetAFrameBeforeItPromotes) {
  KXObjectBase* last = nullptr;
  Chain(global_, "far", 10, &last);
  MakeOld();
  global_->AddNull("far", 0);
  BeginMark();
  // Made while the mark runs: the young collections of its slices move them
  // to generation 1, and the global's references keep them in its set.
  KXObjectBase* kept = NewObject();
  global_->AddObject("kept", kept, 0);
  KXObjectBase* dropped = NewObject();
  global_->AddObject("dropped", dropped, 0);
  SliceToTheEnd();
  ASSERT_EQ(1, GC_GetGeneration(kept));
  ASSERT_TRUE(g_GC.generations[1].m_rememberedSet.Contains(dropped));
  for (int i = 0; i < 100 && g_GC.sweeping && g_GC.sweepStage != GCState::kSweepCompact; ++i) Slice();
  ASSERT_TRUE(g_GC.sweeping);
  ASSERT_EQ(GCState::kSweepCompact, g_GC.sweepStage);
  EXPECT_TRUE(g_GC.generations[2].m_rememberedSet.Contains(dropped));
  EXPECT_EQ(1, GC_GetGeneration(dropped));

  global_->AddNull("dropped", 0);
  GC_FreeObject(dropped, false);
  EXPECT_EQ("", Verify());
  // A new object stored into a generation-1 object and into the global.
  KXObjectBase* young = NewObject();
  kept->AddObject("young", young, 0);
  global_->AddObject("young", young, 0);
  EXPECT_EQ("", Verify());

  Slice();
  EXPECT_FALSE(g_GC.sweeping);
  EXPECT_EQ(2, GC_GetGeneration(kept));
  EXPECT_EQ(1, GC_GetGeneration(young));
  EXPECT_TRUE(g_GC.generations[1].m_rememberedSet.Contains(young));
  EXPECT_EQ("", Verify());
  // A collection of generation 1 finds the young object through the sets.
  GC_Collect(1);
  EXPECT_TRUE(IsLive(young));
  EXPECT_EQ("", Verify());
}

// When the sweep's merge of generation 1's set needs a larger array, the GC
// thread makes it while the frames go on, and the merge waits for it (a
// fresh block of megabytes can take longer than a frame to touch). An asked
// collection meanwhile waits for the thread and merges at once.
TEST_F(GCMarkTest, TheSweepsMergeWaitsForTheGCThreadToMakeALargerArray) {
  g_GC.sliceBudget = 100000;  // the marks of many objects end in a few slices
  g_GC.multithreadWanted = true;
  GC_StartThread();
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "frames");
    std::vector<KXObjectBase*> old;
    for (int i = 0; i < 8000; ++i) {
      old.push_back(NewObject());
      global_->AddObject(((asked ? "a" : "f") + std::to_string(i)).c_str(), old.back(), 0);
    }
    MarkAChainUnreachable();
    ASSERT_TRUE(g_GC.multithreadInForce);
    // Each frame's unlinking waits for the thread's freeing of the last.
    for (int i = 0; i < 100 && g_GC.sweeping && g_GC.sweepStage != GCState::kSweepMerge; ++i) {
      GC_WaitForPass();
      Slice();
    }
    ASSERT_EQ(GCState::kSweepMerge, g_GC.sweepStage);
    // Old objects may stand in younger generations' sets: one in each by
    // turns, until neither set's array takes both.
    ObjectSet& one = g_GC.generations[1].m_rememberedSet;
    ObjectSet& two = g_GC.generations[2].m_rememberedSet;
    std::vector<KXObjectBase*> entered;
    for (int i = 0; i < int(old.size()) && one.Count() + two.Count() <= std::max(one.GrowLimit(), two.GrowLimit());
         ++i) {
      (i % 2 ? two : one).Insert(old[i], old[i]);
      entered.push_back(old[i]);
    }
    const int32_t larger = std::max(one.Capacity(), two.Capacity());
    ASSERT_GT(one.Count() + two.Count(), std::max(one.GrowLimit(), two.GrowLimit()));
    Slice();
    EXPECT_EQ(GCState::kSweepMerge, g_GC.sweepStage) << "the merge waits for the thread";
    if (asked) {
      g_GC.requested = true;
      GC_Collect(-1);
      EXPECT_FALSE(g_GC.sweeping);
    } else {
      for (int i = 0; i < 100 && g_GC.sweepStage == GCState::kSweepMerge; ++i) {
        GC_WaitForPass();
        Slice();
      }
      ASSERT_EQ(GCState::kSweepCompact, g_GC.sweepStage);
      EXPECT_EQ(0, one.Count());
    }
    EXPECT_GE(two.Capacity(), 2 * larger);
    for (KXObjectBase* obj : entered) EXPECT_TRUE(two.Contains(obj));
    EXPECT_EQ("", Verify());
    for (int i = 0; i < 100 && g_GC.sweeping; ++i) Slice();
  }
}

// A young collection that leaves generation 1's set near its limit makes a
// spare array for it, which the GC thread's passes touch a piece at a time;
// the promotion that outgrows the set takes it over.
TEST_F(GCMarkTest, GenerationOnesSetGrowsIntoASpareTheGCThreadTouched) {
  g_GC.multithreadWanted = true;
  GC_StartThread();
  std::vector<KXObjectBase*> old;
  for (int i = 0; i < 12000; ++i) {
    old.push_back(NewObject());
    global_->AddObject(("o" + std::to_string(i)).c_str(), old.back(), 0);
  }
  MakeOld();
  ObjectSet& one = g_GC.generations[1].m_rememberedSet;
  auto frame = [] {
    g_GC.nextGeneration = 0;
    GC_Collect(-1);
    GC_WaitForPass();
  };
  frame();
  ASSERT_TRUE(g_GC.multithreadInForce);
  // Old objects may stand in generation 1's set: up to just past four fifths
  // of what a large enough array takes.
  size_t next = 0;
  while (one.Capacity() < 4096 || one.Count() <= one.GrowLimit() - one.GrowLimit() / 5)
    one.Insert(old[next], old[next]), ++next;
  const int32_t capacity = one.Capacity();
  ASSERT_GE(capacity, 4096);
  frame();
  ASSERT_NE(nullptr, g_GC.spareSet.block);
  EXPECT_EQ(sizeof(ObjectSet::Entry) * size_t(2 * capacity), g_GC.spareSet.bytes);
  for (int i = 0; i < 100 && !g_GC.spareSet.Ready(); ++i) {
    KXObjectBase* garbage = NewObject();  // something for each pass to free
    (void)garbage;
    frame();
  }
  EXPECT_EQ(sizeof(ObjectSet::Entry) * size_t(2 * capacity), g_GC.spareSet.touched) << "the passes touch it";
  void* spare = g_GC.spareSet.block;
  // A survivor for the promotion's merge, after the set is filled to its limit.
  while (one.Count() < one.GrowLimit()) one.Insert(old[next], old[next]), ++next;
  KXObjectBase* young = NewObject();
  old.front()->AddObject("young", young, 0);
  frame();
  EXPECT_EQ(2 * capacity, one.Capacity());
  EXPECT_EQ(nullptr, g_GC.spareSet.block);
  EXPECT_EQ(spare, static_cast<const void*>(&one.EntryAt(0)));
  EXPECT_EQ(1, GC_GetGeneration(young));
  EXPECT_EQ("", Verify());
}

// A mark's end that fills its list of objects to sweep past three quarters
// asks for a spare of twice the room, which the GC thread's passes touch; the
// next mark's end, finding more than the old room, takes the spare over
// rather than growing the list inside its frame.
TEST_F(GCMarkTest, TheSweepsListGrowsIntoASpareTheGCThreadTouched) {
  g_GC.sliceBudget = 1 << 20;
  g_GC.multithreadWanted = true;
  GC_StartThread();
  const GCPointerList& pending = g_GC.sweepPending;
  const GCSpareBlock& spare = g_GC.sweepSpares[kSparePending];
  // A mark whose end finds n old objects (and their holder) unreachable.
  auto markWithGarbage = [&](int n) {
    KXObjectBase* holder = NewObject();
    global_->AddObject("holder", holder, 0);
    for (int i = 0; i < n; ++i) holder->AddObject(("o" + std::to_string(i)).c_str(), NewObject(), 0);
    MakeOld();
    global_->AddNull("holder", 0);
    BeginMark();
    SliceToTheEnd();
    EXPECT_EQ(n + 1, pending.count);
  };
  markWithGarbage(5000);
  const int room = pending.capacity;
  ASSERT_LE(room, 1 << 16);
  EXPECT_EQ(nullptr, spare.block) << "a list filled to less than three quarters asks for none";
  markWithGarbage(room - room / 8);
  ASSERT_NE(nullptr, spare.block);
  EXPECT_EQ(sizeof(KXObjectBase*) * size_t(2 * room), spare.bytes);
  for (int i = 0; i < 100 && !spare.Ready(); ++i) {
    KXObjectBase* garbage = NewObject();  // something for each pass to free
    (void)garbage;
    g_GC.nextGeneration = 0;
    GC_Collect(-1);
    GC_WaitForPass();
  }
  EXPECT_EQ(spare.bytes, spare.touched) << "the passes touch it";
  const void* block = spare.block;
  markWithGarbage(room + room / 4);
  EXPECT_EQ(block, static_cast<const void*>(pending.items));
  EXPECT_EQ(2 * room, pending.capacity);
  EXPECT_EQ(nullptr, spare.block);
  EXPECT_EQ("", Verify());
}

// The promotion walk at a sweep's end runs a slice of the slots per frame.
// Objects made meanwhile are above the slots it walks and never promoted by
// it; stored into an object that the walk has still to promote (of
// generation 0 too until then) or has promoted already, they are found by
// the young collections of the walk's frames, which free the dropped ones
// and promote the rest. Objects of generation 0 the walk has still to reach
// are not theirs: one that only an old object holds (its record moved up
// with the sets when the walk began) stays alive.
TEST_F(GCMarkTest, ThePromotionWalkRunsASliceAFrameAndTheBarrierLooksAhead) {
  KXObjectBase* old = NewObject();
  global_->AddObject("old", old, 0);
  MarkAChainUnreachable();
  ASSERT_GE(GC_GetGeneration(old), 2);
  // Made during the sweep, in generation 0; enough that the walk takes many slices.
  std::vector<KXObjectBase*> holders;
  KXObjectBase* holder = global_;
  for (int i = 0; i < 3000; ++i) {
    KXObjectBase* next = NewObject();
    holder->AddObject(i == 0 ? "many" : "next", next, 0);
    holders.push_back(holder = next);
  }
  KXObjectBase* heldByOld = NewObject();
  old->AddObject("held", heldByOld, 0);
  // Native code writes into this one while the walk runs: a root of every
  // young collection, it is promoted by the walk alone.
  KXObjectBase* target = NewObject();
  global_->AddObject("target", target, 0);
  const int64_t limit = g_GC.sweepTimeLimit;
  g_GC.sweepTimeLimit = 0;
  for (int i = 0; i < 100 && g_GC.sweeping && !g_GC.compacting; ++i) Slice();
  ASSERT_TRUE(g_GC.compacting);
  ASSERT_GT(heldByOld->m_gcSlot, g_GC.compactCursor) << "the walk has still to reach it";
  ASSERT_GT(target->m_gcSlot, g_GC.compactCursor);
  WriteTargetScope writing(target);
  std::vector<KXObjectBase*> young;
  int slices = 0, droppedDuringWalk = 0;
  for (; slices < 1000 && g_GC.compacting; ++slices) {
    auto bySlot = [](const KXObjectBase* a, const KXObjectBase* b) { return a->m_gcSlot < b->m_gcSlot; };
    KXObjectBase* ahead = *std::max_element(holders.begin(), holders.end(), bySlot);
    KXObjectBase* behind = *std::min_element(holders.begin(), holders.end(), bySlot);
    for (KXObjectBase* into : {ahead, behind}) {
      KXObjectBase* made = NewObject();
      into->AddObject(into == ahead ? "ahead" : "behind", made, 0);
      young.push_back(made);
    }
    // A new object holding another, and one dropped before the frame ends.
    KXObjectBase* outer = NewObject();
    KXObjectBase* inner = NewObject();
    outer->AddObject("inner", inner, 0);
    global_->AddObject("outer", outer, 0);
    KXObjectBase* dropped = NewObject();
    Slice();
    EXPECT_TRUE(IsLive(heldByOld));
    if (!g_GC.compacting) break;
    ++droppedDuringWalk;
    EXPECT_FALSE(IsLive(dropped));
    EXPECT_EQ(1, GC_GetGeneration(young.back()));
    EXPECT_EQ(1, GC_GetGeneration(inner));
  }
  g_GC.sweepTimeLimit = limit;
  EXPECT_GT(droppedDuringWalk, 4);
  EXPECT_FALSE(g_GC.sweeping);
  EXPECT_EQ(1, GC_GetGeneration(holders.back()));
  EXPECT_EQ(1, GC_GetGeneration(heldByOld));
  EXPECT_EQ(1, GC_GetGeneration(target));
  GC_Collect(0);
  for (KXObjectBase* made : young) {
    // The holders keep only the object stored last under each name.
    if (made == young[young.size() - 1] || made == young[young.size() - 2]) { EXPECT_TRUE(IsLive(made)); }
  }
  EXPECT_TRUE(IsLive(heldByOld));
  EXPECT_EQ("", Verify());
}

// The frame that ends a mark takes plain structs and arrays out of the
// table without reading them; an object with work of its own before it is
// freed does that work in that frame: an unreachable instance can no longer
// be found by its id.
TEST_F(GCMarkTest, AnUnreachableInstanceIsForgottenInTheFrameThatEndsTheMark) {
  CInstance* inst = CInstance_New(0, 0, -1, -1, false);
  inst->SetId(100002, true);
  GCRoots_Add(inst);
  KXObjectBase* plain = NewObject();
  global_->AddObject("plain", plain, 0);
  MakeOld();
  ASSERT_EQ(inst, CInstance::Find(100002));
  GCRoots_Remove(inst);
  global_->AddNull("plain", 0);
  BeginMark();
  SliceToTheEnd();
  ASSERT_TRUE(g_GC.sweeping);
  EXPECT_EQ(nullptr, CInstance::Find(100002));
  EXPECT_FALSE(IsLive(inst));
  EXPECT_FALSE(IsLive(plain));
  for (int i = 0; i < 100 && g_GC.sweeping; ++i) Slice();
  EXPECT_FALSE(g_GC.sweeping);
}

// A young collection of the frame loop promotes its survivors whether or not
// a mark runs (or begins), so that the next one does not walk them again;
// one asked for does not. What a promoted object takes in later is remembered, and it dies
// with the next whole collection.
TEST_F(GCMarkTest, AYoungCollectionOfTheFrameLoopPromotesItsSurvivors) {
  KXObjectBase* survivor = NewObject();
  global_->AddObject("survivor", survivor, 0);
  GC_Collect(0);
  EXPECT_EQ(0, GC_GetGeneration(survivor));
  g_GC.nextGeneration = 0;
  Slice();
  ASSERT_FALSE(g_GC.marking);
  EXPECT_EQ(1, GC_GetGeneration(survivor));

  KXObjectBase* later = NewObject();
  survivor->AddObject("later", later, 0);
  g_GC.nextGeneration = 0;
  Slice();
  ASSERT_TRUE(IsLive(later));
  EXPECT_EQ(1, GC_GetGeneration(later));
  global_->AddNull("survivor", 0);
  g_GC.nextGeneration = 0;
  Slice();
  EXPECT_TRUE(IsLive(survivor)) << "generation 1 is not swept by a young collection";
  GC_Collect(3);
  EXPECT_FALSE(IsLive(survivor));
  EXPECT_FALSE(IsLive(later));

  // So does the one in the frame that begins a mark.
  KXObjectBase* beforeMark = NewObject();
  global_->AddObject("beforeMark", beforeMark, 0);
  BeginMark();
  EXPECT_EQ(1, GC_GetGeneration(beforeMark));
  EXPECT_EQ("", Verify());
}

// Collections turned off right after a mark ends still let its sweep run
// out: the garbage already left the table and would otherwise never be freed.
TEST_F(GCMarkTest, ASweepRunsOutWhileCollectionsAreOff) {
  MarkAChainUnreachable();
  g_GC.enabled = false;
  for (int i = 0; i < 100 && g_GC.sweeping; ++i) GC_Collect(-1);
  g_GC.enabled = true;
  EXPECT_FALSE(g_GC.sweeping);
  EXPECT_EQ("", Verify());
}

// An unreachable array freed in an earlier slice of the sweep than its
// unreachable holder is still counted by that holder until the holder is
// freed: it must not be kept as held from outside (a root whose elements
// were swept).
TEST_F(GCMarkTest, ArrayFreedBeforeItsUnreachableHolderIsNotKept) {
  RValue element;
  element.SetNewObject();
  KXObjectBase* elementObj = element.pObj;
  RValue array;  // made before its holder: a lower slot, an earlier slice
  RValue_AssignIndexed(&array, &element, 0);
  KXObjectBase* holder = NewObject();
  global_->AddObject("holder", holder, 0);
  RValue_Copy(holder->GetOrAddByName("list"), &array);
  RValue_Free(&array);
  MakeOld();
  global_->AddNull("holder", 0);
  BeginMark();
  SliceToTheEnd();
  EXPECT_FALSE(IsLive(elementObj));
  for (int i = 0; i < 100 && g_GC.sweeping; ++i) Slice();
  ASSERT_FALSE(g_GC.sweeping);
  Slice();  // the next frame settles the freed arrays
  EXPECT_EQ(0, g_GC.heldArrays.count);
  GC_Collect(3);
  EXPECT_EQ("", Verify());
}

// gc_collect asks for the oldest collection: a mark in progress ends at
// once, and what became unreachable while it ran is freed too.
TEST_F(GCMarkTest, RequestedCollectionEndsAMarkAtOnce) {
  KXObjectBase* kept = NewObject();
  global_->AddObject("kept", kept, 0);
  KXObjectBase* last = nullptr;
  Chain(global_, "far", 20, &last);
  KXObjectBase* garbage = NewObject();
  global_->AddObject("garbage", garbage, 0);
  MakeOld();
  BeginMark();
  SliceUntilScanned(garbage);
  global_->AddNull("garbage", 0);
  g_GC.requested = true;
  g_GC.nextGeneration = 3;
  EXPECT_EQ(3, GC_Collect(-1));
  EXPECT_FALSE(g_GC.marking);
  EXPECT_FALSE(IsLive(garbage));
  EXPECT_TRUE(IsLive(kept));
  EXPECT_TRUE(IsLive(last));
  EXPECT_EQ("", Verify());
  GCStats stats;
  GC_GetStats(&stats);
  EXPECT_EQ(3, stats.generationCollected);
  EXPECT_GE(stats.objectsTouched, 22);

  BeginMark();  // and so does an explicit old collection
  GC_Collect(2);
  EXPECT_FALSE(g_GC.marking);
  EXPECT_TRUE(IsLive(last));
}

// An object the mark lists, freed outside a collection (a count drop, a
// locals object), is dropped from the list unread (the sanitizer checks).
TEST_F(GCMarkTest, ObjectFreedOutsideACollectionIsNotReadFromTheWorkList) {
  KXObjectBase* holder = NewObject();
  global_->AddObject("holder", holder, 0);
  KXObjectBase* doomed = NewObject();
  holder->AddObject("doomed", doomed, 0);
  RValue* list = holder->GetOrAddByName("list");
  RValue n = RValue_Real(1);
  RValue_AssignIndexed(list, &n, 0);
  RefDynamicArrayOfRValue* array = list->pArray;
  MakeOld();
  BeginMark(holder);
  ASSERT_FALSE(doomed->m_markStamp == g_GC.markStamp);
  holder->AddNull("doomed", 0);
  GC_FreeObject(doomed, false);  // pooled, and poisoned while in the pool
  RValue_Free(list);
  GC_FreeObject(array, false);  // deleted
  SliceToTheEnd();
  EXPECT_TRUE(IsLive(holder));
}

// While a sweep runs, a freed array that nothing counts any more is handed to
// the deletion at once (a slice a frame), while one a native value still
// holds waits for the sweep's end and is kept whole with what it references;
// a whole collection deletes what is left.
TEST_F(GCMarkTest, ArraysNothingCountsAreDeletedDuringTheSweepAndHeldOnesAreKept) {
  RValue native;  // a value the collector cannot see (its array made first: an early slice frees it)
  {
    RValue* kept = global_->GetOrAddByName("kept");
    RValue element;
    element.SetNewObject();
    element.pObj->AddReal("value", 7, 0);
    RValue_AssignIndexed(kept, &element, 0);
    RValue_Copy(&native, kept);
  }
  KXObjectBase* element = native.pArray->Element(0)->pObj;
  KXObjectBase* holder = NewObject();
  global_->AddObject("holder", holder, 0);
  RValue* list = holder->GetOrAddByName("list");  // counted only by the holder
  RValue n = RValue_Real(1);
  RValue_AssignIndexed(list, &n, 0);
  KXObjectBase* last = nullptr;
  Chain(global_, "far", 10, &last);  // garbage freed in the later slices
  MakeOld();
  global_->AddNull("holder", 0);
  global_->AddNull("far", 0);
  RValue_Free(global_->GetOrAddByName("kept"));  // the graph lets go; the native value does not
  BeginMark();
  SliceToTheEnd();
  ASSERT_TRUE(g_GC.sweeping);
  for (int i = 0; i < 100 && g_GC.sweeping; ++i) Slice();
  ASSERT_FALSE(g_GC.sweeping);
  Slice();  // settles the array the native value holds
  EXPECT_EQ(1, g_GC.heldArrays.count);
  EXPECT_TRUE(IsLive(element));
  GC_CollectAll();
  EXPECT_EQ(0, g_GC.doomedArrays.count);
  ASSERT_EQ(element, native.pArray->Element(0)->pObj);
  EXPECT_EQ(7, element->FindSlotByName("value")->val);
  EXPECT_EQ("", Verify());
  RValue_Free(&native);
  GC_CollectAll();
  EXPECT_EQ(0, g_GC.heldArrays.count);
}

// Ahead of a mark's end, its slices walk the unmarked arrays a run at a time
// for those the census must weigh then. An array the walk has passed that
// receives an object meanwhile has it shaded by the store; an array it found
// and native code freed since is not read at the end; and a held array it
// found keeps what it names.
TEST_F(GCMarkTest, TheCensusFindsItsArraysAheadOfTheMarksEnd) {
  const RValue one = RValue_Real(1);
  auto object = [](KXObjectBase* obj) {
    RValue v = RValue_OfKind(KIND_OBJECT);
    v.pObj = obj;
    return v;
  };
  // Garbage arrays of numbers: the walk reads a few a slice here.
  RValue* fillers = global_->GetOrAddByName("fillers");
  for (int i = 0; i < 400; ++i) {
    KXObjectBase* holder = NewObject();
    const RValue v = object(holder);
    RValue_AssignIndexed(fillers, &v, i);
    RValue_AssignIndexed(holder->GetOrAddByName("list"), &one, 0);
  }
  // Arrays that native values hold once the graph lets go: one naming a
  // struct, one of numbers, one naming a struct that moves to the other.
  auto native = [&](const char* name, KXObjectBase* element, RValue* holder) {
    RValue* cell = global_->GetOrAddByName(name);
    RValue_AssignIndexed(cell, &one, 1);
    if (element) {
      const RValue v = object(element);
      RValue_AssignIndexed(cell, &v, 0);
    }
    RValue_Copy(holder, cell);
  };
  RValue held, plain, source;
  KXObjectBase* named = NewObject();
  named->AddReal("value", 42, 0);
  KXObjectBase* moved = NewObject();
  moved->AddReal("value", 7, 0);
  native("held", named, &held);
  native("plain", nullptr, &plain);
  native("source", moved, &source);
  // An array of an unreachable struct, naming a struct; freed once walked.
  KXObjectBase* owner = NewObject();
  global_->AddObject("owner", owner, 0);
  RValue* list = owner->GetOrAddByName("list");
  const RValue v = object(NewObject());
  RValue_AssignIndexed(list, &v, 0);
  RefDynamicArrayOfRValue* freed = list->pArray;
  MakeOld();
  RValue_Free(fillers);
  for (const char* name : {"held", "plain", "source"}) RValue_Free(global_->GetOrAddByName(name));
  global_->AddNull("owner", 0);

  BeginMark();
  bool partway = false;  // seen between the walk's first slice and its last
  auto sliceUntilWalked = [&](const KXObjectBase* obj) {
    for (int i = 0; i < 1000 && g_GC.marking && g_GC.censusCursor <= obj->m_gcSlot; ++i) {
      Slice();
      partway |= g_GC.censusCursor > 0 && g_GC.censusCursor < g_GC.censusEnd;
    }
    ASSERT_TRUE(g_GC.marking) << "the walk passes every array before the mark ends";
  };
  sliceUntilWalked(plain.pArray);
  const RValue m = object(moved);
  RValue_AssignIndexed(&plain, &m, 0);
  RValue_AssignIndexed(&source, &one, 0);
  sliceUntilWalked(freed);
  RValue_Free(list);
  GC_FreeObject(freed, false);  // deleted outside a collection
  sliceUntilWalked(held.pArray);
  for (int i = 0; i < 1000 && g_GC.marking; ++i) {
    Slice();
    partway |= g_GC.censusCursor > 0 && g_GC.censusCursor < g_GC.censusEnd;
  }
  ASSERT_FALSE(g_GC.marking);
  EXPECT_TRUE(partway) << "the walk takes several slices";

  for (int i = 0; i < 2000 && g_GC.sweeping; ++i) Slice();
  ASSERT_FALSE(g_GC.sweeping);
  Slice();  // settles the arrays the native values hold
  for (auto [obj, value] : {std::pair{named, 42}, std::pair{moved, 7}}) {
    ASSERT_TRUE(IsLive(obj)) << value;
    EXPECT_EQ(value, obj->FindSlotByName("value")->val);
  }
  EXPECT_EQ(named, held.pArray->Element(0)->pObj);
  EXPECT_EQ(moved, plain.pArray->Element(0)->pObj);
  EXPECT_EQ("", Verify());
  for (RValue* r : {&held, &plain, &source}) RValue_Free(r);
  GC_CollectAll();
  GC_CollectAll();
  EXPECT_FALSE(IsLive(named));
  EXPECT_FALSE(IsLive(moved));
  EXPECT_EQ(0, g_GC.heldArrays.count);
}
