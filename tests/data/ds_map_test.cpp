// The map container: its hash, iteration order, key identity and the walks
// by comparison.
#include "data/ds_map.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <span>

#include "base/crc32.h"
#include "data/ds_fixture.h"
#include "data/ds_functions.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_tables.h"
#include "data/ds_list.h"
#include "data/ds_nesting.h"

namespace {

using DSMap = DSTest;

std::string Keys(const CDS_Map& m) {
  std::string s;
  m.ForEach([&s](const RValuePair* e) { s.append(s.empty() ? "" : ",").append(DSTest::Show(e->key)); });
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
  // Each walk may be the first one of a filled map (the entries join their
  // chains then), also of one emptied and filled again.
  for (int asked = 0; asked < 4; ++asked) {
    CDS_Map n;
    for (int round = 0; round < 2; ++round) {
      Add(&n, Text("a"), RValue_Real(1));
      Add(&n, Text("b"), RValue_Real(2));
      Add(&n, RValue_Real(2), RValue_Real(3));
      RValue b = Text("b"), two = RValue_Real(2);
      const RValuePair* e = asked == 0   ? n.FindFirst()
                            : asked == 1 ? n.FindLast()
                            : asked == 2 ? n.FindNext(&b)
                                         : n.FindPrevious(&two);
      ASSERT_NE(e, nullptr) << asked << " round " << round;
      EXPECT_EQ(Show(e->key), asked == 1 ? "a" : asked == 2 ? "2" : "b") << asked << " round " << round;
      RValue_Free(&b);
      n.Clear();
      EXPECT_EQ(n.FindFirst(), nullptr);
    }
  }
}

// Counters added through the direct form of ds_map_set are hashed only when
// their entries join their chains: the first walk, the index (a look-up of
// another key), a deletion or a returned node each find the map as one
// filled the general way, also with counters added after them.
TEST_F(DSMap, CountersSetDirectlyWalkAndLookUpAsEntriesAddedTheGeneralWay) {
  const auto SetDirect = [](double id, double key) {
    RValue args[3] = {RValue_Real(id), RValue_Real(key), RValue_Real(key * 2)};
    ASSERT_TRUE(D_DsMapSet(&args[2], 3, args));
    EXPECT_EQ(Show(args[2]), "0");
  };
  for (int first = 0; first < 3; ++first) {
    const double direct = Real("ds_map_create", 4);  // few buckets: chains of several entries
    CDS_Map& m = *DS_MapGet(int32_t(direct));
    CDS_Map general(4);
    const auto Fill = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        SetDirect(direct, i);
        Add(&general, RValue_Real(i), RValue_Real(i * 2));
      }
    };
    Fill(0, 40);
    RValue text = Text("x"), five = RValue_Real(5), seven = RValue_Real(7);
    if (first == 0) {
      EXPECT_EQ(Keys(m), Keys(general)) << "walk first";
    }
    if (first == 1) {
      EXPECT_EQ(m.Find(&text), nullptr) << "index first";
    }
    if (first == 2) {
      EXPECT_TRUE(m.Delete(&five)) << "deletion first";
      EXPECT_TRUE(general.Delete(&five));
    }
    Fill(40, 70);  // the indexed map and the returned node hash at once
    EXPECT_EQ(Keys(m), Keys(general)) << first;
    ASSERT_NE(m.Find(&seven), nullptr) << first;
    EXPECT_EQ(Show(m.Find(&seven)->value), "14");
    EXPECT_EQ(m.Size(), general.Size());
    RValue_Free(&text);
    Real("ds_map_destroy", direct);
  }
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

TEST_F(DSMap, BucketCountsAreAsAskedFromOne) {
  for (auto [asked, buckets] : {std::pair{256, 256}, {64, 64}, {100, 100}, {6, 6}, {0, 1}, {-5, 1}, {1 << 30, 1 << 20}}) {
    CDS_Map m(asked);
    EXPECT_EQ(m.Buckets(), buckets) << asked;
    Add(&m, Text("x"), RValue_Real(1));
    EXPECT_EQ(m.Size(), 1);
  }
  // The bucket of a hash is hash AND (count - 1): with 6 buckets (mask 5)
  // "a" (low byte 188) and "b" (6) share bucket 4 and keep their adding
  // order; with 8 (mask 7) "a" (bucket 4) comes before "b" (bucket 6).
  for (auto [asked, keys] : {std::pair{6, "b,a"}, {8, "a,b"}}) {
    const double id = Real("ds_map_create", asked);
    CDS_Map& m = *DS_MapGet(int32_t(id));
    Add(&m, Text("b"), RValue_Real(1));
    Add(&m, Text("a"), RValue_Real(2));
    EXPECT_EQ(Keys(m), keys) << asked << " buckets";
  }
}

TEST_F(DSMap, KeysWithoutANumberRaiseTheConversionError) {
  CDS_Map m;
  RValue null = RValue_OfKind(KIND_NULL), v = RValue_Real(1);
  EXPECT_NE(ErrorOf([&] { m.Add(&null, &v); }), "<no error>");
  EXPECT_EQ(m.Size(), 0);
}

