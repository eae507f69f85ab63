// The room drawing pass over the recording device with games built in
// memory: the order of the draw events in a frame, the unbalanced surface
// stack error, the application surface's life, views following their
// targets and view cameras, particle systems in the depth order.
#include <gtest/gtest.h>

#include <algorithm>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "assets/sprite.h"
#include "base/window_views.h"
#include "draw/room_draw.h"
#include "draw/views.h"
#include "game/run.h"
#include "gamebuild/image_pages.h"
#include "gfx/embedded_images.h"
#include "gfx/vertex_batcher.h"
#include "input/io_main.h"
#include "game/event_passes.h"
#include "gfx/camera_functions.h"
#include "gfx/camera_manager.h"
#include "gfx/gfx_test_support.h"
#include "gfx/surface.h"
#include "value/arg_readers.h"
#include "lib/layer_functions.h"
#include "world/room_layers.h"
#include "world/world_fixture.h"

namespace {

std::vector<std::string> g_trace;

void F_Trace(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) { g_trace.push_back(KXGetString(args, 0)); }
// Sets the application surface as target 0.
void F_SetTarget(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  GR_Surface_SetTarget(0, Graphics_ApplicationSurfaceId());
}

class RoomDrawing : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    g_trace.clear();
    Code_Function_Add("trace", F_Trace, 1);
    Code_Function_Add("set_target", F_SetTarget, 1);
    game.header.version = 17;
    game.header.runtimeGeneration = 1;
    game.header.roomOrder = {0};
  }
  void TearDown() override {
    if (Room_Current()) {
      Run_SetGameRunning(false);
      Run_EndGame();
    }
    while (GR_Surface_StackDepth() > 0) GR_Surface_ResetTarget();
    AppSurface_SetEnabled(true);
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
    WorldTest::TearDown();
  }
  bool StartGame() {
    if (!Load() || !Script_Prepare()) return false;
    g_RenderStateManager.Push();
    Run_SetGameRunning(true);
    Run_StartGame();
    return true;
  }
  std::string Trace(const std::string& text) { return listing::Do("trace", {listing::Str(text)}); }
};

TEST_F(RoomDrawing, DrawEventsRunInTheirOrderEachFrame) {
  // Two instances: the deeper one is drawn first in every walk.
  std::vector<EventText> events;
  for (auto [subtype, name] : std::vector<std::pair<int, std::string>>{
           {76, "pre"}, {72, "begin"}, {0, "draw"}, {73, "end"}, {77, "post"}, {74, "gui begin"}, {64, "gui"},
           {75, "gui end"}})
    events.push_back({8, subtype, Trace(name)});
  const int obj = GameObject("obj", events);
  gamebuild::Object deep = *game.objects[size_t(obj)];
  deep.name = "obj_deep";
  deep.depth = 5;
  for (auto& e : deep.events) e.code = GameCode("deep_" + std::to_string(e.subtype), Trace("deep"));
  const int deepIndex = game.AddObject(deep);
  gamebuild::Room r;
  r.name = "rm";
  r.instances.push_back({0, 0, obj});
  r.instances.push_back({0, 0, deepIndex});
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  Start_Frame();
  DrawRoom();
  const std::vector<std::string> want = {"deep", "pre",  "deep", "begin",     "deep", "draw", "deep", "end",
                                         "deep", "post", "deep", "gui begin", "deep", "gui",  "deep", "gui end"};
  EXPECT_EQ(g_trace, want);
}

