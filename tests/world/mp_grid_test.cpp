// Motion-planning grids: cells, rectangles and instances forbidden, the
// path search checked on random grids, its edges, the table of grids and
// the copy into a ds_grid.
#include "world/mp_grid.h"

#include <queue>
#include <random>

#include "data/ds_manager.h"
#include "lib/game_functions.h"
#include "world/path.h"
#include "world_fixture.h"

namespace {

class GridTest : public WorldTest {
 protected:
  void TearDown() override {
    MPGrid_FreeAll();
    Path_FreeAll();
    WorldTest::TearDown();
  }
  // The path's points as integers.
  static std::vector<std::vector<int>> Points(const CPath* p) {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < p->GetPointCount(); ++i) out.push_back({int(p->GetPoint(i).x), int(p->GetPoint(i).y)});
    return out;
  }
  static bool AllClear(int32_t grid) {
    const CGrid* g = MPGrid_Get(grid);
    for (int32_t i = 0; i < g->m_cellCount; ++i)
      if (g->m_cells[i] != 0 && g->m_cells[i] != -1) return false;
    return true;
  }
};

TEST_F(GridTest, PathsGoThroughCellCentresFromTheExactStartToTheExactGoal) {
  // 4 x 3 cells of 10 x 10 at (100, 50); a wall down column 1 but its
  // bottom cell.
  const int32_t g = MPGrid_Create(100, 50, 4, 3, 10, 10);
  MPGrid_AddCell(g, 1, 0);
  MPGrid_AddCell(g, 1, 1);
  CPath* path = Path_Find(Path_Add());
  ASSERT_TRUE(MPGrid_Path(g, path, 102, 53, 131, 51, false));
  EXPECT_EQ(Points(path), (std::vector<std::vector<int>>{
                              {102, 53}, {105, 65}, {105, 75}, {115, 75}, {125, 75}, {125, 65}, {125, 55}, {131, 51}}))
      << "around the wall in L shapes";
  EXPECT_FALSE(path->GetClosed());
  EXPECT_EQ(path->GetKind(), PATH_KIND_STRAIGHT);
  EXPECT_TRUE(AllClear(g));
  // With diagonals a corner is cut only where both cells beside the step
  // were free and not yet reached when the search stood before it: past the
  // wall's foot the search goes on straight, and only (3, 1) is reached
  // diagonally.
  ASSERT_TRUE(MPGrid_Path(g, path, 102, 53, 131, 51, true));
  EXPECT_EQ(Points(path), (std::vector<std::vector<int>>{
                              {102, 53}, {105, 65}, {105, 75}, {115, 75}, {125, 75}, {135, 65}, {131, 51}}));
  // Start and goal in one cell: two points.
  ASSERT_TRUE(MPGrid_Path(g, path, 121, 52, 128, 58, true));
  EXPECT_EQ(Points(path), (std::vector<std::vector<int>>{{121, 52}, {128, 58}}));
}

TEST_F(GridTest, FailedSearchesLeaveThePathAndTheCells) {
  const int32_t g = MPGrid_Create(0, 0, 5, 5, 16, 16);
  MPGrid_AddRectangle(g, 32, 0, 47, 79);  // column 2 wholly forbidden
  CPath* path = Path_Find(Path_Add());
  path->AddPoint(1, 2, 3);
  struct Case {
    const char* what;
    int32_t sx, sy, gx, gy;
  } cases[] = {{"unreachable", 8, 8, 72, 8},  {"goal on the right edge", 8, 8, 80, 8},
               {"start on the bottom edge", 8, 80, 8, 8}, {"left of the grid", -1, 8, 8, 8},
               {"goal on a forbidden cell", 8, 8, 40, 40}};
  for (const Case& c : cases) {
    EXPECT_FALSE(MPGrid_Path(g, path, c.sx, c.sy, c.gx, c.gy, true)) << c.what;
    EXPECT_EQ(path->GetPointCount(), 1) << c.what;
    EXPECT_TRUE(AllClear(g)) << c.what;
  }
  EXPECT_FALSE(MPGrid_Path(g, nullptr, 8, 8, 8, 8, true));
  EXPECT_FALSE(MPGrid_Path(g + 7, path, 8, 8, 8, 8, true)) << "no such grid";
}

