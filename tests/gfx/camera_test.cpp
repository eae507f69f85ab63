// Cameras and the camera manager: construction defaults, ids and the table's
// growth, the 2D flag, the follow step with borders and speeds, the view
// rectangle Apply reports, and the game-save record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "data/buffer.h"
#include "gfx/camera_manager.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics_core.h"
#include "value/instance.h"
#include "world/save_records.h"

namespace {

class Cameras : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    CCameraManager::DestroyAll();
    CCameraManager::SetSearchStart(0);
  }
  void TearDown() override {
    CCameraManager::DestroyAll();
    RecordedGraphics::TearDown();
  }
};

TEST_F(Cameras, ANewCameraStartsWithIdentitiesAndNoScripts) {
  CCamera* c = CCameraManager::CreateCamera();
  float m[16];
  c->GetProjMat(m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[5], 1.0f);
  c->GetViewProjMat(m);
  for (float v : m) EXPECT_EQ(v, 0.0f);
  c->GetInvViewProjMat(m);
  for (float v : m) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(c->Is2D());
  EXPECT_EQ(c->GetViewTarget(), -1);
  for (const RValue* s : {c->GetBeginScript(), c->GetEndScript(), c->GetUpdateScript()}) EXPECT_EQ(s->val, -1.0);
  EXPECT_EQ(c->GetID(), 0);
  EXPECT_EQ(CCameraManager::GetCamera(0), c);
  EXPECT_EQ(CCameraManager::GetCamera(-1), nullptr);
  EXPECT_EQ(CCameraManager::GetCamera(7), nullptr);
}

TEST_F(Cameras, AFullTableDoublesAndTheNewCameraTakesTheOldCapacity) {
  const int32_t capacity = CCameraManager::GetCapacity();
  for (int32_t i = 0; i < capacity; ++i) CCameraManager::CreateCamera();
  CCamera* c = CCameraManager::CreateCamera();
  EXPECT_EQ(c->GetID(), capacity);
  EXPECT_EQ(CCameraManager::GetCapacity(), capacity * 2);
  // Destroying the active camera clears it; a missing id does nothing.
  CCameraManager::SetActiveCamera(c->GetID());
  EXPECT_EQ(CCameraManager::GetActiveCamera(), c);
  CCameraManager::DestroyCamera(c->GetID());
  EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr);
  CCameraManager::DestroyCamera(999);
  EXPECT_EQ(CCameraManager::CreateCamera()->GetID(), capacity) << "the emptied slot is taken again";
}

TEST_F(Cameras, TurningAboutZKeepsThe2DFlagAPerspectiveClearsIt) {
  CCamera* c = CCameraManager::CreateCamera();
  c->SetViewWidth(64);
  c->SetViewHeight(48);
  c->SetViewAngle(90);
  c->BuildOrthoView(32, 24);
  EXPECT_TRUE(c->Is2D());
  c->BuildPerspectiveView(32, 24);
  EXPECT_FALSE(c->Is2D());
  // Apply with a perspective projection reports the room (1 x 1 without one).
  c->Apply();
  float view[5];
  GR_D3D_GetViewRect(view);
  int bounds[4];
  GR_D3D_GetViewBounds(bounds);
  EXPECT_LE(bounds[2] - bounds[0], 3);
}

TEST_F(Cameras, ApplyOfAnOrthographicCameraGivesItsRectangle) {
  CCamera* c = CCameraManager::CreateCamera();
  c->SetViewX(100);
  c->SetViewY(50);
  c->SetViewWidth(64);
  c->SetViewHeight(48);
  c->BuildOrthoView(132, 74);
  c->Apply();
  int b[4];
  GR_D3D_GetViewBounds(b);
  EXPECT_NEAR(b[0], 99, 1);
  EXPECT_NEAR(b[1], 49, 1);
  EXPECT_NEAR(b[2], 165, 1);
  EXPECT_NEAR(b[3], 99, 1);
}

