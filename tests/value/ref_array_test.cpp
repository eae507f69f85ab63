#include <gtest/gtest.h>

#include "value/ref_string.h"
#include "value/script_error.h"
#include "value/variable_access.h"
#include "value_test_env.h"

namespace {

class RefArrayTest : public ValueTest {
 protected:
  // a = [1, 2] made by owner 1; b = a.
  void MakeShared() {
    a_ = global_->GetOrAddByName("a");
    b_ = global_->GetOrAddByName("b");
    g_RefArray.owner = 1;
    for (int i = 0; i < 2; ++i) {
      RValue v = RValue_Real(i + 1);
      RValue_AssignIndexed(a_, &v, i);
    }
    RValue_AssignIndexed(b_, a_, ARRAY_NO_INDEX);
  }
  double At(RValue* cell, int i) { return cell->pArray->Element(i)->val; }

  RValue* a_ = nullptr;
  RValue* b_ = nullptr;
};

TEST_F(RefArrayTest, WriteFromAnotherOwnerCopies) {
  MakeShared();
  RefDynamicArrayOfRValue* original = a_->pArray;
  ASSERT_EQ(original, b_->pArray);
  EXPECT_EQ(2, original->RefCount());
  EXPECT_EQ(1, original->Owner());

  g_RefArray.owner = 2;
  RValue nine = RValue_Real(9);
  RValue_AssignIndexed(b_, &nine, 0);
  EXPECT_NE(original, b_->pArray);
  EXPECT_EQ(1.0, At(a_, 0));
  EXPECT_EQ(9.0, At(b_, 0));
  EXPECT_EQ(2.0, At(b_, 1));
  EXPECT_EQ(1, original->RefCount());
  EXPECT_EQ(2, b_->pArray->Owner());
  EXPECT_EQ(0, GC_VerifyHeap());
}

TEST_F(RefArrayTest, WriteFromTheOwnerChangesInPlace) {
  MakeShared();
  RefDynamicArrayOfRValue* original = a_->pArray;
  RValue nine = RValue_Real(9);
  RValue_AssignIndexed(b_, &nine, 0);
  EXPECT_EQ(original, b_->pArray);
  EXPECT_EQ(9.0, At(a_, 0));
}

TEST_F(RefArrayTest, ElementWriteThroughIndexCopiesWhateverTheCount) {
  MakeShared();
  RValue_Free(b_);  // a is the only holder now
  ASSERT_EQ(1, a_->pArray->RefCount());
  RefDynamicArrayOfRValue* original = a_->pArray;
  g_RefArray.owner = 2;
  RValue result;
  ASSERT_TRUE(RValue_ArrayIndex(&result, a_, 0, true, true));
  EXPECT_NE(original, a_->pArray);  // copied for owner 2
  EXPECT_EQ(KIND_PTR, result.kind);
  EXPECT_EQ(a_->pArray->Element(0), result.ptr);
}

TEST_F(RefArrayTest, GrowthAndIndexErrors) {
  RValue* c = global_->GetOrAddByName("c");
  RValue v = RValue_Real(5);
  RValue_AssignIndexed(c, &v, 5);
  ASSERT_EQ(6, c->pArray->Length());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(KIND_REAL, c->pArray->Element(i)->kind);
    EXPECT_EQ(0.0, c->pArray->Element(i)->val);
  }

  struct Case {
    int index;
    bool ok;
  } cases[] = {{-1, false}, {6, false}, {10, false}, {5, true}, {0, true}};
  for (const Case& k : cases) {
    g_RefArray.indexError = ArrayIndexErrorRecord();
    RValue out = RValue_Real(77);
    bool ok = RValue_ArrayIndex(&out, c, k.index, false, false);
    EXPECT_EQ(k.ok, ok) << k.index;
    if (!ok) {
      EXPECT_TRUE(g_RefArray.indexError.pending);
      EXPECT_EQ(k.index, g_RefArray.indexError.index);
      EXPECT_EQ(6, g_RefArray.indexError.length);
      EXPECT_EQ(-1, g_RefArray.indexError.length2);
      EXPECT_EQ(0.0, out.val);
    }
  }
}

