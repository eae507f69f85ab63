// Structs passed where a built-in wants a number or a text, whose valueOf or
// toString destroy, resize or replace what the built-in works on, in the
// running sweep game: the conversion is made before the built-in finds
// anything, so the built-in sees the world as the conversion left it (a
// destroyed resource is an error, a replaced one is the new one) and never
// what it found before.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "anim/sequence_track.h"
#include "anim/track_eval.h"
#include "anim/track_stack.h"
#include "gfx/camera_manager.h"
#include "support/test_paths.h"
#include "sweep/hostile_world.h"
#include "sweep/sweep_game.h"
#include "value/builtin_args.h"
#include "value/code_variable.h"
#include "value/script_error.h"
#include "value/stored_conversion.h"
#include "value/variable_access.h"

namespace {

using namespace sweep;

// What the struct's valueOf and toString do before they answer.
std::function<void()> g_onConvert;
double g_answer = 0;
int g_conversions = 0;

void ValueOf(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  ++g_conversions;
  if (g_onConvert) g_onConvert();
  Builtin_SetReal(result, g_answer);
}
void ToString(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  ++g_conversions;
  if (g_onConvert) g_onConvert();
  RValue_Free(result);
  result->InitString(std::to_string(int(g_answer)).c_str());
  result->flags = 0;
}

class ArgumentConversion : public testing::Test {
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
    g_answer = 0;
  }
  void TearDown() override { g_onConvert = nullptr; }

  // A struct whose valueOf and toString run g_onConvert and answer g_answer.
  static RValue Struct() { return ConvertingStruct(ValueOf, ToString, "__conversion_test_struct"); }
  // Calls a built-in with reals and the struct at `position`; its result as
  // a real, NaN for a script error.
  static double CallWith(const char* name, std::vector<double> values, int position) {
    std::vector<RValue> args;
    for (size_t i = 0; i < values.size(); ++i) args.push_back(int(i) == position ? Struct() : RValue_Real(values[i]));
    const int64_t errors = g_game->errors;
    const double answer = g_game->Call(name, args, nullptr);
    return g_game->errors != errors ? std::nan("") : answer;
  }
};

TEST_F(ArgumentConversion, TheStructConvertsOnceAndTheBuiltinSeesItsValue) {
  const double list = B("ds_list_create", {});
  B("ds_list_add", {list, 10, 20, 30});
  g_answer = 2;
  EXPECT_EQ(CallWith("ds_list_find_value", {list, 0}, 1), 30);
  EXPECT_EQ(g_conversions, 1) << "made once by the call, kept for the built-in";
  // A text argument: the struct's toString, once.
  g_conversions = 0;
  g_answer = 7;
  EXPECT_EQ(CallWith("real", {0}, 0), 7);
  EXPECT_EQ(g_conversions, 1);
  B("ds_list_destroy", {list});
}

// The built-ins of the review: each finds its resource, and then (before
// the mend) converted a later argument whose valueOf or toString destroys
// that resource. Now the built-in finds nothing: it raises its error, or
// (the setters of sprites and paths) does nothing.
TEST_F(ArgumentConversion, AResourceDestroyedByTheConversionIsNotFoundAfterIt) {
  struct Case {
    const char* builtin;
    std::function<double()> make;  // the resource; its index
    std::function<std::vector<double>(double)> args;
    int position;         // of the struct
    const char* destroy;  // the built-in destroying it by index
    bool raises = true;
  };
  const Case cases[] = {
      {"ds_grid_set", [] { return B("ds_grid_create", {4, 4}); },
       [](double r) { return std::vector<double>{r, 0, 0, 1}; }, 1, "ds_grid_destroy"},
      {"ds_list_insert", [] { return B("ds_list_create", {}); }, [](double r) { return std::vector<double>{r, 0, 1}; },
       1, "ds_list_destroy"},
      {"buffer_write", [] { return B("buffer_create", {16, 1, 1}); },
       [](double r) { return std::vector<double>{r, 1, 0}; }, 2, "buffer_delete"},
      {"sprite_set_offset", [] { return B("sprite_duplicate", {0}); },
       [](double r) { return std::vector<double>{r, 0, 0}; }, 1, "sprite_delete", false},
      {"path_set_kind", [] { return B("path_duplicate", {0}); }, [](double r) { return std::vector<double>{r, 0}; }, 1,
       "path_delete", false},
      {"path_change_point", [] { return B("path_duplicate", {0}); },
       [](double r) { return std::vector<double>{r, 0, 0, 0, 100}; }, 2, "path_delete", false},
      {"file_text_write_string", [] { return BS("file_text_open_write", "conversion.txt"); },
       [](double r) { return std::vector<double>{r, 0}; }, 1, "file_text_close"},
  };
  for (const Case& c : cases) {
    const double r = c.make();
    ASSERT_TRUE(r >= 0) << c.builtin;
    g_answer = 0;
    g_onConvert = [&] { B(c.destroy, {r}); };
    EXPECT_EQ(std::isnan(CallWith(c.builtin, c.args(r), c.position)), c.raises) << c.builtin;
    EXPECT_EQ(g_conversions, 1) << c.builtin;
    g_conversions = 0;
    g_onConvert = nullptr;
  }
}