TEST_F(Cameras, TheGameSaveRecordRoundTripsAndRefusesIdsOutsideTheTable) {
  CCamera* c = CCameraManager::CreateCamera();
  c->SetViewX(12);
  c->SetViewWidth(320);
  c->SetViewHeight(240);
  c->SetViewTarget(100005);
  c->BuildOrthoView(172, 120);
  Buffer_Standard buffer(1024, 1, 1);
  CCameraManager::Serialise(&buffer);
  CCameraManager::DestroyAll();
  buffer.Seek(0, 0);
  ASSERT_TRUE(CCameraManager::Deserialise(&buffer));
  CCamera* back = CCameraManager::GetCamera(0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetViewX(), 12.0f);
  EXPECT_EQ(back->GetViewTarget(), 100005);
  EXPECT_FALSE(back->IsRoomOwned());

  // A record naming id 5000000 in a table of one is refused.
  Buffer_Standard bad(1024, 1, 1);
  CCameraManager::Serialise(&bad);
  bad.Seek(0, 8);  // the first record's id
  RValue id = RValue_Real(5000000);
  ASSERT_TRUE(bad.Write(6, &id));
  bad.Seek(0, 0);
  EXPECT_FALSE(CCameraManager::Deserialise(&bad));
  EXPECT_EQ(CCameraManager::GetCapacity() < 100, true) << "the table is not sized by a damaged id";
}

// The world a follow step sees: one instance (id 100001) and a room of a
// width, or no room.
struct FollowWorld {
  static inline CInstance* target = nullptr;
  static inline int roomWidth = 0;
  static inline bool hasRoom = true;
};

// The follow step: the view keeps its border around floor(x) of the followed
// instance, or centres on it when the borders meet; it stays in the room (a
// view wider than the room ends at a negative x); it moves at most its speed
// in one update (a negative speed jumps). An update script takes the step's
// place, even one that finds nothing to run.
TEST_F(Cameras, TheFollowStepKeepsItsBordersInTheRoomAtItsSpeed) {
  CInstance inst(0, 50, 100001, -1, false);
  FollowWorld::target = &inst;
  CameraWorldHooks hooks;
  hooks.followTarget = [](int32_t id) { return id == 100001 ? FollowWorld::target : nullptr; };
  hooks.roomSize = [](int& width, int& height) {
    width = FollowWorld::roomWidth, height = 1000;
    return FollowWorld::hasRoom;
  };
  CCameraManager_InstallWorldHooks(hooks);
  const struct {
    const char* what;
    float viewX, border, speed, instX;
    int roomWidth;
    bool room;
    float wantX;
  } cases[] = {
      {"borders meet: centred on floor(x)", 200, 50, -1, 300.7f, 1000, true, 250},
      {"inside the borders", 200, 10, -1, 250, 1000, true, 200},
      {"past the left border", 200, 10, -1, 205, 1000, true, 195},
      {"past the right border", 200, 10, -1, 295, 1000, true, 205},
      {"kept in the room on the left", 200, 50, -1, 20, 1000, true, 0},
      {"kept in the room on the right", 200, 50, -1, 990, 1000, true, 900},
      {"wider than the room", 0, 50, -1, 30, 60, true, -40},
      {"no room: only the left edge holds", 200, 50, -1, 990, 60, false, 940},
      {"speed 3 to the right", 200, 50, 3, 260, 1000, true, 203},
      {"speed 3 to the left", 200, 50, 3, 240, 1000, true, 197},
      {"speed -1 jumps", 200, 50, -1, 260, 1000, true, 210},
      {"speed 0 stays", 200, 50, 0, 260, 1000, true, 200},
  };
  for (const auto& c : cases) {
    CCamera* camera = CCameraManager::CreateCamera();
    camera->SetViewX(c.viewX);
    camera->SetViewY(0);
    camera->SetViewWidth(100);
    camera->SetViewHeight(100);
    camera->SetViewBorderX(c.border);
    camera->SetViewSpeedX(c.speed);
    camera->SetViewSpeedY(-1);
    camera->SetViewTarget(100001);
    inst.i_x = c.instX;
    FollowWorld::roomWidth = c.roomWidth;
    FollowWorld::hasRoom = c.room;
    camera->Update();
    EXPECT_FLOAT_EQ(camera->GetViewX(), c.wantX) << c.what;
    EXPECT_FLOAT_EQ(camera->GetViewY(), 0) << c.what;
    // The view matrix follows: the view's centre is at the origin of view space.
    float view[16];
    camera->GetViewMat(view);
    EXPECT_NEAR(view[12], -(c.wantX + 50), 1e-3) << c.what;
    EXPECT_FALSE(camera->IsViewDirty()) << c.what;

    // With an update script (here one that names no script to run, and no
    // instance to run it with) the view stays where it is.
    const RValue script = RValue_Real(5);
    camera->SetUpdateScript(&script);
    inst.i_x = c.instX + 500;
    camera->Update();
    EXPECT_FLOAT_EQ(camera->GetViewX(), c.wantX) << c.what << ", with an update script";
    CCameraManager::DestroyCamera(camera->GetID());
  }
  CCameraManager_InstallWorldHooks(CameraWorldHooks{});
}