TEST_F(GridTest, RandomGridsGiveValidShortestPaths) {
  std::mt19937 rng(99);
  CPath* path = Path_Find(Path_Add());
  for (int round = 0; round < 300; ++round) {
    const int32_t w = 12, h = 9;
    const int32_t g = MPGrid_Create(0, 0, w, h, 8, 8);
    for (int32_t x = 0; x < w; ++x)
      for (int32_t y = 0; y < h; ++y)
        if (rng() % 100 < 35) MPGrid_AddCell(g, x, y);
    const int32_t sh = int32_t(rng() % w), sv = int32_t(rng() % h), gh = int32_t(rng() % w), gv = int32_t(rng() % h);
    MPGrid_ClearCell(g, sh, sv);
    MPGrid_ClearCell(g, gh, gv);
    const bool diagonal = round % 2;
    auto free = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < w && y < h && MPGrid_GetCell(g, x, y) == 0; };
    // An independent breadth-first search: diagonal steps need both cells
    // beside them free.
    std::vector<int> dist(size_t(w * h), -1);
    std::queue<std::pair<int32_t, int32_t>> q;
    dist[size_t(sh * h + sv)] = 0;
    q.push({sh, sv});
    while (!q.empty()) {
      auto [x, y] = q.front();
      q.pop();
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
          if ((dx == 0) == (dy == 0) && !(dx && dy && diagonal)) continue;
          if (!free(x + dx, y + dy) || dist[size_t((x + dx) * h + y + dy)] >= 0) continue;
          if (dx && dy && (!free(x + dx, y) || !free(x, y + dy))) continue;
          dist[size_t((x + dx) * h + y + dy)] = dist[size_t(x * h + y)] + 1;
          q.push({x + dx, y + dy});
        }
    }
    const int expected = dist[size_t(gh * h + gv)];
    const bool found = MPGrid_Path(g, path, sh * 8 + 4, sv * 8 + 4, gh * 8 + 4, gv * 8 + 4, diagonal);
    ASSERT_EQ(found, expected >= 0) << "round " << round;
    ASSERT_TRUE(AllClear(g));
    if (found) {
      const int steps = std::max(0, path->GetPointCount() - 1);
      if (!diagonal) {
        EXPECT_EQ(steps, expected) << "round " << round;
      }
      EXPECT_GE(steps, expected) << "round " << round;
      for (int i = 1; i < path->GetPointCount(); ++i) {
        const int x0 = int(path->GetPoint(i - 1).x) / 8, y0 = int(path->GetPoint(i - 1).y) / 8;
        const int x1 = int(path->GetPoint(i).x) / 8, y1 = int(path->GetPoint(i).y) / 8;
        ASSERT_LE(std::abs(x1 - x0) + std::abs(y1 - y0), diagonal ? 2 : 1) << "round " << round;
        ASSERT_TRUE(free(x1, y1));
        if (x1 != x0 && y1 != y0) {
          EXPECT_TRUE(free(x1, y0) && free(x0, y1)) << "round " << round << ": a diagonal step between walls";
        }
      }
    }
    MPGrid_Destroy(g);
  }
}

TEST_F(GridTest, TheWayBackNeverStepsDiagonallyBetweenTwoWalls) {
  // The cell down-left of the goal (5, 1), (4, 2), lies one step nearer the
  // start than the goal, but the step from it to the goal would pass the
  // corner of the wall (5, 2), which the search never does; the way back
  // does not either.
  //   ......
  //   .#S#.G
  //   #....#
  const int32_t g = MPGrid_Create(0, 0, 6, 3, 10, 10);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {0, 2}, {5, 2}}) MPGrid_AddCell(g, x, y);
  CPath* path = Path_Find(Path_Add());
  ASSERT_TRUE(MPGrid_Path(g, path, 25, 15, 55, 15, true));
  for (int i = 1; i < path->GetPointCount(); ++i) {
    const int x0 = int(path->GetPoint(i - 1).x) / 10, y0 = int(path->GetPoint(i - 1).y) / 10;
    const int x1 = int(path->GetPoint(i).x) / 10, y1 = int(path->GetPoint(i).y) / 10;
    if (x0 != x1 && y0 != y1) {
      EXPECT_EQ(MPGrid_GetCell(g, x1, y0), 0) << "step " << i;
      EXPECT_EQ(MPGrid_GetCell(g, x0, y1), 0) << "step " << i;
    }
  }
}

TEST_F(GridTest, ALargeOpenGridGrowsTheQueue) {
  const int32_t g = MPGrid_Create(0, 0, 300, 300, 1, 1);
  CPath* path = Path_Find(Path_Add());
  ASSERT_TRUE(MPGrid_Path(g, path, 0, 0, 299, 299, false));
  EXPECT_EQ(path->GetPointCount(), 599);
  EXPECT_TRUE(AllClear(g));
}

