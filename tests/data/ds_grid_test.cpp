// The grid container: storage, resizing, the cell operations over cells,
// rectangles, disks and grid regions, statistics, sorting and shuffling.
#include "data/ds_grid.h"

#include <climits>
#include <cmath>

#include "base/random.h"
#include "data/ds_fixture.h"
#include "data/ds_tables.h"
#include "value/builtin_args.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_function.h"

namespace {

using DSGrid = DSTest;

// Rows top to bottom, cells separated by blanks, rows by "/".
std::string Rows(const CDS_Grid& g) {
  std::string s;
  // A grid 0 wide and 3 high comes out as "//", and one 5 wide and 0 high as an empty string.
  for (int32_t y = 0; y < g.m_height; ++y) {
    if (y) s += "/";
    for (int32_t x = 0; x < g.m_width; ++x) s.append(x ? " " : "").append(DSTest::Show(*g.Cell(x, y)));
  }
  return s;
}

// Numbers the cells row by row from 1, so a 3x3 grid reads "1 2 3/4 5 6/7 8 9" and a moved value
// shows where it came from.
void Fill(CDS_Grid* g) {
  for (int32_t y = 0; y < g->m_height; ++y)
    for (int32_t x = 0; x < g->m_width; ++x) {
      RValue v = RValue_Real(1 + x + y * g->m_width);
      g->Set(x, y, &v);
    }
}

TEST_F(DSGrid, CellsLieInRowOrderAndResizeKeepsTheOverlap) {
  CDS_Grid g(3, 2);
  // Row 1 starts after the three cells of row 0, so column 2 is at 1 * 3 + 2 = 5.
  EXPECT_EQ(g.Cell(2, 1), &g.m_cells[5]);
  CDS_Grid h(3, 3);
  Fill(&h);
  // The row stride shrinks from 3 to 2, so kept values have to move: the 4 at (0,1) goes from
  // index 3 to index 2. The third column is dropped and the added row holds real 0.
  h.Resize(2, 4);
  EXPECT_EQ(Rows(h), "1 2/4 5/7 8/0 0");
  h.Resize(0, 4);
  EXPECT_EQ(h.m_cells, nullptr);
  EXPECT_EQ(h.m_width, 0);
}

// Two texts join, but a number added to a text replaces it. Multiplying a text, or passing an
// operation number such as 7, leaves the cell as it was.
TEST_F(DSGrid, ApplyOpOnPairsOfKinds) {
  struct Case {
    int32_t op;
    RValue cell, value;
    const char* expected;
  } cases[] = {
      {DS_GRIDOP_ADD, Text("ab"), Text("cd"), "abcd"},
      {DS_GRIDOP_ADD, Text("ab"), RValue_Real(5), "5"},
      {DS_GRIDOP_ADD, RValue_Real(2), RValue_Real(3), "5"},
      {DS_GRIDOP_ADD, RValue_Int32(2), RValue_Real(3), "5"},
      {DS_GRIDOP_MULTIPLY, Text("ab"), RValue_Real(2), "ab"},
      {DS_GRIDOP_MULTIPLY, RValue_Real(2), RValue_Real(3), "6"},
      {DS_GRIDOP_SET, RValue_Real(2), Text("x"), "x"},
      {7, RValue_Real(2), RValue_Real(9), "2"},
  };
  for (Case& c : cases) {
    DS_GridApplyOp(c.op, &c.cell, &c.value);
    EXPECT_EQ(Show(c.cell), c.expected);
    // The operation changes the cell in place and leaves the value with the caller, so both are
    // released here.
    RValue_Free(&c.cell);
    RValue_Free(&c.value);
  }
  // Joined, these would be 1100 bytes; the limit of 1023 drops the last 77.
  RValue longText = Text(std::string(1000, 'a').c_str()), more = Text(std::string(100, 'b').c_str());
  DS_GridApplyOp(DS_GRIDOP_ADD, &longText, &more);
  EXPECT_EQ(Show(longText).size(), 1023u) << "joined texts keep at most 1023 bytes";
  RValue undefined = RValue_OfKind(KIND_UNDEFINED), one = RValue_Real(1);
  EXPECT_NE(ErrorOf([&] { DS_GridApplyOp(DS_GRIDOP_ADD, &undefined, &one); }), "<no error>");
  RValue_Free(&longText);
  RValue_Free(&more);
}

TEST_F(DSGrid, DisksHoldTheCellsWithinTheRadius) {
  CDS_Grid g(3, 3);
  RValue one = RValue_Real(1);
  // The centre lies between cells: the nearest are about 0.71 away, so radius 0 reaches none of
  // them.
  g.DiskOp(DS_GRIDOP_SET, 1.5, 1.5, 0, &one);
  EXPECT_EQ(Rows(g), "0 0 0/0 0 0/0 0 0");
  // The four neighbours at distance exactly 1 count as inside, while the corners at about 1.41 do
  // not.
  g.DiskOp(DS_GRIDOP_SET, 1, 1, 1, &one);
  EXPECT_EQ(Rows(g), "0 1 0/1 1 1/0 1 0");
  // Radii and centres far outside or not numbers touch nothing outside the grid.
  g.DiskOp(DS_GRIDOP_ADD, 1, 1, 1e300, &one);
  // The square of 1e300 overflows a double to infinity, yet each of the nine cells must gain
  // exactly 1.
  EXPECT_EQ(Rows(g), "1 2 1/2 2 2/1 2 1");
  g.DiskOp(DS_GRIDOP_ADD, NAN, 1, 1, &one);
  // Squaring this radius would give plus infinity and let every cell in, so its sign has to count.
  g.DiskOp(DS_GRIDOP_ADD, 1, 1, -INFINITY, &one);
  g.DiskOp(DS_GRIDOP_ADD, -1e20, 1e20, 5, &one);
  EXPECT_EQ(Rows(g), "1 2 1/2 2 2/1 2 1");
}

TEST_F(DSGrid, RectanglesClipAndTakeCornersInAnyOrder) {
  CDS_Grid g(3, 3);
  RValue five = RValue_Real(5);
  // The corners sort to x 1..5 and y -7..1, then clip to x 1..2 and y 0..1.
  g.RegionOp(DS_GRIDOP_SET, 5, 1, 1, -7, &five);
  EXPECT_EQ(Rows(g), "0 5 5/0 5 5/0 0 0");
  // Clipping must leave these two regions empty. Clamping their corners to the nearest cell would
  // wrongly write (0,0) and (2,2).
  g.RegionOp(DS_GRIDOP_SET, INT_MIN, INT_MIN, -1, -1, &five);
  g.RegionOp(DS_GRIDOP_SET, 3, 3, INT_MAX, INT_MAX, &five);
  EXPECT_EQ(Rows(g), "0 5 5/0 5 5/0 0 0");
}

TEST_F(DSGrid, GridRegionsOntoThemselvesReadBeforeWriting) {
  CDS_Grid g(4, 2);
  Fill(&g);
  // The target overlaps its source one column to the right. Copying left to right in place would
  // smear the first value and make row 0 "1 1 1 1".
  g.GridRegionOp(DS_GRIDOP_SET, &g, 0, 0, 2, 1, 1, 0);
  EXPECT_EQ(Rows(g), "1 1 2 3/5 5 6 7");
  // Source row 0 lands on row 1; source row 1 would land on row 2, which does not exist, and is
  // dropped.
  g.GridRegionOp(DS_GRIDOP_SET, &g, 1, 0, 3, 1, 0, 1);
  EXPECT_EQ(Rows(g), "1 1 2 3/1 2 3 7");
  CDS_Grid source(2, 2);
  Fill(&source);
  g.GridRegionOp(DS_GRIDOP_ADD, &source, 0, 0, 1, 1, 3, 1);  // one cell lands inside
  EXPECT_EQ(Rows(g), "1 1 2 3/1 2 3 8");
  // INT_MAX plus a cell offset of 1 does not fit in int32_t; targets at either extreme must still
  // count as outside.
  g.GridRegionOp(DS_GRIDOP_SET, &source, 0, 0, 1, 1, INT_MAX, INT_MAX);
  g.GridRegionOp(DS_GRIDOP_SET, &source, 0, 0, 1, 1, INT_MIN, INT_MIN);
  EXPECT_EQ(Rows(g), "1 1 2 3/1 2 3 8");
}

TEST_F(DSGrid, StatisticsAndTheirWarnings) {
  // The fourth cell is never set and stays real 0. It counts in the mean: (1 + 3 + 0) / 3 gives
  // 1.33.
  CDS_Grid g(2, 2);
  RValue a = Text("a"), one = RValue_Real(1), three = RValue_Real(3);
  g.Set(0, 0, &one);
  g.Set(1, 0, &a);
  g.Set(0, 1, &three);
  RValue out = RValue_Real(-9);
  g.RegionMax(&out, 0, 0, 1, 1);
  EXPECT_EQ(debug.text, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
  debug.text.clear();
  g_DsTables.checksEnabled = false;
  g.RegionMin(&out, 0, 0, 1, 1);
  EXPECT_EQ(debug.text, "");
  g_DsTables.checksEnabled = true;
  g.RegionMean(&out, 0, 0, 1, 1);
  EXPECT_EQ(Show(out), "1.33") << "the string is skipped";
  // The disk covers 1, "a" and 3 and skips the text, whereas the rectangle sum below raises an
  // error on it.
  g.DiskSum(&out, 0, 0, 1);
  EXPECT_EQ(Show(out), "4");
  EXPECT_NE(ErrorOf([&] { g.RegionSum(&out, 0, 0, 1, 1); }).find("expecting a Number"), std::string::npos);
  g.RegionSum(&out, 0, 0, 0, 1);
  EXPECT_EQ(Show(out), "4");
  RValue kept = RValue_Real(42);
  g.RegionMax(&kept, 5, 5, 6, 6);
  EXPECT_EQ(Show(kept), "42") << "an empty region leaves the maximum alone";
  // The second argument selects the answer: 1 gives the column of the match and 2 its row, here
  // (0,1). In the disk calls below, which miss the 3, 0 answers 0 and 1 answers -1.
  g.RegionValue(&out, 1, 0, 0, 1, 1, &three);
  EXPECT_EQ(Show(out), "0");
  g.RegionValue(&out, 2, 0, 0, 1, 1, &three);
  EXPECT_EQ(Show(out), "1");
  g.DiskValue(&out, 0, 0, 0, 0.5, &three);
  EXPECT_EQ(Show(out), "0");
  g.DiskValue(&out, 1, 0, 0, 0.5, &three);
  EXPECT_EQ(Show(out), "-1");
  RValue_Free(&a);
  RValue_Free(&out);
}

// A struct in a cell whose valueOf destroys the grid being summed: the sum
// converts it after the walk.
double g_summedGrid = -1;
// The builtin signature leaves no room for the grid's index, so it arrives through g_summedGrid,
// which must be set before the sum runs.
void DestroysTheGrid(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  DSTest::Call("ds_grid_destroy", g_summedGrid);
  Builtin_SetReal(result, 100);
}

TEST_F(DSGrid, ASumWhoseStructDestroysTheGridConvertsItAfterTheWalk) {
  g_summedGrid = Real("ds_grid_create", 3, 3);
  Call("ds_grid_set_region", g_summedGrid, 0, 0, 2, 2, 1);
  // The struct and its valueOf are rooted as soon as they are made (a
  // collection may come with any allocation).
  RValue cell;
  JS_ConstructPlainObject(&cell, nullptr, nullptr, 0, nullptr);
  GCRoots_Add(cell.pObj);
  KXObjectBase* valueOf = JS_CreateBuiltinFunction(DestroysTheGrid, 0, false);
  GCRoots_Add(valueOf);
  cell.pObj->AddObject("valueOf", valueOf, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  Call("ds_grid_set", g_summedGrid, 0, 0, cell);
  // Eight cells of 1 plus the struct's 100. Converting the struct during the walk would free the
  // cells still to be read.
  EXPECT_EQ(Real("ds_grid_get_sum", g_summedGrid, 0, 0, 2, 2), 108);
  // Shows that valueOf really did destroy the grid during the sum.
  EXPECT_EQ(g_DsTables.grids.At(int32_t(g_summedGrid)), nullptr);
  GCRoots_Remove(valueOf);
  GCRoots_Remove(cell.pObj);
}

// A grid with no cells keeps the size it was made or resized to; nothing
// walks into the cells it does not have, and its text reads back the same.
TEST_F(DSGrid, AGridWithoutCellsKeepsItsSize) {
  CDS_Grid g(5, 0);
  EXPECT_EQ(g.m_width, 5);
  EXPECT_EQ(g.m_height, 0);
  EXPECT_EQ(g.m_cells, nullptr);
  RValue one = RValue_Real(1), out = RValue_Real(-9);
  g.RegionOp(DS_GRIDOP_SET, 0, 0, 4, 4, &one);
  g.DiskOp(DS_GRIDOP_ADD, 2, 0, 3, &one);
  g.RegionMax(&out, 0, 0, 4, 4);
  EXPECT_EQ(Show(out), "-9");
  g.Sort(0, 1);
  g.Shuffle();
  char* text = nullptr;
  g.WriteText(&text);
  // Starts with cells of its own, so reading the 5x0 text has to replace both the size and the
  // contents.
  CDS_Grid h(2, 2);
  ASSERT_TRUE(h.ReadText(text, false));
  KX_FREE(text);
  EXPECT_EQ(h.m_width, 5);
  EXPECT_EQ(h.m_height, 0);
  h.Resize(0, 3);
  EXPECT_EQ(h.m_width, 0);
  EXPECT_EQ(h.m_height, 3);
  h.Resize(2, 2);
  EXPECT_EQ(Rows(h), "0 0/0 0");
  CDS_Grid refused(-1, 3);
  EXPECT_EQ(refused.m_width, 0) << "a size outside the grid's range keeps none";
  EXPECT_EQ(refused.m_height, 0);
}

// Each of the four extremes names itself in its mixed-kind warning (the
// disk maximum borrows the rectangle's text); the answer is still given.
TEST_F(DSGrid, EachExtremeWritesItsOwnMixedKindWarning) {
  CDS_Grid g(2, 1);
  RValue a = Text("a"), one = RValue_Real(1);
  g.Set(0, 0, &one);
  g.Set(1, 0, &a);
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*run)(const CDS_Grid&, RValue*);
    const char* warning;
  };
  const Case cases[] = {
      {[](const CDS_Grid& grid, RValue* out) { grid.RegionMax(out, 0, 0, 1, 0); },
       "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"},
      {[](const CDS_Grid& grid, RValue* out) { grid.RegionMin(out, 0, 0, 1, 0); },
       "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n"},
      {[](const CDS_Grid& grid, RValue* out) { grid.DiskMax(out, 0.5, 0, 1); },
       "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"},
      {[](const CDS_Grid& grid, RValue* out) { grid.DiskMin(out, 0.5, 0, 1); },
       "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n"},
  };
  for (const Case& c : cases) {
    debug.text.clear();
    // -9 is in neither cell, so any other result shows that an answer was written. Which of the
    // two kinds wins is left open.
    RValue out = RValue_Real(-9);
    c.run(g, &out);
    EXPECT_EQ(debug.text, c.warning);
    EXPECT_NE(Show(out), "-9") << c.warning;
    RValue_Free(&out);
  }
  RValue_Free(&a);
}

TEST_F(DSGrid, CellOpOutsideWritesTheBoundsLine) {
  CDS_Grid g(3, 3);
  RValue one = RValue_Real(1);
  // This grid is not in the table; the 4 serves only as the number shown in the message.
  g.CellOp(4, DS_GRIDOP_ADD, -1, 0, &one);
  EXPECT_EQ(debug.text, "Grid 4, index out of bounds writing [-1,0] - size is [3,3]\n");
  EXPECT_EQ(Rows(g), "0 0 0/0 0 0/0 0 0");
}

TEST_F(DSGrid, SortsRowsByAColumn) {
  CDS_Grid g(2, 3);
  const double cells[] = {2, 20, 3, 30, 1, 10};
  for (int i = 0; i < 6; ++i) {
    RValue v = RValue_Real(cells[i]);
    // The flat array is read two values per row, giving the rows 2 20, 3 30 and 1 10.
    g.Set(i % 2, i / 2, &v);
  }
  // Whole rows move together with their key; the sign of the second argument sets the direction, 1
  // ascending and -1 descending.
  g.Sort(0, 1);
  EXPECT_EQ(Rows(g), "1 10/2 20/3 30");
  g.Sort(1, -1);
  EXPECT_EQ(Rows(g), "3 30/2 20/1 10");
  // Columns 2 and -1 do not exist in a grid 2 wide, so both calls leave the order alone.
  g.Sort(2, 1);
  g.Sort(-1, 1);
  EXPECT_EQ(Rows(g), "3 30/2 20/1 10");
}

TEST_F(DSGrid, ShuffleKeepsEveryValueAndFollowsTheSeed) {
  auto shuffled = [](int32_t seed) {
    CDS_Grid g(3, 2);
    Fill(&g);
    // Seeded right before the shuffle, so equal seeds give it the same draws.
    Random_SetSeed(seed);
    g.Shuffle();
    return Rows(g);
  };
  const std::string first = shuffled(7);
  EXPECT_EQ(first, shuffled(7));
  EXPECT_NE(first, "1 2 3/4 5 6");
  // Six different digits found in six cells mean that none was lost or doubled.
  for (char c = '1'; c <= '6'; ++c) EXPECT_NE(first.find(c), std::string::npos);
}

}  // namespace