// Growth keeps spare room, so a fill in index order is linear: a million
// single-element growths would otherwise copy the block a million times.
TEST_F(RefArrayTest, InOrderFillOfAMillionElements) {
  RValue* c = global_->GetOrAddByName("c");
  constexpr int kCount = 1000000;
  for (int i = 0; i < kCount; ++i) {
    RValue v = RValue_Real(i);
    RValue_AssignIndexed(c, &v, i);
  }
  RefDynamicArrayOfRValue* a = c->pArray;
  ASSERT_EQ(kCount, a->Length());
  for (int i : {0, 1, 4095, 4096, 524287, kCount - 1}) EXPECT_EQ(double(i), a->Element(i)->val) << i;
  EXPECT_GE(a->m_capacity, kCount);
  EXPECT_EQ(0, GC_VerifyHeap());
}

// Shrinking keeps the block; growing into it again gives zeros, never the
// elements that were cut off (which were released).
TEST_F(RefArrayTest, RegrownElementsAreZero) {
  RValue* c = global_->GetOrAddByName("c");
  for (int i = 0; i < 8; ++i) {
    RValue v;
    v.InitString("text");
    RValue_AssignIndexed(c, &v, i);
    RValue_Free(&v);
  }
  RefDynamicArrayOfRValue* a = c->pArray;
  ASSERT_TRUE(a->Resize(2));
  EXPECT_EQ(2, a->Length());
  ASSERT_TRUE(a->Resize(8));
  EXPECT_STREQ("text", a->Element(1)->GetString());
  for (int i = 2; i < 8; ++i) {
    EXPECT_EQ(KIND_REAL, a->Element(i)->kind) << i;
    EXPECT_EQ(0.0, a->Element(i)->val) << i;
  }
  EXPECT_FALSE(a->Resize(int64_t(INT32_MAX) + 1));  // refused, array unchanged
  EXPECT_EQ(8, a->Length());
}

TEST_F(RefArrayTest, NestedWriteTurnsAnElementIntoAnArray) {
  RValue* a = global_->GetOrAddByName("a");
  RValue r = RValue_Real(4);
  RValue_AssignIndexed(a, &r, 2);  // a[2] = 4
  RValue elem;
  ASSERT_TRUE(RValue_ArrayIndex(&elem, a, 2, true, true));
  auto* cell = static_cast<RValue*>(elem.ptr);
  RValue x = RValue_Real(8);
  RValue_AssignIndexed(cell, &x, 3);  // a[2][3] = 8
  RValue* inner = a->pArray->Element(2);
  ASSERT_EQ(KIND_ARRAY, inner->kind);
  EXPECT_EQ(4, inner->pArray->Length());
  EXPECT_EQ(8.0, inner->pArray->Element(3)->val);
  EXPECT_EQ(0, GC_VerifyHeap());
}

TEST_F(RefArrayTest, GrowingWriteOfOwnElementKeepsItsValue) {
  RValue* a = global_->GetOrAddByName("a");
  RValue s;
  s.InitString("first");
  RValue_AssignIndexed(a, &s, 0);
  RValue_Free(&s);
  // a[3] = a[0]: the store grows the array and moves its block.
  RValue_AssignIndexed(a, a->pArray->Element(0), 3);
  EXPECT_STREQ("first", a->pArray->Element(3)->GetString());
  EXPECT_STREQ("first", a->pArray->Element(0)->GetString());
  // a = a[3] over the array's last holder: the element is copied before the
  // array gives its elements back.
  RefDynamicArrayOfRValue* array = a->pArray;
  RValue_AssignIndexed(a, array->Element(3), ARRAY_NO_INDEX);
  ASSERT_EQ(KIND_STRING, a->Kind());
  EXPECT_STREQ("first", a->GetString());
  EXPECT_EQ(1, a->pRefString->m_refCount);
  EXPECT_EQ(0, array->Length());
}

