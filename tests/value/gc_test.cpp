#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_ref.h"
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
  RValue sv = RValue_OfKind(KIND_OBJECT);
  sv.pObj = s;
  RValue_AssignIndexed(cell, &sv, 0);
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
  if (!GetParam().stress) ASSERT_EQ(2, GC_GetGeneration(array));
  KXObjectBase* young = NewObject();
  RValue v;
  v.pObj = young;
  v.kind = KIND_OBJECT;
  RValue_AssignIndexed(pool, &v, 5);  // the barrier names the array: recorded once walked
  Collect(1);                         // walks every element, builds the record
  if (!GetParam().stress) EXPECT_EQ(g_GC.youngTargetEpoch, array->m_youngEpoch);
  KXObjectBase* later = NewObject();
  v.pObj = later;
  RValue_AssignIndexed(pool, &v, 6);  // added to the current record by the barrier
  if (!GetParam().stress) EXPECT_TRUE(array->m_youngTargets && array->m_youngTargets->Contains(later));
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
  if (!GetParam().stress) EXPECT_NE(epoch, g_GC.youngTargetEpoch);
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
