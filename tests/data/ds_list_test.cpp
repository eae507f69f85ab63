// The list container: growth, the operations at and beyond its ends,
// comparisons, copies, sorting and shuffling.
#include "data/ds_list.h"

#include "base/random.h"
#include "data/ds_fixture.h"
#include "data/ds_nesting.h"
#include "value/ref_string.h"

namespace {

using DSList = DSTest;

std::string Contents(const CDS_List& l) {
  std::string s;
  for (int32_t i = 0; i < l.Size(); ++i) s += (i ? "," : "") + DSTest::Show(*l.Get(i));
  return s;
}

void AddReals(CDS_List* l, std::initializer_list<double> values) {
  for (double d : values) {
    RValue v = RValue_Real(d);
    l->Add(&v);
  }
}

TEST_F(DSList, GrowsBy16ThenByAnEighth) {
  CDS_List l;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 163; ++i) {
    RValue v = RValue_Real(i);
    l.Add(&v);
    if (capacities.empty() || capacities.back() != l.m_capacity) capacities.push_back(l.m_capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182}));
}

TEST_F(DSList, InsertSetReplaceAndDeleteAtAndBeyondTheEnds) {
  CDS_List l;
  AddReals(&l, {1, 2});
  RValue x = Text("x");
  l.Insert(2, &x);  // at count: appends
  l.Insert(4, &x);  // beyond: nothing
  l.Insert(-1, &x);
  EXPECT_EQ(Contents(l), "1,2,x");
  l.Replace(3, &x);
  l.Replace(-1, &x);
  EXPECT_EQ(Contents(l), "1,2,x");
  l.Delete(5);
  l.Delete(0);
  EXPECT_EQ(Contents(l), "2,x");
  EXPECT_EQ(l.m_items[2].kind, uint32_t(KIND_REAL)) << "the vacated cell is real 0";
  EXPECT_EQ(l.Get(2), nullptr);

  CDS_List fresh;
  RValue out = RValue_Real(7);
  EXPECT_EQ(fresh.Set(5, &x, &out), &out);
  EXPECT_EQ(Contents(fresh), "0,0,0,0,0,x");
  EXPECT_EQ(Show(out), "0") << "the new cell's previous content";
  EXPECT_EQ(ErrorOf([&] { fresh.Set(-1, &x, nullptr); }), "DS_LIST index is negative (-1)\n");
  EXPECT_EQ(fresh.Size(), 6);
  RValue_Free(&x);
}

TEST_F(DSList, DeletingMovesValuesWithoutTouchingTheirCounts) {
  CDS_List l;
  RValue a = Text("a");
  AddReals(&l, {1});
  l.Add(&a);
  AddReals(&l, {3});
  const int32_t before = a.pRefString->m_refCount;
  l.Delete(0);
  EXPECT_EQ(Contents(l), "a,3");
  EXPECT_EQ(a.pRefString->m_refCount, before);
  RValue_Free(&a);
}

TEST_F(DSList, FindIndexComparesAcrossKinds) {
  CDS_List l;
  AddReals(&l, {1, 2});
  RValue two32 = RValue_Int32(2), twoText = Text("2"), three = RValue_Real(3);
  EXPECT_EQ(l.FindIndex(&two32), 1);
  EXPECT_EQ(l.FindIndex(&twoText), 1);
  EXPECT_EQ(l.FindIndex(&three), -1);
  RValue_Free(&twoText);
}

TEST_F(DSList, CopiesCarryNestedFlagsAndTheMapIsDestroyedOnce) {
  const int32_t map = DS_MapCreate();
  const int32_t a = DS_ListCreate(), b = DS_ListCreate();
  DS_ListAddMap(a, map);
  g_DsTables.lists.At(b)->Assign(g_DsTables.lists.At(a));
  EXPECT_TRUE(g_DsTables.lists.At(b)->Get(0)->kind & DS_NESTED_MAP);
  g_DsTables.lists.At(a)->Clear();
  EXPECT_EQ(DS_MapGet(map), nullptr);
  g_DsTables.lists.At(b)->Clear();  // the slot is already empty
  EXPECT_EQ(DS_CountLiveMaps(), 0);
}

TEST_F(DSList, AssignReleasesCellsTheSourceDoesNotHave) {
  CDS_List big, small;
  RValue s = Text("kept");
  for (int i = 0; i < 40; ++i) big.Add(&s);
  small.Add(&s);
  const int32_t held = s.pRefString->m_refCount;
  big.Assign(&small);
  EXPECT_EQ(big.Size(), 1);
  EXPECT_EQ(s.pRefString->m_refCount, held - 39) << "the old cells beyond the copy hold no references";
  big.Assign(&big);  // onto itself: unchanged
  EXPECT_EQ(Contents(big), "kept");
  RValue_Free(&s);
}

TEST_F(DSList, SortsNumbersAndStringsEitherWay) {
  CDS_List l;
  AddReals(&l, {3, 1, 2});
  l.Sort(true);
  EXPECT_EQ(Contents(l), "1,2,3");
  l.Sort(false);
  EXPECT_EQ(Contents(l), "3,2,1");
  CDS_List words;
  for (const char* w : {"pear", "apple", "fig"}) {
    RValue v = Text(w);
    words.Add(&v);
    RValue_Free(&v);
  }
  words.Sort(true);
  EXPECT_EQ(Contents(words), "apple,fig,pear");
}

TEST_F(DSList, ShuffleIsAPermutationFixedBySeed) {
  auto shuffled = [](int32_t seed) {
    CDS_List l;
    for (int i = 0; i < 10; ++i) {
      RValue v = RValue_Real(i);
      l.Add(&v);
    }
    Random_SetSeed(seed);
    l.Shuffle();
    return Contents(l);
  };
  const std::string first = shuffled(42);
  EXPECT_EQ(first, shuffled(42));
  EXPECT_NE(first, "0,1,2,3,4,5,6,7,8,9");
  EXPECT_EQ(first.size(), std::string("0,1,2,3,4,5,6,7,8,9").size());
  for (char c = '0'; c <= '9'; ++c) EXPECT_NE(first.find(c), std::string::npos);
  // 8 x count draws of two indices each.
  Random_SetSeed(42);
  CDS_List one;
  RValue v = RValue_Real(1);
  one.Add(&v);
  one.Shuffle();
  const uint32_t after = Random_Next();
  Random_SetSeed(42);
  for (int i = 0; i < 16; ++i) Random_Next();
  EXPECT_EQ(after, Random_Next());
}

}  // namespace
