// The ready-made effects: the first call makes the two systems and the 35
// types, sizes other than 0 and 2 are medium, the speed factor keeps an
// explosion's duration in seconds at a higher room speed, fireworks share
// one type, rain spreads over the room whatever its x and y, and clearing
// removes every effect particle.
#include <gtest/gtest.h>

#include "anim/particle_effect.h"
#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "base/game_header.h"
#include "base/random.h"

namespace {

struct FakeRoom {
  bool present = true;
  int32_t width = 400, height = 300, speed = 30, fps = 30;
} g_room;

class ParticleEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = ParticleSystem_RoomHooks();
    ParticleRoomHooks hooks{};
    hooks.room = [](int32_t* w, int32_t* h, int32_t* speed) {
      *w = g_room.width, *h = g_room.height, *speed = g_room.speed;
      return g_room.present;
    };
    hooks.measuredFps = [] { return g_room.fps; };
    ParticleSystem_InstallRoomHooks(hooks);
    g_room = FakeRoom{};
    g_GameHeader.newerRuntime = false;
    Particle_ResetTables();
    Random_SetSeed(77);
  }
  void TearDown() override {
    Particle_ResetTables();
    ParticleSystem_InstallRoomHooks(saved);
  }
  const CParticleSystem& Above() { return *ParticleSystem_Get(Effect_AboveSystem()); }

  ParticleRoomHooks saved{};
};

TEST_F(ParticleEffect, TheFirstCallMakesTwoSystemsAndTheTypesWhichScriptsSee) {
  const int32_t mine = ParticleType_Create();
  Effect_Create(false, 6, 10, 10, 1, 0xFF);  // a medium star
  EXPECT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
  EXPECT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
  EXPECT_EQ(ParticleSystem_Get(Effect_BelowSystem())->depth, 100000);
  EXPECT_EQ(Above().depth, -100000);
  EXPECT_EQ(ParticleType_Count(), 36);
  EXPECT_TRUE(ParticleType_Exists(mine + 35));
  ASSERT_EQ(Above().particleCount, 1);
  EXPECT_EQ(Above().particles[0].colour, 0xFF);
  // A second call makes nothing new; every type destroyed, they come back.
  Effect_Create(true, 6, 10, 10, 1, 0xFF);
  EXPECT_EQ(ParticleType_Count(), 36);
  ParticleType_DestroyAll();
  Effect_Create(true, 6, 10, 10, 1, 0xFF);
  EXPECT_EQ(ParticleType_Count(), 35);
}

TEST_F(ParticleEffect, SizesOtherThanSmallAndLargeAreMedium) {
  // Spark sizes: 0.4, 0.75, 1.2.
  const struct {
    int32_t size;
    float drawn;
  } kCases[] = {{0, 0.4f}, {1, 0.75f}, {2, 1.2f}, {5, 0.75f}, {-3, 0.75f}};
  for (const auto& c : kCases) {
    Effect_Clear();
    Effect_Create(false, 7, 0, 0, c.size, 0);
    ASSERT_EQ(Above().particleCount, 1) << c.size;
    EXPECT_FLOAT_EQ(Above().particles[0].size, c.drawn) << c.size;
  }
}

TEST_F(ParticleEffect, TheSpeedFactorKeepsAnExplosionsDurationInSeconds) {
  // Small explosion: main speed 2 F, life 10/F to 15/F.
  const struct {
    int32_t speed, fps;
    float start;
    int32_t lifeMin, lifeMax;
  } kCases[] = {{30, 30, 2, 10, 15}, {60, 60, 1, 20, 30}, {60, 20, 2, 10, 15}};
  for (const auto& c : kCases) {
    g_room.speed = c.speed, g_room.fps = c.fps;
    Effect_Clear();
    Effect_Create(false, 0, 50, 50, 0, 0xFF);
    ASSERT_EQ(Above().particleCount, 21);
    for (int i = 0; i < 20; ++i) {
      EXPECT_FLOAT_EQ(Above().particles[i].speed, c.start) << c.speed;
      EXPECT_GE(Above().particles[i].life, c.lifeMin);
      EXPECT_LE(Above().particles[i].life, c.lifeMax);
    }
    EXPECT_EQ(Above().particles[20].colour, 0);  // the black centre
  }
}

TEST_F(ParticleEffect, FireworksShareOneTypeAndRainIgnoresItsPoint) {
  Effect_Create(false, 3, 50, 50, 0, 0xFF);
  Effect_Create(false, 3, 50, 50, 2, 0xFF);
  ASSERT_EQ(Above().particleCount, 75 + 250);
  EXPECT_EQ(Above().particles[0].type, Above().particles[100].type);
  EXPECT_FLOAT_EQ(ParticleType_Get(Above().particles[0].type)->gravityAmount, 0.17f);

  Effect_Clear();
  EXPECT_EQ(Above().particleCount, 0);
  Effect_Create(false, 10, -5000, -5000, 2, 0xFF);
  ASSERT_EQ(Above().particleCount, 9);
  for (int i = 0; i < 9; ++i) {
    const CParticle& p = Above().particles[i];
    EXPECT_GE(p.x, 0);
    EXPECT_LT(p.x, 1.2f * 400);
    EXPECT_GE(p.y, -30);
    EXPECT_LT(p.y, -10);
  }
  // Without a room, rain and snow make nothing.
  g_room.present = false;
  Effect_Clear();
  Effect_Create(false, 11, 0, 0, 1, 0xFF);
  EXPECT_EQ(Above().particleCount, 0);
}

}  // namespace
