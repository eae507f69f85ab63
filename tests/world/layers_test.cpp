// Room layers: layer records laid out by hand from the ROOM field lists, the
// layer and element lists and maps, instances on dynamic layers, tile map
// resizing, the per-step layer update and the legacy tiles of a room.
#include <cstring>

#include "anim/sequence.h"
#include "assets/background.h"
#include "base/game_data.h"
#include "data/buffer.h"
#include "draw/tile_functions.h"
#include "support/le_bytes.h"
#include "game/game_chunks.h"
#include "lib/misc_functions.h"
#include "world/deferred_lists.h"
#include "lib/layer_functions.h"
#include "world/room_layers.h"
#include "world/room_step.h"
#include "world/save_fields.h"
#include "world_fixture.h"

namespace {

// Little-endian bytes with offsets patched in later.
struct Bytes {
  std::vector<uint8_t> b = std::vector<uint8_t>(8, 0);  // offsets below 8 are never used
  uint32_t Pos() const { return uint32_t(b.size()); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  uint32_t Text(const char* s) {
    const uint32_t at = Pos();
    for (const char* p = s; *p; ++p) b.push_back(uint8_t(*p));
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
    return at;
  }
  void Patch(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + uint32_t(i)] = uint8_t(v >> (8 * i));
  }
  // The common 36 bytes of a layer record.
  void LayerHead(uint32_t name, int32_t id, int32_t type, int32_t depth, float x, float y, float hs, float vs,
                 int32_t visible) {
    U32(name);
    I32(id);
    I32(type);
    I32(depth);
    F32(x);
    F32(y);
    F32(hs);
    F32(vs);
    I32(visible);
  }
};

class LayerTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_GameHeader.newerRuntime = true;
    Layer_InitPools();
  }
  void TearDown() override {
    g_Layers.targetRoom = -1;
    WorldTest::TearDown();
  }
  // Makes the bytes the game image (the loader's checks run against it).
  const uint8_t* Image(const Bytes& bytes) {
    auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.b.size()));
    std::memcpy(image, bytes.b.data(), bytes.b.size());
    GameData_SetImage(image, bytes.b.size());
    return image;
  }
  static std::vector<int32_t> Depths(CRoom* room) {
    std::vector<int32_t> d;
    for (CLayer* l = room->m_layers.first; l; l = l->m_pNext) d.push_back(l->m_depth);
    return d;
  }
  static std::vector<int32_t> ElementIds(CLayer* layer) {
    std::vector<int32_t> ids;
    for (CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext) ids.push_back(e->m_id);
    return ids;
  }
};

// Four layer records, one of each type, with the fields of the ROOM layout.
Bytes HandLaidLayers(uint32_t* list) {
  Bytes f;
  const uint32_t inst = f.Text("Inst"), sky = f.Text("Sky"), things = f.Text("Things"), ground = f.Text("Ground"),
                 star = f.Text("star");
  *list = f.Pos();
  f.U32(4);
  const uint32_t table = f.Pos();
  for (int i = 0; i < 4; ++i) f.U32(0);

  f.Patch(table, f.Pos());
  f.LayerHead(inst, 7, 2, 5, 0, 0, 0, 0, 1);
  f.I32(2);
  f.I32(100005);
  f.I32(100006);

  f.Patch(table + 4, f.Pos());
  f.LayerHead(sky, 3, 1, 200, 1.5f, -2, 0.25f, 0, 0);
  for (int32_t v : {1, 0, 4, 1, 0, 1}) f.I32(v);  // visible, foreground, sprite, htiled, vtiled, stretch
  f.U32(0x80332211);
  f.F32(2);
  f.F32(0.5f);
  f.I32(1);

  f.Patch(table + 8, f.Pos());
  f.LayerHead(things, 9, 3, 50, 0, 0, 0, 0, 1);
  const uint32_t lists = f.Pos();
  f.U32(0);
  f.U32(0);
  f.U32(0);  // no sequences
  f.Patch(lists, f.Pos());
  f.U32(1);
  const uint32_t tileTable = f.Pos();
  f.U32(0);
  f.Patch(tileTable, f.Pos());
  for (int32_t v : {16, 32, 6, 8, 0, 24, 12, 77, 10000001}) f.I32(v);  // x y index left top w h depth id
  f.F32(2);
  f.F32(-1);
  f.U32(0xFF00FF00);
  f.Patch(lists + 4, f.Pos());
  f.U32(1);
  const uint32_t spriteTable = f.Pos();
  f.U32(0);
  f.Patch(spriteTable, f.Pos());
  f.U32(star);
  for (int32_t v : {5, 40, 60}) f.I32(v);  // sprite, x, y
  f.F32(1.5f);
  f.F32(0.5f);
  f.U32(0x7F0000FF);
  f.F32(2);   // image speed
  f.I32(1);   // speed type
  f.F32(3);   // image index
  f.F32(45);  // angle

  f.Patch(table + 12, f.Pos());
  f.LayerHead(ground, 12, 4, 100, 0, 0, 0, 0, 1);
  for (int32_t v : {2, 3, 2}) f.I32(v);  // tile set, width, height
  for (uint32_t w : {1u, 2u, 3u, 0x10000004u, 0x20000005u, 0x40000006u}) f.U32(w);
  return f;
}

