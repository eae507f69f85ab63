// The spatial index: structure after splits and removals, inclusive edges,
// and searches checked against a brute-force scan over random boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "world/rtree.h"

namespace {

using Tree = RTree<int*, int32_t, float, 6, 2>;
using Rect = Tree::Rect;

// Answering true lets the search go on to its end. The multiset keeps repeats, so an entry visited
// twice shows up as a mismatch instead of being folded away.
bool Collect(int* entry, void* context) {
  static_cast<std::multiset<int*>*>(context)->insert(entry);
  return true;
}

std::multiset<int*> Search(const Tree& tree, const Rect& r) {
  std::multiset<int*> found;
  int32_t n = tree.SearchBox(r.minX, r.minY, r.maxX, r.maxY, Collect, &found);
  // Ties the returned count to the number of callback calls, so each test that goes through this
  // helper checks both.
  EXPECT_EQ(size_t(n), found.size());
  return found;
}

// Every node but the root holds 2-6 branches, levels step down by one to the
// leaves, and each inner rectangle is exactly the cover of its child.
void CheckStructure(const Tree::Node* node, bool root, int* entries) {
  // The root is exempt from the minimum because a tree with no entries or a single one has nothing
  // to fill it with.
  if (!root) {
    EXPECT_GE(node->count, 2);
  }
  EXPECT_LE(node->count, 6);
  for (int i = 0; i < node->count; ++i) {
    const auto& b = node->branches[i];
    // Branches of a leaf carry entries, not child nodes, so they are counted here and never
    // followed.
    if (node->IsLeaf()) {
      ++*entries;
      continue;
    }
    // A fatal failure returns from this call alone; the callers further up go on with their other
    // branches.
    ASSERT_NE(b.child, nullptr);
    EXPECT_EQ(b.child->level, node->level - 1);
    // Equality matters in both directions: too small a rectangle would hide entries from searches,
    // while one too large would still give right answers and pass the search tests unnoticed.
    EXPECT_EQ(b.rect, Tree::CoverOf(b.child));
    CheckStructure(b.child, false, entries);
  }
}

TEST(RTreeTest, SeventhEntrySplitsTheRootIntoTwoLegalLeaves) {
  Tree tree(1024);
  int items[7];
  // Six entries are the most a node may hold, so the root is full here but still a leaf.
  for (int i = 0; i < 6; ++i) tree.InsertEntry(i * 10, 0, i * 10 + 5, 5, &items[i]);
  EXPECT_EQ(tree.Root()->level, 0);
  EXPECT_EQ(tree.Root()->count, 6);
  tree.InsertEntry(70, 0, 75, 5, &items[6]);
  const Tree::Node* root = tree.Root();
  ASSERT_EQ(root->level, 1);
  ASSERT_EQ(root->count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(root->branches[i].child->count, 2);
    // Seven entries with at least 2 on each side leave at most 7 - 2 = 5 for the other.
    EXPECT_LE(root->branches[i].child->count, 5);
  }
  int entries = 0;
  CheckStructure(root, true, &entries);
  EXPECT_EQ(entries, 7);
}

TEST(RTreeTest, EdgesAreInclusiveAndEqualRectanglesAreKeptApart) {
  Tree tree(1024);
  // The addresses alone serve as entries; the values are never set or read.
  int a, b, c;
  tree.InsertEntry(10, 10, 20, 20, &a);
  tree.InsertEntry(10, 10, 20, 20, &b);
  tree.InsertEntry(30, 10, 40, 20, &c);
  EXPECT_EQ(Search(tree, {10, 10, 20, 20}), (std::multiset<int*>{&a, &b}));
  // Touching along an edge or a corner counts; one pixel off does not.
  EXPECT_EQ(Search(tree, {0, 0, 10, 10}), (std::multiset<int*>{&a, &b}));
  // A query of zero height: x = 20 is the right edge of a and b, x = 30 the left edge of c, so all
  // three are touched.
  EXPECT_EQ(Search(tree, {20, 15, 30, 15}), (std::multiset<int*>{&a, &b, &c}));
  EXPECT_TRUE(Search(tree, {21, 0, 29, 100}).empty());

  // RemoveEntry answers false when it removed the entry and true when it did not find it. The
  // rectangles of a and b are equal, so the pointer has to tell them apart.
  EXPECT_FALSE(tree.RemoveEntry({10, 10, 20, 20}, &a, false));
  EXPECT_EQ(Search(tree, {10, 10, 20, 20}), (std::multiset<int*>{&b}));
}

TEST(RTreeTest, RemovingAMissingEntryReportsItAndChangesNothing) {
  Tree tree(1024);
  int items[20], stranger;
  for (int i = 0; i < 20; ++i) tree.InsertEntry(i * 3, 0, i * 3 + 2, 2, &items[i]);
  EXPECT_TRUE(tree.RemoveEntry({0, 0, 100, 100}, &stranger, false));
  EXPECT_TRUE(tree.RemoveEntry({0, 0, 1, 1}, &stranger, true));
  EXPECT_EQ(Search(tree, {-1000, -1000, 1000, 1000}).size(), 20u);
  // An entry looked for under the wrong rectangle is found on the retry.
  EXPECT_TRUE(tree.RemoveEntry({500, 500, 501, 501}, &items[7], false));
  // With true as the last argument the search is no longer held to the given rectangle, which lies
  // far from every entry here (the largest x is 59).
  EXPECT_FALSE(tree.RemoveEntry({500, 500, 501, 501}, &items[7], true));
  EXPECT_EQ(Search(tree, {-1000, -1000, 1000, 1000}).size(), 19u);
  EXPECT_FALSE(tree.RemoveAnywhere(&items[8]));
  EXPECT_EQ(Search(tree, {-1000, -1000, 1000, 1000}).size(), 18u);
}

TEST(RTreeTest, DissolvedNodesAreReusedAndTheRootShrinks) {
  Tree tree(4);  // small blocks, so growing the pool would show
  std::vector<int> items(40);
  for (int i = 0; i < 40; ++i) tree.InsertEntry(i * 10, 0, i * 10 + 5, 5, &items[size_t(i)]);
  const int32_t blocks = tree.BlockCount();
  // Entries 38 and 39 stay, few enough for a single leaf.
  for (int i = 0; i < 38; ++i) EXPECT_FALSE(tree.RemoveEntry({i * 10, 0, i * 10 + 5, 5}, &items[size_t(i)], false));
  EXPECT_EQ(tree.Root()->level, 0) << "a root with one branch hands over to its child";
  EXPECT_EQ(Search(tree, {-10, -10, 1000, 10}), (std::multiset<int*>{&items[38], &items[39]}));
  // Brings the tree back to 40 entries, in another order than the first fill since 38 and 39 are
  // already there.
  for (int i = 0; i < 38; ++i) tree.InsertEntry(i * 10, 0, i * 10 + 5, 5, &items[size_t(i)]);
  EXPECT_EQ(tree.BlockCount(), blocks) << "freed nodes come back before new blocks";
  int entries = 0;
  CheckStructure(tree.Root(), true, &entries);
  EXPECT_EQ(entries, 40);
}

TEST(RTreeTest, SearchesMatchABruteForceScanOverRandomBoxes) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may give other numbers under another one.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pos(-200, 800), size(0, 60);
  Tree tree(1024);
  std::vector<int> items(600);
  std::vector<Rect> rects(items.size());
  std::vector<bool> present(items.size(), false);
  auto randomRect = [&] {
    int x = pos(rng), y = pos(rng);
    // Braces evaluate left to right, so the order of the draws is fixed. A size of 0 gives a box
    // whose minimum equals its maximum, which inclusive edges still match.
    return Rect{x, y, x + size(rng), y + size(rng)};
  };
  for (int round = 0; round < 4; ++round) {
    for (size_t i = 0; i < items.size(); ++i) {
      // The first round can only insert, about two thirds of the items; later rounds mix removals
      // of about half the present ones with new insertions.
      if (!present[i] && rng() % 3 != 0) {
        rects[i] = randomRect();
        tree.InsertEntry(rects[i].minX, rects[i].minY, rects[i].maxX, rects[i].maxY, &items[i]);
        present[i] = true;
      } else if (present[i] && rng() % 2 == 0) {
        // Removal without the retry needs the very rectangle the entry was inserted under, so
        // rects[i] changes only while the item is absent.
        ASSERT_FALSE(tree.RemoveEntry(rects[i], &items[i], false));
        present[i] = false;
      }
    }
    int entries = 0;
    CheckStructure(tree.Root(), true, &entries);
    EXPECT_EQ(entries, std::count(present.begin(), present.end(), true));
    for (int q = 0; q < 200; ++q) {
      Rect r = randomRect();
      std::multiset<int*> expected;
      for (size_t i = 0; i < items.size(); ++i)
        if (present[i] && rects[i].Overlaps(r)) expected.insert(&items[i]);
      ASSERT_EQ(Search(tree, r), expected) << "round " << round << " query " << q;
    }
  }
}