// A text of the prefix and four more bytes whose hash is the target: the
// CRC-32 register reached by choosing the table rows of the last four steps
// (each row's top byte is distinct) and the bytes that select them.
std::string WithHash(const std::string& prefix, uint32_t target) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  auto rowWithTop = [&](uint32_t top) {
    for (uint32_t j = 0; j < 256; ++j)
      if (table[j] >> 24 == top) return j;
    return 0u;
  };
  uint32_t rows[4], rest = target;
  for (int k = 3; k >= 0; --k) {
    const int shift = 8 * (3 - k);  // row k ends up shifted right by this
    rows[k] = rowWithTop((rest >> (24 - shift)) & 0xFF);
    rest ^= table[rows[k]] >> shift;
  }
  std::string text = prefix;
  uint32_t state = CRC32_CalcString(prefix.c_str());
  for (uint32_t row : rows) {
    text += char((state ^ row) & 0xFF);
    state = (state >> 8) ^ table[row];
  }
  return text;
}

TEST_F(DSMap, ForgedTextsShareAHash) {
  RValue a = Text("first"), b = Text(WithHash("second", DS_HashValue(&a)).c_str());
  EXPECT_EQ(DS_HashValue(&a), DS_HashValue(&b));
  EXPECT_NE(DS_CompareValues(&a, &b, 1e-8), 0);
  RValue_Free(&a);
  RValue_Free(&b);
}

// Keys read in the order they were added are found beside the last one;
// that shortcut answers as the index does: not for another key of the same
// hash, and not once a key is given twice or a deleted entry's place waits.
TEST_F(DSMap, KeysReadInAddingOrderFindTheirOwnEntry) {
  CDS_Map m(8);
  for (int i = 0; i < 100; ++i) Add(&m, RValue_Real(i), RValue_Real(i * 10));
  auto valueOf = [&](RValue key) {
    const RValuePair* e = m.Find(&key);
    std::string shown = e ? Show(e->value) : "none";
    RValue_Free(&key);
    return shown;
  };
  for (int i = 0; i < 100; ++i) ASSERT_EQ(valueOf(RValue_Real(i)), std::to_string(i * 10)) << i;
  RValue fifty = RValue_Real(50);
  const std::string forged = WithHash("x", DS_HashValue(&fifty));
  EXPECT_EQ(valueOf(RValue_Real(50)), "500");
  EXPECT_EQ(valueOf(Text(forged.c_str())), "none") << "the hash of 50, not the key";
  EXPECT_EQ(valueOf(RValue_Int32(51)), "510");
  RValue second = Text("second");
  m.InsertUnchecked(&fifty, &second);
  EXPECT_EQ(valueOf(RValue_Real(50)), "500") << "the first of a key given twice";
  EXPECT_TRUE(m.Delete(&fifty));
  EXPECT_EQ(valueOf(RValue_Real(50)), "second");
  EXPECT_EQ(valueOf(RValue_Real(51)), "510");
  EXPECT_TRUE(m.Delete(&fifty));
  EXPECT_EQ(valueOf(RValue_Real(50)), "none");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(valueOf(RValue_Real(i)), i == 50 ? "none" : std::to_string(i * 10)) << i;
  Add(&m, Text(forged.c_str()), RValue_Real(-1));  // takes the deleted entry's place
  EXPECT_EQ(valueOf(RValue_Real(50)), "none");
  EXPECT_EQ(valueOf(RValue_Real(49)), "490");
  EXPECT_EQ(valueOf(Text(forged.c_str())), "-1");
  EXPECT_EQ(m.Size(), 100);
  // The same in a map that held only real counters until the key came
  // twice (such a map keeps no index): the index made then keeps the
  // adding order.
  CDS_Map counters(8);
  for (int i = 0; i < 100; ++i) Add(&counters, RValue_Real(i), RValue_Real(i * 10));
  counters.InsertUnchecked(&fifty, &second);
  auto counterOf = [&](RValue key) {
    const RValuePair* e = counters.Find(&key);
    std::string shown = e ? Show(e->value) : "none";
    RValue_Free(&key);
    return shown;
  };
  EXPECT_EQ(counterOf(RValue_Real(50)), "500");
  EXPECT_TRUE(counters.Delete(&fifty));
  EXPECT_EQ(counterOf(RValue_Real(50)), "second");
  EXPECT_EQ(counterOf(RValue_Int32(51)), "510");
  EXPECT_EQ(counters.Size(), 100);
  RValue_Free(&second);
}

