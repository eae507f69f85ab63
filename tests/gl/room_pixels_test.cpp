// Whole rooms drawn through OpenGL with no display and read back: games
// built in memory with sprites and backgrounds packed onto texture pages,
// drawn by the room drawing pass (application surface, views, depth order)
// and by the sprite and surface cores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "anim/sequence.h"
#include "anim/track_eval.h"
#include "world/room_layers.h"
#include "assets/background.h"
#include "draw/room_draw.h"
#include "assets/sprite.h"
#include "game/run.h"
#include "gamebuild/image_pages.h"
#include "gfx/bitmap.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "gfx/gfx_test_support.h"
#include "host/gpu.h"
#include "world/world_fixture.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// A picture from a pixel function (0xAABBGGRR).
gamebuild::Picture MakePicture(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
  gamebuild::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pixel(x, y);
      std::memcpy(&p.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4], &v, 4);
    }
  return p;
}

bool Near(uint32_t a, uint32_t b) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 3) return false;
  return true;
}

constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

class RoomPixels : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::string error;
    GpuDevice* probe = HeadlessGLFactory(nullptr, false, &error);
    if (!probe) GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << error;
    delete probe;
    Graphics_SetDeviceFactory(HeadlessGLFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, kWidth, kHeight, 0));
    GR_D3D_SetInterpolation(false);
    GR_Draw_SetAlpha(1);
    game.header.version = 17;
    game.header.runtimeGeneration = 1;
    game.header.windowWidth = kWidth;
    game.header.windowHeight = kHeight;
    game.header.roomOrder = {0};
  }
  void TearDown() override {
    if (Graphics_Device()) {
      if (Room_Current()) {
        Run_SetGameRunning(false);
        Run_EndGame();
      }
      Sprite_FreeAll();
      Background_FreeAll();
      GR_Texture_FreeAll();
      GR_D3D_Shutdown();
      Graphics_SetDeviceFactory(nullptr);
    }
    WorldTest::TearDown();
  }
  // Packs the pictures and loads the game with its textures, then enters
  // the first room.
  void StartGame() {
    packer.Finish(game);
    ASSERT_TRUE(Load());
    Background_InitTextures();
    Sprite_InitTextures();
    ASSERT_TRUE(Script_Prepare());
    g_RenderStateManager.Push();  // the game preparation's saved state
    Run_SetGameRunning(true);
    Run_StartGame();
  }
  int AddSprite(const std::string& name, const gamebuild::Picture& strip, int frames, int xorigin, int yorigin) {
    gamebuild::Sprite s = gamebuild::MakeSprite(game, packer, name, strip, frames);
    s.xorigin = xorigin;
    s.yorigin = yorigin;
    return game.AddSprite(std::move(s));
  }
  int AddObject(const std::string& name, int sprite, int depth) {
    gamebuild::Object o;
    o.name = name;
    o.sprite = sprite;
    o.depth = depth;
    return game.AddObject(std::move(o));
  }
  uint32_t Pixel(int x, int y) {
    Graphics_Flush();
    return GR_D3D_GetPixel(x, y);
  }
  void DrawFrame() {
    ASSERT_TRUE(Start_Frame());
    DrawRoom();
    Graphics_Flush();
  }
  gamebuild::PagePacker packer;
};

#define EXPECT_PIXEL(x, y, colour) \
  EXPECT_PRED2(Near, Pixel(x, y), (uint32_t)(colour)) << "pixel (" << (x) << ", " << (y) << ")"

// A 4 x 4 sprite: red top-left, green top-right, blue bottom-left, white
// bottom-right quarters (2 x 2 each).
gamebuild::Picture Quarters() {
  return MakePicture(4, 4, [](int x, int y) { return y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite); });
}

