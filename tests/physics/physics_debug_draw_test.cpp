// physics_world_draw_debug over the recording device: each thing the kit
// draws lands in room pixels (kit coordinates x 1/scale) in the colour made
// from the kit's (each component x 256, the low byte kept) with the draw
// alpha kept; the flags choose what is drawn, and the kit's flags are left
// clear after the call.
#include <algorithm>
#include <map>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/primitives.h"
#include "gfx/vertex_batcher.h"
#include "physics/physics_functions.h"
#include "physics/physics_kit.h"
#include "physics/physics_world.h"
#include "base/frame_timer.h"
#include "world/physics_link.h"
#include "world/world_fixture.h"

namespace {

constexpr float kScale = 0.1f;

// What was drawn in one colour: lines or fills, and the room rectangle
// their vertices span (measured from where the primitives put the room's
// origin).
struct Mark {
  uint32_t colour;  // 0xBBGGRR
  bool fill;
  float x1, y1, x2, y2;
};

class PhysicsDebugDrawTest : public WorldTest {
 protected:
  CRoom* room = nullptr;
  GpuRecorder* recorder = nullptr;
  b2Body* box = nullptr;
  b2Body* other = nullptr;
  float originX = 0, originY = 0;

  void SetUp() override {
    WorldTest::SetUp();
    PhysicsLink_InstallHooks();
    InitPhysicsFunctions();
    room = MakeRoom(640, 480);
    room->m_pPhysicsWorld = new CPhysicsWorld(kScale, int32_t(FrameTimer_GameSpeed()));
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    ASSERT_TRUE(Start_Frame());
    recorder = static_cast<GpuRecorder*>(Graphics_Device());
    GR_Draw_SetAlpha(0.5f);
    // Where the primitives put the room's origin, as draw_line would.
    GR_Draw_Line(0, 0, 0, 0);
    Graphics_Flush();
    const std::vector<VertexPosColour> origin = RecordedVertices<VertexPosColour>(recorder);
    ASSERT_FALSE(origin.empty());
    originX = origin[0].x, originY = origin[0].y;
  }
  void TearDown() override {
    GR_Draw_SetAlpha(1.0f);
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
    WorldTest::TearDown();
  }
  b2World* Kit() { return room->m_pPhysicsWorld->Kit(); }

  // A static box 20 x 10 pixels about (30, 20) and a dynamic (awake) box
  // 10 x 10 about (60, 20), welded at (45, 20).
  void MakeBodies() {
    b2BodyDef def;
    def.position.Set(3, 2);
    box = Kit()->CreateBody(&def);
    b2PolygonShape shape;
    shape.SetAsBox(1, 0.5f);
    box->CreateFixture(&shape, 0);
    def.type = b2_dynamicBody;
    def.position.Set(6, 2);
    other = Kit()->CreateBody(&def);
    shape.SetAsBox(0.5f, 0.5f);
    other->CreateFixture(&shape, 1);
    b2WeldJointDef weld;
    weld.Initialize(box, other, b2Vec2(4.5f, 2));
    Kit()->CreateJoint(&weld);
  }

  // Draws the world with the script's flags; what reached the device, by
  // colour.
  std::map<uint32_t, Mark> Draw(double flags) {
    Graphics_Flush();
    recorder->calls.clear();
    CallBuiltin("physics_world_draw_debug", nullptr, {RValue_Real(flags)});
    EXPECT_EQ(builtinError, "");
    Graphics_Flush();
    return Drawn();
  }
  std::map<uint32_t, Mark> Drawn() {
    std::map<uint32_t, Mark> marks;
    auto add = [&](float x, float y, uint32_t colour, bool fill) {
      EXPECT_EQ(colour >> 24, GR_Draw_GetColour() >> 24) << "the draw alpha is kept";
      x -= originX, y -= originY;
      auto [it, fresh] = marks.try_emplace(colour & 0xFFFFFF, Mark{colour & 0xFFFFFF, fill, x, y, x, y});
      Mark& m = it->second;
      EXPECT_EQ(m.fill, fill) << std::hex << m.colour << " is drawn both as lines and as fills";
      m.x1 = std::min(m.x1, x), m.y1 = std::min(m.y1, y), m.x2 = std::max(m.x2, x), m.y2 = std::max(m.y2, y);
    };
    for (const GpuCall* call : recorder->Draws()) {
      const bool fill = call->topology == kGpuTriangles || call->topology == kGpuTriangleStrip;
      if (call->stride == int(sizeof(VertexPosColour)))
        for (const VertexPosColour& v : DrawnVertices<VertexPosColour>(call)) add(v.x, v.y, v.colour, fill);
      else if (call->stride == int(sizeof(VertexPosColourTex)))
        for (const VertexPosColourTex& v : DrawnVertices<VertexPosColourTex>(call)) add(v.x, v.y, v.colour, fill);
      else
        ADD_FAILURE() << "a draw of stride " << call->stride;
    }
    return marks;
  }
};

void ExpectMarks(const std::map<uint32_t, Mark>& drawn, const std::vector<Mark>& expected, const char* what) {
  SCOPED_TRACE(what);
  std::vector<uint32_t> want, got;
  for (const Mark& m : expected) want.push_back(m.colour);
  for (const auto& [colour, m] : drawn) got.push_back(colour);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want) << "the colours drawn";
  for (const Mark& m : expected) {
    auto it = drawn.find(m.colour);
    if (it == drawn.end()) continue;
    const Mark& d = it->second;
    EXPECT_EQ(d.fill, m.fill) << std::hex << m.colour;
    EXPECT_NEAR(d.x1, m.x1, 1e-3) << std::hex << m.colour;
    EXPECT_NEAR(d.y1, m.y1, 1e-3) << std::hex << m.colour;
    EXPECT_NEAR(d.x2, m.x2, 1e-3) << std::hex << m.colour;
    EXPECT_NEAR(d.y2, m.y2, 1e-3) << std::hex << m.colour;
  }
}

