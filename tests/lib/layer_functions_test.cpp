// The layer built-ins called as scripts call them: registration, argument
// count texts, activation by layer, the forced depth, tile masks in the
// index check, the target room and the defaults of getters on elements of
// another kind.
#include <cmath>

#include "assets/background.h"
#include "lib/layer_functions.h"
#include "world/room_layers.h"
#include "world/world_fixture.h"

namespace {

RValue Num(double d) { return RValue_Real(d); }
RValue Str(const char* s) {
  RValue v;
  v.InitString(s);
  return v;
}

class LayerFunctionTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_GameHeader.newerRuntime = true;
    Layer_InitPools();
    InitLayerFunctions();
  }
  void TearDown() override {
    g_Layers.targetRoom = -1;
    g_Layers.forceDepth = false;
    g_Layers.forcedDepth = 0;
    g_Layers.tilemapGlobalMask = 0x7fffffff;
    Background_Init();
    WorldTest::TearDown();
  }
  double Call(const char* name, std::vector<RValue> args = {}) { return CallBuiltin(name, nullptr, std::move(args)); }
  // The text of the script error the call raises ("" when none).
  std::string ErrorOf(const char* name, std::vector<RValue> args) {
    CallBuiltin(name, nullptr, std::move(args));
    return builtinError;
  }
};

TEST_F(LayerFunctionTest, TheFamilyIsRegisteredInOrderWithItsCounts) {
  struct Case {
    const char* name;
    int count;
  };
  int previous = -1;
  for (const Case& c : {Case{"layer_get_id", 1}, Case{"layer_create", 2}, Case{"layer_background_create", 2},
                        Case{"layer_sprite_create", 4}, Case{"instance_deactivate_layer", 1},
                        Case{"layer_tilemap_create", 6}, Case{"tilemap_set_width", 1}, Case{"draw_tile", 5},
                        Case{"tile_get_rotate", 1}, Case{"layer_tile_create", 8},
                        Case{"layer_instance_get_instance", 1}}) {
    int id = -1;
    ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
    EXPECT_EQ(Code_Function_GetArgCount(id), c.count) << c.name;
    EXPECT_GT(id, previous) << c.name;
    previous = id;
  }
  int sprite = -1, change = -1;
  ASSERT_TRUE(Code_Function_Find("layer_background_sprite", &sprite));
  ASSERT_TRUE(Code_Function_Find("layer_background_change", &change));
  BuiltinFunctionHandler a = nullptr, b = nullptr;
  Code_Function_Get(sprite, nullptr, &a, nullptr);
  Code_Function_Get(change, nullptr, &b, nullptr);
  EXPECT_EQ(a, b);
}

TEST_F(LayerFunctionTest, WrongArgumentCountsRaiseEachBuiltInsOwnText) {
  MakeRoom();
  struct Case {
    const char* name;
    int argc;
    std::string text;
  };
  for (const Case& c : {Case{"layer_tile_alpha", 1, "\"layer_tile_alpha\"() - wrong number of arguments"},
                        Case{"layer_tile_exists", 3, "layer_tile_exists() - takes one or two parameters"},
                        Case{"tile_get_index", 0, "tilemap_tile_get_index() - wrong number of arguments"},
                        Case{"layer_depth", 1, "layer_depth() - wrong number of parameters"},
                        Case{"layer_create", 0, "layer_create() - must have at least 1 argument"},
                        Case{"layer_get_all", 1, "layer_get_all() - doesn't take any arguments"},
                        Case{"layer_background_change", 1, "layer_background_sprite() - wrong number of arguments"},
                        Case{"tilemap_set", 1, "tilemap_set() - wrong number of arguments"}}) {
    std::vector<RValue> args(size_t(c.argc), Num(0));
    EXPECT_NE(ErrorOf(c.name, args).find(c.text), std::string::npos) << c.name << ": " << ErrorOf(c.name, args);
  }
}