TEST_F(RoomPixels, InstancesInDepthOrderOverATiledBackground) {
  const int red = AddSprite("spr_red", MakePicture(8, 8, [](int, int) { return kRed; }), 1, 0, 0);
  const int green = AddSprite("spr_green", MakePicture(8, 8, [](int, int) { return kGreen; }), 1, 0, 0);
  gamebuild::Background bg;
  bg.name = "bg_checker";
  bg.entry = packer.Add(game, MakePicture(4, 4, [](int x, int y) { return (x < 2) == (y < 2) ? kBlue : kWhite; }));
  game.AddBackground(bg);
  const int deep = AddObject("obj_deep", red, 10);
  const int shallow = AddObject("obj_shallow", green, -10);
  gamebuild::Room r;
  r.name = "rm";
  r.width = kWidth;
  r.height = kHeight;
  r.colour = 0x000000;
  r.backgrounds[0].visible = 1;
  r.backgrounds[0].background = 0;
  // The shallow one is placed first: depth, not placement, orders drawing.
  r.instances.push_back({20, 20, shallow});
  r.instances.push_back({16, 16, deep});
  game.AddRoom(r);
  StartGame();
  DrawFrame();
  EXPECT_PIXEL(1, 1, kBlue);  // the background, tiled over the room
  EXPECT_PIXEL(2, 1, kWhite);
  EXPECT_PIXEL(41, 33, kBlue);
  EXPECT_PIXEL(17, 17, kRed);    // only the deep one
  EXPECT_PIXEL(21, 21, kGreen);  // both: the shallow one on top
  EXPECT_PIXEL(27, 27, kGreen);
  EXPECT_PIXEL(28, 28, kBlue);   // past both
}

// A view of half the room shown through a port of the whole window: the
// picture is twice the size, in both room models (the newer one shows views
// through cameras).
class ViewPixels : public RoomPixels, public testing::WithParamInterface<int> {};

TEST_P(ViewPixels, AViewIsScaledIntoAPortOfAnotherSize) {
  game.header.runtimeGeneration = GetParam();
  const int quarters = AddSprite("spr_quarters", Quarters(), 1, 0, 0);
  const int obj = AddObject("obj", quarters, 0);
  gamebuild::Room r;
  r.name = "rm";
  r.width = 200;
  r.height = 200;
  r.colour = 0x000000;
  r.flags = 1;  // views on
  gamebuild::RoomViewEntry& v = r.views[0];
  v.visible = 1;
  v.viewX = 100, v.viewY = 50, v.viewWidth = 32, v.viewHeight = 24;
  v.portX = 0, v.portY = 0, v.portWidth = kWidth, v.portHeight = kHeight;
  r.instances.push_back({110, 60, obj});  // at view pixel (10, 10): window pixel (20, 20)
  game.AddRoom(r);
  StartGame();
  DrawFrame();
  EXPECT_PIXEL(20, 20, kRed);
  EXPECT_PIXEL(23, 23, kRed);
  EXPECT_PIXEL(24, 20, kGreen);
  EXPECT_PIXEL(20, 24, kBlue);
  EXPECT_PIXEL(27, 27, kWhite);
  EXPECT_PIXEL(28, 28, kBlack);
  EXPECT_PIXEL(19, 19, kBlack);
}

INSTANTIATE_TEST_SUITE_P(RoomModels, ViewPixels, testing::Values(1, 2));

// A run-time sprite of the quarters picture, origin (0, 0).
void MakeQuarters(CSprite* s) {
  const gamebuild::Picture q = Quarters();
  BitmapLoader* loader = BitmapLoader::Create(q.rgba.data(), 4, 4);
  TBitmap* b = loader->GetBitmap(0);
  s->CreateFromBitmap(b, false, false, false, true, 0, 0, true);
  delete b;
  delete loader;
}