TEST_F(LayerTest, HandLaidLayerRecordsLoadFieldForField) {
  uint32_t list = 0;
  const uint8_t* image = Image(HandLaidLayers(&list));
  CRoom* room = MakeRoom();
  Layer_LoadRoomLayers(room, image + list);

  EXPECT_EQ(Depths(room), (std::vector<int32_t>{5, 50, 100, 200}));
  EXPECT_GE(g_Layers.highestLoadedId, 12);
  CLayer* inst = Layer_FindById(room, 7);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(Layer_FindByName(room, "inST"), inst);
  EXPECT_EQ(Layer_FindInstanceLayerId(room, 100006), 7);
  EXPECT_EQ(inst->m_elementCount, 2);
  // Linked to the front one by one: the definition lists them in reverse.
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(inst->m_pFirstElement)->m_instanceId, 100006);

  CLayer* sky = Layer_FindById(room, 3);
  ASSERT_NE(sky, nullptr);
  EXPECT_FALSE(sky->m_visible);
  EXPECT_EQ(sky->m_x, 1.5f);
  EXPECT_EQ(sky->m_y, -2.0f);
  EXPECT_EQ(sky->m_hspeed, 0.25f);
  auto* bg = static_cast<CLayerBackgroundElement*>(sky->m_pFirstElement);
  ASSERT_EQ(bg->m_type, LAYER_ELEMENT_BACKGROUND);
  EXPECT_EQ(bg->m_pName, sky->m_pName);
  const CLayerBackgroundData& b = *bg->m_pBackground;
  EXPECT_TRUE(b.visible && !b.foreground && b.htiled && !b.vtiled && b.stretch);
  EXPECT_EQ(b.sprite, 4);
  EXPECT_EQ(b.blend, 0x332211);
  EXPECT_FLOAT_EQ(b.alpha, 128.0f / 255.0f);
  EXPECT_EQ(b.imageIndex, 2.0f);
  EXPECT_EQ(b.imageSpeed, 0.5f);
  EXPECT_EQ(b.speedType, 1);

  CLayer* things = Layer_FindById(room, 9);
  ASSERT_NE(things, nullptr);
  ASSERT_EQ(things->m_elementCount, 2);
  auto* sprite = static_cast<CLayerSpriteElement*>(Layer_FindElementByName(things, "STAR"));
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->m_spriteIndex, 5);
  EXPECT_EQ(sprite->m_x, 40.0f);
  EXPECT_EQ(sprite->m_y, 60.0f);
  EXPECT_EQ(sprite->m_xscale, 1.5f);
  EXPECT_EQ(sprite->m_blend, 0x0000FFu);
  EXPECT_FLOAT_EQ(sprite->m_alpha, 127.0f / 255.0f);
  EXPECT_EQ(sprite->m_imageSpeed, 2.0f);
  EXPECT_EQ(sprite->m_speedType, 1);
  EXPECT_EQ(sprite->m_imageIndex, 3.0f);
  EXPECT_EQ(sprite->m_headPosition, 3.0f);
  EXPECT_EQ(sprite->m_angle, 45.0f);
  CLayerTileElement* tile = nullptr;
  for (CLayerElementBase* e = things->m_pFirstElement; e; e = e->m_pNext)
    if (e->m_type == LAYER_ELEMENT_TILE) tile = static_cast<CLayerTileElement*>(e);
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(tile->m_visible);
  EXPECT_EQ(tile->m_index, 6);
  EXPECT_EQ(tile->m_x, 16.0f);
  EXPECT_EQ(tile->m_y, 32.0f);
  EXPECT_EQ(tile->m_left, 8);
  EXPECT_EQ(tile->m_top, 0);
  EXPECT_EQ(tile->m_width, 24);
  EXPECT_EQ(tile->m_height, 12);
  EXPECT_EQ(tile->m_xscale, 2.0f);
  EXPECT_EQ(tile->m_yscale, -1.0f);
  EXPECT_EQ(tile->m_blend, 0x00FF00u);
  EXPECT_EQ(tile->m_alpha, 1.0f);

  CLayer* ground = Layer_FindById(room, 12);
  ASSERT_NE(ground, nullptr);
  auto* map = static_cast<CLayerTilemapElement*>(ground->m_pFirstElement);
  ASSERT_EQ(map->m_type, LAYER_ELEMENT_TILEMAP);
  EXPECT_EQ(map->m_tileset, 2);
  EXPECT_EQ(map->m_width, 3);
  EXPECT_EQ(map->m_height, 2);
  EXPECT_EQ(map->m_mask, 0x7fffffffu);
  EXPECT_TRUE(GameData_Contains(map->m_pTiles));
  EXPECT_EQ(map->m_pTiles[4], 0x20000005u);

  // A live copy keeps the ids and the order, and owns its tile words.
  CRoom copy;
  Layer_CopyRoomLayers(&copy, room);
  EXPECT_EQ(Depths(&copy), Depths(room));
  CLayer* copiedInst = Layer_FindById(&copy, 7);
  ASSERT_NE(copiedInst, nullptr);
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(copiedInst->m_pFirstElement)->m_instanceId, 100005);
  auto* copiedMap = static_cast<CLayerTilemapElement*>(Layer_FindById(&copy, 12)->m_pFirstElement);
  EXPECT_EQ(copiedMap->m_id, map->m_id);
  EXPECT_FALSE(GameData_Contains(copiedMap->m_pTiles));
  copiedMap->m_pTiles[0] = 9;
  EXPECT_EQ(map->m_pTiles[0], 1u);
  EXPECT_EQ(Layer_FindElement(&copy, sprite->m_id)->m_type, LAYER_ELEMENT_SPRITE);
  Layer_ClearRoom(&copy);
}

