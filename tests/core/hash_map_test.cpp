/*
 * Checks the hash map through its public calls: growth, removal, iteration and the three kinds of
 * key. Integer keys fill small tables until they grow or cluster, and a std::set serves as the
 * model that lookups are compared with after deletions. Text and address keys then show what
 * counts as equal.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/hash_map.h"

namespace {

using IntMap = CHashMap<int32_t, int32_t, CHashMapIntHash>;

TEST(HashMapTest, GrowsOnTheInsertionThatFindsMoreThanTheLimit) {
  IntMap map(8);
  for (int i = 0; i < 5; ++i) map.Insert(i, i * 10);
  EXPECT_EQ(8, map.Capacity());  // 5 stored, limit 4: not grown yet
  map.Insert(5, 50);
  EXPECT_EQ(16, map.Capacity());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(i * 10, *map.Find(i));
  map.Insert(3, 33);  // replacing keeps the count
  EXPECT_EQ(6, map.Count());
  EXPECT_EQ(33, *map.Find(3));
}

TEST(HashMapTest, RemovalKeepsEveryOtherKeyFindable) {
  IntMap map(64);
  // Keys that collide in the low bits build long Robin Hood clusters.
  std::set<int> live;
  for (int i = 0; i < 30; ++i) {
    map.Insert(i * 64, i);
    live.insert(i * 64);
  }
  for (int i = 0; i < 30; i += 3) {
    EXPECT_TRUE(map.Delete(i * 64));
    live.erase(i * 64);
  }
  // Key 1 was never inserted, so deleting it reports false and must leave the count alone.
  EXPECT_FALSE(map.Delete(1));
  EXPECT_EQ(static_cast<int>(live.size()), map.Count());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(live.count(i * 64) == 1, map.Find(i * 64) != nullptr) << i;
  // The cursor starts at 0 and is advanced by NextEntry until it returns null.
  int seen = 0, cursor = 0;
  while (map.NextEntry(&cursor)) ++seen;
  EXPECT_EQ(map.Count(), seen);
}

TEST(HashMapTest, TextAndAddressKeys) {
  CHashMap<const char*, int32_t, CHashMapStringHash> names(8);
  // A separate array, so its address differs from the literal's.
  char key[] = "score";
  names.Insert(key, 7);
  EXPECT_EQ(7, *names.Find("score"));  // compared by content
  EXPECT_EQ(nullptr, names.Find("scores"));

  CHashMap<const void*, int, CHashMapAddressHash> set(8);
  int a = 0, b = 0;
  set.Insert(&a, 1);
  EXPECT_TRUE(set.Contains(&a));
  EXPECT_FALSE(set.Contains(&b));
  set.Rebuild(32);
  EXPECT_TRUE(set.Contains(&a));
  EXPECT_EQ(32, set.Capacity());
}

}  // namespace
