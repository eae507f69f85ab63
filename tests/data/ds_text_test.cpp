// The text form: records laid out by hand from the format's field list, the
// three reading modes, the old map text, and damaged texts.
#include "data/ds_text.h"

#include <functional>

#include "base/stream.h"
#include "data/ds_fixture.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_nesting.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"

namespace {

using DSText = DSTest;

// The hexadecimal text of bytes written with blanks between groups.
std::string Hex(const std::string& spaced) {
  std::string s;
  for (char c : spaced)
    if (c != ' ') s += c;
  return s;
}

template <class T>
std::string Written(const T& c) {
  char* text = nullptr;
  c.WriteText(&text);
  std::string s = text ? text : "";
  KX_FREE(text);
  return s;
}

std::string Contents(const CDS_List& l) {
  std::string s;
  for (int32_t i = 0; i < l.Size(); ++i) s.append(i ? "," : "").append(DSTest::Show(*l.Get(i)));
  return s;
}

void AddTo(CDS_List* l, RValue v) {
  l->Add(&v);
  RValue_Free(&v);
}

// Records from the format's field list, byte for byte.
TEST_F(DSText, RecordsAsTheFieldListLaysThemOut) {
  CDS_List empty;
  EXPECT_EQ(Written(empty), Hex("2E010000 00000000"));
  CDS_List one;
  AddTo(&one, RValue_Real(1));
  EXPECT_EQ(Written(one), Hex("2E010000 01000000 00000000 000000000000F03F"));
  CDS_List a;
  AddTo(&a, Text("a"));
  EXPECT_EQ(Written(a), Hex("2E010000 01000000 01000000 01000000 61"));
  CDS_Map m;
  RValue k = Text("k"), undefined = RValue_OfKind(KIND_UNDEFINED);
  m.Add(&k, &undefined);
  EXPECT_EQ(Written(m), Hex("92010000 01000000 01000000 01000000 6B 05000000"));
  CDS_Grid g(2, 1);
  RValue v1 = RValue_Real(1), v2 = RValue_Real(2);
  g.Set(0, 0, &v1);
  g.Set(1, 0, &v2);
  EXPECT_EQ(Written(g), Hex("5A020000 02000000 01000000 00000000 000000000000F03F 00000000 0000000000000040"));
  CDS_Stack s;
  s.Push(&v1);
  s.Push(&k);
  EXPECT_EQ(Written(s), Hex("66000000 02000000 00000000 000000000000F03F 01000000 01000000 6B"));
  CDS_Priority p;
  p.Add(&k, &v2);
  EXPECT_EQ(Written(p), Hex("F6010000 01000000 00000000 0000000000000040 01000000 01000000 6B"));
  // int32, int64, bool, undefined and an array of one string.
  CDS_List kinds;
  AddTo(&kinds, RValue_Int32(-2));
  AddTo(&kinds, RValue_Int64(0x100000000LL));
  AddTo(&kinds, RValue_Bool(true));
  RValue array;
  RValue_SetNewArray(&array);
  RValue x = Text("x");
  RValue_ArraySet(&array, &x, 0);
  AddTo(&kinds, array);
  EXPECT_EQ(Written(kinds), Hex("2E010000 04000000 07000000 FEFFFFFF 0A000000 0000000001000000 0D000000 "
                                "000000000000F03F 02000000 01000000 01000000 01000000 78"));
  RValue_Free(&k);
  RValue_Free(&x);
}

TEST_F(DSText, AQueueWritesEveryCellOfItsStorage) {
  CDS_Queue q;
  for (int i = 1; i <= 3; ++i) {
    RValue v = RValue_Real(i);
    q.Enqueue(&v);
  }
  q.Dequeue();
  std::string cells;
  for (int i = 0; i < 16; ++i) cells += Hex("00000000") + (i < 3 ? Hex(i == 0 ? "000000000000F03F" : i == 1 ? "0000000000000040" : "0000000000000840") : Hex("0000000000000000"));
  EXPECT_EQ(Written(q), Hex("CA000000 03000000 01000000 10000000") + cells);
  CDS_Queue back;
  ASSERT_TRUE(back.ReadText(Written(q).c_str(), false));
  EXPECT_EQ(back.m_head, 1);
  EXPECT_EQ(back.m_tail, 3);
  EXPECT_EQ(Show(*back.Dequeue()), "2");
  EXPECT_EQ(Show(*back.Dequeue()), "3");
  EXPECT_EQ(back.Dequeue(), nullptr);
}

TEST_F(DSText, TextsReadBackWholeAndInLowerCase) {
  const std::string list = Hex("2E010000 03000000 01000000 02000000 6869 07000000 05000000 00000000 0000000000000440");
  CDS_List l;
  ASSERT_TRUE(l.ReadText(list.c_str(), false));
  EXPECT_EQ(Contents(l), "hi,5,2.50");
  EXPECT_EQ(l.Get(1)->Kind(), uint32_t(KIND_INT32));
  std::string lower = Hex("2e010000 00000000");
  ASSERT_TRUE(l.ReadText(lower.c_str(), false));
  EXPECT_EQ(l.Size(), 0);
  // Every container written and read again gives the same text.
  CDS_Map m;
  RValue k = Text("key"), v = RValue_Real(3), k2 = RValue_Real(2);
  m.Add(&k, &v);
  m.Add(&k2, &k);
  CDS_Map m2;
  ASSERT_TRUE(m2.ReadText(Written(m).c_str()));
  EXPECT_EQ(Written(m2), Written(m));
  CDS_Grid g(2, 3), g2(0, 0);
  g.Set(1, 2, &k);
  ASSERT_TRUE(g2.ReadText(Written(g).c_str(), false));
  EXPECT_EQ(Written(g2), Written(g));
  EXPECT_EQ(g2.m_width, 2);
  CDS_Priority p, p2;
  p.Add(&k, &v);
  p.Add(&v, &k2);
  ASSERT_TRUE(p2.ReadText(Written(p).c_str(), false));
  EXPECT_EQ(Written(p2), Written(p));
  CDS_Stack s, s2;
  s.Push(&k);
  ASSERT_TRUE(s2.ReadText(Written(s).c_str(), false));
  EXPECT_EQ(Written(s2), Written(s));
  RValue_Free(&k);
}

TEST_F(DSText, OldAndLegacyValueLayouts) {
  // Tag 301: reals, strings and arrays; any other kind reads as undefined.
  const std::string old = Hex("2D010000 03000000 00000000 000000000000F03F 01000000 01000000 7A 07000000");
  CDS_List l;
  ASSERT_TRUE(l.ReadText(old.c_str(), false));
  EXPECT_EQ(Contents(l), "1,z,undefined");
  // Legacy: every value is a kind, a double and a text.
  const std::string legacy = Hex("2E010000 02000000 01000000 0000000000000000 02000000 6F6B "
                                 "00000000 0000000000001440 00000000");
  ASSERT_TRUE(l.ReadText(legacy.c_str(), true));
  EXPECT_EQ(Contents(l), "ok,5");
}

TEST_F(DSText, TheOldMapTextOfColonsAndHexTokens) {
  CDS_Map m;
  ASSERT_TRUE(m.ReadText("1:6B6579:3FF0000000000000"));
  RValue key = Text("key");
  ASSERT_NE(m.Find(&key), nullptr);
  EXPECT_EQ(Show(m.Find(&key)->value), "1");
  // Two entries; the second's real key has missing low bytes and too many digits.
  ASSERT_TRUE(m.ReadText("2:4000:6869,0:40:3FF000000000000000000000"));
  EXPECT_EQ(m.Size(), 2);
  RValue two = RValue_Real(2);
  EXPECT_EQ(Show(m.Find(&two)->value), "hi");
  RValue_Free(&key);
}

TEST_F(DSText, NestedFlagsAndPointersAreNotWritten) {
  const int32_t map = DS_MapCreate();
  ASSERT_EQ(map, 0);
  CDS_List l;
  RValue three = RValue_Real(3);
  three.kind |= DS_NESTED_MAP;
  l.Add(&three);
  RValue ptr = RValue_OfKind(KIND_PTR);
  ptr.ptr = &l;
  l.Add(&ptr);
  EXPECT_EQ(Written(l), Hex("2E010000 02000000 00000000 0000000000000840 03000000 0000000000000000"));
  CDS_List back;
  ASSERT_TRUE(back.ReadText(Written(l).c_str(), false));
  EXPECT_EQ(back.Get(0)->kind, uint32_t(KIND_REAL));
  EXPECT_EQ(back.Get(1)->Kind(), uint32_t(KIND_PTR));
  EXPECT_EQ(back.Get(1)->ptr, nullptr);
}

TEST_F(DSText, UnsupportedKindsAreWrittenAloneAndReadAsUndefined) {
  CDS_List l;
  RValue obj = RValue_OfKind(KIND_VEC3);
  l.Add(&obj);
  EXPECT_EQ(Written(l), Hex("2E010000 01000000 04000000"));
  EXPECT_EQ(error.text, "Attempting to WriteValue for unsupported type 4\n");
  error.text.clear();
  // A kind word with flag bits is no kind at all: never a nested map.
  const std::string flagged = Hex("2E010000 02000000 00000080 06000000");
  ASSERT_TRUE(l.ReadText(flagged.c_str(), false));
  EXPECT_EQ(Contents(l), "undefined,undefined");
  EXPECT_EQ(error.text,
            "Attempting to ReadValue for unsupported type -2147483648\nAttempting to ReadValue for unsupported type 6\n");
}

TEST_F(DSText, DamagedTextsLeaveTheContainerAlone) {
  std::string deep = Hex("2E010000 01000000");
  for (int i = 0; i <= DS_TEXT_MAX_DEPTH; ++i) deep += Hex("02000000 01000000");
  deep += Hex("05000000");
  const std::string cases[] = {
      "",
      "zz",
      Hex("5A020000 00000000 00000000"),                    // a grid text
      Hex("2E010000 FFFFFF7F"),                             // a count beyond the data
      Hex("2E010000 FFFFFFFF"),                             // a negative count
      Hex("2E010000 01000000 01000000 10000000 61"),        // a text longer than the data
      Hex("2E010000 01000000 01000000 FFFFFFFF"),           // a negative text length
      Hex("2E010000 01000000 02000000 40420F00"),           // an array longer than the data
      deep,                                                 // arrays nested too deep
  };
  CDS_List l;
  AddTo(&l, Text("kept"));
  for (const std::string& text : cases) {
    EXPECT_FALSE(l.ReadText(text.c_str(), false)) << text;
    EXPECT_EQ(Contents(l), "kept");
  }
  CDS_Queue q;
  for (const char* text : {"CA000000 01000000 02000000 00000000", "CA000000 03000000 00000000 02000000",
                           "CA000000 00000000 FFFFFFFF 00000000"}) {
    EXPECT_FALSE(q.ReadText(Hex(text).c_str(), false)) << text;
  }
  CDS_Grid g(1, 1);
  for (const char* text : {"5A020000 FFFF0000 FFFF0000", "5A020000 FFFFFFFF 01000000", "5A020000 02000000 02000000"})
    EXPECT_FALSE(g.ReadText(Hex(text).c_str(), false)) << text;
  EXPECT_EQ(g.m_width, 1);
  CDS_Priority p;
  EXPECT_FALSE(p.ReadText(Hex("F6010000 02000000 00000000 0000000000000000").c_str(), false));
  CDS_Map m;
  RValue k = Text("k");
  m.Add(&k, &k);
  EXPECT_FALSE(m.ReadText(Hex("92010000 05000000 01000000 01000000 6B").c_str()));
  EXPECT_EQ(m.Size(), 1) << "a map is left alone too";
  EXPECT_FALSE(m.ReadText("x"));
  EXPECT_FALSE(m.ReadText(nullptr));
  EXPECT_EQ(m.Size(), 1);
  RValue_Free(&k);
}

// A read of a text into a new container that `fill` gave its contents:
// whether it read, and the container's text afterwards.
bool ReadInto(CDS_Map& c, const std::string& text) { return c.ReadText(text.c_str()); }
template <class T>
bool ReadInto(T& c, const std::string& text) {
  return c.ReadText(text.c_str(), false);
}
template <class T, class Fill, class... Made>
std::function<bool(const std::string&, std::string*)> ReaderOf(Fill fill, Made... made) {
  return [fill, made...](const std::string& text, std::string* held) {
    T c(made...);
    fill(c);
    const bool read = ReadInto(c, text);
    *held = Written(c);
    return read;
  };
}

// A text cut anywhere short of its end (at a value's edge too, where the
// reads before the mend took the missing values for zeros) is refused, and
// the container keeps what it held; the whole text reads back. Every kind of
// container, with a value of every kind the format keeps, at every cut.
TEST_F(DSText, ATextCutAnywhereIsRefusedWhole) {
  RValue values[] = {RValue_Real(1), Text("two"), RValue_Int32(-3), RValue_Int64(0x100000000LL), RValue_Bool(true),
                     RValue_OfKind(KIND_UNDEFINED), RValue()};
  RValue_SetNewArray(&values[6]);
  RValue inner = Text("x");
  RValue_ArraySet(&values[6], &inner, 0);
  RValue_Free(&inner);
  CDS_List list;
  CDS_Stack stack;
  CDS_Queue queue;
  CDS_Priority priority;
  CDS_Grid grid(7, 1);
  CDS_Map map;
  for (int i = 0; i < 7; ++i) {
    list.Add(&values[i]);
    stack.Push(&values[i]);
    queue.Enqueue(&values[i]);
    RValue rank = RValue_Real(i), key = RValue_Real(i);
    priority.Add(&values[i], &rank);
    grid.Set(i, 0, &values[i]);
    map.Add(&key, &values[i]);
  }
  for (RValue& v : values) RValue_Free(&v);
  // Each kind: its whole text, and a read of a text into a container that
  // holds one "kept" value, answering what the container then holds.
  RValue kept = Text("kept");
  struct Kind {
    const char* name;
    std::string whole;
    std::function<bool(const std::string&, std::string*)> read;
  };
  const Kind kinds[] = {
      {"list", Written(list), ReaderOf<CDS_List>([&](CDS_List& c) { c.Add(&kept); })},
      {"stack", Written(stack), ReaderOf<CDS_Stack>([&](CDS_Stack& c) { c.Push(&kept); })},
      {"queue", Written(queue), ReaderOf<CDS_Queue>([&](CDS_Queue& c) { c.Enqueue(&kept); })},
      {"priority", Written(priority), ReaderOf<CDS_Priority>([&](CDS_Priority& c) { c.Add(&kept, &kept); })},
      {"grid", Written(grid), ReaderOf<CDS_Grid>([&](CDS_Grid& c) { c.Set(0, 0, &kept); }, 1, 1)},
      {"map", Written(map), ReaderOf<CDS_Map>([&](CDS_Map& c) { c.Add(&kept, &kept); })},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::string before;
    ASSERT_FALSE(k.read("", &before));
    for (size_t cut = 0; cut < k.whole.size(); ++cut) {
      std::string held;
      EXPECT_FALSE(k.read(k.whole.substr(0, cut), &held)) << "cut after " << cut << " digits";
      EXPECT_EQ(held, before) << "cut after " << cut << " digits";
    }
    std::string held;
    ASSERT_TRUE(k.read(k.whole, &held));
    EXPECT_EQ(held, k.whole);
  }
  RValue_Free(&kept);
}

}  // namespace