TEST_F(LayerTest, DamagedLayerDataIsRefused) {
  struct Case {
    const char* what;
    int32_t cut;  // bytes kept of the image (0 = all)
    uint32_t badOffset;
  };
  for (const Case& c : {Case{"record past the end", 0, 0x7FFFFFF0u}, Case{"tile words cut short", -8, 0}}) {
    SCOPED_TRACE(c.what);
    uint32_t list = 0;
    Bytes f = HandLaidLayers(&list);
    if (c.badOffset) f.Patch(list + 4, c.badOffset);
    if (c.cut) f.b.resize(f.b.size() + size_t(c.cut));
    const uint8_t* image = Image(f);
    CRoom* room = MakeRoom();
    EXPECT_THROW(Layer_LoadRoomLayers(room, image + list), GameDataError);
    Layer_ClearRoom(room);
  }
}

TEST_F(LayerTest, LayersKeepDepthOrderAndDynamicLayersMerge) {
  CRoom* room = MakeRoom();
  CLayer* a = Layer_CreateLayer(room, 10, "a");
  CLayer* b = Layer_CreateLayer(room, 20, "b");
  CLayer* c = Layer_CreateLayer(room, 10, "c");
  EXPECT_EQ(room->m_layers.first, a);
  EXPECT_EQ(a->m_pNext, c);  // newest of equal depths comes last
  EXPECT_EQ(c->m_pNext, b);
  EXPECT_EQ(c->m_id, a->m_id + 2);

  Layer_SetDepth(room, b, 10, false);  // smaller: before the layers of its new depth
  EXPECT_EQ(room->m_layers.first, b);
  Layer_SetDepth(room, b, 30, false);
  Layer_SetDepth(room, a, 30, true);  // greater: after them; not dynamic, no merge
  EXPECT_EQ(room->m_layers.last, a);
  EXPECT_EQ(room->m_layers.count, 3);

  CLayer* d1 = Layer_CreateDynamic(room, 40);
  CLayer* d2 = Layer_CreateDynamic(room, 50);
  auto* s = Layer_NewSpriteElement();
  const int32_t id = Layer_AddElement(room, d1, s, false);
  const int32_t d1Id = d1->m_id;
  Layer_SetDepth(room, d1, 50, true);
  EXPECT_EQ(Layer_FindById(room, d1Id), nullptr);
  CLayer* holder = nullptr;
  EXPECT_EQ(Layer_FindElement(room, id, &holder), s);
  EXPECT_EQ(holder, d2);
  EXPECT_EQ(room->m_layers.count, 4);
}

// Element ids go on from the largest int32 to 0, past the ids the room
// holds (a long run makes 2^31 elements; the counter is set there).
TEST_F(LayerTest, ElementIdsStartAgainAtZeroPastTheLargest) {
  CRoom* room = MakeRoom();
  CLayer* layer = Layer_CreateLayer(room, 10, "a");
  g_Layers.nextElementId = 0;
  const int32_t zero = Layer_AddElement(room, layer, Layer_NewSpriteElement(), false);
  g_Layers.nextElementId = INT32_MAX;
  EXPECT_EQ(Layer_AddElement(room, layer, Layer_NewSpriteElement(), false), INT32_MAX);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(Layer_AddElement(room, layer, Layer_NewSpriteElement(), false), 1) << "0 is the room's";
  EXPECT_NE(Layer_FindElement(room, INT32_MAX), nullptr);
  EXPECT_NE(Layer_FindElement(room, 0), nullptr);
}

