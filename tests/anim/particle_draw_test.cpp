// The quads of built-in shapes as the recording device receives them: the
// point truncated towards zero, the corners at 32 times the scale and size,
// turned when the angle is 0.0001 degrees or more, the colour with the alpha
// byte, and the blend mode normal again after the system.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "assets/sprite.h"
#include "base/game_header.h"
#include "gfx/embedded_images.h"
#include "gfx/graphics_states.h"
#include "gfx/vertex_batcher.h"
#include "gfx/gfx_test_support.h"
#include "support/builtin_call.h"
#include "vm/code_function.h"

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
  } kCases[] = {{1, -0.5f, 6, 0}, {1, 7, 6, 0xFF000000u}, {1, 0.999f, 6, 0xFE000000u}, {1, NAN, 6, 0}, {14, 1, 0, 0}, {-1, 1, 0, 0}};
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
    if (!v.empty()) { EXPECT_EQ(v[0].colour & 0xFF000000u, c.alphaByte); }
  }
}

}  // namespace

// A particle whose sprite is skeletal runs script while it is drawn (its
// Animation Update). Each row's script does something to the system, its
// particles or its type from inside that drawing; the drawing ends without a
// sanitizer report and draws only particles that still stand.
std::function<void()> g_duringDraw;
int g_skeletonDraws = 0;

void Call(const char* name, const std::vector<Arg>& args) {
  std::string error;
  RValue r = CallBuiltin(name, args, nullptr, &error);
  RValue_Free(&r);
  EXPECT_EQ(error, "") << name;
}

std::vector<float> g_drawnFrames;

void SkeletonDraw(CSprite*, float frame, float, float, float, float, float, uint32_t, float) {
  ++g_skeletonDraws;
  g_drawnFrames.push_back(frame);
  if (g_duringDraw) g_duringDraw();
}

class ParticleDrawReentry : public ParticleQuads {
 protected:
  void SetUp() override {
    ParticleQuads::SetUp();
    saved = Sprite_SkeletonHooks();
    SpriteSkeletonHooks hooks = saved;
    hooks.draw = SkeletonDraw;
    Sprite_SetSkeletonHooks(hooks);
    skeletal.m_type = SPRITE_TYPE_SKELETON;
    skeletal.m_numFrames = 1;
    sprite = Sprite_AddInMemory(&skeletal);
    Code_Function_Clear();
    InitParticleFunctions();
  }
  void TearDown() override {
    g_duringDraw = nullptr;
    Code_Function_Clear();
    Sprite_ClearInMemory();
    Sprite_SetSkeletonHooks(saved);
    ParticleQuads::TearDown();
  }
  SpriteSkeletonHooks saved;
  CSprite skeletal;
  int32_t sprite = -1;
};

TEST_F(ParticleDrawReentry, ScriptsInsideAParticlesDrawingMayDestroyOrChangeWhatIsDrawn) {
  int32_t ps = -1, type = -1;
  const struct {
    const char* name;
    std::function<void()> script;
    int draws;  // of the three particles, in either order
  } kRows[] = {
      {"destroy the system", [&] { Call("part_system_destroy", {ps}); }, 1},
      {"destroy it and make another in its slot",
       [&] {
         Call("part_system_destroy", {ps});
         Call("part_system_create", {});
         Call("part_particles_create", {ps, 0, 0, type, 50});
       },
       1},
      {"clear the system", [&] { Call("part_system_clear", {ps}); }, 1},
      {"clear its particles", [&] { Call("part_particles_clear", {ps}); }, 1},
      {"make many particles (the array moves)", [&] { Call("part_particles_create", {ps, 0, 0, type, 500}); },
       3},
      {"destroy the type", [&] { Call("part_type_destroy", {type}); }, 1},
      {"destroy the system and draw it",
       [&] {
         Call("part_system_destroy", {ps});
         Call("part_system_drawit", {ps});
       },
       1},
      {"draw the same system again", [&] { Call("part_system_drawit", {ps}); }, 3},
      {"update the system", [&] { Call("part_system_update", {ps}); }, 3},
      {"destroy its emitters", [&] { Call("part_emitter_destroy_all", {ps}); }, 3},
  };
  for (bool oldToNew : {true, false}) {
    for (const auto& row : kRows) {
      SCOPED_TRACE(std::string(row.name) + (oldToNew ? ", oldest first" : ", newest first"));
      Particle_ResetTables();
      ps = ParticleSystem_Create(-1, true);
      ParticleSystem_SetDrawOrder(ps, oldToNew);
      type = ParticleType_Create();
      ParticleType_Sprite(type, sprite, false, false, false);
      ParticleType_Life(type, 100, 100);
      ParticleEmitter_Create(ps);
      ParticleSystem_CreateParticles(ps, 0, 0, type, 3);
      g_skeletonDraws = 0;
      g_duringDraw = row.script;
      Call("part_system_drawit", {ps});
      g_duringDraw = nullptr;
      EXPECT_EQ(g_skeletonDraws, row.draws);
      Call("part_system_drawit", {ps});  // whatever stands afterwards draws again
    }
  }
}

// The frame a particle's sprite is drawn at: with animation, its age (or,
// stretched, its age times the frame count over its life) after its start
// frame; without, its start frame; a random start frame lies in 0 to 9999.
using ParticleSpriteFrames = ParticleDrawReentry;

TEST_F(ParticleSpriteFrames, AnimationStretchAndTheStartFramePickTheFrame) {
  skeletal.m_numFrames = 4;
  struct Row {
    bool animate, stretch;
    int steps;
    float frame;
  } rows[] = {
      {true, true, 10, 1},    // 10 * 4 / 40
      {true, true, 29, 2},    // 29 * 4 / 40, whole frames
      {true, false, 13, 13},  // the age; the sprite wraps it
      {false, false, 13, 0},
      {false, true, 13, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "animate " << row.animate << " stretch " << row.stretch << " steps "
                                    << row.steps);
    Particle_ResetTables();
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    ParticleType_Sprite(type, sprite, row.animate, row.stretch, false);
    ParticleType_Life(type, 40, 40);
    ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
    for (int i = 0; i < row.steps; ++i) ParticleSystem_Update(ps);
    g_drawnFrames.clear();
    ParticleSystem_Draw(ps);
    ASSERT_EQ(g_drawnFrames.size(), 1u);
    EXPECT_EQ(g_drawnFrames[0], row.frame);
  }
  // A random start: the same particle drawn one step later is one frame on.
  Particle_ResetTables();
  const int32_t ps = ParticleSystem_Create(-1, true);
  const int32_t type = ParticleType_Create();
  ParticleType_Sprite(type, sprite, true, false, true);
  ParticleType_Life(type, 40, 40);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  g_drawnFrames.clear();
  ParticleSystem_Draw(ps);
  ParticleSystem_Update(ps);
  ParticleSystem_Draw(ps);
  ASSERT_EQ(g_drawnFrames.size(), 2u);
  EXPECT_GE(g_drawnFrames[0], 0);
  EXPECT_LE(g_drawnFrames[0], 9999);
  EXPECT_EQ(g_drawnFrames[1], g_drawnFrames[0] + 1);
}
