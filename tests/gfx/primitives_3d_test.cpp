// The legacy 3D builder and shapes, recorded: primitives cut where the
// builder fills up, the colour tags, and the vertices of each shape.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_recorder.h"
#include "gfx/primitives.h"
#include "gfx/primitives_3d.h"
#include "gfx_test_support.h"
#include "support/builtin_call.h"
#include "vm/code_function.h"

namespace {

using V = VertexPosNormalColourTex;

class Legacy3D : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    GR_Draw_SetAlpha(1);
    GR_Draw_SetColour(0x00FF00);
    GR_3D_SetRecorder(&recording);
  }
  void TearDown() override {
    GR_3D_SetRecorder(nullptr);
    recording.Free();
    RecordedGraphics::TearDown();
  }
  const RecorderList& Triangles() const { return recording.lists[GraphicsRecorder::kTriangles]; }
  GraphicsRecorder recording;
};

// The triangles of a strip of n vertices numbered by x, drawn as one piece.
std::vector<float> StripTriangles(int n) {
  std::vector<float> out;
  for (int i = 0; i + 2 < n; ++i) {
    const bool even = (i & 1) == 0;
    out.push_back(float(even ? i : i + 2));
    out.push_back(float(i + 1));
    out.push_back(float(even ? i + 2 : i));
  }
  return out;
}

TEST_F(Legacy3D, LongStripsGoOnWithoutAGapAndListsStayWhole) {
  GR_3D_PrimitiveBegin(kPrimTriangleStrip, -1);
  for (int i = 0; i < 1500; ++i) GR_3D_Vertex(float(i), 0, 0);
  GR_3D_PrimitiveEnd();
  std::vector<float> xs;
  for (int i = 0; i < Triangles().count; ++i) xs.push_back(Triangles().vertices[i].x);
  EXPECT_EQ(xs, StripTriangles(1500));

  recording.Free();
  GR_3D_PrimitiveBegin(kPrimTriangleList, -1);
  for (int i = 0; i < 1000; ++i) GR_3D_Vertex(float(i), 0, 0);
  GR_3D_PrimitiveEnd();
  ASSERT_EQ(Triangles().count, 1000);
  EXPECT_EQ(Triangles().vertices[999].x, 999);

  // A fan keeps its centre across the cut.
  recording.Free();
  GR_3D_PrimitiveBegin(kPrimTriangleFan, -1);
  for (int i = 0; i < 1200; ++i) GR_3D_Vertex(float(i), 0, 0);
  GR_3D_PrimitiveEnd();
  ASSERT_EQ(Triangles().count, 3 * 1198);
  for (int t = 0; t < 1198; ++t) {
    EXPECT_EQ(Triangles().vertices[3 * t].x, 0) << t;
    EXPECT_EQ(Triangles().vertices[3 * t + 2].x, float(t + 2)) << t;
  }
}

TEST_F(Legacy3D, ColourTagsTellDrawColourFromOwnColour) {
  GR_3D_PrimitiveBegin(kPrimPointList, -1);
  GR_3D_Vertex(0, 0, 0);
  GR_3D_VertexColour(1, 0, 0, 0x0000FE, 1.5f);
  GR_3D_VertexNormalTextureColour(2, 0, 0, 0, 0, 1, 0.5f, 0.25f, 0x123456, 0.5f);
  GR_3D_PrimitiveEnd();
  const RecorderList& points = recording.lists[GraphicsRecorder::kPoints];
  ASSERT_EQ(points.count, 3);
  EXPECT_EQ(points.vertices[0].colour, GR_Draw_GetColour() & ~1u);
  EXPECT_EQ(points.vertices[1].colour, 0xFF0000FFu);  // alpha clamped to 1, the lowest bit set
  EXPECT_EQ(points.vertices[2].colour, 0x7F123457u);
  EXPECT_EQ(points.vertices[2].u, 0.5f);
  EXPECT_EQ(points.vertices[2].nz, 1);
}