TEST_F(LayerTest, InstancesLiveOnDynamicLayersThatFollowTheirDepth) {
  MakeObject(0);
  CRoom* room = MakeRoom();
  CInstance* a = room->AddInstanceAtDepth(0, 0, 10, 0);
  a->i_depth = 10.9f;
  CInstance* b = room->AddInstanceAtDepth(0, 0, 10, 0);
  ASSERT_TRUE(a->m_instFlags & INSTFLAG_ON_LAYER);
  EXPECT_EQ(a->m_layerId, b->m_layerId);  // depths 10 and 10.9 share one layer
  CLayer* shared = Layer_FindById(room, a->m_layerId);
  ASSERT_TRUE(shared && shared->m_dynamic);

  // A large change moves the instance to the dynamic layer of its new depth.
  b->i_depth = 40;
  Layer_UpdateInstanceDepth(room, b);
  CLayer* moved = Layer_FindById(room, b->m_layerId);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->m_depth, 40);
  EXPECT_NE(moved, shared);

  // Alone on its layer, a small change carries the layer along.
  b->i_depth = 59.9f;
  Layer_UpdateInstanceDepth(room, b);
  EXPECT_EQ(Layer_FindById(room, b->m_layerId), moved);
  EXPECT_EQ(moved->m_depth, 59);

  // The last instance leaving a dynamic layer takes it away.
  const int32_t sharedId = shared->m_id;
  room->RemoveInstance(a, true);
  EXPECT_EQ(Layer_FindById(room, sharedId), nullptr);
  EXPECT_FALSE(a->m_instFlags & INSTFLAG_ON_LAYER);
  delete a;
}

// An instance whose element the room still holds while the instance itself
// is not flagged as on a layer is not added twice; an instance named with a
// layer it is not on stays where it is. Each says so on the error console.
TEST_F(LayerTest, InstancesOnTheWrongLayerAreReportedAndLeftAlone) {
  MakeObject(0);
  CRoom* room = MakeRoom();
  CInstance* a = room->AddInstanceAtDepth(0, 0, 10, 0);
  CLayer* home = Layer_FindById(room, a->m_layerId);
  ASSERT_NE(home, nullptr);
  CLayer* other = Layer_CreateLayer(room, 300, "Other");
  ASSERT_NE(other, nullptr);
  const int32_t homeId = home->m_id;

  Layer_RemoveInstanceFromLayer(room, other, a);
  EXPECT_NE(error.text.find("Layer system integrity compromised, instance " + std::to_string(a->i_id) +
                            " not on layer " + std::to_string(other->m_id)),
            std::string::npos)
      << error.text;
  EXPECT_TRUE(a->m_instFlags & INSTFLAG_ON_LAYER);
  EXPECT_EQ(a->m_layerId, homeId);

  error.text.clear();
  a->m_instFlags &= ~INSTFLAG_ON_LAYER;  // the flag lost, the element kept
  Layer_AddInstanceToLayer(room, other, a);
  EXPECT_NE(error.text.find("Attempting to add instance " + std::to_string(a->i_id) + " multiple times to a layer"),
            std::string::npos)
      << error.text;
  EXPECT_EQ(ElementIds(other).size(), 0u) << "the earlier element stays";
  a->m_instFlags |= INSTFLAG_ON_LAYER;
}

TEST_F(LayerTest, DestroyingALayerFromTheDestroyEventOfItsInstanceIsSafe) {
  InitMiscFunctions();
  InitLayerFunctions();
  CObject* obj = MakeObject(0);
  CRoom* room = MakeRoom();
  const int32_t layerId = Layer_Create(room, 0, "doomed");
  AddEvent(obj, EVENT_DESTROY, 0,
           listing::Print(listing::Str("destroying")) + listing::Do("layer_destroy", {listing::Str("doomed")}) +
               listing::Do("layer_create", {listing::Num(0), listing::Str("fresh")}));
  CLayer* layer = Layer_FindById(room, layerId);
  for (int i = 0; i < 3; ++i) room->AddInstanceOnLayer(0, 0, layer, 0);
  Layer_Destroy(room, layerId);
  EXPECT_EQ(Layer_FindById(room, layerId), nullptr);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"destroying", "destroying", "destroying"}));
  EXPECT_NE(Layer_FindByName(room, "fresh"), nullptr);
}

TEST_F(LayerTest, ResizedTileMapsKeepTheirSharedBlock) {
  struct Case {
    int32_t w, h;
    std::vector<uint32_t> expected;
    bool resized = true;
  };
  // The 3 x 2 map 1 2 3 / 4 5 6. Past the cells a game file's map may have
  // (1073741823) the map stays as it was.
  EXPECT_TRUE(Layer_TilemapFits(1073741823, 1));
  EXPECT_FALSE(Layer_TilemapFits(1073741824, 1));
  EXPECT_TRUE(Layer_TilemapFits(INT32_MAX, 0));
  for (const Case& c : {Case{2, 3, {1, 2, 4, 5, 0, 0}}, Case{0, 0, {1}}, Case{4, 1, {1, 2, 3, 0}},
                        Case{INT32_MAX, 2, {1, 2, 3, 4, 5, 6}, false}, Case{32768, 32768, {1, 2, 3, 4, 5, 6}, false}}) {
    CLayerTilemapElement* map = Layer_NewTilemapElement();
    map->m_width = 3;
    map->m_height = 2;
    map->m_pTiles = static_cast<uint32_t*>(KX_ALLOC(6 * 4));
    for (uint32_t i = 0; i < 6; ++i) map->m_pTiles[i] = i + 1;
    EXPECT_EQ(Layer_ResizeTilemap(map, c.w, c.h), c.resized);
    EXPECT_EQ(size_t(map->m_width) * size_t(map->m_height), c.expected.size());
    EXPECT_EQ(std::vector<uint32_t>(map->m_pTiles, map->m_pTiles + c.expected.size()), c.expected);
    CRoom* room = MakeRoom();
    CLayer* layer = Layer_CreateLayer(room, 0, nullptr);
    ASSERT_GE(Layer_AddElement(room, layer, map, false), 0);
    Layer_ClearRoom(room);  // frees the words
  }
}

