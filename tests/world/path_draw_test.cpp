// Paths and motion-planning grids drawn through the recording device: one
// line strip of about a vertex per 4 pixels, and one filled rectangle per
// grid cell in red or green.
#include "gfx/gfx_test_support.h"
#include "gfx/primitives.h"
#include "gfx/vertex_batcher.h"
#include "world/mp_grid.h"
#include "world/path.h"

namespace {

class PathDrawTest : public RecordedGraphics {
 protected:
  void TearDown() override {
    Path_FreeAll();
    MPGrid_FreeAll();
    RecordedGraphics::TearDown();
  }
  std::vector<const GpuCall*> Draws() {
    Graphics_Flush();
    return recorder->Draws();
  }
};

TEST_F(PathDrawTest, APathIsALineStripInTheDrawingColour) {
  CPath* p = Path_Find(Path_Add());
  p->SetClosed(false);
  p->AddPoint(10, 10, 100);
  p->AddPoint(50, 10, 100);  // length 40: 10 vertices
  GR_Draw_SetColour(0x00FF00);
  p->Draw(100, 200, false);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->topology, kGpuLineStrip);
  auto v = DrawnVertices<VertexPosColour>(draws[0]);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[0].x, 100) << "the start moved to (100, 200)";
  EXPECT_EQ(v[0].y, 200);
  EXPECT_EQ(v[9].x, 136);
  EXPECT_EQ(v[0].colour & 0xFFFFFF, GR_Draw_GetColour() & 0xFFFFFF);
  recorder->calls.clear();
  p->Draw(1, 2, true);  // every point offset
  v = DrawnVertices<VertexPosColour>(Draws()[0]);
  EXPECT_EQ(v[0].x, 11);
  EXPECT_EQ(v[0].y, 12);
  // Shorter than 2 pixels: nothing.
  recorder->calls.clear();
  p->ChangePoint(1, 11, 10, 100);
  p->Draw(0, 0, false);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(PathDrawTest, ALongPathGoesOutInStripsThatJoin) {
  CPath* p = Path_Find(Path_Add());
  p->SetClosed(false);
  p->AddPoint(0, 0, 100);
  p->AddPoint(200000, 0, 100);  // 50000 vertices
  p->Draw(0, 0, true);
  size_t total = 0;
  float lastX = -1;
  for (const GpuCall* d : Draws()) {
    auto v = DrawnVertices<VertexPosColour>(d);
    ASSERT_FALSE(v.empty());
    if (lastX >= 0) { EXPECT_EQ(v.front().x, lastX) << "each strip starts where the last ended"; }
    lastX = v.back().x;
    total += v.size();
  }
  EXPECT_GT(total, 50000u);
  EXPECT_EQ(lastX, float(49999) * 200000 / 50000);
}

TEST_F(PathDrawTest, AGridIsARectanglePerCell) {
  const int32_t g = MPGrid_Create(0, 0, 3, 2, 8, 8);
  MPGrid_AddCell(g, 1, 1);
  MPGrid_Draw(g);
  // A filled rectangle is a fan: one draw each.
  size_t rectangles = 0, red = 0;
  for (const GpuCall* d : Draws()) {
    auto v = DrawnVertices<VertexPosColourTex>(d);
    ASSERT_FALSE(v.empty());
    ++rectangles;
    red += (v[0].colour & 0xFFFFFF) == 0x0000FF;
    if ((v[0].colour & 0xFFFFFF) == 0x0000FF) { EXPECT_EQ((std::vector<float>{v[0].x, v[0].y}), (std::vector<float>{8, 8})); }
  }
  EXPECT_EQ(rectangles, 6u);
  EXPECT_EQ(red, 1u);
}

}  // namespace