TEST_F(LayerFunctionTest, ALayersInstancesAreDeactivatedAndActivatedTogether) {
  MakeObject(0);
  CRoom* room = MakeRoom();
  CLayer* layer = Layer_CreateLayer(room, 0, "things");
  CInstance* a = room->AddInstanceOnLayer(0, 0, layer, 0);
  CInstance* b = room->AddInstanceOnLayer(0, 0, layer, 0);
  ASSERT_GE(Layer_AddElement(room, layer, Layer_NewSpriteElement(), true), 0);
  Call("instance_deactivate_layer", {Num(layer->m_id)});
  EXPECT_TRUE((a->m_instFlags & b->m_instFlags) & INSTFLAG_DEACTIVATED);
  UpdateActiveLists();
  // The elements of deactivated instances sit at the end of the list.
  EXPECT_EQ(layer->m_pFirstElement->m_type, LAYER_ELEMENT_SPRITE);
  Call("instance_activate_layer", {Num(layer->m_id)});
  UpdateActiveLists();
  EXPECT_FALSE((a->m_instFlags | b->m_instFlags) & INSTFLAG_DEACTIVATED);
  EXPECT_EQ(layer->m_pLastElement->m_type, LAYER_ELEMENT_SPRITE);
}

TEST_F(LayerFunctionTest, TheForcedDepthIsClampedAndReported) {
  Call("layer_force_draw_depth", {RValue_Bool(true), Num(20000)});
  EXPECT_EQ(Call("layer_get_forced_depth"), 16000);
  EXPECT_EQ(Call("layer_is_draw_depth_forced"), 1);
}

TEST_F(LayerFunctionTest, ACreatorWhoseArgumentCannotConvertLeavesNothingBehind) {
  // Every argument is read before an element is taken from its pool or a
  // map is allocated: an element or map made before the conversion error
  // belonged to nothing (the sanitizer build reports it when the program
  // ends, once the pool's slot is used again).
  const int set = Background_Create();
  CRoom* room = MakeRoom();
  CLayer* layer = Layer_CreateLayer(room, 0, "things");
  const double id = layer->m_id;
  struct Case {
    const char* name;
    std::vector<RValue> (*args)(double layer);
  } cases[] = {
      {"layer_background_create", [](double l) { return std::vector<RValue>{Num(l), Str("x")}; }},
      {"layer_sprite_create", [](double l) { return std::vector<RValue>{Num(l), Num(0), Num(0), Str("x")}; }},
      {"layer_tile_create",
       [](double l) { return std::vector<RValue>{Num(l), Num(0), Num(0), Num(0), Num(0), Num(0), Num(4), Str("x")}; }},
      {"layer_tilemap_create",
       [](double l) { return std::vector<RValue>{Num(l), Num(0), Num(0), Str("x"), Num(2), Num(2)}; }},
  };
  for (Case& c : cases) {
    EXPECT_NE(ErrorOf(c.name, c.args(id)), "") << c.name;
    EXPECT_EQ(layer->m_elementCount, 0) << c.name;
  }
  // Elements taken and given back reuse the pools' slots.
  const double made[] = {Call("layer_background_create", {Num(id), Num(0)}),
                         Call("layer_sprite_create", {Num(id), Num(0), Num(0), Num(0)}),
                         Call("layer_tile_create", {Num(id), Num(0), Num(0), Num(set), Num(0), Num(0), Num(4), Num(4)}),
                         Call("layer_tilemap_create", {Num(id), Num(0), Num(0), Num(set), Num(2), Num(2)})};
  EXPECT_EQ(layer->m_elementCount, 4);
  for (const double e : made) Layer_DeleteElement(room, int32_t(e), true, false);
  EXPECT_EQ(layer->m_elementCount, 0);
}