TEST_F(RoomDrawing, AnUnbalancedSurfaceStackStopsThePassBeforeTheGUI) {
  // The post-draw event sets the application surface as a target and
  // never resets it.
  const int obj = GameObject("obj", {{8, 77, listing::Do("set_target", {listing::Num(0)})}, {8, 64, Trace("gui")}});
  gamebuild::Room r;
  r.name = "rm";
  r.instances.push_back({0, 0, obj});
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  ScriptErrorCapture errors;
  Start_Frame();
  DrawRoom();
  ASSERT_FALSE(errors.errors().empty());
  EXPECT_EQ(errors.errors().back(), "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
  EXPECT_TRUE(g_trace.empty()) << "no GUI pass that frame";
}

TEST_F(RoomDrawing, TheApplicationSurfaceComesBackWithItsSize) {
  gamebuild::Room r;
  r.name = "rm";
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  Start_Frame();
  DrawRoom();
  const int32_t first = Graphics_ApplicationSurfaceId();
  ASSERT_NE(first, kNoApplicationSurface);
  EXPECT_EQ(GR_Surface_GetWidth(first), 64);
  AppSurface_RequestResize(32, 16);
  DrawRoom();
  EXPECT_EQ(GR_Surface_GetWidth(first), 32);
  AppSurface_SetEnabled(false);
  DrawRoom();
  EXPECT_EQ(Graphics_ApplicationSurfaceId(), kNoApplicationSurface);
  AppSurface_SetEnabled(true);
  DrawRoom();
  ASSERT_NE(Graphics_ApplicationSurfaceId(), kNoApplicationSurface);
  EXPECT_EQ(GR_Surface_GetWidth(Graphics_ApplicationSurfaceId()), 32) << "re-enabled with the size it had";
}

// A view follows its target inside the room, at most `speed` a frame.
class FollowingViews : public RoomDrawing, public testing::WithParamInterface<int> {};

TEST_P(FollowingViews, AViewFollowsItsTargetInsideTheRoom) {
  game.header.runtimeGeneration = GetParam();
  const int obj = GameObject("obj_target", {});
  gamebuild::Room r;
  r.name = "rm";
  r.width = 400;
  r.height = 100;
  r.flags = 1;
  gamebuild::RoomViewEntry& v = r.views[0];
  v.visible = 1;
  v.viewX = 0, v.viewY = 0, v.viewWidth = 100, v.viewHeight = 100;
  v.borderX = 50, v.borderY = 50;
  v.speedX = 4;
  v.object = obj;
  r.instances.push_back({300, 50, obj});
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  auto viewX = [&]() {
    RoomView* view = Room_Current()->m_views[0];
    if (GetParam() >= 2) return CCameraManager::GetCamera(view->camera)->GetViewX();
    return view->viewX;
  };
  Room_UpdateViews();
  EXPECT_EQ(viewX(), 4.0f) << "speed 4 toward x 250";
  for (int i = 0; i < 100; ++i) Room_UpdateViews();
  EXPECT_EQ(viewX(), 250.0f) << "centred on the target (border >= half the width)";
  CInstance::Find(Room_Current()->m_active.head->i_id)->SetPosition(390, 50);
  for (int i = 0; i < 100; ++i) Room_UpdateViews();
  EXPECT_EQ(viewX(), 300.0f) << "kept inside the room";
}

INSTANTIATE_TEST_SUITE_P(RoomModels, FollowingViews, testing::Values(1, 2));

// A draw event that destroys its own layer (and so the instances after it
// on that layer): the walk leaves the layer and goes on with the next one.
TEST_F(RoomDrawing, ADrawEventThatDestroysItsLayerEndsThatLayersWalk) {
  InitLayerFunctions();
  game.header.runtimeGeneration = 2;
  const int b = GameObject("obj_b", {{8, 0, Trace("b")}});
  const int a = GameObject("obj_a", {{8, 0, Trace("a") + listing::Do("layer_destroy", {listing::Str("A")})}});
  const int c = GameObject("obj_c", {{8, 0, Trace("c")}});
  gamebuild::Room r;
  r.name = "rm";
  r.version = 2;
  auto instances = [](const char* name, int32_t depth, std::vector<int32_t> places) {
    gamebuild::RoomLayer l;
    l.name = name;
    l.depth = depth;
    l.instances = std::move(places);
    return l;
  };
  r.layers = {instances("B", 10, {0}), instances("A", 0, {1, 2, 3}), instances("C", -10, {4})};
  r.instances = {{0, 0, b}, {0, 0, a}, {0, 0, a}, {0, 0, a}, {0, 0, c}};
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  Start_Frame();
  DrawRoom();
  EXPECT_EQ(g_trace, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(Layer_FindByName(Room_Current(), "A"), nullptr);
}

// A layer script that destroys its own layer, the layer to be walked next
// (or both, in either order) while a walk is on it: every other layer of the
// same depth is still walked, once in each walk. Layers A1, A2 and A3 share
// depth 10 and are walked A3, A2, A1; Z (depth 0) comes last. Every layer's
// begin script prints its name; A3's then destroys the listed layers.
struct LayerDestroyRow {
  const char* what;
  std::vector<std::string> destroyed;
};

class LayerScriptDestroys : public RoomDrawing, public testing::WithParamInterface<LayerDestroyRow> {};

TEST_P(LayerScriptDestroys, LayersOfTheSameDepthStillComeOnceInEveryWalk) {
  InitLayerFunctions();
  game.header.runtimeGeneration = 2;
  const std::vector<std::string> names = {"A1", "A2", "A3", "Z"};
  std::string setScripts;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string text = listing::Do("trace", {listing::Str(names[i])});
    if (names[i] == "A3")
      for (const std::string& gone : GetParam().destroyed) text += listing::Do("layer_destroy", {listing::Str(gone)});
    game.AddScript({names[i] + "_begin", GameCode(names[i] + "_begin", text)});
    setScripts += listing::Do("layer_script_begin", {listing::Str(names[i]), listing::Num(double(i))});
  }
  const int obj = GameObject("obj", {{0, 0, setScripts}});
  gamebuild::Room r;
  r.name = "rm";
  r.version = 2;
  for (size_t i = 0; i < names.size(); ++i) {
    gamebuild::RoomLayer l;
    l.name = names[i];
    l.id = int32_t(i) + 1;
    l.depth = names[i] == "Z" ? 0 : 10;
    if (names[i] == "Z") l.instances = {0};
    r.layers.push_back(l);
  }
  r.instances = {{0, 0, obj}};
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  Start_Frame();
  DrawRoom();
  // The first walk meets A3, the later ones only what is left.
  auto left = [&](const std::string& name) {
    const std::vector<std::string>& gone = GetParam().destroyed;
    return std::find(gone.begin(), gone.end(), name) == gone.end();
  };
  std::vector<std::string> want = {"A3"};
  for (const char* name : {"A2", "A1", "Z"})
    if (left(name)) want.push_back(name);
  std::vector<std::string> later;
  for (const char* name : {"A3", "A2", "A1", "Z"})
    if (left(name)) later.push_back(name);
  for (int walk = 1; walk < 8; ++walk) want.insert(want.end(), later.begin(), later.end());
  EXPECT_EQ(g_trace, want);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LayerScriptDestroys,
    testing::Values(LayerDestroyRow{"Itself", {"A3"}}, LayerDestroyRow{"TheNext", {"A2"}},
                    LayerDestroyRow{"ItselfAndTheNext", {"A3", "A2"}}, LayerDestroyRow{"TheNextAndItself", {"A2", "A3"}},
                    LayerDestroyRow{"TheNextTwo", {"A2", "A1"}}),
    [](const testing::TestParamInfo<LayerDestroyRow>& info) { return std::string(info.param.what); });

// View ports, background layers and the GUI scale at values past the
// integers (ports of the file at the int32 end, an image index of 1e20, a
// GUI scale of 1e-30) draw a frame without a value cast out of range.
TEST_F(RoomDrawing, PortsIndicesAndScalesPastTheIntegersDrawAFrame) {
  game.header.runtimeGeneration = 2;
  gamebuild::Sprite sprite;
  sprite.name = "spr_none";  // no frames: the element is drawn from its index alone
  sprite.layout = gamebuild::SpriteLayout::Extended;
  const int spr = game.AddSprite(sprite);
  gamebuild::Room r;
  r.name = "rm";
  r.version = 2;
  r.flags = 1;
  gamebuild::RoomViewEntry& v = r.views[0];
  v.visible = 1;
  v.portX = v.portY = v.portWidth = v.portHeight = INT32_MAX;
  gamebuild::RoomLayer l;
  l.name = "Back";
  l.type = gamebuild::RoomLayerType::Background;
  l.background.sprite = spr;
  l.background.imageIndex = 1e20f;
  r.layers = {l};
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  ASSERT_TRUE(Start_Frame());
  DrawRoom();
  // Sizes of the smallest int32 end the port before it starts: the ports
  // give no scale and are drawn at scale 1, from the largest corner.
  Room_Current()->m_views[0]->portWidth = Room_Current()->m_views[0]->portHeight = INT32_MIN;
  ASSERT_TRUE(Start_Frame());
  DrawRoom();
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  Display_SetGUIMaximise(1e-30f, -1e-30f, 2147483648.0f, 2147483648.0f);
  GUI_ApplyTransform();
  int bounds[4];
  GR_D3D_GetViewBounds(bounds);
  // The GUI's left and top edges are at 0; its right and bottom edges are
  // 1e30 times past them, on either side.
  EXPECT_EQ(std::vector<int>(bounds, bounds + 4), (std::vector<int>{0, 0, INT32_MAX, INT32_MIN}));
  Display_SetGUISize(-1, -1);
}

// Layer scripts bracket the layer in every walk of a frame, with the event
// context reading the layer and the event walked.
TEST_F(RoomDrawing, LayerScriptsBracketTheirLayerInEveryWalk) {
  InitLayerFunctions();
  game.header.runtimeGeneration = 2;
  const std::string eventNumber = "push.v $event_number$ imm=-1\n";
  const std::string eventObject = "push.v $event_object$ imm=-1\n";
  game.AddScript({"begin_script", GameCode("begin_script", listing::Do("trace", {listing::Str("begin")}) +
                                                               listing::Do("trace", {eventNumber}))});
  game.AddScript({"end_script", GameCode("end_script", listing::Do("trace", {eventObject}))});
  const int obj = GameObject(
      "obj", {{0, 0, listing::Do("layer_script_begin", {listing::Str("A"), listing::Num(0)}) +
                         listing::Do("layer_script_end", {listing::Str("A"), listing::Num(1)})},
              {8, 0, Trace("draw")}});
  gamebuild::Room r;
  r.name = "rm";
  r.version = 2;
  gamebuild::RoomLayer a;
  a.name = "A";
  a.id = 7;
  a.instances = {0};
  r.layers = {a};
  r.instances = {{0, 0, obj}};
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  Start_Frame();
  DrawRoom();
  std::vector<std::string> want;
  for (int event : {76, 72, 0, 73, 77, 74, 64, 75}) {
    want.insert(want.end(), {"begin", std::to_string(event)});
    if (event == 0) want.push_back("draw");
    want.push_back("7");
  }
  EXPECT_EQ(g_trace, want);
}

// Camera scripts that destroy their own camera (the script's event_object
// is the camera): an update script run because an outside-view event reads
// a dirty view, an update script of the views' update, a begin script as
// the view is drawn. Nothing touches the camera after its script: the
// outside-view area is empty, the view draws with the projection before it,
// and the camera is gone.
TEST_F(RoomDrawing, CameraScriptsMayDestroyTheirOwnCamera) {
  InitCameraFunctions();
  game.header.runtimeGeneration = 2;
  const int kill = game.AddScript(
      {"kill", GameCode("kill", Trace("kill") + listing::Do("camera_destroy", {"push.v $event_object$ imm=-1\n"}))});
  gamebuild::Room r;
  r.name = "rm";
  r.flags = 1;  // views on
  for (int i = 0; i < 3; ++i) {
    r.views[i].visible = 1;
    r.views[i].viewWidth = r.views[i].portWidth = 64;
    r.views[i].viewHeight = r.views[i].portHeight = 48;
  }
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  int32_t ids[3];
  for (int i = 0; i < 3; ++i) ids[i] = Room_Current()->m_views[i]->camera;
  const RValue script = RValue_Real(kill);
  CCamera* drawn = CCameraManager::GetCamera(ids[0]);
  CCamera* updated = CCameraManager::GetCamera(ids[1]);
  CCamera* read = CCameraManager::GetCamera(ids[2]);
  ASSERT_TRUE(drawn && updated && read);
  drawn->SetBeginScript(&script);
  updated->SetUpdateScript(&script);
  read->SetUpdateScript(&script);
  read->SetViewDirty();

  HandleOther();
  EXPECT_EQ(CCameraManager::GetCamera(ids[2]), nullptr);
  Room_UpdateViews();
  EXPECT_EQ(CCameraManager::GetCamera(ids[1]), nullptr);
  Start_Frame();
  DrawRoom();
  EXPECT_EQ(CCameraManager::GetCamera(ids[0]), nullptr);
  EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"kill", "kill", "kill"}));
}