// The map against the bucket walk it answers for: random adds, sets,
// replaces, deletes and unchecked inserts over keys that share hashes (one
// key given twice, forged texts), compare equal under other hashes (near
// reals) or share index slots, through the index's growth from its first
// size past a thousand entries and back. After every step each key finds
// the entry the walk finds, and the iteration is the walk's. A second round
// without shared hashes keeps the counter keys' dense part answering
// (counters of other kinds, -0, fractions, negative and sparse numbers
// beside them); a third uses only real counters through the first fill and
// the deletions (a map that needs no index), then every key.
TEST_F(DSMap, LookUpsAnswerAsTheBucketWalkThroughGrowthAndDeletion) {
  for (int round : {0, 1, 2}) {
    const bool shared = round == 0, countersFirst = round == 2;
    std::vector<RValue> keys;
    for (int i = 0; i < 600; ++i) keys.push_back(RValue_Real(i));
    for (int i = 0; i < 40; ++i) keys.push_back(RValue_Int32(i));
    for (int i = 0; i < 600; ++i) keys.push_back(Text(std::string("k").append(std::to_string(i)).c_str()));
    for (int i = 0; i < (shared ? 6 : 0); ++i) {
      RValue near = RValue_Real(3 + i * 1e-10);
      const uint32_t hash = DS_HashValue(&near);
      keys.push_back(near);
      keys.push_back(Text(WithHash("h" + std::to_string(i), hash).c_str()));
      keys.push_back(Text(WithHash("g" + std::to_string(i), hash).c_str()));
    }
    keys.push_back(RValue_Real(-0.0));
    keys.push_back(RValue_Bool(true));
    // Numbers beside the counters: negative, fractional, sparse, at the ends
    // of the int32 range and past it, and not a number.
    for (double d : {-1.0, -3.0, 2.5, 599.5, 1e6, 2147483647.0, 2147483648.0, 4294967296.0, std::nan("")})
      keys.push_back(RValue_Real(d));
    keys.push_back(RValue_Int64(7));

    struct Stored {
      RValue key;
      double value;
      uint32_t hash;
    };
    for (int32_t buckets : {1, 6, 8, 256}) {
      CDS_Map m(buckets);
      std::vector<std::vector<Stored>> model(size_t(m.Buckets()));
      auto walk = [&](const RValue* key) -> Stored* {
        const uint32_t hash = DS_HashValue(key);
        for (Stored& s : model[hash & uint32_t(m.Buckets() - 1)])
          if (s.hash == hash && DS_CompareValues(&s.key, key, DS_Precision()) == 0) return &s;
        return nullptr;
      };
      auto append = [&](const RValue* key, double value) {
        Stored s{{}, value, DS_HashValue(key)};
        RValue_Copy(&s.key, key);
        model[s.hash & uint32_t(m.Buckets() - 1)].push_back(s);
      };
      auto check = [&](int step) {
        std::string got, want;
        m.ForEach([&](const RValuePair* e) { got += Show(e->key) + "=" + Show(e->value) + ","; });
        for (const auto& bucket : model)
          for (const Stored& s : bucket) want += Show(s.key) + "=" + Show(RValue_Real(s.value)) + ",";
        ASSERT_EQ(got, want) << "buckets " << buckets << " step " << step << " round " << round;
        // (only counters are looked up while only counters are used: the
        // look-up of another key would make the index)
        const size_t looked = countersFirst && step < 3000 ? 600 : keys.size();
        for (const RValue& k : std::span(keys).first(looked)) {
          const RValuePair* e = m.Find(&k);
          const Stored* s = walk(&k);
          ASSERT_EQ(e != nullptr, s != nullptr) << Show(k) << " step " << step;
          if (e) {
            ASSERT_EQ(Show(e->value), Show(RValue_Real(s->value))) << Show(k) << " step " << step;
          }
        }
      };
      std::mt19937 rng{uint32_t(buckets)};
      int step = 0;
      // Fill past a thousand entries, then mostly delete, then fill again.
      for (int phase : {0, 1, 0}) {
        for (int i = 0; i < 1500; ++i, ++step) {
          const RValue& k = keys[rng() % (countersFirst && step < 3000 ? 600 : keys.size())];
          const double value = step;
          RValue v = RValue_Real(value);
          const uint32_t op = rng() % 10;
          if (phase == 1 && op < 7) {
            Stored* s = walk(&k);
            EXPECT_EQ(m.Delete(&k), s != nullptr);
            if (s) {
              auto& bucket = model[s->hash & uint32_t(m.Buckets() - 1)];
              RValue_Free(&s->key);
              bucket.erase(bucket.begin() + (s - bucket.data()));
            }
          } else if (op < 4) {
            Stored* s = walk(&k);
            EXPECT_EQ(m.Add(&k, &v), s == nullptr);
            if (!s) append(&k, value);
          } else if (op < 8) {
            m.Set(&k, &v, nullptr);
            if (Stored* s = walk(&k)) {
              RValue_Assign(&s->key, &k);
              s->value = value;
            } else {
              append(&k, value);
            }
          } else if (op < 9 && shared) {
            m.InsertUnchecked(&k, &v);
            append(&k, value);
          } else {
            Stored* s = walk(&k);
            EXPECT_EQ(m.Replace(&k, &v), s != nullptr);
            if (s)
              s->value = value;
            else
              append(&k, value);
          }
          if (step % 50 == 0 || i == 1499) check(step);
          if (countersFirst && step == 2999) {  // counters a precision of 2 makes equal, by the walk's rule
            const double precision = DS_Precision();
            DS_SetPrecision(2);
            check(step);
            DS_SetPrecision(precision);
          }
          if (HasFatalFailure()) return;
        }
      }
      // A copy and a swap carry the order and the answers along.
      CDS_Map copy(buckets), other(buckets);
      copy.Assign(&m);
      copy.Swap(other);
      m.Swap(other);
      check(step);
      // A precision that is not a number makes no key equal to itself.
      const double precision = DS_Precision();
      DS_SetPrecision(std::nan(""));
      check(step);
      DS_SetPrecision(precision);
      other.Clear();
      for (auto& bucket : model)
        for (Stored& s : bucket) RValue_Free(&s.key);
    }
    for (RValue& k : keys) RValue_Free(&k);
  }
}