// One run-time sprite drawn straight through the sprite core: each origin,
// scale, angle and blend lands its texels where the placement says.
TEST_F(RoomPixels, ASpriteAtEachOriginScaleAngleAndBlend) {
  CSprite s;
  MakeQuarters(&s);
  ASSERT_TRUE(Start_Frame());
  GR_D3D_SetViewProjection(0, 0, kWidth, kHeight, 0);
  GR_D3D_Clear(kBlack);
  struct Case {
    int xorigin, yorigin;
    float x, y, xscale, yscale, angle;
    uint32_t blend;
    int px[4][2];  // where the red, green, blue and white texels land
    uint32_t red;
  };
  const Case cases[] = {
      {0, 0, 4, 4, 1, 1, 0, 0xFFFFFF, {{4, 4}, {6, 4}, {4, 6}, {6, 6}}, kRed},
      {2, 2, 14, 6, 1, 1, 0, 0xFFFFFF, {{12, 4}, {14, 4}, {12, 6}, {14, 6}}, kRed},
      {0, 0, 20, 4, 2, 3, 0, 0xFFFFFF, {{20, 4}, {24, 4}, {20, 10}, {24, 10}}, kRed},
      {0, 0, 4, 30, 1, 1, 90, 0xFFFFFF, {{4, 29}, {4, 26}, {7, 29}, {7, 26}}, kRed},
      {0, 0, 40, 4, -1, 1, 0, 0xFFFFFF, {{39, 4}, {37, 4}, {39, 6}, {37, 6}}, kRed},
      {0, 0, 50, 4, 1, 1, 0, 0x00FFFF, {{50, 4}, {52, 4}, {50, 6}, {52, 6}}, kRed},  // yellow blend keeps red
  };
  for (const Case& c : cases) {
    s.m_xOrigin = c.xorigin;
    s.m_yOrigin = c.yorigin;
    SpriteDraw(&s, 0, c.x, c.y, c.xscale, c.yscale, c.angle, c.blend, 1);
  }
  for (const Case& c : cases) {
    const uint32_t blend = 0xFF000000u | c.blend;
    auto tint = [&](uint32_t colour) {
      uint32_t out = 0xFF000000u;
      for (int k = 0; k < 24; k += 8) out |= (((colour >> k) & 0xFF) * ((blend >> k) & 0xFF) / 255) << k;
      return out;
    };
    EXPECT_PIXEL(c.px[0][0], c.px[0][1], tint(kRed)) << "case at " << c.x << ", " << c.y;
    EXPECT_PIXEL(c.px[1][0], c.px[1][1], tint(kGreen)) << "case at " << c.x << ", " << c.y;
    EXPECT_PIXEL(c.px[2][0], c.px[2][1], tint(kBlue)) << "case at " << c.x << ", " << c.y;
    EXPECT_PIXEL(c.px[3][0], c.px[3][1], tint(kWhite)) << "case at " << c.x << ", " << c.y;
  }
  // Half alpha over black halves each channel.
  GR_D3D_Clear(kBlack);
  SpriteDraw(&s, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 0.5f);
  const uint32_t half = Pixel(4, 4);
  EXPECT_NEAR(int(half & 0xFF), 128, 3);
}

// A surface drawn into, then drawn back into the window.
TEST_F(RoomPixels, ASurfaceDrawnToAndDrawnBack) {
  CSprite s;
  MakeQuarters(&s);
  ASSERT_TRUE(Start_Frame());
  GR_D3D_SetViewProjection(0, 0, kWidth, kHeight, 0);
  GR_D3D_Clear(kBlack);
  const int32_t surface = GR_Surface_Create(16, 8, -1);
  ASSERT_GE(surface, 0);
  ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
  GR_D3D_Clear(0xFF808080);
  SpriteDraw(&s, 0, 12, 4, 1, 1, 0, 0xFFFFFF, 1);  // surface pixels (12, 4) to (15, 7)
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_PIXEL(12, 4, kBlack) << "the window was not drawn into";
  ASSERT_TRUE(GR_Surface_DrawExt(surface, 30, 20, 2, 2, 0, 0xFFFFFF, 1));
  EXPECT_PIXEL(31, 21, 0xFF808080);
  EXPECT_PIXEL(30 + 24, 20 + 8, kRed);
  EXPECT_PIXEL(30 + 29, 20 + 8, kGreen);
  EXPECT_PIXEL(30 + 24, 20 + 13, kBlue);
  EXPECT_PIXEL(30 + 29, 20 + 13, kWhite);
  EXPECT_PIXEL(29, 21, kBlack);
  GR_Surface_Free(surface, false);
}