// The cursor sprite is drawn at the mouse after the GUI pass with the
// sub-image the step hands over (the step counter), however often the room
// is drawn.
TEST_F(RoomDrawing, TheCursorShowsTheFrameOfTheStepCounter) {
  gamebuild::PagePacker packer;
  gamebuild::Picture strip;
  strip.width = 8;
  strip.height = 2;
  strip.rgba.assign(8 * 2 * 4, 0xFF);
  game.AddSprite(gamebuild::MakeSprite(game, packer, "spr_cursor", strip, 4));
  packer.Finish(game);
  gamebuild::Room r;
  r.name = "rm";
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  Sprite_InitTextures();
  IO_State().mouseX = 10;
  IO_State().mouseY = 12;
  auto* recorder = static_cast<GpuRecorder*>(Graphics_Device());
  // The u of the last quad drawn, and where it was drawn.
  auto cursorQuad = [&] {
    recorder->calls.clear();
    Start_Frame();
    DrawRoom();
    Graphics_Flush();
    const std::vector<VertexPosColourTex> v = RecordedVertices<VertexPosColourTex>(recorder);
    return v.size() >= 6 ? v[v.size() - 6] : VertexPosColourTex{};
  };
  const CSprite* cursor = Sprite_Data(0);
  ASSERT_EQ(cursor->m_numFrames, 4);
  auto frameU = [&](int frame) {
    const TPageEntry* e = cursor->GetPageEntry(frame);
    return float(e->sourceX) * GR_Texture_Get(e->texture)->uScale;
  };
  for (int pass = 0; pass < 2; ++pass) {
    DrawRoom_SetCursor(0, 6);
    const VertexPosColourTex q = cursorQuad();
    EXPECT_FLOAT_EQ(q.u, frameU(2)) << "pass " << pass << ": step 6 of 4 frames is frame 2";
    EXPECT_FLOAT_EQ(q.x, 10);
    EXPECT_FLOAT_EQ(q.y, 12);
  }
  DrawRoom_SetCursor(0, 7);
  EXPECT_FLOAT_EQ(cursorQuad().u, frameU(3));
  DrawRoom_SetCursor(-1, 7);
}

