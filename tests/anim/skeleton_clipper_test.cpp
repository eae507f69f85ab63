// Clipping by concave polygons: an L-shaped polygon cut into convex parts
// (either winding, with repeated and straight points), and triangles
// clipped by it as a clipping attachment of a skeleton, with areas and
// texture coordinates worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/skeleton_clipper.h"
#include "anim/skeleton_data.h"

namespace {

// Twice the signed area of a ring of points.
float Area2(const float* p, size_t n) {
  float a = 0;
  for (size_t i = 0, j = n - 1; i < n; j = i++) a += p[2 * j] * p[2 * i + 1] - p[2 * i] * p[2 * j + 1];
  return a;
}

TEST(SkeletonClipper, ConcavePolygonsSplitIntoConvexPartsCoveringThem) {
  // An L of 20 x 20 missing its 10 x 10 top-right square: area 300.
  const std::vector<float> l = {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20};
  std::vector<float> reversed;
  for (size_t i = l.size(); i >= 2; i -= 2) reversed.insert(reversed.end(), {l[i - 2], l[i - 1]});
  // The same L with a repeated point and a point in the middle of a side.
  const std::vector<float> untidy = {0, 0, 10, 0, 20, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20, 0, 0};
  // A star-like comb: four teeth, area 4 x (2 x 10) + the 14 x 2 bar.
  const std::vector<float> comb = {0, 0, 14, 0, 14, 12, 12, 12, 12, 2, 10, 2, 10, 12, 8, 12, 8, 2,
                                   6, 2, 6, 12, 4, 12, 4, 2, 2, 2, 2, 12, 0, 12};
  struct Case {
    const char* what;
    const std::vector<float>* points;
    float area;
    size_t maxParts;
  } cases[] = {{"L", &l, 300, 2}, {"L clockwise", &reversed, 300, 2}, {"untidy L", &untidy, 300, 2},
               {"comb", &comb, 14 * 2 + 4 * 2 * 10, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> parts;
    std::vector<uint32_t> ends;
    SkPolygon_Decompose(c.points->data(), c.points->size() / 2, &parts, &ends);
    ASSERT_FALSE(ends.empty());
    EXPECT_LE(ends.size(), c.maxParts);
    float total = 0;
    for (size_t k = 0, begin = 0; k < ends.size(); begin = ends[k++]) {
      const float* part = &parts[2 * begin];
      const size_t n = ends[k] - begin;
      ASSERT_GE(n, 3u);
      // Convex and turning the positive way: every corner turns left.
      for (size_t i = 0; i < n; ++i) {
        const float* a = part + 2 * ((i + n - 1) % n);
        const float* b = part + 2 * i;
        const float* d = part + 2 * ((i + 1) % n);
        EXPECT_GE((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]), 0) << "part " << k << " corner " << i;
      }
      total += Area2(part, n) / 2;
    }
    EXPECT_NEAR(total, c.area, 1e-3);
  }
  // Fewer than three distinct points, or no area: no parts.
  std::vector<float> parts;
  std::vector<uint32_t> ends;
  const float line[] = {0, 0, 5, 5, 10, 10};
  SkPolygon_Decompose(line, 3, &parts, &ends);
  EXPECT_TRUE(ends.empty());
  const float twice[] = {1, 1, 1, 1, 2, 2};
  SkPolygon_Decompose(twice, 3, &parts, &ends);
  EXPECT_TRUE(ends.empty());
}

// The area of a clipped triangle list.
float ListArea(const std::vector<float>& v, const std::vector<int32_t>& idx) {
  float area = 0;
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    const float tri[6] = {v[2 * size_t(idx[t])], v[2 * size_t(idx[t]) + 1], v[2 * size_t(idx[t + 1])],
                          v[2 * size_t(idx[t + 1]) + 1], v[2 * size_t(idx[t + 2])], v[2 * size_t(idx[t + 2]) + 1]};
    area += std::fabs(Area2(tri, 3)) / 2;
  }
  return area;
}

TEST(SkeletonClipper, TrianglesAreClippedByAConcaveClippingAttachment) {
  // The L as a clipping attachment on the root, y up in the file: in the
  // world it covers x 0..20, y -20..0 less the square x 10..20, y -20..-10.
  const std::string json =
      R"({"bones":[{"name":"root"}],"slots":[{"name":"clip","bone":"root","attachment":"l"}],)"
      R"("skins":{"default":{"clip":{"l":{"type":"clipping","vertexCount":6,)"
      R"("vertices":[0,0, 20,0, 20,10, 10,10, 10,20, 0,20]}}}}})";
  const SkAtlas atlas;
  std::string error;
  auto data = SkSkeletonData_ReadJson(json.data(), json.size(), atlas, &error);
  ASSERT_NE(data, nullptr) << error;
  SkSkeleton sk(data.get());
  sk.UpdateWorldTransform();
  SkClipper clipper;
  clipper.Start(sk, sk.slots[0], sk.slots[0].attachment);
  ASSERT_TRUE(clipper.IsClipping());

  struct Case {
    const char* what;
    float x0, y0, x1, y1;  // a square quad in the world
    float area;
  } cases[] = {
      {"the whole L's square", 0, -20, 20, 0, 300},
      // Centred on the inner corner: three of its four quarters.
      {"around the inner corner", 5, -15, 15, -5, 75},
      {"inside the cut-out square", 12, -18, 18, -12, 0},
      {"wholly inside", 1, -9, 9, -1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Texture coordinates run 0..1 across the world square.
    const float w = c.x1 - c.x0, h = c.y1 - c.y0;
    const float vertices[8] = {c.x0, c.y0, c.x1, c.y0, c.x1, c.y1, c.x0, c.y1};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const int32_t indices[6] = {0, 1, 2, 2, 3, 0};
    std::vector<float> outV, outUV;
    std::vector<int32_t> outI;
    clipper.ClipTriangles(vertices, uvs, indices, 6, &outV, &outUV, &outI);
    EXPECT_NEAR(ListArea(outV, outI), c.area, 1e-3);
    for (size_t i = 0; i + 1 < outV.size(); i += 2) {
      const float x = outV[i], y = outV[i + 1];
      // Within the quad and the L, never inside the cut-out square.
      EXPECT_GE(x, c.x0 - 1e-4f);
      EXPECT_LE(x, c.x1 + 1e-4f);
      EXPECT_FALSE(x > 10 + 1e-4f && y < -10 - 1e-4f) << x << ", " << y;
      // Coordinates interpolated with the place.
      EXPECT_NEAR(outUV[i], (x - c.x0) / w, 1e-4);
      EXPECT_NEAR(outUV[i + 1], (y - c.y0) / h, 1e-4);
    }
  }
  clipper.EndSlot(0);  // the attachment names no end slot: it clips on
  EXPECT_TRUE(clipper.IsClipping());
  clipper.End();
  EXPECT_FALSE(clipper.IsClipping());
}

}  // namespace