TEST_F(Cameras, ScriptIndicesPastTheIntegersRunNothingAndSaveAtTheEnd) {
  // camera_set_begin_script takes any real: 1e20 names no script (it is read
  // as the largest integer), runs nothing and is saved as that integer; NaN
  // is no script, -1.
  CCamera* c = CCameraManager::CreateCamera();
  const RValue far = RValue_Real(1e20), nan = RValue_Real(NAN);
  c->SetBeginScript(&far);
  c->SetUpdateScript(&nan);
  c->RunBeginScript();
  c->Update();
  Buffer_Standard buffer(1024, 1, 1);
  CCameraManager::Serialise(&buffer);
  CCameraManager::DestroyAll();
  buffer.Seek(0, 0);
  ASSERT_TRUE(CCameraManager::Deserialise(&buffer));
  EXPECT_EQ(CCameraManager::GetCamera(0)->GetBeginScript()->val, 2147483647.0);
  EXPECT_EQ(CCameraManager::GetCamera(0)->GetUpdateScript()->val, -1.0);
}

// The camera section of a game save laid out by hand (slot count, present
// words, records). Read outside the game load too, it is checked whole
// before any camera changes: a count is bounded by the bytes, not trusted.
TEST_F(Cameras, AHandLaidSectionReadsAndADamagedOneChangesNothing) {
  using save_records::CameraRecord;
  auto read = [](const std::string& bytes) {
    Buffer_Standard b(int32_t(bytes.size()), buffer_grow, 1);
    EXPECT_TRUE(b.WriteBlock(bytes.data(), 1, int32_t(bytes.size())));
    b.Seek(buffer_seek_start, 0);
    return CCameraManager::Deserialise(&b);
  };
  ASSERT_TRUE(read(LEBytes().S32(3).S32(0).S32(1).Add(CameraRecord(1, 12)).S32(0).b));
  ASSERT_NE(CCameraManager::GetCamera(1), nullptr);
  EXPECT_EQ(CCameraManager::GetCamera(0), nullptr);
  EXPECT_EQ(CCameraManager::GetCamera(1)->GetViewX(), 12.0f);
  EXPECT_EQ(CCameraManager::GetCamera(1)->GetViewHeight(), 240.0f);
  EXPECT_EQ(CCameraManager::GetCamera(1)->GetViewBorderX(), 32.0f);
  const int32_t capacity = CCameraManager::GetCapacity();

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a slot count the bytes cannot hold", LEBytes().S32(0x7FFFFFFF).S32(1).Add(CameraRecord(5000000, 0)).b},
      {"a negative slot count", LEBytes().S32(-1).b},
      {"an id outside the slots", LEBytes().S32(2).S32(1).Add(CameraRecord(2, 0)).S32(0).b},
      {"a present word of 2", LEBytes().S32(1).S32(2).Add(CameraRecord(0, 0)).b},
      {"a record cut short", LEBytes().S32(1).S32(1).b + CameraRecord(0, 0).b.substr(0, 100)},
      {"a view at x NaN", LEBytes().S32(1).S32(1).Add(CameraRecord(0, nan)).b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read(c.bytes));
    ASSERT_NE(CCameraManager::GetCamera(1), nullptr);
    EXPECT_EQ(CCameraManager::GetCamera(1)->GetViewX(), 12.0f);
    EXPECT_EQ(CCameraManager::GetCapacity(), capacity);
  }
}

}  // namespace