// Ports at the ends of the integers (scripts may set them so) size the back
// buffer without overflowing: a port's far edge stops at int32's end.
TEST_F(RoomDrawing, PortsAtTheEndsOfTheIntegersSizeTheBackBufferInRange) {
  const int width = Window_GetBaseWidth(), height = Window_GetBaseHeight();
  CRoom* room = MakeRoom();
  room->m_enableViews = true;
  RoomView* v = room->m_views[0];
  v->visible = true;
  v->portX = 2147483647;
  v->portWidth = 100;
  v->portY = -2147483647 - 1;
  v->portHeight = -100;
  Room_UpdateBackBufferSize();
  EXPECT_EQ(Window_GetBaseWidth(), 2147483647);
  EXPECT_EQ(Window_GetBaseHeight(), 8);
  Room_SetCurrent(nullptr);
  Window_SetBaseSize(width, height);
}


// Rooms without layers merge the automatically drawn particle systems into
// the instances' depth order: a system is drawn after the instances deeper
// than it or as deep, and before the shallower ones, and also when the room has no
// instance to draw.
GpuRecorder* g_recorder = nullptr;
std::vector<size_t> g_marks;
// Flushes the batch and notes how many device calls were made by then.
void F_Mark(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  Graphics_Flush();
  g_marks.push_back(g_recorder->calls.size());
}

