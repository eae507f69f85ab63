/*
 * Tests a hash table that chains its nodes: the masked key picks the bucket and new nodes go to
 * its end. The tests walk the next and previous links themselves to see that a removal mends both.
 * Tracked counts destructor runs, which shows what DeleteNode and the modes of Clear do to the
 * values.
 */
#include "base/hash_table.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Tracked {
  static int destroyed;
  int id = 0;
  virtual ~Tracked() { ++destroyed; }
};
int Tracked::destroyed = 0;

TEST(CHash, KeysShareBucketsByMaskInInsertionOrder) {
  CHash<int> table(128);
  int a = 1, b = 2, c = 3;
  // 133 & 127 is 5, so this key shares bucket 5 with the next one and stays in front of it.
  table.Insert(133, &b);
  table.Insert(5, &a);
  table.Insert(6, &c);
  EXPECT_EQ(table.Mask(), 127);
  EXPECT_EQ(table.Count(), 3);
  auto* n = table.BucketFirst(5);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->key, 133);
  ASSERT_NE(n->next, nullptr);
  EXPECT_EQ(n->next->key, 5);
  EXPECT_EQ(table.Find(5), &a);
  EXPECT_EQ(table.Find(133), &b);
  // 261 also masks to 5, so the search passes both nodes and must compare whole keys. The same
  // holds for -123 below.
  EXPECT_EQ(table.Find(261), nullptr);
  EXPECT_EQ(table.Find(-123), nullptr) << "negative keys find nothing";

  std::vector<std::pair<int, int*>> seen;
  table.ForEach([&](int32_t key, int* v) { seen.emplace_back(key, v); });
  EXPECT_EQ(seen, (std::vector<std::pair<int, int*>>{{133, &b}, {5, &a}, {6, &c}}));

  // The values here are local variables, so Delete may drop the node but must not free what it
  // points to.
  EXPECT_TRUE(table.Delete(133));
  EXPECT_FALSE(table.Delete(133));
  EXPECT_EQ(table.Find(5), &a) << "the bucket's other node stays reachable";
  EXPECT_EQ(table.BucketFirst(5)->previous, nullptr);
  EXPECT_EQ(table.Count(), 2);
}

TEST(CHash, DeleteNodeUnlinksThatNodeEvenAmongEqualOrNegativeKeys) {
  CHash<Tracked> table(4);
  auto* first = new Tracked;
  auto* second = new Tracked;
  auto* negative = new Tracked;
  table.Insert(1, first);
  table.Insert(1, second);  // the same key twice: only a walk tells them apart
  table.Insert(-7, negative);  // bucket -7 & 3 = 1
  // The node in the middle of three, so both neighbours have to be linked to each other.
  auto* n = table.BucketFirst(1)->next;
  ASSERT_EQ(n->value, second);
  Tracked::destroyed = 0;
  table.DeleteNode(n, 1);
  EXPECT_EQ(Tracked::destroyed, 1);
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.BucketFirst(1)->value, first);
  EXPECT_EQ(table.BucketFirst(1)->next->value, negative);
  EXPECT_EQ(table.BucketFirst(1)->next->previous, table.BucketFirst(1));
  // This node's own key is -7, but the 1 passed in leads to the same bucket.
  table.DeleteNode(table.BucketFirst(1)->next, 1);  // the tail
  table.DeleteNode(table.BucketFirst(1), 1);        // the last one
  EXPECT_EQ(table.BucketFirst(1), nullptr);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(Tracked::destroyed, 3);
}

TEST(CHash, ClearModesReleaseValuesAsAsked) {
  struct Case {
    int mode;
    int destroyed;  // destructors run
    bool freed;     // values no longer ours to free
  };
  // Modes 1 and 3 destroy and free the values, 2 frees them without running destructors, and 0
  // leaves them alone, as does the unknown mode 7.
  for (Case c : {Case{0, 0, false}, Case{1, 3, true}, Case{2, 0, true}, Case{3, 3, true}, Case{7, 0, false}}) {
    SCOPED_TRACE(c.mode);
    CHash<Tracked> table(4);
    std::vector<Tracked*> values;
    for (int i = 0; i < 3; ++i) {
      values.push_back(new Tracked);
      // Keys 0, 4 and 8 all mask to 0, so Clear has to follow a chain.
      table.Insert(i * 4, values.back());  // one bucket
    }
    table.Insert(9, nullptr);  // empty values are skipped by every mode
    Tracked::destroyed = 0;
    table.Clear(c.mode);
    EXPECT_EQ(Tracked::destroyed, c.destroyed);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(0), nullptr);
    // Only values that Clear left alone are deleted here, as the others would be freed twice.
    if (!c.freed) {
      for (Tracked* t : values) delete t;
    }
    Tracked again;
    table.Insert(2, &again);  // the buckets stay usable
    EXPECT_EQ(table.Find(2), &again);
  }
}

}  // namespace