TEST_F(LayerFunctionTest, TheIndexCheckSeesTheWordThroughTheMasks) {
  const int set = Background_Create();
  Background_Data(set)->m_tileCount = 5;
  Background_Data(set)->m_tileWidth = Background_Data(set)->m_tileHeight = 16;
  CRoom* room = MakeRoom();
  CLayer* layer = Layer_CreateLayer(room, 0, "tiles");
  const double map = Call("layer_tilemap_create", {Num(layer->m_id), Num(16), Num(0), Num(set), Num(2), Num(2)});
  layer->m_x = 16;
  EXPECT_EQ(Call("tilemap_set", {Num(map), Num(5), Num(0), Num(0)}), 0);
  EXPECT_NE(error.text.find("tilemap_set() - tile index outside tile set size\n"), std::string::npos);
  Call("tilemap_set_mask", {Num(map), Num(3)});
  EXPECT_EQ(Call("tilemap_set", {Num(map), Num(5), Num(0), Num(0)}), 1);
  EXPECT_EQ(Call("tilemap_get", {Num(map), Num(0), Num(0)}), 5);  // stored unmasked
  // Room positions: map at 16 on a layer at 16.
  struct Case {
    double x, column;
  };
  for (const Case& c : {Case{31.9, -1}, Case{32, 0}, Case{47.99, 0}, Case{48, 1}, Case{95.99, -1}, Case{NAN, -1}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {Num(map), Num(c.x), Num(0)}), c.column);
  }
  EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {Num(map), Num(63.99), Num(0)}), 1);
  // Getters of other kinds answer their second default for a tile map.
  EXPECT_EQ(Call("layer_background_get_xscale", {Num(map)}), 1);
  EXPECT_EQ(Call("layer_sprite_get_alpha", {Num(map)}), 0);
  EXPECT_EQ(Call("layer_instance_get_instance", {Num(map)}), -4);
  Call("layer_sprite_destroy", {Num(map)});  // any kind
  EXPECT_EQ(Call("layer_tile_exists", {Num(map)}), 0);
}

// Before a room runs the queries answer their defaults, two with their
// warnings; a number given as a layer name is looked for as a name.
TEST_F(LayerFunctionTest, QueriesWithoutARoomAndNumbersAsNames) {
  Room_SetCurrent(nullptr);
  EXPECT_EQ(Call("layer_get_all"), -1);
  EXPECT_EQ(Call("layer_get_depth", {Num(0)}), -1);
  EXPECT_EQ(Call("layer_get_element_type", {Num(0)}), -1);
  EXPECT_EQ(error.text,
            "layer_get_depth() - layer not found in current room\n"
            "layer_get_element_type() - room is invalid\n");
  CRoom* room = MakeRoom();
  for (int i = 0; i < 6; ++i) Layer_CreateLayer(room, i, nullptr);
  CLayer* named = Layer_CreateLayer(room, 0, "5");
  ASSERT_NE(named->m_id, 5);
  EXPECT_EQ(Call("layer_get_id", {Num(5)}), named->m_id);
  Call("layer_x", {Num(named->m_id), Num(0.1)});
  EXPECT_EQ(Call("layer_get_x", {Num(named->m_id)}), double(0.1f));
  // A tile's visibility: anything but 0 shows it.
  const int set = Background_Create();
  const double tile =
      Call("layer_tile_create", {Num(named->m_id), Num(0), Num(0), Num(set), Num(1), Num(2), Num(3), Num(4)});
  for (const double v : {-1.0, 0.5, 0.0}) {
    Call("layer_tile_visible", {Num(tile), Num(v)});
    EXPECT_EQ(Call("layer_tile_get_visible", {Num(tile)}), v != 0 ? 1 : 0) << v;
  }
  EXPECT_EQ(Call("layer_tile_create", {Str("nowhere"), Num(0), Num(0), Num(set), Num(0), Num(0), Num(1), Num(1)}), -1);
  EXPECT_EQ(builtinError, "");
  EXPECT_NE(error.text.find("layer_tile_create() - could not find specified layer in current room\n"),
            std::string::npos);
}

TEST_F(LayerFunctionTest, BuiltInsActOnTheTargetRoomUntilItIsReset) {
  CRoom* current = MakeRoom();
  MakeRoom();  // index 1, made current
  CRoom* other = Room_Find(1);
  Room_SetCurrent(current);
  Call("layer_set_target_room", {Num(1)});
  EXPECT_EQ(Call("layer_get_target_room"), 1);
  const double id = Call("layer_create", {Num(5), RValue_Real(0)});
  EXPECT_NE(Layer_FindById(other, int32_t(id)), nullptr);
  EXPECT_EQ(Layer_FindById(current, int32_t(id)), nullptr);
  // In a room that is not running, an instance id is only recorded.
  Call("layer_add_instance", {Num(id), Num(100777)});
  EXPECT_EQ(Layer_FindInstanceLayerId(other, 100777), int32_t(id));
  Call("layer_reset_target_room");
  EXPECT_EQ(Call("layer_exists", {Num(id)}), 0);
}

}  // namespace