// Rooms with layers (the newer model): a tile map whose cells mirror, flip
// and rotate one tile, and layers drawn deepest first whatever they hold.
class LayerPixels : public RoomPixels {
 protected:
  void SetUp() override {
    RoomPixels::SetUp();
    game.header.runtimeGeneration = 2;
  }
  gamebuild::Room LayerRoom() {
    gamebuild::Room r;
    r.name = "rm";
    r.width = kWidth;
    r.height = kHeight;
    r.colour = 0x000000;
    r.version = 2;
    return r;
  }
};

// Drawn from a tile set whose image lies whole on its page (raw quads), and
// from one trimmed on its page (tile by tile through the general draw): the
// cells land on the same pixels.
class TileMapPixels : public LayerPixels, public testing::WithParamInterface<bool> {};

TEST_P(TileMapPixels, TileMapCellsMirrorFlipAndRotateTheirTile) {
  // Image tiles 0 (black, never shown) and 1 (the quarters), 4 x 4 each.
  const auto quarters = [](int x, int y) {
    return y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
  };
  const bool trimmed = GetParam();
  gamebuild::Background set;
  set.name = "bg_tiles";
  if (trimmed) {
    // Only tile 1 is on the page: the 8 x 4 image trimmed of its left half.
    set.entry = packer.Add(game, MakePicture(4, 4, quarters));
    packer.Finish(game);
    gamebuild::TexturePageEntry& e = game.texturePageEntries[size_t(set.entry)];
    e.targetX = 4;
    e.boundingWidth = 8;
  } else {
    set.entry = packer.Add(game, MakePicture(8, 4, [&](int x, int y) { return x < 4 ? kBlack : quarters(x - 4, y); }));
  }
  gamebuild::TileSet ts;
  ts.tileWidth = ts.tileHeight = 4;
  ts.columns = 2;
  ts.count = 2;
  ts.frameTable = {0, 1};
  set.tileSet = ts;
  game.AddBackground(set);
  gamebuild::Room r = LayerRoom();
  gamebuild::RoomLayer l;
  l.name = "Tiles";
  l.type = gamebuild::RoomLayerType::Tilemap;
  l.x = 8;  // the layer offset moves the map
  l.tilemap = {0, 3, 2, {1, 0x10000001, 0x20000001, 0x40000001, 0x50000001, 0x80000001}};
  r.layers.push_back(l);
  game.AddRoom(r);
  StartGame();
  DrawFrame();
  struct Cell {
    int column, row;
    uint32_t tl, tr, bl, br;
  };
  for (const Cell& c : {Cell{0, 0, kRed, kGreen, kBlue, kWhite},     // as it is
                        Cell{1, 0, kGreen, kRed, kWhite, kBlue},     // mirrored
                        Cell{2, 0, kBlue, kWhite, kRed, kGreen},     // flipped
                        Cell{0, 1, kBlue, kRed, kWhite, kGreen},     // rotated
                        Cell{1, 1, kWhite, kGreen, kBlue, kRed},     // mirrored, then rotated
                        Cell{2, 1, kRed, kGreen, kBlue, kWhite}}) {  // bit 31 is masked off
    SCOPED_TRACE(testing::Message() << "cell " << c.column << ", " << c.row);
    const int x = 8 + 4 * c.column, y = 4 * c.row;
    EXPECT_PIXEL(x, y, c.tl);
    EXPECT_PIXEL(x + 3, y, c.tr);
    EXPECT_PIXEL(x, y + 3, c.bl);
    EXPECT_PIXEL(x + 3, y + 3, c.br);
  }
  EXPECT_PIXEL(7, 0, kBlack);  // left of the map
  EXPECT_PIXEL(20, 0, kBlack);  // right of it
}