// Two maps filled alike, one called through the direct forms, the other
// through the handlers: an answered call gives the handler's result and
// leaves both maps alike; a declined one leaves the map and the arguments
// as they were. The result takes the last argument's cell, as on the stack.
TEST_F(DSMap, DirectFormsAnswerAsTheHandlersOrDecline) {
  const double direct = Real("ds_map_create");
  const double handled = Real("ds_map_create");
  RValue array;
  RValue_SetNewArray(&array);
  for (double id : {direct, handled}) {
    Real("ds_map_set", id, "text", "value");
    Real("ds_map_set", id, 1, 2.5);
    Real("ds_map_set", id, "array", array);
  }
  const auto Entries = [](double id) {
    std::string s;
    DS_MapGet(int32_t(id))->ForEach([&s](const RValuePair* e) {
      s += Show(e->key) + "=" + (DS_IsCollectable(&e->value) ? "(collected)" : Show(e->value)) + ";";
    });
    return s;
  };
  constexpr double kThis = -100;  // stands for the map under test
  struct Case {
    const char* name;
    BuiltinDirectHandler form;
    int argc;
    RValue map, key, value;
    const char* direct;  // "-": declined
  } cases[] = {
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(3), RValue_Real(4), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), Text("text"), Text("new"), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(1), RValue_OfKind(KIND_UNDEFINED), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(1.5), RValue_Int64(7), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Int32(3), RValue_Real(4), "-"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(9), Arg(array), "-"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Int32(int32_t(direct)), RValue_Real(3), RValue_Real(4), "-"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(direct + 9), RValue_Real(3), RValue_Real(4), "-"},
      {"ds_map_add", D_DsMapAdd, 3, RValue_Real(kThis), Text("fresh"), RValue_Real(1), "1"},
      {"ds_map_add", D_DsMapAdd, 3, RValue_Real(kThis), Text("text"), RValue_Real(1), "0"},
      {"ds_map_add", D_DsMapAdd, 3, RValue_Real(kThis), Text("other"), Arg(array), "-"},
      {"ds_map_replace", D_DsMapReplace, 3, RValue_Real(kThis), Text("text"), RValue_Bool(true), "1"},
      {"ds_map_replace", D_DsMapReplace, 3, RValue_Real(kThis), RValue_Real(-2), Text("t"), "0"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), Text("fresh"), RValue_Real(0), "1"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Real(-2), RValue_Real(0), "t"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), Text("1"), RValue_Real(0), "undefined"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), Text("array"), RValue_Real(0), "-"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Bool(true), RValue_Real(0), "-"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(direct + 9), Text("text"), RValue_Real(0), "-"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(std::nan("")), Text("text"), RValue_Real(0), "-"},
      {"ds_map_exists", D_DsMapExists, 2, RValue_Real(kThis), Text("text"), RValue_Real(0), "1"},
      {"ds_map_exists", D_DsMapExists, 2, RValue_Real(kThis), RValue_Real(77), RValue_Real(0), "0"},
      {"ds_map_exists", D_DsMapExists, 2, RValue_Real(kThis), RValue_Int64(1), RValue_Real(0), "-"},
  };
  const auto Check = [&](double direct, double handled, std::span<Case> table) {
    for (Case& c : table) {
      SCOPED_TRACE(std::string(c.name) + " " + Show(c.map) + "," + Show(c.key) + "," + Show(c.value));
      const std::string before = Entries(direct);
      RValue args[3] = {c.map.val == kThis ? RValue_Real(direct) : c.map, Arg(c.key), Arg(c.value)};
      RValue* result = &args[c.argc - 1];
      const RValue last = *result;
      const bool answered = c.form(result, c.argc, args);
      EXPECT_EQ(answered ? Show(*result) : "-", c.direct);
      if (answered) {
        const RValue on = c.map.val == kThis ? RValue_Real(handled) : c.map;
        const std::string expected = c.argc == 3 ? Shown(c.name, on, c.key, c.value) : Shown(c.name, on, c.key);
        EXPECT_EQ(Show(*result), expected);
        EXPECT_EQ(result->kind, KIND_MASK & result->kind);
        EXPECT_EQ(Entries(direct), Entries(handled));
      } else {
        EXPECT_EQ(result->v64, last.v64) << "a declined call leaves the arguments";
        EXPECT_EQ(result->kind, last.kind);
        EXPECT_EQ(Entries(direct), before);
      }
      for (int i = 0; i < 3; ++i)
        if (answered ? i >= c.argc : true) RValue_Free(&args[i]);
      if (answered) RValue_Free(result);
      RValue_Free(&c.key);
      RValue_Free(&c.value);
    }
  };
  Check(direct, handled, cases);
  // Maps that hold no collectable value (no proxy) and counter keys: a
  // counter set again to a real or read holding a real, a counter holding
  // another value, and absent counters (the dense part knows them absent).
  const double counters = Real("ds_map_create");
  const double counted = Real("ds_map_create");
  for (double id : {counters, counted}) {
    for (int i = 0; i < 8; ++i) Real("ds_map_set", id, i, i * 10);
    Real("ds_map_set", id, 8, "eight");
  }
  Case counterCases[] = {
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(3), RValue_Real(4.5), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(8), RValue_Real(8), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(2), Text("two"), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(4), RValue_Int64(44), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(9), RValue_Real(90), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(40), RValue_Real(400), "0"},
      {"ds_map_set", D_DsMapSet, 3, RValue_Real(kThis), RValue_Real(11), Text("eleven"), "0"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Real(3), RValue_Real(0), "4.50"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Real(8), RValue_Real(0), "8"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Real(2), RValue_Real(0), "two"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Real(4), RValue_Real(0), "44"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Real(40), RValue_Real(0), "400"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Real(12), RValue_Real(0), "undefined"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(kThis), RValue_Real(0.5), RValue_Real(0), "undefined"},
      {"ds_map_find_value", D_DsMapFindValue, 2, RValue_Real(counters + 9), RValue_Real(3), RValue_Real(0), "-"},
  };
  Check(counters, counted, counterCases);
  // A value owning a list answers without its flag.
  const double list = Real("ds_list_create");
  Real("ds_map_add_list", direct, "list", list);
  RValue find[2] = {RValue_Real(direct), Text("list")};
  ASSERT_TRUE(D_DsMapFindValue(&find[1], 2, find));
  EXPECT_EQ(find[1].kind, KIND_REAL);
  EXPECT_EQ(find[1].val, list);
  // The forms answer only for their own argument count.
  RValue four[4] = {RValue_Real(direct), RValue_Real(1), RValue_Real(2), RValue_Real(3)};
  EXPECT_FALSE(D_DsMapSet(&four[3], 4, four));
  EXPECT_FALSE(D_DsMapFindValue(&four[2], 3, four));
  EXPECT_FALSE(D_DsMapExists(&four[2], 3, four));
  RValue_Free(&array);
}

