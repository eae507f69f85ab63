/*
 * Checks the two pointer containers by filling, emptying and reading them back. The items are
 * addresses of locals, so comparisons are by identity and never by value.
 */
#include "base/linked_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/pointer_list.h"

namespace {

template <typename T>
std::vector<T*> Items(const SLinkedList<T>& list) {
  std::vector<T*> out;
  for (auto* n = list.First(); n; n = n->next) out.push_back(n->item);
  return out;
}

TEST(SLinkedList, AppendsAtTheTailAndUnlinks) {
  int a, b, c;
  SLinkedList<int> list;
  list.Append(&a);
  list.Append(&b);
  list.Append(&c);
  EXPECT_EQ(Items(list), (std::vector<int*>{&a, &b, &c}));
  EXPECT_EQ(list.Last()->previous->item, &b);
  EXPECT_TRUE(list.Remove(&b));
  EXPECT_FALSE(list.Remove(&b));
  EXPECT_EQ(Items(list), (std::vector<int*>{&a, &c}));
  // Items follows only the next links, so the back link across the removed middle node needs its
  // own check.
  EXPECT_EQ(list.Last()->previous, list.First());
  EXPECT_TRUE(list.Remove(&a));
  EXPECT_TRUE(list.Remove(&c));
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  list.Append(&a);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
}

TEST(List, GrowsPastItsFirstBlockAndClearsForReuse) {
  int values[40];
  List<int> list(32);
  for (int& v : values) EXPECT_TRUE(list.Add(&v));
  EXPECT_EQ(list.Count(), 40);
  // The 33rd Add outgrows the 32 slots and capacity becomes 64; Clear later drops the items but
  // keeps that room.
  EXPECT_EQ(list.Capacity(), 64);
  EXPECT_EQ(list[39], &values[39]);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 64);
  int n = 0;
  for (int* p : list) n += p != nullptr;
  EXPECT_EQ(n, 0);
}

}  // namespace