TEST(RTreeTest, SegmentSearchPassesEveryBoxTheSegmentCrosses) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> pos(0, 400), size(0, 30);
  Tree tree(1024);
  std::vector<int> items(300);
  std::vector<Rect> rects(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    int x = pos(rng), y = pos(rng);
    rects[i] = {x, y, x + size(rng), y + size(rng)};
    tree.InsertEntry(rects[i].minX, rects[i].minY, rects[i].maxX, rects[i].maxY, &items[i]);
  }
  // Whether the segment passes through the box's pixel area (right and
  // bottom edges exclusive at +1), sampled finely along its length.
  auto crosses = [](const Rect& r, float x1, float y1, float x2, float y2) {
    // The longest segment is about 566 pixels, so samples lie at most some 0.14 pixels apart. A
    // corner clipped between two samples may be missed, which merely skips that box's check.
    for (int k = 0; k <= 4000; ++k) {
      float t = float(k) / 4000.0f, x = x1 + (x2 - x1) * t, y = y1 + (y2 - y1) * t;
      if (x >= float(r.minX) && x < float(r.maxX + 1) && y >= float(r.minY) && y < float(r.maxY + 1)) return true;
    }
    return false;
  };
  for (int q = 0; q < 200; ++q) {
    int x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
    // Without this, a horizontal distance of zero would come up just by chance.
    if (q % 10 == 0) x2 = x1;  // vertical segments
    std::multiset<int*> found;
    tree.SearchSegment(x1, y1, x2, y2, Collect, &found);
    for (size_t i = 0; i < items.size(); ++i) {
      // The check runs one way: a crossed box must be passed exactly once, while further boxes in
      // the result are accepted.
      if (crosses(rects[i], float(x1), float(y1), float(x2), float(y2))) {
        EXPECT_EQ(found.count(&items[i]), 1u) << "segment " << q << " box " << i;
      }
    }
  }
}

TEST(RTreeTest, ACallbackAnsweringFalseStopsTheSearch) {
  Tree tree(1024);
  int items[30];
  // Thirty entries cannot fit one node of six, so the stop has to carry up through inner nodes
  // too.
  for (int i = 0; i < 30; ++i) tree.InsertEntry(0, 0, 10, 10, &items[i]);
  int visits = 0;
  // The count rises before the comparison: calls 1 and 2 answer true, call 3 answers false.
  auto stopAtThird = [](int*, void* c) { return ++*static_cast<int*>(c) < 3; };
  // The entry whose callback answered false is included in the returned count.
  EXPECT_EQ(tree.SearchBox(0, 0, 10, 10, stopAtThird, &visits), 3);
  EXPECT_EQ(visits, 3);
}

}  // namespace