// The in-place forms answer a counter key set to or read as a real, and a
// real set to an absent counter key, as the handlers do (both maps stay
// alike); everything else they decline, leaving the map and the result cell
// as they were.
TEST_F(DSMap, InPlaceFormsAnswerCountersAsTheHandlersOrDecline) {
  const double inPlace = Real("ds_map_create");
  const double handled = Real("ds_map_create");
  for (double id : {inPlace, handled}) {
    for (int i = 0; i < 8; ++i) Real("ds_map_set", id, i, i * 10);
    Real("ds_map_set", id, 8, "eight");
  }
  const auto Entries = [](double id) {
    std::string s;
    DS_MapGet(int32_t(id))->ForEach([&s](const RValuePair* e) { s += Show(e->key) + "=" + Show(e->value) + ";"; });
    return s;
  };
  constexpr double kThis = -100;  // stands for the map under test
  struct Case {
    const char* name;
    RValue map, key, value;
    const char* answer;  // "-": declined
  } cases[] = {
      {"ds_map_set", RValue_Real(kThis), RValue_Real(3), RValue_Real(4.5), "0"},
      {"ds_map_set", RValue_Real(kThis), RValue_Real(8), RValue_Real(8), "-"},     // holds a text
      {"ds_map_set", RValue_Real(kThis), RValue_Real(2), Text("two"), "-"},        // not a real
      {"ds_map_set", RValue_Real(kThis), RValue_Real(9), RValue_Real(90), "0"},    // the next one: added
      {"ds_map_set", RValue_Real(kThis), RValue_Real(1.5), RValue_Real(7), "-"},   // no counter
      {"ds_map_set", RValue_Real(kThis), RValue_Int32(3), RValue_Real(7), "-"},
      {"ds_map_set", RValue_Int32(int32_t(inPlace)), RValue_Real(3), RValue_Real(7), "-"},
      {"ds_map_set", RValue_Real(handled + 9), RValue_Real(3), RValue_Real(7), "-"},
      {"ds_map_find_value", RValue_Real(kThis), RValue_Real(3), RValue_Real(0), "4.50"},
      {"ds_map_find_value", RValue_Real(kThis), RValue_Real(7), RValue_Real(0), "70"},
      {"ds_map_find_value", RValue_Real(kThis), RValue_Real(8), RValue_Real(0), "-"},
      {"ds_map_find_value", RValue_Real(kThis), RValue_Real(12), RValue_Real(0), "-"},
      {"ds_map_find_value", RValue_Real(kThis), RValue_Real(0.5), RValue_Real(0), "-"},
      {"ds_map_find_value", RValue_Real(std::nan("")), RValue_Real(3), RValue_Real(0), "-"},
      // (last: a counter out of order turns a map of counters into its node form)
      {"ds_map_set", RValue_Real(kThis), RValue_Real(40), RValue_Real(4), "0"},  // absent: added
      {"ds_map_set", RValue_Real(kThis), RValue_Real(41), Text("t"), "-"},       // absent, not a real
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + Show(c.map) + "," + Show(c.key) + "," + Show(c.value));
    const bool set = std::string(c.name) == "ds_map_set";
    const RValue map = c.map.val == kThis ? RValue_Real(inPlace) : c.map;
    const std::string before = Entries(inPlace);
    RValue result = RValue_Real(-7);
    const bool answered =
        set ? I_DsMapSet(&result, &map, &c.key, &c.value) : I_DsMapFindValue(&result, &map, &c.key, nullptr);
    EXPECT_EQ(answered ? Show(result) : "-", c.answer);
    if (answered) {
      const RValue on = c.map.val == kThis ? RValue_Real(handled) : c.map;
      EXPECT_EQ(Show(result), set ? Shown(c.name, on, c.key, c.value) : Shown(c.name, on, c.key));
      EXPECT_EQ(Entries(inPlace), Entries(handled));
    } else {
      EXPECT_EQ(result.val, -7);
      EXPECT_EQ(Entries(inPlace), before);
    }
    RValue_Free(&c.key);
    RValue_Free(&c.value);
  }
  // The next counter of a map of counters, with room in its array and
  // without (then it grows under the hold), each as the handler adds it.
  const double filled = Real("ds_map_create");
  const double filledHandled = Real("ds_map_create");
  for (int i = 0; i < 20; ++i) {
    const RValue map = RValue_Real(filled), key = RValue_Real(i), value = RValue_Real(i + 0.5);
    RValue result = RValue_Real(-7);
    ASSERT_TRUE(I_DsMapSet(&result, &map, &key, &value)) << i;
    EXPECT_EQ(Show(result), Shown("ds_map_set", filledHandled, i, i + 0.5)) << i;
    EXPECT_TRUE(DS_MapGet(int32_t(filled))->InArrayForm()) << i;  // (a walk would turn it)
  }
  EXPECT_EQ(Entries(filled), Entries(filledHandled));
}