TEST_F(Legacy3D, ShapesBuildTheirVertices) {
  GR_3D_DrawBlock(0, 0, 0, 2, 4, 6, -1, 3, 5);
  ASSERT_EQ(Triangles().count, 36);
  // The first face at z1 faces down z; the second (z2) runs its texture
  // the other way round.
  EXPECT_EQ(Triangles().vertices[1].y, 4);
  EXPECT_EQ(Triangles().vertices[1].v, 5);
  EXPECT_EQ(Triangles().vertices[0].nz, -1);
  EXPECT_EQ(Triangles().vertices[7].x, 2);
  EXPECT_EQ(Triangles().vertices[7].u, 3);
  EXPECT_EQ(Triangles().vertices[7].z, 6);

  // Steps are held to 3..128: a side strip of steps + 1 pairs.
  struct Steps {
    int given, used;
  };
  for (const Steps s : {Steps{2, 3}, Steps{500, 128}, Steps{24, 24}}) {
    recording.Free();
    GR_3D_DrawCylinder(-1, -1, 0, 1, 1, 2, -1, 1, 1, false, s.given);
    EXPECT_EQ(Triangles().count, 3 * 2 * s.used) << s.given;
  }
  // A closed cylinder adds two fans; a closed cone only its base.
  recording.Free();
  GR_3D_DrawCylinder(-1, -1, 0, 1, 1, 2, -1, 1, 1, true, 8);
  EXPECT_EQ(Triangles().count, 3 * (16 + 8 + 8));
  recording.Free();
  GR_3D_DrawCone(-1, -1, 0, 1, 1, 2, -1, 1, 1, true, 8);
  EXPECT_EQ(Triangles().count, 3 * (16 + 8));
  for (int i = 0; i < 48; i += 6) EXPECT_EQ(Triangles().vertices[i].z, 2) << i;  // every strip pair starts at the apex
  for (int i = 48; i < Triangles().count; ++i) EXPECT_EQ(Triangles().vertices[i].z, 0) << i;
  // An ellipsoid: (steps + 1) / 2 bands from the top pole.
  recording.Free();
  GR_3D_DrawEllipsoid(-1, -1, -1, 1, 1, 1, -1, 1, 1, 6);
  EXPECT_EQ(Triangles().count, 3 * 3 * 12);
  EXPECT_FLOAT_EQ(Triangles().vertices[0].z, 1);

  // A wall with no length draws nothing and leaves texture repeat alone.
  recording.Free();
  GR_D3D_SetRepeat(false);
  GR_3D_DrawWall(1, 1, 0, 1, 1, 5, -1, 1, 1);
  EXPECT_EQ(Triangles().count, 0);
  EXPECT_FALSE(GR_D3D_GetRepeat());
  GR_3D_DrawFloor(0, 0, 0, 4, 4, 0, -1, 1, 1);
  ASSERT_EQ(Triangles().count, 6);
  EXPECT_EQ(Triangles().vertices[0].nz, 1);
  EXPECT_FALSE(GR_D3D_GetRepeat());
}

TEST_F(Legacy3D, WithoutARecorderTheBuilderDrawsThroughTheBatch) {
  GR_3D_SetRecorder(nullptr);
  recorder->calls.clear();
  GR_3D_PrimitiveBegin(kPrimTriangleList, 123456789);  // names nothing: untextured
  GR_3D_Vertex(0, 0, 0);
  GR_3D_Vertex(1, 0, 0);
  GR_3D_Vertex(0, 1, 0);
  GR_3D_PrimitiveEnd();
  Graphics_Flush();
  const auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->count, 3);
  EXPECT_EQ(draws[0]->stride, 36);
}

// The d3d_transform_ built-ins edit the world matrix as scripts see it
// through d3d_transform_vertex: an added transform acts after the current
// one, and the stack built-ins answer 1 or 0.
TEST_F(Legacy3D, TransformBuiltInsEditTheWorldMatrix) {
  Code_Function_Clear();
  GR_SetLayerMode(false);  // the d3d_ names are those of games before layers
  Init3DFunctions();
  auto call = [](const char* name, std::vector<Arg> args = {}) {
    std::string error;
    RValue r = CallBuiltin(name, args, nullptr, &error);
    EXPECT_EQ(error, "") << name;
    std::vector<double> out;
    if (r.Kind() == KIND_ARRAY)
      for (int32_t i = 0; i < r.pArray->Length(); ++i) out.push_back(r.pArray->m_pArray[i].val);
    else
      out.push_back(r.val);
    RValue_Free(&r);
    return out;
  };
  using P = std::vector<double>;
  call("d3d_transform_stack_clear");
  EXPECT_EQ(call("d3d_transform_stack_empty"), P{1});
  call("d3d_transform_set_scaling", {2, 2, 2});
  call("d3d_transform_add_translation", {10, 0, 0});
  EXPECT_EQ(call("d3d_transform_vertex", {0, 0, 0}), (P{10, 0, 0}));
  EXPECT_EQ(call("d3d_transform_vertex", {1, 1, 1}), (P{12, 2, 2}));
  call("d3d_transform_set_translation", {10, 0, 0});
  call("d3d_transform_add_scaling", {2, 3, 4});
  EXPECT_EQ(call("d3d_transform_vertex", {0, 1, 1}), (P{20, 3, 4}));

  EXPECT_EQ(call("d3d_transform_stack_push"), P{1});
  EXPECT_EQ(call("d3d_transform_stack_empty"), P{0});
  call("d3d_transform_set_identity");
  EXPECT_EQ(call("d3d_transform_vertex", {0, 0, 0}), (P{0, 0, 0}));
  EXPECT_EQ(call("d3d_transform_stack_top"), P{1});  // kept on the stack
  EXPECT_EQ(call("d3d_transform_vertex", {0, 0, 0}), (P{20, 0, 0}));
  EXPECT_EQ(call("d3d_transform_stack_discard"), P{1});
  EXPECT_EQ(call("d3d_transform_stack_pop"), P{0});
  EXPECT_EQ(call("d3d_transform_stack_top"), P{0});
  EXPECT_EQ(call("d3d_transform_stack_discard"), P{0});
  call("d3d_transform_set_identity");
  Code_Function_Clear();
}

}  // namespace