INSTANTIATE_TEST_SUITE_P(TileSets, TileMapPixels, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Trimmed" : "Whole"; });

TEST_F(LayerPixels, LayersDrawDeepestFirstAroundTheInstancesOnThem) {
  const int red = AddSprite("spr_red", MakePicture(8, 8, [](int, int) { return kRed; }), 1, 0, 0);
  const int green = AddSprite("spr_green", MakePicture(8, 8, [](int, int) { return kGreen; }), 1, 0, 0);
  const int blue = AddSprite("spr_blue", MakePicture(8, 8, [](int, int) { return kBlue; }), 1, 0, 0);
  const int obj = AddObject("obj_green", green, 0);
  gamebuild::Room r = LayerRoom();
  auto assets = [](const char* name, int32_t depth, int32_t sprite, int32_t x) {
    gamebuild::RoomLayer l;
    l.name = name;
    l.type = gamebuild::RoomLayerType::Assets;
    l.depth = depth;
    gamebuild::RoomLayerSprite s;
    s.sprite = sprite;
    s.x = x;
    l.sprites.push_back(s);
    return l;
  };
  r.layers.push_back(assets("Front", 10, blue, 8));
  gamebuild::RoomLayer mid;
  mid.name = "Mid";
  mid.depth = 50;
  mid.instances = {0};
  r.layers.push_back(mid);
  r.layers.push_back(assets("Back", 100, red, 0));
  gamebuild::RoomLayer fill;
  fill.name = "Fill";
  fill.type = gamebuild::RoomLayerType::Background;
  fill.depth = 1000;
  fill.background.colour = 0xFF404040;  // no sprite: the whole target in that colour
  r.layers.push_back(fill);
  r.instances.push_back({4, 0, obj});
  game.AddRoom(r);
  StartGame();
  DrawFrame();
  EXPECT_PIXEL(2, 2, kRed);     // the back layer alone
  EXPECT_PIXEL(6, 2, kGreen);   // the instance over the back layer
  EXPECT_PIXEL(10, 2, kBlue);   // the front layer over the instance
  EXPECT_PIXEL(14, 2, kBlue);
  EXPECT_PIXEL(40, 30, 0xFF404040);
}

}  // namespace

