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
#include <vector>

#include "gfx/camera_manager.h"
#include "support/test_paths.h"
#include "sweep/hostile_world.h"
#include "sweep/sweep_game.h"
#include "value/builtin_args.h"
#include "value/script_error.h"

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
  array.pArray->Resize(2);
  array.pArray->m_pArray[0] = RValue_Real(1);
  array.pArray->m_pArray[1] = Struct();
  Root("__conversion_test_array", &array);
  const int64_t lines = g_sweepLines;
  std::vector<RValue> args = {array};
  g_game->Call("show_debug_message", args, nullptr);
  EXPECT_EQ(g_sweepLines, lines + 1);
  EXPECT_EQ(g_conversions, 1);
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