// The counter paths remember the map an index reached last; a map that left
// its slot (destroyed, released with the list it was nested in, or freed
// with every structure) is no longer reached, and a map made in the freed
// slot is the one that answers (a stale map would be read after its
// release).
TEST_F(DSMap, InPlaceFormsReachTheMapNowInTheSlot) {
  const struct {
    const char* how;
    std::function<void(double map)> release;
  } ways[] = {
      {"ds_map_destroy", [](double map) { Real("ds_map_destroy", map); }},
      {"nested in a destroyed list",
       [](double map) {
         const double list = Real("ds_list_create");
         Real("ds_list_add", list, map);
         Real("ds_list_mark_as_map", list, 0);
         Real("ds_list_destroy", list);
       }},
      {"every structure freed", [](double) { DS_FreeAll(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    const double map = Real("ds_map_create");
    const RValue index = RValue_Real(map), zero = RValue_Real(0), seven = RValue_Real(7), nine = RValue_Real(9);
    RValue result = RValue_Real(-1);
    ASSERT_TRUE(I_DsMapSet(&result, &index, &zero, &seven));
    ASSERT_TRUE(I_DsMapFindValue(&result, &index, &zero, nullptr));
    EXPECT_EQ(result.val, 7);
    way.release(map);
    result = RValue_Real(-1);
    EXPECT_FALSE(I_DsMapFindValue(&result, &index, &zero, nullptr));
    EXPECT_FALSE(I_DsMapSet(&result, &index, &zero, &nine));
    EXPECT_EQ(result.val, -1);
    ASSERT_EQ(Real("ds_map_create"), map);  // the freed slot again
    EXPECT_FALSE(I_DsMapFindValue(&result, &index, &zero, nullptr));  // the new map is empty
    ASSERT_TRUE(I_DsMapSet(&result, &index, &zero, &nine));
    EXPECT_EQ(Real("ds_map_find_value", map, 0), 9);
    Real("ds_map_destroy", map);
  }
}

// What a map answers, exactly: every entry in iteration order (kinds, bits
// and flags words of key and value), the first / next and last / previous
// chains, the size, the look-up of every key of a pool and the text.
std::string Exact(const RValue& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%x/%x/", v.kind, v.flags);
  if (v.Kind() == KIND_STRING) return buf + std::string(v.GetString() ? v.GetString() : "(none)");
  if (v.Kind() == KIND_ARRAY) return buf + std::string("array");  // (a text read makes a new one)
  std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), "%llx",
                (unsigned long long)(v.Kind() == KIND_INT32 ? uint64_t(uint32_t(v.v32)) : uint64_t(v.v64)));
  return buf;
}

// (first: which of them is asked first, as any of them may be the first
// operation after the counter paths)
std::string Observed(const CDS_Map& m, std::span<const RValue> pool, int first) {
  std::string parts[5];
  const auto entries = [&] {
    m.ForEach([&](const RValuePair* e) { parts[0] += Exact(e->key) + "=" + Exact(e->value) + " "; });
  };
  const auto next = [&] {
    int guard = m.Size() + 2;  // (keys a precision makes equal may lead a chain round)
    for (const RValuePair* e = m.FindFirst(); e && guard-- > 0; e = m.FindNext(&e->key))
      parts[1] += Exact(e->key) + " ";
  };
  const auto previous = [&] {
    int guard = m.Size() + 2;
    for (const RValuePair* e = m.FindLast(); e && guard-- > 0; e = m.FindPrevious(&e->key))
      parts[2] += Exact(e->key) + " ";
  };
  const auto found = [&] {
    for (const RValue& k : pool) {
      const RValuePair* e = m.Find(&k);
      parts[3] += (e ? Exact(e->key) + "=" + Exact(e->value) : std::string("-")) + (m.Exists(&k) == !!e ? " " : "! ");
    }
  };
  const auto text = [&] {
    char* t = nullptr;
    m.WriteText(&t);
    parts[4] = t ? t : "(none)";
    KX_FREE(t);
  };
  const std::function<void()> asks[] = {entries, next, previous, found, text};
  for (int i = 0; i < 5; ++i) asks[(first + i) % 5]();
  return "size " + std::to_string(m.Size()) + (m.Empty() ? " empty" : "") + "\nentries " + parts[0] + "\nnext " +
         parts[1] + "\nprevious " + parts[2] + "\nfound " + parts[3] + "\ntext " + parts[4];
}

// A map that starts in the array form against one turned into the node form
// at its start (and kept there), through random runs of every operation:
// counter keys in order and out of it, other numbers (fractions, negatives,
// -0, not a number, huge, past int32), int32, int64 and bool keys, texts, a
// key with a flags word, collectable and text values, clears, precisions
// that make counters equal or nothing equal, texts written and read (the
// old form too), copies and swaps, and the walks. The in-place counter paths
// go as the direct forms use them. After every step the counter look-ups
// (which leave the array form as it is) agree; at the end of every run, and
// now and then within one, everything observable does.
TEST_F(DSMap, ArrayFormAnswersAsTheNodeFormThroughRandomOperations) {
  RValue array;
  RValue_SetNewArray(&array);
  std::vector<RValue> pool;
  for (int i = 0; i < 24; ++i) pool.push_back(RValue_Real(i));
  for (double d : {2.5, -1.0, -0.0, std::nan(""), 1e300, 2147483648.0, 4294967296.0, 3.0000000001})
    pool.push_back(RValue_Real(d));
  pool.push_back(RValue_Int32(3));
  pool.push_back(RValue_Int64(4));
  pool.push_back(RValue_Bool(true));
  pool.push_back(Text("a"));
  pool.push_back(Text("3"));
  RValue flagged = RValue_Real(2);
  flagged.flags = 1;
  pool.push_back(flagged);
  const size_t counters = 24;
  std::vector<RValue> values = {RValue_Real(7), RValue_Real(-0.0), Text("v"), RValue_OfKind(KIND_UNDEFINED),
                                RValue_Int32(9), RValue_Bool(false), Arg(array)};
  values[0].flags = 4;  // a value's flags word travels with it
  const char* legacy = "0:0000000000000000:3FF0000000000000:0:3FF0000000000000:4000000000000000";
  std::mt19937 rng{29};
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  int runs = 0, arrayRuns = 0, turns = 0;
  for (int run = 0; run < 1500; ++run, ++runs) {
    DS_SetPrecision(1e-08);
    CDS_Map a, n, otherA, otherN;
    n.ToNodeForm();
    otherN.ToNodeForm();
    bool stayedArray = true;
    // Every other run keeps to the counter paths (the array form) but for
    // a rare step of anything.
    const bool counterRun = run % 2 == 0;
    const int steps = 1 + int(pick(counterRun ? 80 : 40));
    for (int step = 0; step < steps; ++step) {
      n.ToNodeForm();  // (a clear or a text read empties it into the array form)
      otherN.ToNodeForm();
      // Mostly the next counter and present ones, with real values.
      // (and, in every other counter run, its last step)
      const bool any = !counterRun || pick(150) == 0 || (step == steps - 1 && run % 4 == 0);
      const uint32_t choice = any ? pick(10) : pick(8);
      RValue key;
      if (choice < 5)
        key = RValue_Real(a.Size() + (any && pick(8) == 0 ? 1 : 0));
      else if (!any)
        key = RValue_Real(pick(uint32_t(a.Size()) + 1));
      else if (choice < 8)
        RValue_Copy(&key, &pool[pick(counters)]);
      else
        RValue_Copy(&key, &pool[pick(uint32_t(pool.size()))]);
      const RValue& value = pick(4) ? values[0] : values[pick(uint32_t(values.size() - (any ? 0 : 1)))];
      RValue real = RValue_Real(step);
      // (a precision is no operation on the map: the counter runs change it too)
      const uint32_t op = any             ? pick(32)
                          : pick(3)       ? pick(8)
                          : pick(12) == 0 ? 18
                          : pick(2)       ? 8 + pick(4)
                                          : 26 + pick(6);
      const bool wasArray = a.InArrayForm() && a.Size() > 1;
      std::string what = "run " + std::to_string(run) + " step " + std::to_string(step) + " op " +
                         std::to_string(op) + " key " + Exact(key);
      if (op < 8) {  // as the direct form of ds_map_set
        for (CDS_Map* m : {&a, &n}) {
          if (!m->SetCounterReal(&key, &real) && !m->AddCounterReal(&key, &real)) m->Set(&key, &real, nullptr);
        }
      } else if (op < 12) {
        a.Set(&key, &value, nullptr);
        n.Set(&key, &value, nullptr);
      } else if (op < 13) {
        RValue outA = RValue_Real(0), outN = RValue_Real(0);
        a.Set(&key, &value, &outA);
        n.Set(&key, &value, &outN);
        EXPECT_EQ(Exact(outA), Exact(outN)) << what;
        RValue_Free(&outA);
        RValue_Free(&outN);
      } else if (op < 14) {
        EXPECT_EQ(a.Add(&key, &value), n.Add(&key, &value)) << what;
      } else if (op < 15) {
        EXPECT_EQ(a.Replace(&key, &value), n.Replace(&key, &value)) << what;
      } else if (op < 16) {
        EXPECT_EQ(a.Delete(&key), n.Delete(&key)) << what;
      } else if (op < 17) {
        const bool forward = pick(2);
        const RValuePair* ea = forward ? a.FindNext(&key) : a.FindPrevious(&key);
        const RValuePair* en = forward ? n.FindNext(&key) : n.FindPrevious(&key);
        EXPECT_EQ(ea ? Exact(ea->key) : "-", en ? Exact(en->key) : "-") << what;
      } else if (op < 18) {
        a.Clear();
        n.Clear();
      } else if (op < 19) {
        const double precisions[] = {1e-08, 0, 0.5, 1, 2, std::nan("")};
        DS_SetPrecision(precisions[pick(6)]);
      } else if (op < 20) {
        char* text = nullptr;
        (pick(2) ? a : otherA).WriteText(&text);
        const char* read = pick(4) == 0 ? legacy : text;
        EXPECT_EQ(a.ReadText(read), n.ReadText(read)) << what;
        KX_FREE(text);
      } else if (op < 21) {
        a.Assign(&otherA);
        n.Assign(&otherN);
      } else if (op < 22) {
        otherA.Assign(&a);
        otherN.Assign(&n);
      } else if (op < 23) {
        a.Swap(otherA);
        n.Swap(otherN);
      } else if (op < 26) {  // the other pair fills too
        for (CDS_Map* m : {&otherA, &otherN}) {
          if (!m->SetCounterReal(&key, &real) && !m->AddCounterReal(&key, &real)) m->Set(&key, &real, nullptr);
        }
      } else {  // look-ups only
        const RValuePair* ea = a.FindCounter(&key);
        const RValuePair* en = n.Find(&key);
        if (ea) {
          EXPECT_EQ(Exact(ea->value), en ? Exact(en->value) : "-") << what;
        }
        ea = a.Find(&key);
        EXPECT_EQ(ea ? Exact(ea->value) : "-", en ? Exact(en->value) : "-") << what;
      }
      RValue_Free(&key);
      stayedArray &= a.InArrayForm();
      ASSERT_FALSE(a.InArrayForm() && a.m_proxy) << what << ": the array form holds nothing collectable";
      turns += wasArray && !a.InArrayForm();
      ASSERT_FALSE(n.InArrayForm() && n.Size() > 0) << what;
      // The counter look-ups of both agree (no turn of the array form).
      ASSERT_EQ(a.Size(), n.Size()) << what;
      for (size_t c = 0; c < counters; ++c) {
        const RValuePair* ec = a.FindCounter(&pool[c]);
        const RValuePair* en = n.Find(&pool[c]);
        if (ec) {
          ASSERT_EQ(Exact(ec->value), en ? Exact(en->value) : "-") << what << " counter " << c;
        }
      }
      if ((!counterRun && pick(16) == 0) || step == steps - 1) {
        const int first = int(pick(5));
        ASSERT_EQ(Observed(a, pool, first), Observed(n, pool, first)) << what;
        ASSERT_EQ(Observed(otherA, pool, first), Observed(otherN, pool, first)) << what;
      }
    }
    arrayRuns += stayedArray && a.Size() > 0;
  }
  EXPECT_GT(arrayRuns, runs / 6) << "runs whose map kept the array form to their end";
  EXPECT_GT(turns, runs / 10) << "steps that turned a filled array form";
  DS_SetPrecision(1e-08);
  for (RValue& k : pool) RValue_Free(&k);
  for (RValue& v : values) RValue_Free(&v);
  RValue_Free(&array);
}


// What the array form cannot hold turns it before it is stored, whichever
// way it comes: a collectable value (the map then has its proxy, and the
// value is marked through it), and the mark of an owned list, which the
// clear of the map then destroys.
TEST_F(DSMap, ArrayFormTurnsBeforeACollectableOrOwnedValueIsStored) {
  RValue array;
  RValue_SetNewArray(&array);
  RValue one = RValue_Real(1), next = RValue_Real(4), text = Text("k");
  struct Case {
    const char* name;
    std::function<void(CDS_Map&)> store;
    const RValue* key;
  } cases[] = {
      {"set of a counter", [&](CDS_Map& m) { m.Set(&one, &array, nullptr); }, &one},
      {"set of the next counter", [&](CDS_Map& m) { m.Set(&next, &array, nullptr); }, &next},
      {"set with the old value", [&](CDS_Map& m) {
         RValue out;
         m.Set(&one, &array, &out);
         RValue_Free(&out);
       }, &one},
      {"replace", [&](CDS_Map& m) { EXPECT_TRUE(m.Replace(&one, &array)); }, &one},
      {"add", [&](CDS_Map& m) { EXPECT_TRUE(m.Add(&next, &array)); }, &next},
      {"add of a text key", [&](CDS_Map& m) { EXPECT_TRUE(m.Add(&text, &array)); }, &text},
  };
  for (const Case& c : cases) {
    CDS_Map m;
    for (int i = 0; i < 4; ++i) {
      RValue k = RValue_Real(i);
      EXPECT_TRUE(m.AddCounterReal(&k, &k));
    }
    ASSERT_TRUE(m.InArrayForm()) << c.name;
    c.store(m);
    EXPECT_FALSE(m.InArrayForm()) << c.name;
    EXPECT_NE(m.m_proxy, nullptr) << c.name;
    const RValuePair* e = m.Find(c.key);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->value.Kind(), uint32_t(KIND_ARRAY)) << c.name;
    EXPECT_EQ(m.Size(), c.key == &one ? 4 : 5) << c.name;
  }
  RValue_Free(&text);
  RValue_Free(&array);

  for (const char* store : {"ds_map_replace_list", "ds_map_add_list"}) {
    const double map = Real("ds_map_create");
    for (int i = 0; i < 3; ++i) Real("ds_map_set", map, i, i);
    const double list = Real("ds_list_create");
    Call(store, map, std::string(store) == "ds_map_add_list" ? 3 : 1, list);
    EXPECT_EQ(Shown("ds_map_is_list", map, std::string(store) == "ds_map_add_list" ? 3 : 1), "1") << store;
    Call("ds_map_clear", map);
    EXPECT_EQ(g_DsTables.lists.At(int32_t(list)), nullptr) << store << ": the clear destroys the owned list";
    Call("ds_map_destroy", map);
  }
}

}  // namespace
