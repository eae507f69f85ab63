// Structs stored where a built-in reads a number (a grid cell, a matrix
// element, a map value), whose valueOf destroys or resizes what the
// built-in works on, in the running sweep game: the built-in converts
// counted copies with the container let go and finds it again after, so it
// never writes through what the script freed. And a built-in that is made
// again after a conversion leaves no entry of the track stack behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "anim/track_stack.h"
#include "gfx/camera_manager.h"
#include "support/test_paths.h"
#include "sweep/hostile_world.h"
#include "sweep/sweep_game.h"
#include "value/builtin_args.h"
#include "value/stored_conversion.h"

namespace {

using namespace sweep;

std::function<void()> g_onConvert;
double g_answer = 2;
int g_conversions = 0;

void ValueOf(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  ++g_conversions;
  if (g_onConvert) g_onConvert();
  Builtin_SetReal(result, g_answer);
}

class StoredConversion : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string failure = SweepGame_StartSuite(TestPaths_Source());
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  static void TearDownTestSuite() { SweepGame_StopSuite(); }
  void SetUp() override {
    ASSERT_NE(g_game, nullptr);
    g_onConvert = nullptr;
    g_conversions = 0;
    g_answer = 2;
    held_ = StoredConversion_HeldCount();
  }
  void TearDown() override {
    g_onConvert = nullptr;
    EXPECT_EQ(StoredConversion_HeldCount(), held_) << "a stored value converted while the built-in held its container";
  }

  static RValue Struct() { return ConvertingStruct(ValueOf, ValueOf, "__stored_conversion_struct"); }
  // A call with reals and the struct at `position` (none: -1); the number
  // of script errors it raised.
  static int64_t CallWith(const char* name, std::vector<double> values, int position = -1) {
    std::vector<RValue> args;
    for (size_t i = 0; i < values.size(); ++i) args.push_back(int(i) == position ? Struct() : RValue_Real(values[i]));
    const int64_t errors = g_game->errors;
    g_game->Call(name, args, nullptr);
    return g_game->errors - errors;
  }
  // A 4 x 4 grid whose every cell holds the struct.
  static double StructGrid() {
    const double grid = B("ds_grid_create", {4, 4});
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) CallWith("ds_grid_set", {grid, double(x), double(y), 0}, 3);
    return grid;
  }

  int64_t held_ = 0;
};

// Every grid operation that multiplies by the cells, with the cells holding
// a struct whose valueOf destroys the grid, or resizes it to 1 x 1.
TEST_F(StoredConversion, GridCellsWhoseValueOfDestroysOrResizesTheGridAreConvertedFromCopies) {
  // `kept`: cell (0, 0) after the resize: the struct still (NaN), when the
  // operation does not reach it, else the product of the numbers the copies
  // gave (the struct's 2, the value 3 or the other grid's 5).
  struct Op {
    const char* builtin;
    std::function<std::vector<double>(double grid, double source)> args;
    bool sourceGrid;  // the struct cells are in a second grid
    double kept;
  };
  const double untouched = std::nan("");
  const Op ops[] = {
      {"ds_grid_multiply", [](double g, double) { return std::vector<double>{g, 1, 1, 3}; }, false, untouched},
      {"ds_grid_multiply_region", [](double g, double) { return std::vector<double>{g, 0, 0, 3, 3, 3}; }, false, 6},
      {"ds_grid_multiply_disk", [](double g, double) { return std::vector<double>{g, 2, 2, 2, 3}; }, false, untouched},
      {"ds_grid_multiply_grid_region",
       [](double g, double s) { return std::vector<double>{g, s, 0, 0, 3, 3, 0, 0}; }, false, 10},
      {"ds_grid_multiply_grid_region",
       [](double g, double s) { return std::vector<double>{g, s, 0, 0, 3, 3, 0, 0}; }, true, 10},
  };
  for (const Op& op : ops)
    for (const char* action : {"destroy", "resize", "destroy the source"}) {
      if (!op.sourceGrid && std::string(action) == "destroy the source") continue;
      SCOPED_TRACE(std::string(op.builtin) + (op.sourceGrid ? " (struct source)" : "") + ": " + action);
      const double grid = op.sourceGrid ? B("ds_grid_create", {4, 4}) : StructGrid();
      if (op.sourceGrid) B("ds_grid_set_region", {grid, 0, 0, 3, 3, 5});
      const double source = op.sourceGrid ? StructGrid() : B("ds_grid_create", {4, 4});
      if (!op.sourceGrid) B("ds_grid_set_region", {source, 0, 0, 3, 3, 5});
      g_conversions = 0;
      g_onConvert = [&] {
        if (std::string(action) == "destroy") B("ds_grid_destroy", {grid});
        else if (std::string(action) == "resize") B("ds_grid_resize", {grid, 1, 1});
        else B("ds_grid_destroy", {source});
        g_onConvert = nullptr;
      };
      CallWith(op.builtin, op.args(grid, source));
      EXPECT_GE(g_conversions, 1);
      if (std::string(action) == "resize") {
        EXPECT_EQ(B("ds_grid_width", {grid}), 1);
        // The one cell left is written from the numbers the copies gave.
        const double cell = B("ds_grid_get", {grid, 0, 0});
        if (std::isnan(op.kept)) EXPECT_TRUE(std::isnan(cell)) << cell;
        else EXPECT_EQ(cell, op.kept);
      }
      g_onConvert = nullptr;
      B("ds_grid_destroy", {grid});
      B("ds_grid_destroy", {source});
    }
}