namespace {

// Sequence elements: a sequence built into the game, placed on an asset
// layer, played one frame (the evaluation that builds its nodes) and drawn.
class SequencePixels : public LayerPixels {
 protected:
  static gamebuild::SequenceTrack Track(gamebuild::SequenceTrackKind kind, const char* name, int32_t value,
                                        float from = 0, float length = 10) {
    gamebuild::SequenceTrack t;
    t.kind = kind;
    t.name = name;
    if (value >= 0) {
      gamebuild::SequenceKeyframe k;
      k.key = from;
      k.length = length;
      gamebuild::SequenceChannel c;
      c.value = value;
      k.channels.push_back(c);
      t.keyframes.push_back(k);
    }
    return t;
  }
  static gamebuild::SequenceTrack Graphic(int32_t sprite) {
    return Track(gamebuild::SequenceTrackKind::Graphic, "graphic", sprite);
  }
  // A "position" parameter track holding (x, y) over the whole sequence.
  static gamebuild::SequenceTrack Position(float x, float y) {
    gamebuild::SequenceTrack t = Track(gamebuild::SequenceTrackKind::Real, "position", -1);
    t.subType = 14;
    gamebuild::SequenceKeyframe k;
    k.length = 10;
    k.channels.resize(2);
    k.channels[0].channel = 0;
    k.channels[0].real = x;
    k.channels[1].channel = 1;
    k.channels[1].real = y;
    t.keyframes.push_back(k);
    return t;
  }
  int32_t AddSequence(const char* name, std::vector<gamebuild::SequenceTrack> tracks, int32_t xorigin = 0,
                      int32_t yorigin = 0) {
    gamebuild::Sequence s;
    s.name = name;
    s.length = 10;
    s.speed = 1;
    s.speedType = 1;
    s.xorigin = xorigin;
    s.yorigin = yorigin;
    s.tracks = std::move(tracks);
    game.sequences.push_back(std::move(s));
    return int32_t(game.sequences.size() - 1);
  }
  // The element on an asset layer; the room starts, its sequences play one
  // frame and the room is drawn.
  void PlayAndDraw(const gamebuild::RoomLayerSequence& element) {
    gamebuild::Room r = LayerRoom();
    r.version = 3;
    gamebuild::RoomLayer l;
    l.name = "Show";
    l.type = gamebuild::RoomLayerType::Assets;
    l.sequences.push_back(element);
    r.layers.push_back(l);
    game.AddRoom(r);
    StartGame();
    CSequenceManager::UpdateRoom(Room_Current());
    DrawFrame();
  }
  struct Px {
    int x, y;
    uint32_t colour;
  };
  void ExpectPixels(std::initializer_list<Px> pixels) {
    for (const Px& p : pixels) EXPECT_PIXEL(p.x, p.y, p.colour);
  }
  static gamebuild::RoomLayerSequence Element(int32_t sequence, int32_t x, int32_t y) {
    gamebuild::RoomLayerSequence e;
    e.sequence = sequence;
    e.x = x;
    e.y = y;
    return e;
  }
};

// The element's position and scale move the sprite; its corners show.
TEST_F(SequencePixels, AGraphicTrackDrawsUnderTheElementsTransform) {
  const int q = AddSprite("spr_q", Quarters(), 1, 0, 0);
  gamebuild::RoomLayerSequence e = Element(AddSequence("seq", {Graphic(q)}), 20, 10);
  e.xscale = e.yscale = 2;
  PlayAndDraw(e);
  ExpectPixels({{21, 11, kRed}, {26, 11, kGreen}, {21, 16, kBlue}, {26, 16, kWhite}, {19, 11, kBlack},
                {28, 16, kBlack}});
}

// The sequence's origin stands at the element's position.
TEST_F(SequencePixels, TheSequencesOriginStandsAtTheElement) {
  const int q = AddSprite("spr_q", Quarters(), 1, 0, 0);
  PlayAndDraw(Element(AddSequence("seq", {Graphic(q)}, 8, 4), 20, 10));
  ExpectPixels({{12, 6, kRed}, {15, 9, kWhite}, {20, 10, kBlack}});
}

// A position track under the graphic track moves it through the node's
// matrix.
TEST_F(SequencePixels, ANodesMatrixMovesItsTrack) {
  const int q = AddSprite("spr_q", Quarters(), 1, 0, 0);
  gamebuild::SequenceTrack g = Graphic(q);
  g.children.push_back(Position(10, 5));
  PlayAndDraw(Element(AddSequence("seq", {g}), 20, 10));
  ExpectPixels({{30, 15, kRed}, {33, 18, kWhite}, {21, 11, kBlack}});
}

// A sequence track draws the sequence its key names, under its own node.
TEST_F(SequencePixels, ANestedSequenceIsDrawnUnderItsTrack) {
  const int q = AddSprite("spr_q", Quarters(), 1, 0, 0);
  const int32_t inner = AddSequence("seq_inner", {Graphic(q)});
  gamebuild::SequenceTrack nest = Track(gamebuild::SequenceTrackKind::Sequence, "nested", inner);
  nest.children.push_back(Position(4, 8));
  PlayAndDraw(Element(AddSequence("seq_outer", {nest}), 20, 10));
  ExpectPixels({{24, 18, kRed}, {27, 21, kWhite}, {21, 11, kBlack}});
}

// An instance track draws the instance the sequence made, where the track
// put it.
TEST_F(SequencePixels, AnInstanceTrackDrawsItsInstance) {
  const int red = AddSprite("spr_red", MakePicture(4, 4, [](int, int) { return kRed; }), 1, 0, 0);
  const int obj = AddObject("obj_red", red, 0);
  gamebuild::SequenceTrack inst = Track(gamebuild::SequenceTrackKind::Instance, "puppet", obj);
  inst.children.push_back(Position(6, 2));
  PlayAndDraw(Element(AddSequence("seq", {inst}), 20, 10));
  ExpectPixels({{26, 12, kRed}, {29, 15, kRed}, {25, 12, kBlack}});
  // An instance that is not visible is not drawn by its track.
  CRoom* room = Room_Current();
  auto* element = static_cast<CLayerSequenceElement*>(Layer_FindElement(room, room->m_layers.sequenceElements[0]));
  CSequenceInstance* playing = CSequenceManager::GetInstance(element->m_instanceId);
  ASSERT_NE(playing, nullptr);
  int32_t cursor = 0;
  auto* made = playing->instancesByTrackPath.Next(cursor);
  ASSERT_NE(made, nullptr);
  CInstance* puppet = CInstance::Find(made->value.instanceId);
  ASSERT_NE(puppet, nullptr);
  puppet->m_instFlags &= ~INSTFLAG_VISIBLE;
  DrawFrame();
  EXPECT_PIXEL(26, 12, kBlack);
}

// A clip mask draws its subject only where its mask drew: an 8 x 8 green
// subject under a 4 x 4 mask shows 4 x 4.
TEST_F(SequencePixels, AClipMaskShowsItsSubjectOnlyWhereItsMaskDrew) {
  const int white = AddSprite("spr_white", MakePicture(4, 4, [](int, int) { return kWhite; }), 1, 0, 0);
  const int green = AddSprite("spr_green", MakePicture(8, 8, [](int, int) { return kGreen; }), 1, 0, 0);
  gamebuild::SequenceTrack clip = Track(gamebuild::SequenceTrackKind::ClipMask, "clip", -1);
  gamebuild::SequenceTrack mask = Track(gamebuild::SequenceTrackKind::ClipMaskMask, "mask", -1);
  mask.children.push_back(Graphic(white));
  gamebuild::SequenceTrack subject = Track(gamebuild::SequenceTrackKind::ClipMaskSubject, "subject", -1);
  subject.children.push_back(Graphic(green));
  clip.children.push_back(mask);
  clip.children.push_back(subject);
  PlayAndDraw(Element(AddSequence("seq", {clip}), 20, 10));
  ExpectPixels({{20, 10, kGreen}, {23, 13, kGreen}, {25, 11, kBlack}, {21, 15, kBlack}});  // subject outside the mask
}

// Values a script may put on a node: a colour that is no number draws as 0
// (the red quarter black, the rest as it was); an image speed of -1e10 on
// a two-frame sprite still draws a frame.
TEST_F(SequencePixels, NodeValuesThatAreNoNumberOrHugeStillDraw) {
  const int q = AddSprite("spr_q", Quarters(), 1, 0, 0);
  const int two = AddSprite("spr_two", MakePicture(8, 4, [](int x, int) { return x < 4 ? kGreen : kBlue; }), 2, 0, 0);
  gamebuild::SequenceTrack moved = Graphic(two);
  moved.children.push_back(Position(10, 0));
  PlayAndDraw(Element(AddSequence("seq", {Graphic(q), moved}), 20, 10));
  CRoom* room = Room_Current();
  ASSERT_EQ(room->m_layers.sequenceCount, 1);
  auto* element = static_cast<CLayerSequenceElement*>(Layer_FindElement(room, room->m_layers.sequenceElements[0]));
  CSequenceInstance* inst = CSequenceManager::GetInstance(element->m_instanceId);
  ASSERT_NE(inst, nullptr);
  TrackEvalNode* first = inst->firstEvalNode;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  // Drawn last track first: the two-frame track (with its position child),
  // then the quarters.
  TrackEvalNode* quarters = first->next;
  for (TrackEvalNode* n = first; n; n = n->next) {
    n->imagespeed = -1e10f;
    n->setByScript |= SETBY_IMAGESPEED;
  }
  quarters->colormultiply[0] = NAN;
  DrawFrame();
  ExpectPixels({{21, 11, kBlack}, {22, 11, kGreen}, {21, 12, kBlue}, {22, 12, 0xFFFFFF00}, {31, 11, kGreen}});
}

// The frame a graphic track draws of a sprite without a sequence of its
// own: the time into the key times the sprite's rate (its speed, divided by
// the sequence's when it counts per second), wrapped into the frames both
// ways; an image index set by a script wins, truncated and held to the first
// and last frame.
TEST_F(SequencePixels, AGraphicTrackPicksItsFrameByTimeOrByTheScriptsIndex) {
  constexpr uint32_t kYellow = 0xFF00FFFF;
  const uint32_t colours[5] = {kRed, kGreen, kBlue, kWhite, kYellow};
  const int five = AddSprite("spr_five", MakePicture(20, 4, [&](int x, int) { return colours[x / 4]; }), 5, 0, 0);
  gamebuild::RoomLayerSequence e = Element(AddSequence("seq", {Graphic(five)}), 20, 10);
  e.headPosition = 7;
  PlayAndDraw(e);  // the head at 8: eight frames into the key
  CRoom* room = Room_Current();
  auto* element = static_cast<CLayerSequenceElement*>(Layer_FindElement(room, room->m_layers.sequenceElements[0]));
  CSequenceInstance* inst = CSequenceManager::GetInstance(element->m_instanceId);
  ASSERT_NE(inst, nullptr);
  TrackEvalNode* node = inst->firstEvalNode;
  ASSERT_NE(node, nullptr);
  CSprite* sprite = Sprite_Data(five);
  ASSERT_EQ(sprite->m_playbackSpeedType, 0);
  ASSERT_EQ(sprite->m_playbackSpeed, 30);
  struct Case {
    float spriteSpeed;
    int32_t spriteSpeedType;
    uint8_t bits;
    float speed, index;
    uint32_t colour;
  };
  const Case cases[] = {
      {30, 0, 0, 1, 0, kRed},                    // 30 a second over 1 a frame: t = 240, frame 0
      {30, 0, SETBY_IMAGESPEED, 0.025f, 0, kGreen},  // t = 6: frame 1
      {1, 1, 0, 1, 0, kWhite},                    // one a frame: t = 8, frame 3
      {1, 1, SETBY_IMAGESPEED, -1, 0, kBlue},     // t = -8 wraps to frame 2
      {1, 1, SETBY_IMAGESPEED, 0.125f, 0, kGreen},  // t = 1
      {0, 1, 0, 1, 0, kWhite},                    // speed 0 counts as 1
      {1, 1, SETBY_IMAGEINDEX, 1, 7, kYellow},    // past the last frame: the last
      {1, 1, SETBY_IMAGEINDEX, 1, -2, kRed},      // below the first: the first
      {1, 1, SETBY_IMAGEINDEX, 1, 2.9f, kBlue},   // truncated
  };
  for (const Case& c : cases) {
    sprite->m_playbackSpeed = c.spriteSpeed;
    sprite->m_playbackSpeedType = c.spriteSpeedType;
    node->setByScript = c.bits;
    node->imagespeed = c.speed;
    node->imageindex = c.index;
    DrawFrame();
    EXPECT_PIXEL(21, 11, c.colour) << "sprite speed " << c.spriteSpeed << " bits " << int(c.bits) << " speed "
                                   << c.speed << " index " << c.index;
  }
}

// A sequence track draws the keys the head crossed since the last frame, each
// while the head stands in it. Keys A (0 to 5, red) and B (5 to 10, green):
// the head from 3 to 4 draws A; from 4 to 5 it crossed A only and stands in
// neither, so nothing is drawn (not B from A's nodes); from 5 to 6 it draws B.
TEST_F(SequencePixels, ANestedTrackDrawsTheKeysTheHeadCrossed) {
  const int red = AddSprite("spr_red", MakePicture(4, 4, [](int, int) { return kRed; }), 1, 0, 0);
  const int green = AddSprite("spr_green", MakePicture(4, 4, [](int, int) { return kGreen; }), 1, 0, 0);
  const int32_t a = AddSequence("seq_a", {Graphic(red)});
  const int32_t b = AddSequence("seq_b", {Graphic(green)});
  gamebuild::SequenceTrack nest = Track(gamebuild::SequenceTrackKind::Sequence, "nested", a, 0, 5);
  nest.keyframes.push_back(Track(gamebuild::SequenceTrackKind::Sequence, "", b, 5, 5).keyframes[0]);
  gamebuild::RoomLayerSequence e = Element(AddSequence("seq_outer", {nest}), 20, 10);
  e.headPosition = 3;
  PlayAndDraw(e);
  EXPECT_PIXEL(21, 11, kRed);
  CSequenceManager::UpdateRoom(Room_Current());
  DrawFrame();
  EXPECT_PIXEL(21, 11, kBlack);
  CSequenceManager::UpdateRoom(Room_Current());
  DrawFrame();
  EXPECT_PIXEL(21, 11, kGreen);
}

}  // namespace
