// The maths built-ins and the family's registration.
#include <cmath>
#include <sstream>

#include "lib/math_functions.h"
#include "lib_fixture.h"
#include "vm/vm_compare.h"

namespace {

class MathFunctionsTest : public LibTest {
 protected:
  // The epsilon is one process-wide variable that math_set_epsilon writes. It goes back to its
  // starting value after each test, since a test that left it at 0.5 would make later sines and
  // cosines flush to 0.
  void TearDown() override {
    g_VMCompareEpsilon = 0.00001;
    LibTest::TearDown();
  }
};

// Splits on whitespace, so the long name lists can be written as adjacent string literals. Each
// literal but the last must end in a space, or two names would run together into one.
std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Compares the table with the list entry by entry, so a name added, dropped or moved fails at its
// index. A new built-in needs its place in the list and both counts of 133 raised.
TEST_F(MathFunctionsTest, RegistersTheFamilyInItsOrder) {
  const std::vector<std::string> expected = Words(
      "is_bool is_real is_numeric is_string is_array is_undefined is_int32 is_int64 is_ptr is_vec3 is_vec4 "
      "is_matrix is_struct kxAsm method method_get_index method_get_self is_method is_nan is_infinity typeof "
      "instanceof array_length array_length_1d array_length_2d array_height_2d array_get array_set array_set_pre "
      "array_set_post array_get_2D array_set_2D array_set_2D_pre array_set_2D_post array_equals array_create "
      "array_copy array_resize @@array_set_owner@@ random random_range irandom irandom_range "
      "random_use_old_version random_set_seed random_get_seed randomize randomise abs round floor ceil sign frac "
      "sqrt sqr exp ln log2 log10 sin cos tan arcsin arccos arctan arctan2 dsin dcos dtan darcsin darccos darctan "
      "darctan2 degtorad radtodeg power logn min max min3 max3 mean median choose clamp lerp real bool string "
      "int64 ptr string_format chr ansi_char ord string_length string_pos string_pos_ext string_last_pos "
      "string_last_pos_ext string_copy string_char_at string_ord_at string_byte_length string_byte_at "
      "string_set_byte_at string_delete string_insert string_lower string_upper string_repeat string_letters "
      "string_digits string_lettersdigits string_replace string_replace_all string_count string_hash_to_newline "
      "point_distance point_direction lengthdir_x lengthdir_y point_distance_3d dot_product "
      "dot_product_normalised dot_product_normalized dot_product_3d dot_product_3d_normalised "
      "dot_product_3d_normalized math_set_epsilon math_get_epsilon angle_difference");
  ASSERT_EQ(expected.size(), 133u);
  // SetUp has already registered the maths and misc families together. The table is emptied so
  // that it holds the maths names alone and starts at index 0. The count is asserted before the
  // loop because the loop runs to the table's count and indexes the expected list with it.
  Code_Function_Clear();
  InitMathFunctions();
  ASSERT_EQ(g_BuiltinFunctions.count, 133);
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) EXPECT_EQ(g_BuiltinFunctions.entries[i].name, expected[size_t(i)]) << i;
  // Registered counts the scripts' function objects report.
  const struct {
    // A count of -1 goes with names that take a varying number of arguments, such as min, which
    // other tests call with none and with three.
    const char* name;
    int count;
  } counts[] = {{"angle_difference", 1}, {"min", -1}, {"min3", 3}, {"choose", -1}, {"array_create", -1},
                {"array_get_2D", 2},     {"array_set_2D_post", 3}, {"random_get_seed", 0}, {"method", 2},
                {"point_distance_3d", 6}, {"string_format", 3}};
  for (const auto& c : counts) {
    int id;
    ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
    EXPECT_EQ(g_BuiltinFunctions.entries[id].argCount, c.count) << c.name;
  }
  // Names that share a handler.
  auto handler = [&](const char* name) {
    // The id starts at -1 so that a failed lookup gives a null handler. Two missing names would
    // then compare equal, but the list check above has already shown that these names are
    // registered.
    int id = -1;
    Code_Function_Find(name, &id);
    return id >= 0 ? g_BuiltinFunctions.entries[id].handler : nullptr;
  };
  EXPECT_EQ(handler("array_length"), handler("array_length_1d"));
  EXPECT_EQ(handler("randomize"), handler("randomise"));
  EXPECT_EQ(handler("dot_product_normalised"), handler("dot_product_normalized"));
  EXPECT_EQ(handler("dot_product_3d_normalised"), handler("dot_product_3d_normalized"));
  // The type tests and conversions are registered with their own handlers.
  EXPECT_EQ(Text("real", {1}), "<1>");
  EXPECT_EQ(error_, "");
}