// A whole-value store that lets go of an array's last counted holder gives
// its elements back at once; the emptied array itself is left to the
// collector. An array still counted elsewhere, or one whose element holds an
// array (a cell handed out for writing may point there), stays whole.
TEST_F(RefArrayTest, AWholeStoreOverTheLastHolderGivesTheElementsBack) {
  RValue* a = global_->GetOrAddByName("a");
  RValue* b = global_->GetOrAddByName("b");
  RValue kept;
  kept.InitString("kept");
  const RValue zero = RValue_Real(0);
  struct Case {
    const char* name;
    bool shared;     // b = a before the store
    bool nested;     // a[1] is an array
    bool unnested;   // ... and then the real 2 again: its cell was handed out
    bool released;
  } cases[] = {
      {"sole holder", false, false, false, true},
      {"held by another value", true, false, false, false},
      {"an element holds an array", false, true, false, false},
      {"an element cell was handed out", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 3; ++i) {
      RValue v = RValue_Real(i + 1);
      RValue_AssignIndexed(a, &v, i);
    }
    RValue_AssignIndexed(a, &kept, 0);  // a[0] = "kept": the array counts the string too
    if (c.nested) {
      RValue elem;
      ASSERT_TRUE(RValue_ArrayIndex(&elem, a, 1, true, true));  // a[1] becomes an array
      if (c.unnested) {
        RValue two = RValue_Real(2);
        RValue_AssignIndexed(a, &two, 1);  // the handed-out cell may still be written through
      }
    }
    if (c.shared) RValue_AssignIndexed(b, a, ARRAY_NO_INDEX);
    RefDynamicArrayOfRValue* array = a->pArray;
    const int32_t stringCount = kept.pRefString->m_refCount;

    RValue_AssignIndexed(a, &zero, ARRAY_NO_INDEX);  // a = 0
    EXPECT_EQ(c.shared ? 1 : 0, array->RefCount());
    if (c.released) {
      EXPECT_EQ(0, array->Length());
      EXPECT_EQ(nullptr, array->m_pArray);
      EXPECT_EQ(stringCount - 1, kept.pRefString->m_refCount);
    } else {
      ASSERT_EQ(3, array->Length());
      EXPECT_STREQ("kept", array->Element(0)->GetString());
      EXPECT_EQ(c.nested && !c.unnested ? KIND_ARRAY : KIND_REAL, array->Element(1)->Kind());
      EXPECT_EQ(3.0, array->Element(2)->val);
      EXPECT_EQ(stringCount, kept.pRefString->m_refCount);
    }
    EXPECT_EQ(0, GC_VerifyHeap());
    RValue_AssignIndexed(b, &zero, ARRAY_NO_INDEX);
    RValue_AssignIndexed(a, &zero, ARRAY_NO_INDEX);
  }
  RValue_Free(&kept);
}

TEST_F(RefArrayTest, ReadErrors) {
  RValue* s = global_->GetOrAddByName("s");
  s->SetString("text");
  RValue out;
  EXPECT_EQ("trying to index a variable which is not an array",
            ErrorOf([&] { RValue_ArrayIndex(&out, s, 0, false, false); }));
  RValue unset;
  EXPECT_EQ("ARRAY argument is unset", ErrorOf([&] { RValue_ArrayElement(&unset, 0); }));

  RValue* a = global_->GetOrAddByName("a");
  RValue one = RValue_Real(1);
  RValue_AssignIndexed(a, &one, 0);
  a->pArray->m_arrayFlags |= ARRAYFLAG_IMMUTABLE;
  EXPECT_EQ("Unable to write to immutable array", ErrorOf([&] { RValue_AssignIndexed(a, &one, 1); }));
  EXPECT_EQ(1, a->pArray->Length());
}