TEST_F(LayerTest, TheStepMovesLayersAndWrapsAnimationOncePerStep) {
  const int sprite = MakeSprite(0, 0, 7, 7);
  Sprite_Data(sprite)->m_numFrames = 4;
  CRoom* room = MakeRoom();
  CLayer* layer = Layer_CreateLayer(room, 0, "bg");
  layer->m_hspeed = 2;
  layer->m_vspeed = -1;
  struct Case {
    float index, speed;
    float expected;
  };
  for (const Case& c : {Case{4.5f, 1, 1.5f}, Case{0.5f, -1, 3.5f}, Case{8.5f, 1, 5.5f}}) {
    auto* e = Layer_NewBackgroundElement();
    e->m_pBackground = new CLayerBackgroundData();
    e->m_pBackground->sprite = sprite;
    e->m_pBackground->imageIndex = c.index;
    e->m_pBackground->imageSpeed = c.speed;
    e->m_pBackground->speedType = 1;
    ASSERT_GE(Layer_AddElement(room, layer, e, true), 0);
    CRoom_UpdateLayers(room);
    EXPECT_FLOAT_EQ(e->m_pBackground->imageIndex, c.expected);
  }
  EXPECT_EQ(layer->m_x, 6.0f);
  EXPECT_EQ(layer->m_y, -3.0f);
}

TEST_F(LayerTest, LegacyTilesByDepthPositionAndId) {
  CRoom* room = MakeRoom();
  auto tile = [](float x, float y, int32_t w, int32_t h, float depth, float xscale = 1) {
    RoomTile t{};
    t.x = x, t.y = y, t.width = w, t.height = h, t.depth = depth, t.xscale = xscale, t.yscale = 1, t.visible = true;
    return t;
  };
  for (int i = 0; i < 11; ++i) room->AddTile(tile(0, 0, 10, 10, 50));
  EXPECT_EQ(room->m_tileCapacity, 20);
  room->DeleteTileLayer(50);
  EXPECT_EQ(room->m_tiles, nullptr);
  EXPECT_EQ(room->m_tileCapacity, 0);

  // x from 68 up to but not including 100.
  const int32_t flipped = room->AddTile(tile(100, 50, 32, 10, 7, -1));
  EXPECT_EQ(room->FindTileAt(7, 68, 55), flipped);
  EXPECT_EQ(room->FindTileAt(7, 100, 55), -1);
  // Equal distances: the earlier tile wins.
  const int32_t left = room->AddTile(tile(0, 0, 10, 10, 3));
  room->AddTile(tile(10, 0, 10, 10, 3));
  EXPECT_EQ(room->FindTileAt(3, 10, 5), left + 1);  // only the second holds x 10
  room->AddTile(tile(0, 0, 20, 10, 3));
  EXPECT_EQ(room->FindTileAt(3, 5, 5), left);  // centres (5,5) and (10,5): the first is nearer

  const int32_t id = room->m_tiles[left].id;
  EXPECT_EQ(room->FindTile(id), left);
  room->SetTileLayerDepth(3, 30);
  room->AddTile(tile(0, 0, 1, 1, 10));
  room->AddTile(tile(0, 0, 1, 1, 20));
  room->SortTilesByDepth();
  std::vector<float> depths;
  for (int32_t i = 0; i < room->m_tileCount; ++i) depths.push_back(room->m_tiles[i].depth);
  EXPECT_EQ(depths, (std::vector<float>{30, 30, 30, 20, 10, 7}));
  room->DeleteTilesAt(30, 5, 5);
  EXPECT_EQ(room->FindTile(id), -1);
  EXPECT_EQ(room->m_tileCount, 4);  // the tile at x 10 does not hold (5, 5)
}