TEST_F(MathFunctionsTest, Rounding) {
  // Halves round to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2 again. round goes
  // through a 64-bit integer, so 1e300 and 2^63 give 0, while floor and ceil stay in floating
  // point and return them unchanged.
  const struct {
    double x, round, floor, ceil, sign, frac;
  } cases[] = {
      {0.5, 0, 0, 1, 1, 0.5},     {1.5, 2, 1, 2, 1, 0.5},       {2.5, 2, 2, 3, 1, 0.5},
      {-1.5, -2, -2, -1, -1, -0.5}, {-0.5, 0, -1, -0.0, -1, -0.5}, {-1.25, -1, -2, -1, -1, -0.25},
      {0, 0, 0, 0, 0, 0},         {-0.0, 0, -0.0, -0.0, 0, -0.0}, {1e300, 0, 1e300, 1e300, 1, 0},
      // -2^63 lies in the 64-bit range, 2^63 beyond it.
      {-0x1p63, -0x1p63, -0x1p63, -0x1p63, -1, -0.0}, {0x1p63, 0, 0x1p63, 0x1p63, 1, 0},
  };
  for (const auto& c : cases) {
    // The comparison treats -0.0 and 0 as equal, so the signs of the zeros in the table are not
    // checked here. The signbit test at the end covers round.
    EXPECT_EQ(Real("round", {c.x}), c.round) << c.x;
    EXPECT_EQ(Real("floor", {c.x}), c.floor) << c.x;
    EXPECT_EQ(Real("ceil", {c.x}), c.ceil) << c.x;
    EXPECT_EQ(Real("sign", {c.x}), c.sign) << c.x;
    EXPECT_EQ(Real("frac", {c.x}), c.frac) << c.x;
  }
  // NaN and infinity have no 64-bit integer value and give 0, like the reals out of range.
  EXPECT_EQ(Real("round", {NAN}), 0);
  EXPECT_EQ(Real("round", {INFINITY}), 0);
  // NaN is neither above nor equal to zero, and the result for it is the same as for a negative
  // number.
  EXPECT_EQ(Real("sign", {NAN}), -1);
  EXPECT_EQ(Real("abs", {-3}), 3);
  EXPECT_TRUE(std::signbit(Real("round", {-0.4})) == false) << "the integer is a real 0";
}

TEST_F(MathFunctionsTest, RootsPowersAndLogarithms) {
  EXPECT_EQ(Real("sqrt", {16}), 4);
  EXPECT_EQ(Error("sqrt", {-1}), "Cannot apply sqrt to negative number.");
  // NaN must be refused like -1, although NaN < 0 is false. A plain "below zero" test in sqrt
  // would let it through.
  EXPECT_EQ(Error("sqrt", {NAN}), "Cannot apply sqrt to negative number.");
  EXPECT_EQ(Real("sqr", {-3}), 9);
  EXPECT_EQ(Real("power", {2, 10}), 1024);
  // The expected value is the same quotient of natural logarithms, because the comparison is exact
  // and std::log2 may differ in the last bit.
  EXPECT_EQ(Real("log2", {8}), std::log(8.0) / std::log(2.0));
  // The base comes first: logn(10, 1000) is the logarithm of 1000 to base 10.
  EXPECT_EQ(Real("logn", {10, 1000}), std::log(1000.0) / std::log(10.0));
  EXPECT_EQ(Real("ln", {0}), -INFINITY) << "no domain checks";
  EXPECT_TRUE(std::isnan(Real("ln", {-1})));
  EXPECT_EQ(Real("exp", {0}), 1);
  EXPECT_EQ(Real("log10", {1000}), 3);
}