TEST_F(RefArrayTest, PropertyObjectsRouteIndexedAccess) {
  struct Log {
    static void Get(KXObjectBase* ctx, KXObjectBase*, RValue* result, int argc, RValue** args) {
      *result = RValue_Real(static_cast<double>(args[0]->v64) * 10);
    }
    static void Set(KXObjectBase* ctx, KXObjectBase*, RValue*, int, RValue** args) {
      ctx->AddReal("stored", args[0]->val + static_cast<double>(args[1]->v64), 0);
    }
  };
  RValue made;
  RValue_SetNewProperty(&made, global_, Log::Get, Log::Set);
  // (through the barrier: the object is young, the global old; the cell's
  // writable bit lets a store reach the setter)
  global_->Add("p", &made, FLAG_WRITABLE);
  RValue* p = global_->FindSlotByName("p");
  RValue out;
  ASSERT_TRUE(RValue_ArrayIndex(&out, p, 4, false, false));
  EXPECT_EQ(40.0, out.val);
  RValue v = RValue_Real(1.5);
  RValue_SetIndexed(p, &v, 2);
  EXPECT_EQ(3.5, global_->FindSlotByName("stored")->val);
  // A member whose cell is not writable (frozen) refuses the store, as one
  // without a setter does; nothing reaches the setter.
  p->flags &= ~uint32_t(FLAG_WRITABLE);
  EXPECT_EQ("Unable to set property", ErrorOf([&] { RValue_SetIndexed(p, &v, 4); }));
  EXPECT_EQ(3.5, global_->FindSlotByName("stored")->val);
  // An access for writing into it has no cell to hand out.
  EXPECT_EQ("Unable to set property", ErrorOf([&] { RValue_ArrayIndex(&out, p, 0, true, false); }));
  EXPECT_TRUE(Object_IsProperty(p)) << "the member is never replaced by an array";

  RValue q;
  RValue_SetNewProperty(&q, global_, nullptr, nullptr);
  global_->Add("q", &q, 0);
  EXPECT_EQ("Unable to get property", ErrorOf([&] { RValue_GetIndexed(&out, &q, 0); }));
  EXPECT_EQ("Unable to set property", ErrorOf([&] { RValue_SetIndexed(&q, &v, 0); }));
  EXPECT_EQ("Unable to create property with NULL context",
            ErrorOf([&] { Code_NewPropertyObject(nullptr, Log::Get, Log::Set); }));
}

TEST_F(RefArrayTest, AStoreWhoseSetterRaisesLeavesNoWriteTargetBehind) {
  struct Raise {
    static void Set(KXObjectBase*, KXObjectBase*, RValue*, int, RValue**) { VM_Error("setter refuses"); }
  };
  RValue made;
  made.SetNewObject();
  KXObjectBase* container = Root(made.pObj);
  const int id = Code_Variable_IdOf("guarded");
  RValue_SetNewProperty(container->FindOrAllocOwnSlot(id), container, nullptr, Raise::Set);
  const int depth = g_GC.writeTargetCount;
  RValue v = RValue_Real(1);
  EXPECT_EQ("setter refuses", ErrorOf([&] { (void)Variable_SetValue_Direct(container, id, ARRAY_NO_INDEX, &v); }));
  EXPECT_EQ(depth, g_GC.writeTargetCount) << "the container stays no root after the error";
  EXPECT_EQ(nullptr, WriteTarget_Top());
  // The same for a scope that took more targets than its own.
  {
    WriteTargetScope outer(container);
    outer.Add(global_);
    EXPECT_EQ(global_, WriteTarget_Top());
  }
  EXPECT_EQ(depth, g_GC.writeTargetCount);
}

TEST_F(RefArrayTest, MakeRealArrayAndDeepCopy) {
  RValue* m = global_->GetOrAddByName("m");
  RValue fresh;
  MakeRealArray(&fresh, 3, 1.0, 2.0, 3.0);
  RValue_Assign(m, &fresh);
  RValue_Free(&fresh);
  ASSERT_EQ(3, m->pArray->Length());
  EXPECT_EQ(3.0, m->pArray->Element(2)->val);

  RValue* d = global_->GetOrAddByName("d");
  {
    WriteTargetScope target(global_);
    RValue_CopyDeep(d, m);
  }
  EXPECT_NE(m->pArray, d->pArray);
  EXPECT_EQ(1, m->pArray->RefCount());
  EXPECT_EQ(2.0, d->pArray->Element(1)->val);
}

}  // namespace