// camera_set_view_mat and camera_set_proj_mat read the sixteen elements of
// their array: element 5's valueOf destroys the camera, or empties the array.
TEST_F(StoredConversion, MatrixElementsWhoseValueOfDestroysTheCameraOrTheArrayAreConvertedFromCopies) {
  for (const char* builtin : {"camera_set_view_mat", "camera_set_proj_mat"})
    for (const bool destroyCamera : {true, false}) {
      SCOPED_TRACE(std::string(builtin) + (destroyCamera ? ": camera_destroy" : ": array_resize(m, 0)"));
      const double camera = B("camera_create", {});
      RValue matrix;
      RValue_SetNewArray(&matrix);
      matrix.pArray->Resize(16);
      for (int i = 0; i < 16; ++i) matrix.pArray->m_pArray[i] = i == 5 ? Struct() : RValue_Real(i % 5 == 0 ? 1 : 0);
      Root("__stored_conversion_matrix", &matrix);
      g_conversions = 0;
      g_onConvert = [&] {
        if (destroyCamera) {
          B("camera_destroy", {camera});
        } else {
          std::vector<RValue> args(2);
          RValue_Copy(&args[0], &matrix);
          args[1] = RValue_Real(0);
          g_game->Call("array_resize", args, nullptr);
        }
      };
      std::vector<RValue> args(2);
      args[0] = RValue_Real(camera);
      RValue_Copy(&args[1], &matrix);
      g_game->Call(builtin, args, nullptr);
      EXPECT_EQ(g_conversions, 1);
      EXPECT_EQ(CCameraManager::GetCamera(int32_t(camera)) == nullptr, destroyCamera);
      g_onConvert = nullptr;
      if (!destroyCamera) B("camera_destroy", {camera});
      RValue_Free(&matrix);
    }
}

// gpu_set_state walks its map: a value whose valueOf destroys the map.
TEST_F(StoredConversion, AGpuStateValueWhoseValueOfDestroysTheMapIsConvertedFromACopy) {
  const double map = B("ds_map_create", {});
  for (const char* key : {"blendenable", "alphatestref", "zwriteenable", "colorwriteenable"}) {
    std::vector<RValue> args = {RValue_Real(map), RValue_Real(0), Struct()};
    args[1].InitString(key);
    args[1].flags = 0;
    g_game->Call("ds_map_add", args, nullptr);
  }
  g_onConvert = [&] {
    B("ds_map_destroy", {map});
    for (int i = 0; i < 8; ++i) B("ds_map_create", {});  // the storage given again
  };
  EXPECT_EQ(CallWith("gpu_set_state", {map}), 0);
  EXPECT_EQ(g_conversions, 4) << "each value converted once";
}

// sequence_instance_override_object reads its object arguments inside the
// track stack's entry: a struct argument makes the call again, and each try
// must take its entry away.
TEST_F(StoredConversion, ACallMadeAgainLeavesNoEntryOfTheTrackStack) {
  RValue seq;
  {
    std::vector<RValue> none;
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("sequence_create", &id));
    seq = g_game->CallEntry(g_BuiltinFunctions.entries[id], none, nullptr);
  }
  Root("__stored_conversion_sequence", &seq);
  const double layer = B("layer_create", {0});
  std::vector<RValue> make = {RValue_Real(layer), RValue_Real(0), RValue_Real(0), RValue()};
  RValue_Copy(&make[3], &seq);
  const double element = g_game->Call("layer_sequence_create", make, nullptr);
  ASSERT_GE(element, 0);
  int id = -1;
  ASSERT_TRUE(Code_Function_Find("layer_sequence_get_instance", &id));
  std::vector<RValue> which = {RValue_Real(element)};
  RValue instance = g_game->CallEntry(g_BuiltinFunctions.entries[id], which, nullptr);
  ASSERT_EQ(instance.Kind(), KIND_OBJECT);
  Root("__stored_conversion_instance", &instance);
  const int32_t depth = TrackStack_Depth();
  g_answer = 0;
  for (int i = 0; i < 1100; ++i) {
    std::vector<RValue> args(3);
    RValue_Copy(&args[0], &instance);
    args[1] = Struct();
    args[2] = RValue_Real(0);
    g_game->Call("sequence_instance_override_object", args, nullptr);
  }
  EXPECT_EQ(g_conversions, 1100);
  EXPECT_LE(TrackStack_Depth(), depth + 1) << "1,100 calls with a struct argument";
  EXPECT_EQ(TrackStack_Depth(), depth);
  B("layer_destroy", {layer});
  RValue_Free(&instance);
  RValue_Free(&seq);
}

}  // namespace