TEST_F(PhysicsDebugDrawTest, FlagsChooseWhatIsDrawnInRoomPixelsAndKitColours) {
  MakeBodies();
  // Kit colours: static (0.5, 0.9, 0.5), awake dynamic (0.9, 0.7, 0.7),
  // joints (0.5, 0.8, 0.8), bounding boxes (0.9, 0.3, 0.9); x 256 each.
  const Mark staticFill{GR_MakeColour(128, 230, 128), true, 20, 15, 40, 25};
  const Mark dynamicFill{GR_MakeColour(230, 179, 179), true, 55, 15, 65, 25};
  const Mark weld{GR_MakeColour(128, 204, 204), false, 30, 20, 60, 20};
  // The kit's boxes are fattened by its margin and the polygon skin.
  const float m = (b2_aabbExtension + b2_polygonRadius) / kScale;
  const Mark boxes{GR_MakeColour(230, 76, 230), false, 20 - m, 15 - m, 65 + m, 25 + m};
  // Centres of mass: 0.4 m (4 px) along the body's x axis in red, its y
  // axis in blue.
  const Mark red{GR_MakeColour(255, 0, 0), false, 30, 20, 64, 20};
  const Mark blue{GR_MakeColour(0, 0, 255), false, 30, 20, 60, 24};
  const struct {
    const char* what;
    double flags;
    std::vector<Mark> marks;
  } cases[] = {
      {"nothing", 0, {}},
      {"shapes", 1, {staticFill, dynamicFill}},
      {"joints", 2, {weld}},
      {"centres of mass", 4, {red, blue}},
      {"bounding boxes", 8, {boxes}},
      {"oriented boxes and core shapes have no effect", 16 + 32, {}},
      {"shapes and joints", 1 + 2, {staticFill, dynamicFill, weld}},
      {"everything", 127, {staticFill, dynamicFill, weld, red, blue, boxes}},
  };
  for (const auto& c : cases) {
    ExpectMarks(Draw(c.flags), c.marks, c.what);
    // The kit's own flags are clear again: drawing it directly draws nothing.
    recorder->calls.clear();
    Kit()->DebugDraw();
    Graphics_Flush();
    ExpectMarks(Drawn(), {}, c.what);
  }
}

TEST_F(PhysicsDebugDrawTest, ParticlesAreDrawnWithTheShapesInTheirOwnColours) {
  CallBuiltin("physics_particle_set_radius", nullptr, {RValue_Real(4)});
  room->m_pPhysicsWorld->CreateParticle(0, 100, 50, 0, 0, 0x302010, 1, 0);
  ExpectMarks(Draw(1), {{0x302010, false, 96, 46, 104, 54}}, "shapes");
  ExpectMarks(Draw(2 + 4 + 8), {}, "no shapes");
}

TEST_F(PhysicsDebugDrawTest, AWorldWithNothingInItDrawsNothing) {
  ExpectMarks(Draw(127), {}, "empty world");
  // Nor without a world: the error, and nothing drawn.
  delete room->m_pPhysicsWorld;
  room->m_pPhysicsWorld = nullptr;
  Graphics_Flush();
  recorder->calls.clear();
  CallBuiltin("physics_world_draw_debug", nullptr, {RValue_Real(127)});
  EXPECT_NE(builtinError, "");
  Graphics_Flush();
  ExpectMarks(Drawn(), {}, "no world");
}

}  // namespace