// A camera destroyed by the conversion: camera_set_view_pos of a camera
// that is gone changes nothing.
TEST_F(ArgumentConversion, ACameraDestroyedByTheConversionIsLeftAlone) {
  const double camera = B("camera_create", {});
  g_answer = 5;
  g_onConvert = [&] { B("camera_destroy", {camera}); };
  CallWith("camera_set_view_pos", {camera, 0, 0}, 1);
  EXPECT_EQ(g_conversions, 1);
  EXPECT_EQ(CCameraManager::GetCamera(int32_t(camera)), nullptr);
}

// A resource replaced by the conversion (destroyed, and another made at its
// index) is the one the built-in works on.
TEST_F(ArgumentConversion, AResourceReplacedByTheConversionIsTheOneWrittenTo) {
  const double grid = B("ds_grid_create", {2, 2});
  g_answer = 1;
  g_onConvert = [&] {
    B("ds_grid_destroy", {grid});
    EXPECT_EQ(B("ds_grid_create", {3, 3}), grid) << "the index is given again";
  };
  EXPECT_FALSE(std::isnan(CallWith("ds_grid_set", {grid, 0, 1, 42}, 1)));
  EXPECT_EQ(B("ds_grid_width", {grid}), 3);
  EXPECT_EQ(B("ds_grid_get", {grid, 1, 1}), 42);
  B("ds_grid_destroy", {grid});
}

// Buffers resized by the conversion: the built-in measures the buffer after
// it. A save of 16 bytes from a buffer shrunk to one by the toString of its
// file name (read after the size) takes one; a write into a wrap buffer
// shrunk to nothing writes nothing, and ends.
TEST_F(ArgumentConversion, ABufferResizedByTheConversionIsMeasuredAfterIt) {
  const double saved = B("buffer_create", {16, 0, 1});
  g_answer = 16;  // (the file's name: "16")
  g_onConvert = [&] { B("buffer_resize", {saved, 1}); };
  std::vector<RValue> args = {RValue_Real(saved), Struct(), RValue_Real(0), RValue_Real(16)};
  const int64_t errors = g_game->errors;
  g_game->Call("buffer_save_async", args, nullptr);
  EXPECT_EQ(g_game->errors, errors);
  EXPECT_EQ(g_conversions, 1);
  EXPECT_EQ(B("buffer_get_size", {saved}), 1);
  B("buffer_delete", {saved});

  const double wrap = B("buffer_create", {8, 2, 1});
  g_conversions = 0;
  g_answer = 255;
  g_onConvert = [&] { B("buffer_resize", {wrap, 0}); };
  CallWith("buffer_write", {wrap, 1, 0}, 2);  // buffer_u8
  EXPECT_EQ(g_conversions, 1);
  EXPECT_EQ(B("buffer_tell", {wrap}), 0);
  B("buffer_delete", {wrap});
}

// The display text of an array argument that holds a struct is made by the
// call too: the struct's toString runs before show_debug_message looks at
// the array, once.
TEST_F(ArgumentConversion, TheTextOfAnArrayHoldingAStructIsMadeByTheCall) {
  g_answer = 3;
  RValue array;
  RValue_SetNewArray(&array);
  EXPECT_TRUE(array.pArray->Resize(2));
  array.pArray->m_pArray[0] = RValue_Real(1);
  array.pArray->m_pArray[1] = Struct();
  Root("__conversion_test_array", &array);
  const int64_t lines = g_sweepLines;
  std::vector<RValue> args = {array};
  g_game->Call("show_debug_message", args, nullptr);
  EXPECT_EQ(g_sweepLines, lines + 1);
  EXPECT_EQ(g_conversions, 1);
}

