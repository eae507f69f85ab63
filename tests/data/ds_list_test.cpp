// The list container: growth, the operations at and beyond its ends,
// comparisons, copies, sorting and shuffling.
#include "data/ds_list.h"

#include <cmath>
#include <functional>

#include "base/random.h"
#include "data/ds_fixture.h"
#include "data/ds_functions.h"
#include "data/ds_nesting.h"
#include "value/ref_array.h"
#include "value/ref_string.h"

namespace {

using DSList = DSTest;

std::string Contents(const CDS_List& l) {
  std::string s;
  for (int32_t i = 0; i < l.Size(); ++i) s.append(i ? "," : "").append(DSTest::Show(*l.Get(i)));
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

// Cells left by Clear read as undefined when a store past the end takes
// them in, after a Delete below them and in a copy; never-used cells and a
// cell vacated by Delete read as real 0.
TEST_F(DSList, CellsLeftByClearReadAsUndefined) {
  RValue x = Text("x");
  CDS_List l;
  AddReals(&l, {1, 2, 3});
  l.Add(&x);
  l.Clear();
  RValue out = RValue_Real(7);
  l.Set(1, &x, &out);
  EXPECT_EQ(Show(out), "undefined") << "the new cell's previous content";
  EXPECT_EQ(Contents(l), "undefined,x");
  l.Set(5, &x, nullptr);
  EXPECT_EQ(Contents(l), "undefined,x,undefined,undefined,0,x");

  CDS_List d;
  AddReals(&d, {1, 2, 3, 4});
  d.Clear();
  AddReals(&d, {7});
  d.Delete(0);
  d.Set(3, &x, nullptr);
  EXPECT_EQ(Contents(d), "0,undefined,undefined,x");

  CDS_List source, copy;
  AddReals(&source, {1, 2, 3});
  source.Clear();
  AddReals(&copy, {9, 9, 9, 9, 9});
  copy.Assign(&source);
  copy.Set(3, &x, nullptr);
  EXPECT_EQ(Contents(copy), "undefined,undefined,undefined,x");

  CDS_List swapped;
  swapped.Swap(source);
  swapped.Set(1, &x, nullptr);
  EXPECT_EQ(Contents(swapped), "undefined,x");
  RValue_Free(&x);
}

// A list cleared while it held reals only skips its cells on the next Clear
// unless something stored another kind since: every way of storing a text,
// and a cell flagged as owning a map, is released by the next Clear.
TEST_F(DSList, ClearReleasesWhatEveryWayOfStoringPutThere) {
  RValue x = Text("x");
  const int32_t before = x.pRefString->m_refCount;
  const std::function<void(CDS_List&)> stores[] = {
      [&](CDS_List& l) { l.Add(&x); },
      [&](CDS_List& l) { l.Insert(0, &x); },
      [&](CDS_List& l) { l.Set(3, &x, nullptr); },
      [&](CDS_List& l) { l.Replace(0, &x); },
      [&](CDS_List& l) {
        RValue taken;
        RValue_Copy(&taken, &x);
        ASSERT_TRUE(l.TryTake(&taken));  // the direct form's way in: the list owns the copy now
      },
      [&](CDS_List& l) {
        CDS_List source;
        source.Add(&x);
        l.Assign(&source);
      },
      [&](CDS_List& l) {
        CDS_List other;
        other.Add(&x);
        l.Swap(other);
      },
  };
  for (const auto& store : stores) {
    CDS_List l;
    AddReals(&l, {1});
    l.Clear();  // reals only: nothing to release now
    AddReals(&l, {2});
    store(l);
    EXPECT_GT(x.pRefString->m_refCount, before);
    l.Clear();
    EXPECT_EQ(x.pRefString->m_refCount, before);
  }
  RValue_Free(&x);

  // A real flagged as a map after a Clear of reals: the next Clear destroys it.
  const double list = Real("ds_list_create"), map = Real("ds_map_create");
  Call("ds_list_add", list, map);
  Call("ds_list_clear", list);
  Call("ds_list_add", list, map);
  EXPECT_EQ(Real("ds_list_mark_as_map", list, 0), map);
  Call("ds_list_clear", list);
  EXPECT_EQ(Real("ds_exists", map, 1), 0);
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

// The direct forms of ds_list_find_value and ds_list_add answer as the
// handlers do, or decline having changed nothing, leaving the call (and any
// error) to the handler.
TEST_F(DSList, DirectFormsAnswerAsTheHandlersOrDecline) {
  const double id = Real("ds_list_create");
  const double owned = Real("ds_list_create");
  RValue array;
  RValue_SetNewArray(&array);
  CDS_List* l = DS_GetList(int32_t(id));
  RValue values[] = {RValue_Real(1.5), Text("text"), RValue_OfKind(KIND_UNDEFINED), RValue_Real(owned), array};
  for (RValue& v : values) l->Add(&v);
  RValue_Free(&values[1]);
  Real("ds_list_mark_as_list", id, 3);  // a real cell carrying the nested flag

  // find_value over (list, position) pairs; "-" marks a declined call.
  struct FindCase {
    RValue list, position;
    const char* direct;
  } finds[] = {
      {RValue_Real(id), RValue_Real(0), "1.50"},
      {RValue_Real(id), RValue_Real(0.9), "1.50"},   // truncated
      {RValue_Real(id), RValue_Real(1), "text"},
      {RValue_Real(id), RValue_Real(2), "undefined"},
      {RValue_Real(id), RValue_Real(3), "1"},        // flagged cell, flags stripped
      {RValue_Real(id), RValue_Real(5), "undefined"},  // past the end
      {RValue_Real(id), RValue_Real(-1), "undefined"},
      {RValue_Real(id), RValue_Real(-0.5), "1.50"},  // truncates to 0
      {RValue_Real(id), RValue_Real(4), "-"},        // an array: the handler copies it
      {RValue_Real(id), RValue_Real(2147483648.0), "-"},
      {RValue_Real(id), RValue_Real(std::nan("")), "-"},
      {RValue_Real(id), Text("1"), "-"},
      {RValue_Int32(int32_t(id)), RValue_Real(0), "-"},
      {RValue_Real(id + 5), RValue_Real(0), "-"},    // no such list: the handler raises
      {RValue_Real(-1), RValue_Real(0), "-"},
  };
  for (FindCase& c : finds) {
    SCOPED_TRACE(std::string(c.direct) + " " + Show(c.list) + "," + Show(c.position));
    RValue args[2] = {c.list, c.position};
    RValue result = RValue_Real(42);
    const bool answered = D_DsListFindValue(&result, 2, args);
    EXPECT_EQ(answered ? Show(result) : "-", c.direct);
    if (!answered) { EXPECT_EQ(Show(result), "42") << "a declined call leaves the result"; }
    const std::string error = Error("ds_list_find_value", c.list, c.position);
    if (answered) {
      EXPECT_EQ(Show(result), Shown("ds_list_find_value", c.list, c.position));
      EXPECT_EQ(result.kind, KIND_MASK & result.kind);
      EXPECT_EQ(error, "<no error>");
    }
    RValue_Free(&result);
    RValue_Free(&c.position);
  }
  EXPECT_EQ(Error("ds_list_find_value", id + 5, 0), "Data structure with index does not exist.");
  // The form answers only for two arguments.
  RValue three[3] = {RValue_Real(id), RValue_Real(0), RValue_Real(0)};
  RValue result = RValue_Real(42);
  EXPECT_FALSE(D_DsListFindValue(&result, 3, three));

  // add: a string is moved in (its count unchanged), while the list has room.
  const int32_t before = l->Size();
  RValue text = Text("moved");
  RefString* holder = text.pRefString;
  RValue add[2] = {RValue_Real(id), text};
  ASSERT_TRUE(D_DsListAdd(&result, 2, add));
  EXPECT_EQ(Show(result), "0");
  EXPECT_EQ(l->Size(), before + 1);
  EXPECT_EQ(l->Get(before)->pRefString, holder);
  EXPECT_EQ(holder->m_refCount, 1);
  // Declined: a collectable value, an int32 index, no such list, three
  // arguments, and a full list (the handler grows it).
  RValue declined[][2] = {{RValue_Real(id), array},
                          {RValue_Int32(int32_t(id)), RValue_Real(1)},
                          {RValue_Real(id + 5), RValue_Real(1)}};
  for (auto& args : declined) EXPECT_FALSE(D_DsListAdd(&result, 2, args));
  RValue threeAdd[3] = {RValue_Real(id), RValue_Real(1), RValue_Real(2)};
  EXPECT_FALSE(D_DsListAdd(&result, 3, threeAdd));
  while (l->Size() < l->m_capacity) {
    RValue one[2] = {RValue_Real(id), RValue_Real(1)};
    ASSERT_TRUE(D_DsListAdd(&result, 2, one));
  }
  RValue full[2] = {RValue_Real(id), RValue_Real(1)};
  EXPECT_FALSE(D_DsListAdd(&result, 2, full));
  EXPECT_EQ(Show(result), "0");
  EXPECT_EQ(l->Size(), l->m_capacity);
  RValue_Free(&array);
}

// The answering forms of ds_list_find_value and ds_list_add (and the
// in-place forms written from them) answer reals as the handlers do and
// decline everything else, changing nothing; a destroyed list is no longer
// reached, and one made in its slot is.
TEST_F(DSList, AnsweringFormsAnswerRealsAsTheHandlersOrDecline) {
  const double id = Real("ds_list_create");
  for (double v : {1.5, 2.0}) Real("ds_list_add", id, v);
  Real("ds_list_add", id, "text");
  Real("ds_list_add", id, Real("ds_list_create"));
  Real("ds_list_mark_as_list", id, 3);  // a real cell carrying the nested flag
  const auto Answer = [](const BuiltinAnswer& a) {
    RValue r = RValue_Real(-7);
    return Code_Function_WriteAnswer(&r, a) ? Show(r) : std::string("-");
  };
  struct FindCase {
    RValue list, position;
    const char* answer;  // "-": declined
  } finds[] = {
      {RValue_Real(id), RValue_Real(0), "1.50"},      {RValue_Real(id), RValue_Real(1.9), "2"},  // truncated
      {RValue_Real(id), RValue_Real(4), "undefined"}, {RValue_Real(id), RValue_Real(-1), "undefined"},
      {RValue_Real(id), RValue_Real(2), "-"},         {RValue_Real(id), RValue_Real(3), "-"},
      {RValue_Real(id), RValue_Int32(0), "-"},        {RValue_Int32(int32_t(id)), RValue_Real(0), "-"},
      {RValue_Real(id), RValue_Real(std::nan("")), "-"}, {RValue_Real(id + 5), RValue_Real(0), "-"},
  };
  for (const FindCase& c : finds) {
    SCOPED_TRACE(Show(c.list) + "," + Show(c.position));
    const std::string answer = Answer(A_DsListFindValue(&c.list, &c.position, nullptr));
    EXPECT_EQ(answer, c.answer);
    if (answer != "-") { EXPECT_EQ(answer, Shown("ds_list_find_value", c.list, c.position)); }
    RValue result = RValue_Real(-7);
    EXPECT_EQ(I_DsListFindValue(&result, &c.list, &c.position, nullptr), answer != "-");
    EXPECT_EQ(Show(result), answer == "-" ? "-7" : answer);
  }
  // add: a real while the list has room; nothing else.
  CDS_List* l = DS_GetList(int32_t(id));
  const RValue list = RValue_Real(id), real = RValue_Real(4.5), text = Text("t");
  const RValue others[][2] = {{list, text}, {RValue_Int32(int32_t(id)), real}, {RValue_Real(id + 5), real}};
  for (const auto& args : others) EXPECT_EQ(Answer(A_DsListAdd(&args[0], &args[1], nullptr)), "-");
  while (l->Size() < l->m_capacity) ASSERT_EQ(Answer(A_DsListAdd(&list, &real, nullptr)), "0");
  const int32_t full = l->Size();
  EXPECT_EQ(Answer(A_DsListAdd(&list, &real, nullptr)), "-");
  EXPECT_EQ(l->Size(), full);
  EXPECT_EQ(Real("ds_list_find_value", id, full - 1), 4.5);
  // a list destroyed, then one made in its slot
  Real("ds_list_destroy", id);
  EXPECT_EQ(Answer(A_DsListAdd(&list, &real, nullptr)), "-");
  ASSERT_EQ(Real("ds_list_create"), id);
  RValue result = RValue_Real(-7);
  EXPECT_EQ(Answer(A_DsListFindValue(&list, &real, nullptr)), "undefined");
  EXPECT_FALSE(I_DsListAdd(&result, &list, &real, nullptr));  // no room yet: the handler grows it
  Real("ds_list_add", id, 1);
  ASSERT_TRUE(I_DsListAdd(&result, &list, &real, nullptr));
  EXPECT_EQ(Show(result), "0");
  EXPECT_EQ(Real("ds_list_find_value", id, 1), 4.5);
  RValue_Free(const_cast<RValue*>(&text));
}

}  // namespace