// tile_layer_find's choice among the tiles of a depth that hold the point:
// the centre nearest to it, and on equal distances the tile earlier in the
// room's array, whichever of the two that is.
TEST_F(LayerTest, LegacyTileFindTakesTheEarlierTileOnATie) {
  struct Box {
    float x, y;
    int32_t w, h;
  };
  const struct {
    const char* name;
    std::vector<Box> tiles;  // in the order they are added
    float x, y;
    int32_t found;  // index among them
  } cases[] = {
      {"the same box twice", {{0, 0, 10, 10}, {0, 0, 10, 10}}, 5, 5, 0},
      {"centres 2 left and 2 right", {{0, 0, 10, 10}, {4, 0, 10, 10}}, 7, 5, 0},
      {"the same, added the other way", {{4, 0, 10, 10}, {0, 0, 10, 10}}, 7, 5, 0},
      {"centres 3 above and 3 below, after a farther one", {{0, 0, 40, 40}, {0, 2, 10, 10}, {0, 8, 10, 10}}, 5, 10, 1},
      {"one nearer", {{0, 0, 10, 10}, {2, 0, 10, 10}}, 8, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRoom* room = MakeRoom();
    std::vector<int32_t> ids;
    room->AddTile(RoomTile{});  // another depth first: indices and ids differ from the tiles' places below
    for (const Box& b : c.tiles) {
      RoomTile t{};
      t.x = b.x, t.y = b.y, t.width = b.w, t.height = b.h, t.depth = 40, t.xscale = 1, t.yscale = 1;
      t.visible = true;
      ids.push_back(room->m_tiles[room->AddTile(t)].id);
    }
    const int32_t at = room->FindTileAt(40, c.x, c.y);
    ASSERT_GE(at, 0);
    EXPECT_EQ(room->m_tiles[at].id, ids[size_t(c.found)]);
  }
}

// The legacy tile built-ins by name: a tile added with its defaults, each
// setter read back by its getter (background and alpha unchecked), the
// layer forms on the tile's depth, an unknown id, and no room at all.
TEST_F(LayerTest, LegacyTileFieldsRoundTripByName) {
  InitTileFunctions();
  Background_Init();
  const int32_t background = Background_Create();
  CRoom* room = MakeRoom();
  auto R = [](double d) { return RValue_Real(d); };
  const double id = CallBuiltin("tile_add", nullptr, {R(background), R(1), R(2), R(3), R(4), R(10), R(20), R(100)});
  ASSERT_EQ(builtinError, "");
  auto get = [&](const char* name) { return CallBuiltin(name, nullptr, {R(id)}); };
  struct Field {
    const char* getter;
    double value;
  };
  for (const Field& f : {Field{"tile_get_x", 10}, Field{"tile_get_y", 20}, Field{"tile_get_left", 1},
                         Field{"tile_get_top", 2}, Field{"tile_get_width", 3}, Field{"tile_get_height", 4},
                         Field{"tile_get_depth", 100}, Field{"tile_get_visible", 1}, Field{"tile_get_xscale", 1},
                         Field{"tile_get_yscale", 1}, Field{"tile_get_blend", 16777215}, Field{"tile_get_alpha", 1},
                         Field{"tile_get_background", double(background)}})
    EXPECT_EQ(get(f.getter), f.value) << f.getter;

  CallBuiltin("tile_set_visible", nullptr, {R(id), R(0)});
  CallBuiltin("tile_set_background", nullptr, {R(id), R(77)});
  CallBuiltin("tile_set_region", nullptr, {R(id), R(5), R(6), R(7), R(8)});
  CallBuiltin("tile_set_position", nullptr, {R(id), R(30), R(40)});
  CallBuiltin("tile_set_depth", nullptr, {R(id), R(50)});
  CallBuiltin("tile_set_scale", nullptr, {R(id), R(2), R(-1)});
  CallBuiltin("tile_set_blend", nullptr, {R(id), R(255)});
  CallBuiltin("tile_set_alpha", nullptr, {R(id), R(1.5)});
  for (const Field& f : {Field{"tile_get_visible", 0}, Field{"tile_get_background", 77}, Field{"tile_get_left", 5},
                         Field{"tile_get_top", 6}, Field{"tile_get_width", 7}, Field{"tile_get_height", 8},
                         Field{"tile_get_x", 30}, Field{"tile_get_y", 40}, Field{"tile_get_depth", 50},
                         Field{"tile_get_xscale", 2}, Field{"tile_get_yscale", -1}, Field{"tile_get_blend", 255},
                         Field{"tile_get_alpha", 1.5}})
    EXPECT_EQ(get(f.getter), f.value) << f.getter;
  EXPECT_EQ(CallBuiltin("tile_get_id", nullptr, {R(0)}), id);
  EXPECT_EQ(CallBuiltin("tile_get_id", nullptr, {R(1)}), -1);
  CallBuiltin("tile_layer_show", nullptr, {R(50)});
  EXPECT_EQ(get("tile_get_visible"), 1);
  CallBuiltin("tile_layer_hide", nullptr, {R(50)});
  EXPECT_EQ(get("tile_get_visible"), 0);

  EXPECT_EQ(CallBuiltin("tile_get_x", nullptr, {R(id + 999)}), 0);
  EXPECT_EQ(builtinError, "Tile does not exist.");
  CallBuiltin("tile_set_alpha", nullptr, {R(id + 999), R(0)});
  EXPECT_EQ(builtinError, "Tile does not exist.");

  CallBuiltin("tile_layer_delete", nullptr, {R(50)});
  EXPECT_EQ(CallBuiltin("tile_get_count", nullptr, {}), 0);
  EXPECT_EQ(room->m_tileCount, 0);
  Room_SetCurrent(nullptr);
  for (const char* name : {"tile_get_x", "tile_exists", "tile_get_count"}) {
    EXPECT_EQ(CallBuiltin(name, nullptr, {R(id)}), -1) << name;
    EXPECT_EQ(builtinError, "") << name;
  }
  Background_Init();
}

// Called with fewer arguments than registered, a legacy tile built-in reads
// undefined for the rest (the reader's error), never past the passed block.
TEST_F(LayerTest, LegacyTileBuiltinsCalledShortReadUndefined) {
  InitTileFunctions();
  Background_Init();
  const int32_t background = Background_Create();
  MakeRoom();
  auto R = [](double d) { return RValue_Real(d); };
  const double id = CallBuiltin("tile_add", nullptr, {R(background), R(1), R(2), R(3), R(4), R(10), R(20), R(100)});
  ASSERT_EQ(builtinError, "");
  struct Short {
    const char* name;
    std::vector<double> given;
  };
  for (const Short& c : {Short{"tile_add", {double(background), 1}}, Short{"tile_get_x", {}},
                         Short{"tile_set_region", {id, 5}}, Short{"tile_set_scale", {id}},
                         Short{"tile_layer_shift", {100}}, Short{"tile_layer_find", {100, 10}},
                         Short{"tile_layer_depth", {100}}, Short{"tile_layer_delete_at", {}}}) {
    std::vector<RValue> args;
    for (double d : c.given) args.push_back(R(d));
    CallBuiltin(c.name, nullptr, args);
    EXPECT_NE(builtinError.find("undefined"), std::string::npos) << c.name << ": " << builtinError;
  }
  EXPECT_EQ(CallBuiltin("tile_get_count", nullptr, {}), 1);
  Background_Init();
}

TEST_F(LayerTest, DefinitionsAddedBeforeEntryFollowTheCounters) {
  CRoom* room = MakeRoom();
  const int32_t last = Room_LastInstanceId();
  const int32_t a = room->AddInstanceDefinition(3.9f, -2.5f, 0);
  const int32_t b = room->AddInstanceDefinition(0, 0, 0);
  EXPECT_EQ(a, last + 1);
  EXPECT_EQ(b, last + 2);
  ASSERT_EQ(room->m_pInstanceDefinitions->count, 2);
  const uint8_t* d = room->m_pInstanceDefinitions->records[0];
  EXPECT_EQ(GameData_I32(d + ROOMINST_X), 3);
  EXPECT_EQ(GameData_I32(d + ROOMINST_Y), -2);
  EXPECT_EQ(GameData_U32(d + ROOMINST_COLOUR), 0xFFFFFFFFu);
  EXPECT_EQ(GameData_F32(d + ROOMINST_XSCALE), 1.0f);
  const int32_t tileId = room->AddTileDefinition(1, 0, 0, 16, 16, 5, 6, 100, 1, 1, 0xFFFFFF);
  EXPECT_EQ(tileId, Room_LastTileId());
  room->ClearTileDefinitions();
  EXPECT_EQ(room->m_pTileDefinitions->count, 0);
  EXPECT_EQ(room->m_pInstanceDefinitions->count, 2);
}

// One layer's save record laid out from the field list: read, then written
// back byte for byte (element ids are fresh; names and masks are kept).
TEST_F(LayerTest, ASavedLayerRecordReadsAndWritesBackTheSameBytes) {
  LEBytes r;
  r.S32(21).Str("Floor").S32(40).F32(1.5f).F32(-2).F32(0.25f).F32(0).S32(1).S32(0).S32(3).S32(-1).S32(-1);
  r.S32(1).S32(1).S32(0).S32(4).S32(1).S32(0).F32(2).F32(1).S32(0).S32(0x102030).F32(0.5f).F32(1).F32(1).S32(0);
  r.S32(1).S32(2).Str("Floor").F32(8).F32(0).S32(2).S32(1).F32(0.5f).U32(0x10000001).U32(3).U32(0x7FFFFFFF);
  r.S32(1).S32(5).F32(1).S32(0).F32(1).F32(1).F32(90).U32(0xFFFFFFFF).F32(1).F32(10).F32(20);
  r.S32(1).S32(1).S32(6).F32(4).F32(5).S32(16).S32(8).F32(1).F32(-1).F32(0).U32(0xFF).F32(1).S32(2).S32(3);
  Buffer_Standard in(int32_t(r.b.size()), buffer_grow, 1);
  ASSERT_TRUE(in.WriteBlock(r.b.data(), 1, int32_t(r.b.size())));
  in.Seek(buffer_seek_start, 0);
  CRoom room;
  ASSERT_TRUE(Layer_ReadFromSave(&room, &in));
  CLayer* layer = Layer_FindById(&room, 21);
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(layer->m_pName, "Floor");
  EXPECT_EQ(layer->m_elementCount, 4);
  EXPECT_EQ(Layer_FindElementByName(layer, "floor")->m_type, LAYER_ELEMENT_TILEMAP);

  Buffer_Standard out(64, buffer_grow, 1);
  Layer_WriteRoomToSave(&room, &out);
  const std::string written(reinterpret_cast<const char*>(out.m_pData), size_t(out.m_Position));
  EXPECT_EQ(written, LEBytes().S32(1).b + r.b);
  Layer_ClearRoom(&room);

  // A tile map larger than what is left of the save is refused.
  std::string cut = r.b;
  const size_t size = r.b.find("Floor", 60) + 6 + 8;  // the width, after the name, x and y
  const int32_t huge = 1 << 30;
  std::memcpy(&cut[size], &huge, 4);
  Buffer_Standard bad(int32_t(cut.size()), buffer_grow, 1);
  ASSERT_TRUE(bad.WriteBlock(cut.data(), 1, int32_t(cut.size())));
  bad.Seek(buffer_seek_start, 0);
  CRoom damaged;
  EXPECT_FALSE(Layer_ReadFromSave(&damaged, &bad));
  Layer_ClearRoom(&damaged);
}

// A layer script held as a method has no index a save can carry: it is
// written as -1, beside an index written as it is, and comes back as none.
TEST_F(LayerTest, ASavedMethodLayerScriptLoadsBackAsNone) {
  CRoom room;
  CLayer* layer = Layer_CreateLayer(&room, 0, "Scripts");
  ASSERT_NE(layer, nullptr);
  RValue method;
  method.SetNewScriptRef();
  Layer_SetBeginScript(layer, &method);
  const RValue index = RValue_Real(3);
  Layer_SetEndScript(layer, &index);
  ASSERT_TRUE(Layer_HasBeginScript(layer));
  Buffer_Standard out(64, buffer_grow, 1);
  Layer_WriteRoomToSave(&room, &out);
  const std::string written(reinterpret_cast<const char*>(out.m_pData), size_t(out.m_Position));
  const std::string scripts = LEBytes().S32(-1).S32(3).b;
  EXPECT_NE(written.find(scripts), std::string::npos) << "begin -1, end 3";
  Layer_ClearRoom(&room);

  out.Seek(buffer_seek_start, 0);
  ASSERT_EQ(save_fields::ReadS32(&out), 1);  // the layer count
  CRoom back;
  ASSERT_TRUE(Layer_ReadFromSave(&back, &out));
  CLayer* read = Layer_FindByName(&back, "Scripts");
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(Layer_HasBeginScript(read));
  EXPECT_TRUE(Layer_HasEndScript(read));
  Layer_ClearRoom(&back);
}

// A tile map count is bounded by the least a map takes (29 bytes: an empty
// name and no cells): a layer ending in two such maps is whole.
TEST_F(LayerTest, SavedTileMapsCountAgainstTheLeastAMapTakes) {
  LEBytes r;
  r.S32(22).Str("L").S32(0).F32(0).F32(0).F32(0).F32(0).S32(1).S32(0).S32(-1).S32(-1).S32(-1);
  r.S32(0);  // backgrounds
  r.S32(2);
  for (int i = 0; i < 2; ++i) r.S32(1).Str("").F32(0).F32(0).S32(0).S32(0).F32(0).U32(0);
  r.S32(0).S32(0);  // sprites, tiles
  Buffer_Standard in(int32_t(r.b.size()), buffer_grow, 1);
  ASSERT_TRUE(in.WriteBlock(r.b.data(), 1, int32_t(r.b.size())));
  in.Seek(buffer_seek_start, 0);
  CRoom room;
  EXPECT_TRUE(Layer_ReadFromSave(&room, &in));
  CLayer* layer = Layer_FindById(&room, 22);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->m_elementCount, 2);
  Layer_ClearRoom(&room);
}