// Structs stored where a built-in reads a number (a grid cell, a matrix
// element, a map value), whose valueOf destroys or resizes what the
// built-in works on: the built-in converts counted copies with the
// container let go and finds it again after, so it never writes through
// what the script freed; no stored struct is converted while a built-in
// holds its container (value/stored_conversion.h). And a built-in made
// again after a conversion leaves no entry of the track stack behind.
class StoredConversion : public ArgumentConversion {
 protected:
  void SetUp() override {
    ArgumentConversion::SetUp();
    g_answer = 2;
    held_ = StoredConversion_HeldCount();
  }
  void TearDown() override {
    ArgumentConversion::TearDown();
    EXPECT_EQ(StoredConversion_HeldCount(), held_) << "a stored value converted while the built-in held its container";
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
      bool acted = false;  // the first conversion acts, the others only answer
      g_onConvert = [&] {
        if (std::exchange(acted, true)) return;
        if (std::string(action) == "destroy") B("ds_grid_destroy", {grid});
        else if (std::string(action) == "resize") B("ds_grid_resize", {grid, 1, 1});
        else B("ds_grid_destroy", {source});
      };
      CallWith(op.builtin, op.args(grid, source), -1);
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

// One struct in three cells of a row, its valueOf answering 10, 20, 30 in
// turn: a multiply converts each cell as it reaches it, in visiting order,
// so each cell gets its own conversion, and writes nothing until every
// conversion is made (one that throws leaves the grid as it was); a cell a
// conversion writes is multiplied as it is when the walk reaches it (a later
// one), or takes the product of its own conversion (an earlier one).
TEST_F(StoredConversion, AGridMultiplyConvertsEachCellInTurnAsItReachesIt) {
  struct Case {
    const char* what;
    const char* builtin;
    bool sourceGrid;  // the struct cells are in a second grid, the target holds 1
    double factor;
    int writeAt;       // the conversion (1-3) that writes a cell, 0 none
    double writeX, written;
    double expected[3];
  };
  const Case cases[] = {
      {"region", "ds_grid_multiply_region", false, 1, 0, 0, 0, {10, 20, 30}},
      {"disk", "ds_grid_multiply_disk", false, 1, 0, 0, 0, {10, 20, 30}},
      {"grid region", "ds_grid_multiply_grid_region", true, 1, 0, 0, 0, {10, 20, 30}},
      {"region, a later cell written", "ds_grid_multiply_region", false, 2, 1, 2, 5, {20, 40, 10}},
      {"region, an earlier cell written", "ds_grid_multiply_region", false, 2, 2, 0, 7, {20, 40, 60}},
      {"grid region, a later source cell written", "ds_grid_multiply_grid_region", true, 1, 1, 2, 5, {10, 20, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double grid = B("ds_grid_create", {3, 1});
    const double source = B("ds_grid_create", {3, 1});
    const double cells = c.sourceGrid ? source : grid;
    B("ds_grid_set_region", {grid, 0, 0, 2, 0, 1});
    RValue one = Struct();
    for (int x = 0; x < 3; ++x) {
      std::vector<RValue> args = {RValue_Real(cells), RValue_Real(x), RValue_Real(0), RValue()};
      RValue_Copy(&args[3], &one);
      g_game->Call("ds_grid_set", args, nullptr);
    }
    g_conversions = 0;
    g_onConvert = [&] {
      g_answer = 10.0 * g_conversions;
      if (g_conversions == c.writeAt) B("ds_grid_set", {cells, c.writeX, 0, c.written});
    };
    std::vector<double> args;
    if (std::string(c.builtin) == "ds_grid_multiply_region") args = {grid, 0, 0, 2, 0, c.factor};
    else if (std::string(c.builtin) == "ds_grid_multiply_disk") args = {grid, 1, 0, 1, c.factor};
    else args = {grid, source, 0, 0, 2, 0, 0, 0};
    CallWith(c.builtin, args, -1);
    g_onConvert = nullptr;
    EXPECT_EQ(g_conversions, c.writeAt == 1 ? 2 : 3) << "a cell written over before it is reached is no struct";
    for (int x = 0; x < 3; ++x) EXPECT_EQ(B("ds_grid_get", {grid, double(x), 0}), c.expected[x]) << "cell " << x;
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
      EXPECT_TRUE(matrix.pArray->Resize(16));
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
  EXPECT_FALSE(std::isnan(CallWith("gpu_set_state", {map}, -1)));
  EXPECT_EQ(g_conversions, 4) << "each value converted once";
}

// The members of sequence objects that take an array of numbers (a colour
// key's colour, an evaluation node's matrix and colours), written whole
// through a member store and through variable_struct_set with an array
// whose first element's valueOf empties that array: the setter converts
// copies of the elements, so the numbers are those the array held, and
// nothing is read through the freed block.
TEST_F(StoredConversion, ArrayMembersWhoseElementEmptiesTheArrayAreConvertedFromCopies) {
  auto make = [](const char* name, double type) {
    std::vector<RValue> args = {RValue_Real(type)};
    int id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id));
    RValue v = g_game->CallEntry(g_BuiltinFunctions.entries[id], args, nullptr);
    Root(name, &v);
    return v;
  };
  const RValue key = make("sequence_keyframedata_new", TRACK_COLOUR);
  ASSERT_EQ(key.Kind(), KIND_OBJECT);
  RValue node;
  node.pObj = new TrackEvalNode();
  node.flags = 0;
  node.kind = KIND_OBJECT;
  Root("__stored_conversion_node", &node);
  struct Member {
    const RValue* object;
    const char* name;
    int32_t length;
  };
  const Member members[] = {{&key, "colour", 4},         {&key, "color", 4},          {&node, "matrix", 16},
                            {&node, "colormultiply", 4}, {&node, "colourmultiply", 4}, {&node, "coloradd", 4}};
  for (const Member& m : members)
    for (const bool throughBuiltin : {false, true}) {
      SCOPED_TRACE(std::string(m.name) + (throughBuiltin ? " through variable_struct_set" : " through a member store"));
      RValue array;
      RValue_SetNewArray(&array);
      EXPECT_TRUE(array.pArray->Resize(m.length));
      for (int32_t i = 0; i < m.length; ++i) array.pArray->m_pArray[i] = i == 0 ? Struct() : RValue_Real(0.5);
      Root("__stored_conversion_array", &array);
      g_answer = 1;
      g_conversions = 0;
      g_onConvert = [&] {
        std::vector<RValue> args(2);
        RValue_Copy(&args[0], &array);
        args[1] = RValue_Real(0);
        g_game->Call("array_resize", args, nullptr);
      };
      const int64_t errors = g_game->errors;
      const int id = Code_Variable_IdOf(m.name);
      if (throughBuiltin) {
        std::vector<RValue> args(3);
        RValue_Copy(&args[0], m.object);
        args[1].InitString(m.name);
        args[1].flags = 0;
        RValue_Copy(&args[2], &array);
        g_game->Call("variable_struct_set", args, nullptr);
      } else {
        try {
          (void)Variable_SetValue_Direct(m.object->pObj, id, ARRAY_NO_INDEX, &array);  // (a refusal raises)
        } catch (const KXQVLException&) {
          ++g_game->errors;
        }
      }
      g_onConvert = nullptr;
      EXPECT_EQ(g_game->errors, errors);
      EXPECT_EQ(g_conversions, 1);
      EXPECT_EQ(array.pArray->m_length, 0) << "the struct's valueOf ran and emptied the array";
      // Read back whole: the struct's 1 and the other elements' 0.5, from
      // the copies.
      RValue back;
      Variable_GetValue_Direct(m.object->pObj, id, ARRAY_NO_INDEX, &back, false, false);
      ASSERT_EQ(back.Kind(), KIND_ARRAY);
      ASSERT_EQ(back.pArray->m_length, m.length);
      double sum = 0;
      for (int32_t i = 0; i < m.length; ++i) sum += RValue_ToReal(&back.pArray->m_pArray[i]);
      EXPECT_NEAR(sum, 1 + 0.5 * (m.length - 1), 0.01);
      RValue_Free(&back);
      RValue_Free(&array);
    }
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

// A built-in that makes something reads every argument first: the call is
// made again after a conversion, and the first try made nothing.
TEST_F(ArgumentConversion, ABuiltinThatMakesReadsFirstAndMakesOnce) {
  for (const auto& [builtin, values] :
       std::vector<std::pair<const char*, std::vector<double>>>{{"background_create_colour", {8, 8, 0}},
                                                                {"background_create_gradient", {8, 8, 0, 255, 0}}}) {
    const double before = CallWith(builtin, values, -1);
    ASSERT_GE(before, 0) << builtin;
    g_answer = 8;
    EXPECT_EQ(CallWith(builtin, values, 1), before + 1) << builtin << ": one background made, not one a try";
    EXPECT_EQ(g_conversions, 1) << builtin;
    g_conversions = 0;
  }
}

// is_nan and is_infinity read their argument quietly, a struct's valueOf
// too: an error it raises is not reported, as for any value of no number.
TEST_F(ArgumentConversion, TheQuietReadersConvertQuietly) {
  g_answer = std::nan("");
  g_onConvert = [] { VM_Error("raised by the struct's valueOf"); };
  EXPECT_EQ(CallWith("is_nan", {0}, 0), 1);
  EXPECT_EQ(CallWith("is_infinity", {0}, 0), 0);
  EXPECT_EQ(g_conversions, 2);
}
