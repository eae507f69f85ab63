// The map container: its hash, iteration order, key identity and the walks
// by comparison.
#include "data/ds_map.h"

#include "data/ds_fixture.h"
#include "data/ds_list.h"
#include "data/ds_nesting.h"

namespace {

using DSMap = DSTest;

std::string Keys(const CDS_Map& m) {
  std::string s;
  m.ForEach([&s](const RValuePair* e) { s += (s.empty() ? "" : ",") + DSTest::Show(e->key); });
  return s;
}

bool Add(CDS_Map* m, RValue key, RValue value) {
  const bool added = m->Add(&key, &value);
  RValue_Free(&key);
  RValue_Free(&value);
  return added;
}

TEST_F(DSMap, KeysFallInTheBucketOfTheirHashLowByte) {
  struct {
    RValue key;
    uint32_t bucket;
  } cases[] = {{Text("a"), 188}, {Text("b"), 6}, {RValue_Real(2), 6}, {RValue_Real(1), 22}, {RValue_Real(0), 150},
               {Text(""), 255}, {RValue_OfKind(KIND_STRING), 255}, {RValue_OfKind(KIND_UNDEFINED), 0}};
  for (auto& c : cases) {
    EXPECT_EQ(DS_HashValue(&c.key) & 255, c.bucket) << Show(c.key);
    RValue_Free(&c.key);
  }
  RValue i32 = RValue_Int32(5), real = RValue_Real(5), b = RValue_Bool(true), one = RValue_Real(1);
  EXPECT_EQ(DS_HashValue(&i32), DS_HashValue(&real));
  EXPECT_EQ(DS_HashValue(&b), DS_HashValue(&one));
}

TEST_F(DSMap, IterationFollowsBucketsThenAddingOrder) {
  CDS_Map m;
  Add(&m, Text("a"), RValue_Real(1));
  Add(&m, Text("b"), RValue_Real(2));
  Add(&m, RValue_Real(2), RValue_Real(3));
  EXPECT_EQ(Keys(m), "b,2,a");
  EXPECT_EQ(Show(m.FindFirst()->key), "b");
  EXPECT_EQ(Show(m.FindLast()->key), "a");
}

TEST_F(DSMap, KeysOfOneNumberAreOneKeyAndSetTakesTheGivenKind) {
  CDS_Map m;
  EXPECT_TRUE(Add(&m, RValue_Real(5), Text("real")));
  EXPECT_FALSE(Add(&m, RValue_Int32(5), Text("int"))) << "int32 5 is the key real 5";
  RValue i32 = RValue_Int32(5), v = Text("set");
  EXPECT_EQ(Show(m.Find(&i32)->value), "real");
  m.Set(&i32, &v, nullptr);
  EXPECT_EQ(m.Find(&i32)->key.Kind(), uint32_t(KIND_INT32));
  EXPECT_EQ(Show(m.Find(&i32)->value), "set");
  EXPECT_TRUE(Add(&m, RValue_Real(0), RValue_Real(1)));
  EXPECT_TRUE(Add(&m, RValue_Real(-0.0), RValue_Real(2))) << "0 and -0 are two keys";
  EXPECT_TRUE(Add(&m, Text("5"), RValue_Real(3))) << "a real and its digits are two keys";
  EXPECT_EQ(m.Size(), 4);
  RValue empty = Text(""), missing = RValue_OfKind(KIND_STRING), x = RValue_Real(9);
  EXPECT_TRUE(m.Add(&empty, &x));
  EXPECT_TRUE(m.Exists(&missing)) << "an empty and a missing text are one key";
  RValue_Free(&v);
  RValue_Free(&empty);
}

TEST_F(DSMap, SetAndReplaceReportThePreviousValue) {
  CDS_Map m;
  RValue k = Text("k"), one = RValue_Real(1), two = RValue_Real(2), out;
  m.Set(&k, &one, &out);
  EXPECT_EQ(Show(out), "1") << "a new key: the given value";
  m.Set(&k, &two, &out);
  EXPECT_EQ(Show(out), "1");
  EXPECT_TRUE(m.Replace(&k, &one));
  RValue other = Text("other");
  EXPECT_FALSE(m.Replace(&other, &one));
  EXPECT_TRUE(m.Exists(&other));
  EXPECT_TRUE(m.Delete(&other));
  EXPECT_FALSE(m.Delete(&other));
  RValue_Free(&k);
  RValue_Free(&other);
  RValue_Free(&out);
}

TEST_F(DSMap, NextAndPreviousWalkByComparisonAlone) {
  CDS_Map m;
  Add(&m, RValue_Real(1), RValue_Real(10));
  Add(&m, RValue_Real(2), RValue_Real(20));  // bucket 6 before bucket 22
  RValue two = Text("2"), one = RValue_Real(1), absent = Text("zz");
  EXPECT_EQ(Show(m.FindNext(&two)->key), "1");
  EXPECT_FALSE(m.Exists(&two)) << "the hash keeps the text apart from the real";
  EXPECT_EQ(m.FindNext(&one), nullptr);
  EXPECT_EQ(Show(m.FindPrevious(&one)->key), "2");
  EXPECT_EQ(m.FindPrevious(&two), nullptr) << "the first key";
  EXPECT_EQ(m.FindPrevious(&absent), nullptr);
  EXPECT_EQ(m.FindNext(&absent), nullptr);
  CDS_Map empty;
  EXPECT_EQ(empty.FindFirst(), nullptr);
  EXPECT_EQ(empty.FindLast(), nullptr);
  EXPECT_FALSE(empty.Delete(&one));
  RValue_Free(&two);
  RValue_Free(&absent);
}

TEST_F(DSMap, ClearDestroysOwnedListsAndAssignDoesNot) {
  const int32_t list = DS_ListCreate();
  const int32_t a = DS_MapCreate(), b = DS_MapCreate();
  DS_MapAddList(a, "l", list);
  DS_MapGet(b)->Assign(DS_MapGet(a));
  DS_MapGet(a)->Assign(DS_MapGet(b));  // copied over: the list stays
  EXPECT_NE(g_DsTables.lists.At(list), nullptr);
  DS_MapGet(a)->Clear();
  EXPECT_EQ(g_DsTables.lists.At(list), nullptr);
  EXPECT_EQ(DS_MapGet(a)->Size(), 0);
}

TEST_F(DSMap, BucketCountsAreAtLeastOneAndAPowerOfTwo) {
  for (auto [asked, buckets] : {std::pair{256, 256}, {64, 64}, {100, 128}, {0, 1}, {-5, 1}, {1 << 30, 1 << 20}}) {
    CDS_Map m(asked);
    EXPECT_EQ(m.Buckets(), buckets) << asked;
    Add(&m, Text("x"), RValue_Real(1));
    EXPECT_EQ(m.Size(), 1);
  }
}

TEST_F(DSMap, KeysWithoutANumberRaiseTheConversionError) {
  CDS_Map m;
  RValue null = RValue_OfKind(KIND_NULL), v = RValue_Real(1);
  EXPECT_NE(ErrorOf([&] { m.Add(&null, &v); }), "<no error>");
  EXPECT_EQ(m.Size(), 0);
}

}  // namespace