// A sequence element whose sequence was destroyed before the element was
// made ready (its room was not the current one) plays nothing, not the
// sequence that took the destroyed one's slot meanwhile.
TEST_F(LayerTest, ASequenceElementOfADestroyedSequencePlaysNothing) {
  CRoom* room = MakeRoom();
  CLayer* layer = Layer_CreateLayer(room, 0, "Show");
  CSequence* gone = CSequenceManager::CreateSequence();
  CLayerSequenceElement* e = Layer_NewSequenceElement();
  e->m_sequence = SlotRef_To(gone);
  ASSERT_GE(Layer_AddElement(room, layer, e, false), 0);
  CSequence* kept = CSequenceManager::CreateSequence();
  CLayerSequenceElement* f = Layer_NewSequenceElement();
  f->m_sequence = SlotRef_To(kept);
  ASSERT_GE(Layer_AddElement(room, layer, f, false), 0);
  CSequenceManager::DeleteSequence(gone);
  CSequence* taker = CSequenceManager::CreateSequence();
  ASSERT_EQ(taker->index, e->m_sequence.index);
  Layer_InitElement(room, layer, e);
  Layer_InitElement(room, layer, f);
  CSequenceInstance* played = CSequenceManager::GetInstance(e->m_instanceId);
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->sequenceIndex, -1);
  CSequenceInstance* other = CSequenceManager::GetInstance(f->m_instanceId);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->sequenceIndex, kept->index);
  Sequence_FreeTables();
}

}  // namespace
