/*
 * Checks who owns the elements of the growable arrays and what becomes of them when the length
 * changes. Counted keeps the number of live objects, so both a deletion and its absence can be
 * seen. The other tests cover blocks from the allocator, records stored by value and arrays of
 * slots that are filled before they grow.
 */
#include "base/growable_array.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Counted {
  static int alive;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(cARRAY, ClassArraysDeleteTheirElementsAtLengthZero) {
  cARRAY_CLASS<Counted> empty;
  EXPECT_TRUE(empty.SetLength(0));
  EXPECT_EQ(empty.Length(), 0);

  Counted::alive = 0;
  {
    cARRAY_CLASS<Counted> owned;
    ASSERT_TRUE(owned.SetLength(3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(owned[i], nullptr) << "new slots start empty";
    owned[0] = new Counted;
    owned[2] = new Counted;
    EXPECT_EQ(Counted::alive, 2);
    // Slot 1 was never filled, so the deletion has to cope with null among the elements.
    ASSERT_TRUE(owned.SetLength(0));
    EXPECT_EQ(Counted::alive, 0);
    ASSERT_TRUE(owned.SetLength(2));
    // Left in place on purpose: the end of the block must delete it.
    owned[1] = new Counted;
  }
  EXPECT_EQ(Counted::alive, 0) << "the destructor sets the length to 0";

  Counted kept;
  cARRAY_CLASS_NO_DELETE<Counted> borrowed;
  ASSERT_TRUE(borrowed.SetLength(1));
  // This object lives on the stack, so the array must not delete it.
  borrowed[0] = &kept;
  ASSERT_TRUE(borrowed.SetLength(0));
  EXPECT_EQ(Counted::alive, 1);
}

TEST(cARRAY, ShorteningForgetsTheDroppedSlots) {
  cARRAY_CLASS<Counted> owned;
  ASSERT_TRUE(owned.SetLength(4));
  Counted* last = new Counted;
  owned[3] = last;
  ASSERT_TRUE(owned.SetLength(2));  // the owner takes the fourth element back
  delete last;
  // Slot 3 comes back into use here. If it still held the old pointer, the array's destructor
  // would delete that object a second time.
  ASSERT_TRUE(owned.SetLength(4));
  EXPECT_EQ(owned[3], nullptr) << "a freed element must not come back";
  EXPECT_TRUE(owned.SetLength(-1));
  EXPECT_EQ(owned.Length(), 4) << "a negative length is ignored";
}

TEST(cARRAY, MemoryArraysFreeOnlyTheAllocatorsBlocks) {
  static const char kInImage[] = "name inside the game image";
  cARRAY_MEMORY<char> names;
  ASSERT_TRUE(names.SetLength(3));
  names[0] = static_cast<char*>(MemoryManager::Alloc(8, __FILE__, __LINE__, true));
  // This text is not a block of the allocator, so Clear has to tell it from its neighbours and
  // leave it alone.
  names[1] = const_cast<char*>(kInImage);
  names[2] = static_cast<char*>(MemoryManager::Alloc(5000, __FILE__, __LINE__, true));
  std::strcpy(names[0], "copy");
  names.Clear();  // the sanitizer build reports a leak or a bad free otherwise
  EXPECT_EQ(names.Length(), 0);
  EXPECT_STREQ(kInImage, "name inside the game image");
}

TEST(cARRAY, StructureArraysHoldRecords) {
  struct Tile {
    int32_t x, y;
    double depth;
  };
  cARRAY_STRUCTURE<Tile> tiles;
  ASSERT_TRUE(tiles.SetLength(2));
  tiles[1] = {3, 4, 0.5};
  ASSERT_TRUE(tiles.SetLength(50));
  EXPECT_EQ(tiles[1].y, 4);
  EXPECT_EQ(tiles[49].x, 0);
  // Dropping record 1 and growing again must give a zeroed record, not the old {3, 4, 0.5}.
  ASSERT_TRUE(tiles.SetLength(1));
  ASSERT_TRUE(tiles.SetLength(2));
  EXPECT_EQ(tiles[1].x, 0);
  ASSERT_TRUE(tiles.SetLength(0));
  EXPECT_EQ(tiles.Data(), nullptr);
}

TEST(cARRAY, AddFirstFreeReusesEmptySlotsAndGrowsByItsStep) {
  int a, b, c, d;
  // Two slots to begin with and three more at each growth. The third pointer takes the emptied
  // slot 0, and the fourth finds none free, so the capacity goes from 2 to 5.
  cARRAY_SLOTS<int> slots(2, 3);
  EXPECT_EQ(cARRAY_AddFirstFree(slots, &a), 0);
  EXPECT_EQ(cARRAY_AddFirstFree(slots, &b), 1);
  slots[0] = nullptr;
  EXPECT_EQ(cARRAY_AddFirstFree(slots, &c), 0);
  EXPECT_EQ(cARRAY_AddFirstFree(slots, &d), 2);
  EXPECT_EQ(slots.Capacity(), 5);
  EXPECT_EQ(slots.Count(), 3);

  cARRAY_SLOTS<int> fixed(1, 0);
  EXPECT_EQ(fixed.AddFirstFree(&a), 0);
  EXPECT_EQ(fixed.AddFirstFree(&b), -1) << "a full array with no step refuses instead of overrunning";
}

}  // namespace