TEST_F(MathFunctionsTest, TrigonometryFlushesBelowTheEpsilon) {
  // The sine of the double nearest to pi is about 1.2e-16, not 0. It becomes exactly 0 because its
  // magnitude is below the default epsilon of 0.00001.
  EXPECT_EQ(Real("sin", {3.141592653589793}), 0);
  // With the single-precision pi the sine of 180 degrees is about -8.7e-8 and the cosine of 90
  // degrees about -4.4e-8. Both are negative, so the flush has to look at the magnitude.
  EXPECT_EQ(Real("dsin", {180}), 0);
  EXPECT_EQ(Real("dcos", {90}), 0);
  // The cosine's result is narrowed to a float before it is returned, so the expected value takes
  // the same route. An unrounded std::cos(1.0) would not compare equal.
  EXPECT_EQ(Real("cos", {1}), double(float(std::cos(double(1.0f)))));
  EXPECT_EQ(Real("cos", {0}), 1);
  EXPECT_EQ(Real("dsin", {90}), std::sin(90 * kMathSinglePi / 180)) << "the single-precision pi";
  EXPECT_EQ(Real("darctan2", {1, 1}), std::atan2(1.0, 1.0) * 180 / kMathSinglePi);
  EXPECT_EQ(Real("arctan2", {0, -1}), std::atan2(0.0, -1.0));
  // The arcsine is a full double, but the conversion to degrees divides by the single-precision
  // pi. The result is therefore about 89.9999975, not 90.
  EXPECT_EQ(Real("darcsin", {1}), 90.0 * 3.141592653589793 / kMathSinglePi);
  EXPECT_EQ(Error("arccos", {1.000001}), "Error in function arccos().");
  EXPECT_EQ(Error("arcsin", {-2}), "Error in function arcsin().");
  // The degree variant reports under the name of the radian one, and NaN counts as outside the
  // domain.
  EXPECT_EQ(Error("darccos", {NAN}), "Error in function arccos().");
  EXPECT_EQ(Real("arccos", {1}), 0);
  // A value at the epsilon stays; the flush is strictly below.
  Call("math_set_epsilon", {0.5});
  EXPECT_EQ(Real("sin", {std::asin(0.5)}), std::sin(std::asin(0.5)));
  // The sine of 0.4 is about 0.389, below the epsilon of 0.5 set above, so it is flushed.
  EXPECT_EQ(Real("sin", {0.4}), 0);
  EXPECT_EQ(Real("degtorad", {180}), kMathSinglePi);
  EXPECT_EQ(Real("radtodeg", {kMathSinglePi}), 180);
}

// min and max compare by number but hand back the chosen argument itself, with its kind. The
// string "3" wins over 1 and 2 and comes back as a string.
TEST_F(MathFunctionsTest, MinMaxGiveTheArgumentAsPassed) {
  RValue m = Call("max", {1, "3", 2});
  ASSERT_EQ(m.Kind(), KIND_STRING);
  EXPECT_STREQ(m.GetString(), "3");
  // The result holds a string, so it is released before the variable is used again.
  RValue_Free(&m);
  m = Call("max", {2, RValue_Int64(2)});
  EXPECT_EQ(m.Kind(), KIND_REAL) << "the first of equal values wins";
  // A NaN in the list does not win and does not spoil the result. The 64-bit 5 keeps its kind.
  m = Call("min", {RValue_Int64(5), 7, NAN});
  EXPECT_EQ(m.Kind(), KIND_INT64);
  EXPECT_EQ(m.v64, 5);
  EXPECT_EQ(Real("min"), 0);
  EXPECT_EQ(Real("min3", {3, 1, 2}), 1);
  EXPECT_EQ(Real("max3", {3, 1, 2}), 3);
  EXPECT_EQ(Real("mean"), 0);
  EXPECT_EQ(Real("mean", {1, 2, 6}), 3);
  // With an even count the upper of the two middle values is taken, not their mean. Sorted, the
  // arguments are 1, 2, 3, 5, and index 4 / 2 = 2 holds 3.
  EXPECT_EQ(Real("median", {5, 1, 3, 2}), 3);
  EXPECT_EQ(Real("median", {4}), 4);
  EXPECT_EQ(Real("median"), 0);
  // The order is 1, 2, NaN, so index 1 gives 2.
  EXPECT_EQ(Real("median", {NAN, 1, 2}), 2) << "NaN sorts last";
  EXPECT_EQ(Real("clamp", {5, 0, 3}), 3);
  EXPECT_EQ(Real("clamp", {-5, 0, 3}), 0);
  // The lower limit is applied first: 1 is raised to 3, then cut to the upper limit 0. The other
  // order would give 3.
  EXPECT_EQ(Real("clamp", {1, 3, 0}), 0) << "with low above high the result is high";
  EXPECT_EQ(Real("lerp", {10, 20, 0.25}), 12.5);
}

