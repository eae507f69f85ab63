// The quads of built-in shapes as the recording device receives them: the
// point truncated towards zero, the corners at 32 times the scale and size,
// turned when the angle is 0.0001 degrees or more, the colour with the alpha
// byte, and the blend mode normal again after the system.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "base/game_header.h"
#include "gfx/embedded_images.h"
#include "gfx/graphics_states.h"
#include "gfx/vertex_batcher.h"
#include "gfx/gfx_test_support.h"

namespace {

class ParticleQuads : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    g_GameHeader.newerRuntime = false;
    EmbeddedImage_SetTable(EmbeddedImage_ProgramTable());
    Particle_ResetTables();
    Particle_Init();
    recorder->calls.clear();
  }
  void TearDown() override {
    Particle_FreeAll();
    RecordedGraphics::TearDown();
  }
};

TEST_F(ParticleQuads, CornersFollowThePointScaleSizeAndAngle) {
  struct Corner {
    float x, y, u, v;
  };
  const struct {
    float angle;
    Corner corners[6];  // top-left, top-right, bottom-right, bottom-right, bottom-left, top-left
  } kCases[] = {
      // At (-10.9, 20.7): the point (-10, 20); half sizes 32 * 2 * 0.5 and 32 * 1 * 0.5.
      {0.00005f, {{-42, 4, 0, 0}, {22, 4, 1, 0}, {22, 36, 1, 1}, {22, 36, 1, 1}, {-42, 36, 0, 1}, {-42, 4, 0, 0}}},
      // A quarter turn: (X + c dx + s dy, Y - s dx + c dy).
      {90, {{-26, 52, 0, 0}, {-26, -12, 1, 0}, {6, -12, 1, 1}, {6, -12, 1, 1}, {6, 52, 0, 1}, {-26, 52, 0, 0}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.angle);
    Particle_ResetTables();
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    ParticleType_Shape(type, 1);
    ParticleType_Size(type, 0.5f, 0.5f, 0, 0);
    ParticleType_Scale(type, 2, 1);
    ParticleType_Orientation(type, c.angle, c.angle, 0, 0, false);
    ParticleType_Colour1(type, 0x123456);
    ParticleType_Alpha1(type, 0.5f);
    ParticleSystem_CreateParticles(ps, -10.9f, 20.7f, type, 1);
    recorder->calls.clear();
    ParticleSystem_Draw(ps);
    Graphics_Flush();
    const std::vector<VertexPosColourTex> v = RecordedVertices<VertexPosColourTex>(recorder);
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(v[i].x, c.corners[i].x, 1e-3) << i;
      EXPECT_NEAR(v[i].y, c.corners[i].y, 1e-3) << i;
      EXPECT_EQ(v[i].u, c.corners[i].u) << i;
      EXPECT_EQ(v[i].v, c.corners[i].v) << i;
      EXPECT_EQ(v[i].colour, 0x7F123456u) << i;
    }
  }
}

TEST_F(ParticleQuads, AlphaBytesAreClampedAndParticlesWithoutAPictureAreSkipped) {
  const int32_t ps = ParticleSystem_Create(-1, true);
  const struct {
    int32_t shape;
    float alpha;
    size_t vertices;
    uint32_t alphaByte;
  } kCases[] = {{1, -0.5f, 6, 0}, {1, 7, 6, 0xFF000000u}, {1, 0.999f, 6, 0xFE000000u}, {14, 1, 0, 0}, {-1, 1, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shape);
    ParticleSystem_ClearParticles(ps);
    const int32_t type = ParticleType_Create();
    ParticleType_Shape(type, c.shape);
    ParticleType_Alpha1(type, c.alpha);
    ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
    recorder->calls.clear();
    ParticleSystem_Draw(ps);
    Graphics_Flush();
    const std::vector<VertexPosColourTex> v = RecordedVertices<VertexPosColourTex>(recorder);
    ASSERT_EQ(v.size(), c.vertices);
    if (!v.empty()) EXPECT_EQ(v[0].colour & 0xFF000000u, c.alphaByte);
  }
}

}  // namespace