class ParticleDepthDrawing : public RoomDrawing {
 protected:
  void SetUp() override {
    RoomDrawing::SetUp();
    g_recorder = static_cast<GpuRecorder*>(Graphics_Device());
    g_marks.clear();
    Code_Function_Add("mark", F_Mark, 0);
    EmbeddedImage_SetTable(EmbeddedImage_ProgramTable());
    Particle_ResetTables();
    Particle_Init();
  }
  void TearDown() override {
    Particle_FreeAll();
    RoomDrawing::TearDown();
  }
  // The positions in the device's call list of the draws of red particles.
  std::vector<size_t> ParticleDraws() {
    Graphics_Flush();
    std::vector<size_t> at;
    for (size_t i = 0; i < g_recorder->calls.size(); ++i) {
      const GpuCall& c = g_recorder->calls[i];
      if (c.kind == kGpuCallDraw && c.stride == int(sizeof(VertexPosColourTex)) &&
          DrawnVertices<VertexPosColourTex>(&c)[0].colour == 0xFF0000FFu)
        at.push_back(i);
    }
    return at;
  }
  // A red particle system at the depth with one particle.
  void System(float depth) {
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    ParticleType_Colour1(type, 0x0000FF);
    ParticleSystem_SetDepth(ps, depth);
    ParticleSystem_CreateParticles(ps, 20, 20, type, 1);
  }
};

