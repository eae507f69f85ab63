// The particle built-ins: the names, order and argument counts they are
// registered under (three only in the layer mode), and calls through the
// registered handlers: a layer that cannot be found makes no system,
// missing indices answer as their operations say, and a short call is
// padded with undefined, which the readers refuse with an error.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "base/game_header.h"
#include "support/builtin_call.h"
#include "vm/code_function.h"

namespace {

// The tests fill the function table with the particle built-ins and then either look the names up
// or call the handlers by name, as a script would. Register chooses the mode and rebuilds both the
// function table and the particle tables, so it has to run before Call or any lookup. Call goes
// through CallBuiltin and brings the answer back as a double, with an error's text kept apart from
// it. The function table, the particle tables and the mode flag are global and outlive a test,
// which is why the teardown resets all three.
class ParticleFunctions : public ::testing::Test {
 protected:
  void TearDown() override {
    Code_Function_Clear();
    Particle_ResetTables();
    g_GameHeader.newerRuntime = false;
  }
  void Register(bool layerMode) {
    // The flag has to be set before InitParticleFunctions runs, since the registration reads the
    // mode to decide whether the three layer names go in.
    g_GameHeader.newerRuntime = layerMode;
    // Emptying the table makes ids start at 0 again. Without it the second round of the name test
    // would find the names of the first.
    Code_Function_Clear();
    Particle_ResetTables();
    InitParticleFunctions();
  }
  // The result as a real; an error raised goes to *error, or fails the
  // test when none is expected.
  double Call(const char* name, const std::vector<Arg>& args, std::string* raised = nullptr) {
    std::string error;
    RValue r = CallBuiltin(name, args, nullptr, &error);
    // A caller that passes raised takes over the check: the text is handed on even when it is
    // empty, and nothing fails here.
    if (raised)
      *raised = error;
    else
      EXPECT_EQ(error, "") << name;
    // The number is taken out before the value is freed; after RValue_Free the result must not be
    // read.
    const double d = RValue_ToReal(&r);
    RValue_Free(&r);
    return d;
  }
};

// Walks the expected rows in registration order and requires each id to be one above the last one
// found, so a name that is missing, added or moved within the run shows up as a gap.
TEST_F(ParticleFunctions, NamesFollowOneAnotherWithTheirCountsAndTheLayerNamesOnlyInTheLayerMode) {
  struct Row {
    const char* name;
    int argc;
  };
  // Runs of consecutive registrations, with the layer names between.
  const Row kRun[] = {{"part_type_create", 0},        {"part_type_destroy", 1},
                      {"part_type_exists", 1},        {"part_type_clear", 1},
                      {"part_type_shape", 2},         {"part_type_sprite", 5},
                      {"part_type_size", 5},          {"part_type_scale", 3},
                      {"part_type_life", 3},          {"part_type_step", 3},
                      {"part_type_death", 3},         {"part_type_speed", 5},
                      {"part_type_direction", 5},     {"part_type_orientation", 6},
                      {"part_type_gravity", 3},       {"part_type_color_mix", 3},
                      {"part_type_color_rgb", 7},     {"part_type_color_hsv", 7},
                      {"part_type_color1", 2},        {"part_type_color2", 3},
                      {"part_type_color3", 4},        {"part_type_color", 4},
                      {"part_type_colour_mix", 3},    {"part_type_colour_rgb", 7},
                      {"part_type_colour_hsv", 7},    {"part_type_colour1", 2},
                      {"part_type_colour2", 3},       {"part_type_colour3", 4},
                      {"part_type_colour", 4},        {"part_type_alpha1", 2},
                      {"part_type_alpha2", 3},        {"part_type_alpha3", 4},
                      {"part_type_alpha", 4},         {"part_type_blend", 2},
                      {"part_system_create", 0},      {"part_system_destroy", 1},
                      {"part_system_exists", 1},      {"part_system_clear", 1},
                      {"part_system_draw_order", 2},  {"part_system_depth", 2},
                      {"part_system_position", 3},    {"part_system_automatic_update", 2},
                      {"part_system_automatic_draw", 2}, {"part_system_update", 1},
                      {"part_system_drawit", 1},      {"part_system_create_layer", 2},
                      {"part_system_get_layer", 1},   {"part_system_layer", 2},
                      {"part_particles_create", 5},   {"part_particles_create_color", 6},
                      {"part_particles_create_colour", 6}, {"part_particles_clear", 1},
                      {"part_particles_count", 1},    {"part_emitter_create", 1},
                      {"part_emitter_destroy", 2},    {"part_emitter_destroy_all", 1},
                      {"part_emitter_exists", 2},     {"part_emitter_clear", 2},
                      {"part_emitter_region", 8},     {"part_emitter_burst", 4},
                      {"part_emitter_stream", 4},     {"effect_create_below", 5},
                      {"effect_create_above", 5},     {"effect_clear", 0}};
  const std::set<std::string> layerNames = {"part_system_create_layer", "part_system_get_layer",
                                            "part_system_layer"};
  for (bool layerMode : {false, true}) {
    SCOPED_TRACE(layerMode);
    Register(layerMode);
    // Starting at -1 makes the first row expect id 0.
    int previous = -1;
    for (const Row& r : kRun) {
      int id = -1;
      const bool found = Code_Function_Find(r.name, &id);
      // A skipped layer name leaves previous alone, so the names around it must be neighbours in
      // the older mode. There part_system_drawit has id 44 and part_particles_create 45; in the
      // layer mode the latter has 48.
      if (!layerMode && layerNames.count(r.name)) {
        EXPECT_FALSE(found) << r.name;
        continue;
      }
      // Stops the test here, because an id left at -1 would make the comparisons of the following
      // rows meaningless.
      ASSERT_TRUE(found) << r.name;
      EXPECT_EQ(id, previous + 1) << r.name;
      EXPECT_EQ(Code_Function_GetArgCount(id), r.argc) << r.name;
      previous = id;
    }
  }
}

TEST_F(ParticleFunctions, CallsAnswerAsTheirOperationsSay) {
  Register(true);
  // No room: the layer cannot be found, so no system is made.
  EXPECT_EQ(Call("part_system_create_layer", {"Instances"}), -1);
  EXPECT_EQ(ParticleSystem_Count(), 0);
  const double ps = Call("part_system_create", {});
  // Index 0 also shows that the failed layer call before it used up no slot.
  EXPECT_EQ(ps, 0);
  const double type = Call("part_type_create", {});
  // A short call is padded with undefined, which the reader refuses.
  std::string error;
  Call("part_particles_create", {ps, 10, 10, type}, &error);
  EXPECT_EQ(error, "part_particles_create argument 5 incorrect type (undefined) expecting a Number (KXGI32)");
  // The refused call stopped before it made anything, so the count is still 0 and the full call
  // after it gives exactly 3.
  EXPECT_EQ(Call("part_particles_count", {ps}), 0);
  Call("part_particles_create", {ps, 10, 10, type, 3});
  EXPECT_EQ(Call("part_particles_count", {ps}), 3);
  // Indices that are negative, just unused or very large must give the plain answer of the
  // operation: 0 for counts and existence, -1 where an index or a layer is asked for.
  const struct {
    const char* name;
    std::vector<Arg> args;
    double want;
  } kCases[] = {
      {"part_particles_count", {7}, 0},         {"part_particles_count", {-1}, 0},
      {"part_system_exists", {ps}, 1},          {"part_system_exists", {1e9}, 0}, 
      {"part_type_exists", {type}, 1},          {"part_type_exists", {-5}, 0},
      {"part_emitter_create", {9}, -1},         {"part_emitter_exists", {ps, 0}, 0},
      {"part_system_get_layer", {ps}, -1},      {"part_system_layer", {ps, "Nowhere"}, -1},
  };
  // No error string is passed, so each of these calls also fails the test if it raises an error.
  for (const auto& c : kCases) EXPECT_EQ(Call(c.name, c.args), c.want) << c.name;
}

}  // namespace