TEST_F(GridTest, CellsRectanglesAndTheTable) {
  const int32_t a = MPGrid_Create(10, 10, 4, 4, 10, 10);
  const int32_t b = MPGrid_Create(0, 0, 2, 2, 5, 5);
  EXPECT_EQ(MPGrid_Count(), 2);
  EXPECT_EQ(MPGrid_GetCell(a, 4, 0), -1) << "outside reads as forbidden";
  EXPECT_EQ(MPGrid_GetCell(a, 0, 0), 0);
  MPGrid_AddRectangle(a, 5, 5, 12, 25);  // ends less than one cell above and left: still column and row 0
  EXPECT_EQ(MPGrid_GetCell(a, 0, 0), -1);
  EXPECT_EQ(MPGrid_GetCell(a, 0, 1), -1);
  EXPECT_EQ(MPGrid_GetCell(a, 1, 0), 0);
  MPGrid_AddRectangle(a, 100, 100, 200, 200);  // beyond the grid: nothing
  EXPECT_EQ(MPGrid_GetCell(a, 3, 3), 0);
  MPGrid_ClearRectangle(a, 30, 30, 5, 5);
  EXPECT_EQ(MPGrid_GetCell(a, 0, 0), 0);
  MPGrid_AddCell(a, 9, 9);  // outside: nothing
  MPGrid_ClearAll(a);
  MPGrid_Destroy(a);
  EXPECT_EQ(MPGrid_GetCell(a, 0, 0), -1);
  EXPECT_EQ(MPGrid_Create(0, 0, 1, 1, 1, 1), a) << "the freed id is taken again";
  EXPECT_EQ(MPGrid_Count(), 2);
  MPGrid_Destroy(b);
  // Sizes a script cannot have: an error and -1, never a division by zero or
  // a huge allocation.
  g_VMError.quietErrors = true;
  for (auto size : std::vector<std::vector<int32_t>>{{0, 5, 8, 8}, {5, -1, 8, 8}, {5, 5, 0, 8}, {5, 5, 8, -2},
                                                     {1 << 16, 1 << 16, 1, 1}}) {
    g_VMError.errorSeen = false;
    EXPECT_EQ(MPGrid_Create(0, 0, size[0], size[1], size[2], size[3]), -1);
    EXPECT_TRUE(g_VMError.errorSeen);
  }
}

TEST_F(GridTest, InstancesForbidTheirBoxOrTheCellsTheyMeet) {
  const int square = MakeSprite(0, 0, 19, 19, 10, 10);
  const int turning = MakeSprite(0, 0, 39, 3, 20, 2);
  Sprite_Data(turning)->m_rotatedBox = true;
  MakeObject(0, square);
  MakeObject(1, turning);
  CRoom* room = MakeRoom();
  const int32_t g = MPGrid_Create(0, 0, 10, 10, 10, 10);
  MPGrid_AddInstance(g, room->AddInstance(25, 25, 0), false);  // box 15..34: cells 1..3
  EXPECT_EQ(MPGrid_GetCell(g, 1, 1), -1);
  EXPECT_EQ(MPGrid_GetCell(g, 3, 3), -1);
  EXPECT_EQ(MPGrid_GetCell(g, 4, 4), 0);
  // A thin bar turned 45 degrees: its box covers a square of cells, the bar
  // only the diagonal ones.
  CInstance* bar = room->AddInstance(70, 70, 1);
  bar->SetImageAngle(45);
  MPGrid_AddInstance(g, bar, false);
  EXPECT_EQ(MPGrid_GetCell(g, 7, 6), -1);
  EXPECT_EQ(MPGrid_GetCell(g, 5, 8), -1);
  EXPECT_EQ(MPGrid_GetCell(g, 5, 5), 0) << "a corner of the box the bar does not reach";
  EXPECT_EQ(MPGrid_GetCell(g, 8, 8), 0);
}

TEST_F(GridTest, BuiltinsCheckThePathFirstAndCopyIntoADsGrid) {
  InitGameFunctions();
  InitDSFunctions();
  auto call = [&](const char* name, std::vector<double> args) {
    std::vector<RValue> v;
    for (double d : args) v.push_back(RValue_Real(d));
    return CallBuiltin(name, nullptr, std::move(v));
  };
  const double g = call("mp_grid_create", {0, 0, 3, 2, 16, 16});
  call("mp_grid_add_cell", {g, 1, 1});
  EXPECT_EQ(call("mp_grid_path", {g + 5, 42, 0, 0, 1, 1, 0}), 0);
  EXPECT_EQ(builtinError, "Trying to assign to a non-existing path.") << "the path before the grid";
  const double path = double(Path_Add());
  EXPECT_EQ(call("mp_grid_path", {g, path, 8, 8, 40, 8, 1}), 1);
  const double ds = call("ds_grid_create", {3, 2});
  call("mp_grid_to_ds_grid", {g, ds});
  EXPECT_EQ(builtinError, "");
  EXPECT_EQ(call("ds_grid_get", {ds, 1, 1}), -1);
  EXPECT_EQ(call("ds_grid_get", {ds, 2, 0}), 0);
  const double small = call("ds_grid_create", {2, 2});
  call("mp_grid_to_ds_grid", {g, small});
  EXPECT_EQ(builtinError, "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
  call("mp_grid_to_ds_grid", {g + 5, ds});
  EXPECT_EQ(builtinError, "Invalid source or destination grid");
  DS_FreeAll();
}

}  // namespace