TEST_F(MathFunctionsTest, GeometryInSinglePrecision) {
  // Angles run counter-clockwise in degrees while y grows downwards, so a point at (10, -10) lies
  // at 45 and one straight below at 270. Differences fall in -180 up to but not including 180: 10
  // - 350 = -340 becomes 20, and 180 - 0 becomes -180. The normalised products divide by both
  // lengths: (2, 0) and (3, 0) give 6 / (2 * 3) = 1.
  const struct {
    const char* name;
    std::vector<Arg> args;
    double expected;
  } cases[] = {
      {"point_direction", {0, 0, 10, -10}, 45},
      {"point_direction", {0, 0, 0, 10}, 270},
      {"point_direction", {0, 0, 0, -10}, 90},
      {"point_direction", {0, 0, 0, 0}, 0},
      {"point_direction", {0, 0, -10, 0}, 180},
      {"point_direction", {0, 0, 10, 0}, 0},
      {"point_distance", {0, 0, 3, 4}, 5},
      {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
      {"lengthdir_x", {10, 90}, 0},
      {"lengthdir_y", {10, 90}, -10},
      {"lengthdir_x", {10, 180}, -10},
      {"lengthdir_y", {5, 0}, 0},
      {"angle_difference", {10, 350}, 20},
      {"angle_difference", {350, 10}, -20},
      {"angle_difference", {180, 0}, -180},
      {"dot_product", {1, 2, 3, 4}, 11},
      {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
      {"dot_product_normalised", {1, 0, 0, 1}, 0},
      {"dot_product_normalized", {2, 0, 3, 0}, 1},
      {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -1}, -1},
  };
  // Names repeat in the table, so a failure also prints the row's index. That works only while c
  // is a reference into the array, not a copy.
  for (const auto& c : cases) EXPECT_EQ(Real(c.name, c.args), c.expected) << c.name << " case " << (&c - cases);
  EXPECT_EQ(Real("point_distance", {0, 0, 0.1, 0}), double(0.1f)) << "single precision";
  EXPECT_TRUE(std::isnan(Real("dot_product_normalised", {0, 0, 0, 0}))) << "a zero vector divides by zero";
}

TEST_F(MathFunctionsTest, EpsilonIsSetOnlyWithinZeroToOne) {
  EXPECT_EQ(Real("math_get_epsilon"), 0.00001);
  // Zero is accepted but stored as a tiny positive value. The flush is strictly below the epsilon,
  // and a stored 0 would switch it off.
  Call("math_set_epsilon", {0});
  EXPECT_EQ(Real("math_get_epsilon"), 0.00000000001);
  // The upper limit 1 is itself excluded, and each refused value leaves the earlier setting as it
  // was. NAN is a float, so the cast is needed for the list to have one element type.
  for (double ignored : {1.0, -1.0, double(NAN), 7.0}) {
    Call("math_set_epsilon", {ignored});
    EXPECT_EQ(Real("math_get_epsilon"), 0.00000000001) << ignored;
  }
  Call("math_set_epsilon", {0.25});
  EXPECT_EQ(g_VMCompareEpsilon, 0.25) << "the interpreter's comparisons read it";
}

}  // namespace
