/*
 * Tests an open-addressing map with numbers, texts and pointers as keys. An entry lies in the slot
 * its masked hash gives or in a later one, and a removal shifts the followers back so that lookups
 * still reach them. KeysWithHome builds collisions on purpose, and a long random run is compared
 * with std::map.
 */
#include "base/hash_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/digests.h"
#include "base/random.h"

namespace {

TEST(CHashMap, HashesOfBothKeyKinds) {
  EXPECT_EQ(CHashMap_HashInt(0), 1u);
  EXPECT_EQ(CHashMap_HashInt(1), 2654435762u);
  // The product wraps as an unsigned 32-bit number, so key -1 gives 1640531536.
  EXPECT_EQ(CHashMap_HashInt(-1), 1u - 2654435761u);
  EXPECT_EQ(CHashMap_HashString("abc"), MurmurHash3_x86_32("abc", 3, 0));
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template's types.
  EXPECT_EQ((CHashMap<const char*, int>::HashString("")), 0u);
}

TEST(CHashMap, GrowsOnTheInsertThatFindsItAboveItsLimit) {
  CHashMap<int32_t, int> map(8);
  EXPECT_EQ(map.GrowLimit(), 4);
  // Growth is checked before the insert: the fifth key finds four entries, which is not above the
  // limit, and goes in without growth. The sixth insert finds five and doubles the capacity.
  for (int k = 1; k <= 5; ++k) map.Insert(k, k * 10);
  EXPECT_EQ(map.Capacity(), 8);
  map.Insert(3, 33);  // a replacement still counts as an insert here
  EXPECT_EQ(map.Capacity(), 16);
  EXPECT_EQ(map.Count(), 5) << "replacing keeps the count";
  EXPECT_EQ(*map.Find(3), 33);
  for (int k : {1, 2, 4, 5}) EXPECT_EQ(*map.Find(k), k * 10);
  EXPECT_EQ(map.Find(6), nullptr);
}

// Keys whose home slot (in a map of the given capacity) is wanted.
std::vector<int32_t> KeysWithHome(int32_t home, int32_t capacity, int n, int32_t from = 0) {
  std::vector<int32_t> keys;
  for (int32_t k = from; int(keys.size()) < n; ++k) {
    // Must match the map's own choice of slot: the hash without its top bit, masked by capacity -
    // 1. The mask only works for a power of two, such as 64 with 63.
    if (int32_t((CHashMap_HashInt(k) & 0x7FFFFFFF) & uint32_t(capacity - 1)) == home) keys.push_back(k);
  }
  return keys;
}

TEST(CHashMap, RemovingFromAClusterShiftsItBackAcrossTheWrap) {
  CHashMap<int32_t, int> map(64);
  // Four keys at home in the last slot: the run spills over into slots 0..2.
  std::vector<int32_t> keys = KeysWithHome(63, 64, 4);
  std::vector<int32_t> next = KeysWithHome(1, 64, 1);  // at home in slot 1, pushed to slot 3
  for (int32_t k : keys) map.Insert(k, k);
  map.Insert(next[0], -1);
  EXPECT_EQ(map.FindIndex(keys[3]), 2);
  EXPECT_EQ(map.FindIndex(next[0]), 3);
  // Slot 63 becomes free and the whole run moves back by one: keys[1] from 0 to 63, keys[3] from 2
  // to 1 and next[0] from 3 to 2, which leaves slot 3 empty.
  map.RemoveAt(map.FindIndex(keys[0]));
  EXPECT_EQ(map.FindIndex(keys[1]), 63);
  EXPECT_EQ(map.FindIndex(keys[3]), 1);
  EXPECT_EQ(map.FindIndex(next[0]), 2) << "shifted back, still one past its home";
  EXPECT_EQ(map.EntryAt(3).hash, 0u);
  EXPECT_EQ(map.FindIndex(keys[0]), -1);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(*map.Find(keys[i]), keys[i]);
  // An entry at home after the removed one does not move.
  EXPECT_TRUE(map.Delete(next[0]));
  EXPECT_FALSE(map.Delete(next[0]));
  EXPECT_EQ(map.Count(), 3);
}

TEST(CHashMap, AgreesWithAReferenceMapThroughInsertsAndRemovals) {
  CHashMap<int32_t, int32_t> map(8);
  std::map<int32_t, int32_t> reference;
  Random_SetSeed(31);
  for (int step = 0; step < 20000; ++step) {
    // Keys run from -20 to 279, few enough for 20000 steps to replace entries often and to delete
    // some that are absent.
    int32_t key = Random_Int(300) - 20;
    if (Random_Int(3) == 0) {
      EXPECT_EQ(map.Delete(key), reference.erase(key) == 1);
    } else {
      map.Insert(key, step);
      reference[key] = step;
    }
  }
  Random_SetSeed(0);
  ASSERT_EQ(map.Count(), int32_t(reference.size()));
  for (auto [k, v] : reference) {
    int32_t* found = map.Find(k);
    ASSERT_NE(found, nullptr) << k;
    EXPECT_EQ(*found, v);
  }
  int32_t cursor = 0, live = 0;
  while (map.NextEntry(cursor)) ++live;
  EXPECT_EQ(live, map.Count());
  // GetNth counts live entries from 0, so the number of entries is already one too far.
  EXPECT_EQ(map.GetNth(live), nullptr);
  EXPECT_NE(map.GetNth(live - 1), nullptr);
}

TEST(CHashMap, TextAndPointerKeys) {
  CHashMap<const char*, int> names(128);
  names.Insert("depth", 1);
  names.Insert("x", 2);
  // The same letters at another address, so comparing pointers would not find the entry.
  std::string probe = "depth";
  ASSERT_NE(names.Find(probe.c_str()), nullptr) << "texts compare by their bytes";
  EXPECT_EQ(*names.Find(probe.c_str()), 1);
  names.Insert(probe.c_str(), 5);
  EXPECT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Find("y"), nullptr);

  int objects[100];
  CHashMap<int*, int*> set(16);
  for (int i = 0; i < 100; ++i) set.Insert(&objects[i], &objects[i]);
  EXPECT_EQ(set.Count(), 100);
  // Doubling from 16 passes 32 and 64, and 128 is the first capacity with room for 100 entries.
  EXPECT_GE(set.Capacity(), 128);
  for (int i = 0; i < 100; i += 7) EXPECT_EQ(*set.Find(&objects[i]), &objects[i]);
  for (int i = 0; i < 100; i += 2) EXPECT_TRUE(set.Delete(&objects[i]));
  // Half the entries were removed from among these, and the shifting must not have lost any of the
  // rest.
  for (int i = 1; i < 100; i += 2) EXPECT_NE(set.Find(&objects[i]), nullptr);
  set.Free();
  EXPECT_EQ(set.Find(&objects[1]), nullptr);
  set.Insert(&objects[0], nullptr);  // usable again after Free
  EXPECT_EQ(set.Count(), 1);
}

}  // namespace