TEST_F(ParticleDepthDrawing, SystemsJoinTheInstancesDepthOrder) {
  // Marks: 0 after the instance of depth 10 draws, 1 after the one of depth -10.
  const int deep = GameObject("obj_deep", {{8, 0, listing::Do("mark", {})}});
  game.objects[size_t(deep)]->depth = 10;
  const int shallow = GameObject("obj_shallow", {{8, 0, listing::Do("mark", {})}});
  game.objects[size_t(shallow)]->depth = -10;
  gamebuild::Room r;
  r.name = "rm";
  r.instances = {{0, 0, shallow}, {0, 0, deep}};
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  const struct {
    float depth;
    int after;  // the number of marks before the particles
  } kCases[] = {{20, 0}, {10.005f, 0}, {10, 1}, {0, 1}, {-10, 2}, {-20, 2}};  // equal: after the instance
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.depth);
    Particle_ResetTables();
    System(c.depth);
    Start_Frame();
    g_recorder->calls.clear();
    g_marks.clear();
    DrawRoom();
    const std::vector<size_t> draws = ParticleDraws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(g_marks.size(), 2u);
    if (c.after > 0) { EXPECT_GT(draws[0], g_marks[size_t(c.after - 1)]); }
    if (c.after < 2) { EXPECT_LT(draws[0], g_marks[size_t(c.after)]); }
  }
}

TEST_F(ParticleDepthDrawing, SystemsAreDrawnInARoomWithoutInstances) {
  gamebuild::Room r;
  r.name = "rm";
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  System(5);
  System(-5);
  ParticleSystem_SetAutoDraw(1, false);
  System(-5e8f);  // deep below every instance, still above the "no system" marker
  Start_Frame();
  g_recorder->calls.clear();
  DrawRoom();
  EXPECT_EQ(ParticleDraws().size(), 2u);
}

// Rooms with layers draw a system where its particle element stands: after
// the deeper layer's instance and before the shallower one's.
TEST_F(ParticleDepthDrawing, ALayersParticleElementIsDrawnInItsLayersTurn) {
  game.header.runtimeGeneration = 2;
  const int obj = GameObject("obj", {{8, 0, listing::Do("mark", {})}});
  gamebuild::Room r;
  r.name = "rm";
  r.version = 2;
  r.instances = {{0, 0, obj}, {0, 0, obj}};
  gamebuild::RoomLayer deep, middle, shallow;
  deep.name = "Deep", deep.id = 1, deep.depth = 10, deep.instances = {0};
  middle.name = "Middle", middle.id = 2, middle.depth = 0, middle.type = gamebuild::RoomLayerType::Assets;
  shallow.name = "Shallow", shallow.id = 3, shallow.depth = -10, shallow.instances = {1};
  r.layers = {deep, middle, shallow};
  game.AddRoom(r);
  ASSERT_TRUE(StartGame());
  const int32_t ps = ParticleSystem_Create(2, false);
  ASSERT_EQ(ParticleSystem_GetLayer(ps), 2);
  const int32_t type = ParticleType_Create();
  ParticleType_Colour1(type, 0x0000FF);
  ParticleSystem_CreateParticles(ps, 20, 20, type, 1);
  Start_Frame();
  g_recorder->calls.clear();
  DrawRoom();
  const std::vector<size_t> draws = ParticleDraws();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(g_marks.size(), 2u);
  EXPECT_GT(draws[0], g_marks[0]);
  EXPECT_LT(draws[0], g_marks[1]);
}

}  // namespace
