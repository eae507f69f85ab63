// The GPU state built-ins by name over the render-state cache, and the 3D
// registrar's blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/render_state_manager.h"
#include "gfx_test_support.h"
#include "layer_mode_calls.h"
#include "support/builtin_invoke.h"

namespace {

// Each test starts and ends with the render-state cache at its defaults, because the cache is one
// global object and a state left set would change what the next test reads. Errors raised by a
// built-in land in `errors`, while text written to the error console lands in `console`; the tests
// use the difference to tell the two kinds of refusal apart.
class GpuStateBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    g_RenderStateManager.Reset();
    Call("gpu_get_blendenable");  // registers the family once
  }
  void TearDown() override { g_RenderStateManager.Reset(); }
  RaisedErrors errors;
  ConsoleCapture console;
};

// Each row is checked twice, against the raw number in the cache and against the getter's answer,
// since the two may differ. Blend enable set to 5 is stored as 5 but read back as 1, and alpha
// test 3 is read back as 1, while a comparison function such as 7 comes back unchanged.
TEST_F(GpuStateBuiltins, RenderStateFamiliesSetAndReadBack) {
  struct Case {
    const char* set;
    const char* get;
    double value, answer;
    int state, stored;
  };
  const Case cases[] = {
      {"gpu_set_blendenable", "gpu_get_blendenable", 5, 1, 12, 5},
      {"gpu_set_ztestenable", "gpu_get_ztestenable", 1, 1, 1, 1},
      {"gpu_set_zfunc", "gpu_get_zfunc", 7, 7, 9, 7},
      {"gpu_set_zwriteenable", "gpu_get_zwriteenable", 0, 0, 4, 0},
      {"gpu_set_cullmode", "gpu_get_cullmode", 2, 2, 8, 2},
      {"gpu_set_alphatestenable", "gpu_get_alphatestenable", 3, 1, 5, 1},
      {"gpu_set_alphatestref", "gpu_get_alphatestref", 200, 200, 10, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.set, {R(c.value)}), -1) << c.set;
    EXPECT_EQ(g_RenderStateManager.GetRenderState(c.state), c.stored) << c.set;
    EXPECT_EQ(Call(c.get), c.answer) << c.get;
  }
  Call("gpu_set_blendenable", {R(1), R(2)});
  Call("gpu_set_zfunc");
  // The cull mode is still 2 from the table above, so the answer 0 shows that a getter given an
  // argument is refused before it reads the state.
  EXPECT_EQ(Call("gpu_get_cullmode", {R(1)}), 0);
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                               "gpu_set_blendenable() - wrong number of parameters (takes a single true\false parameter)",
                               "gpu_set_zfunc() - should be passed a single parameter",
                               "gpu_get_cullmode() - shouldn't take any arguments"}));
}

// The simple blend mode is worked out from the stored factors, so each way of setting them has to
// agree with each way of reading them.
TEST_F(GpuStateBuiltins, BlendModesFogAndTheColourMask) {
  Call("gpu_set_blendmode", {R(1)});
  EXPECT_EQ(Call("gpu_get_blendmode"), 1);
  // Factors 5 and 2 are the pair that mode 1 stands for, so the mode still reads 1. Likewise 1 and
  // 4 read as mode 3 below.
  Call("gpu_set_blendmode_ext", {R(5), R(2)});
  EXPECT_EQ(Call("gpu_get_blendmode"), 1);
  EXPECT_EQ(Array("gpu_get_blendmode_ext"), (std::vector<double>{5, 2}));
  // An array of three: the first two count.
  Call("gpu_set_blendmode_ext", {ArrayOf({1, 4, 9})});
  EXPECT_EQ(Call("gpu_get_blendmode"), 3);
  // The colour pair 5, 6 belongs to mode 0, but the alpha pair 2, 2 differs from it, so no simple
  // mode fits and the getter answers -1. Once the alpha pair is 5, 6 as well, the mode reads 0
  // even though it was set through the separate-alpha call.
  Call("gpu_set_blendmode_ext_sepalpha", {R(5), R(6), R(2), R(2)});
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_SeparateAlphaBlendEnable), 1);
  EXPECT_EQ(Call("gpu_get_blendmode"), -1);
  EXPECT_EQ(Array("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 6, 2, 2}));
  EXPECT_EQ(Call("gpu_get_blendmode_destalpha"), 2);
  Call("gpu_set_blendmode_ext_sepalpha", {ArrayOf({5, 6, 5, 6})});
  EXPECT_EQ(Call("gpu_get_blendmode"), 0);

  // The colour is given without alpha and comes back with its top byte set to FF, so 0x123456
  // reads as 0xFF123456.
  Call("gpu_set_fog", {R(1), R(0x123456), R(10), R(90)});
  EXPECT_EQ(Array("gpu_get_fog"), (std::vector<double>{1, 0xFF123456u, 10, 90}));
  // Turning fog off keeps colour, start and end.
  Call("gpu_set_fog", {ArrayOf({0, 0xFF, 1, 2})});
  EXPECT_EQ(Array("gpu_get_fog"), (std::vector<double>{0, 0xFF123456u, 10, 90}));

  // The four switches are packed into one number with the first argument in the lowest bit: 1, 0,
  // 1, 0 gives 1 + 4 = 5.
  Call("gpu_set_colourwriteenable", {R(1), R(0), R(1), R(0)});
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_ColourWriteEnable), 5);
  Call("gpu_set_colorwriteenable", {ArrayOf({0, 1, 0, 1})});
  EXPECT_EQ(Array("gpu_get_colourwriteenable"), (std::vector<double>{0, 1, 0, 1}));

  // Four malformed calls: an array one value short, two loose values, an array of one, and a
  // single number where an array belongs. The last is called by the "color" spelling, yet its
  // error names the "colour" one.
  Call("gpu_set_fog", {ArrayOf({1, 2, 3})});
  Call("gpu_set_fog", {R(1), R(2)});
  Call("gpu_set_blendmode_ext", {ArrayOf({1})});
  Call("gpu_set_colorwriteenable", {R(1)});
  EXPECT_EQ(errors.Take(),
            (std::vector<std::string>{"gpu_set_fog() - invalid array (must be 4 values)",
                                      "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                                      "gpu_set_blendmode_ext() - invalid array (must be 2 values)",
                                      "gpu_set_colourwriteenable() - invalid array (must be 4 values)"}));
}

// The calls mix the spellings with and without an underscore after "tex", so a value written
// through one name and read through the other must reach the same sampler state.
TEST_F(GpuStateBuiltins, SamplerFamiliesActOnEveryStageOrOne) {
  Call("gpu_set_texrepeat", {R(1)});
  for (int stage = 0; stage < 8; ++stage) {
    // Repeat is address mode 0, and turning it on must change both axes of all eight stages.
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(stage, kSS_AddressU), 0);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(stage, kSS_AddressV), 0);
  }
  EXPECT_EQ(Call("gpu_get_tex_repeat"), 1);
  Call("gpu_set_tex_filter_ext", {R(3), R(0)});
  EXPECT_EQ(Call("gpu_get_texfilter_ext", {R(3)}), 0);
  // Stage 2 still answers the default of 1, so the call for stage 3 did not spill into its
  // neighbour.
  EXPECT_EQ(Call("gpu_get_texfilter_ext", {R(2)}), 1);
  // A stage past 7 changes nothing and says nothing.
  Call("gpu_set_texfilter_ext", {R(8), R(0)});
  EXPECT_EQ(Call("gpu_get_texfilter_ext", {R(8)}), 0);
  Call("gpu_set_tex_mip_bias_ext", {R(1), R(0.5)});
  EXPECT_EQ(Call("gpu_get_tex_mip_bias_ext", {R(1)}), 0.5);
  EXPECT_EQ(Call("gpu_get_tex_max_mip"), 16);
  // Anisotropy outside 1 to 16 is refused on the error console alone.
  Call("gpu_set_tex_max_aniso", {R(0)});
  EXPECT_NE(console.errors.text.find("gpu_set_tex_max_aniso() - value must be between 1 and 16"), std::string::npos);
  // The refused 0 left the default of 16 in place.
  EXPECT_EQ(Call("gpu_get_tex_max_aniso"), 16);
  Call("gpu_set_tex_max_aniso_ext", {R(4), R(8)});
  EXPECT_EQ(Call("gpu_get_tex_max_aniso_ext", {R(4)}), 8);
  // The max-aniso getters are registered with one more argument than they take.
  EXPECT_EQ(Call("gpu_get_tex_max_aniso", {R(0)}), -1);
  // This single entry also proves that neither the stage 8 calls nor the refused anisotropy raised
  // an error.
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"gpu_get_texmaxaniso() - shouldn't take any parameters"});
}

// Every sampler setter of all stages is read back by its getter and by the
// getter of one stage; the blend factor getters read what the _ext setters
// wrote.
TEST_F(GpuStateBuiltins, SamplerSettersAndBlendFactorsReadBack) {
  struct Row {
    const char* set;
    const char* get;
    double value, answer;
  };
  // The fractional values 1.5 and -0.25 would be lost if a setter stored whole numbers. Both are
  // exact in binary floating point, so they can be compared for equality.
  const Row rows[] = {
      {"gpu_set_texfilter", "gpu_get_texfilter", 1, 1},     {"gpu_set_tex_filter", "gpu_get_tex_filter", 0, 0},
      {"gpu_set_tex_repeat", "gpu_get_texrepeat", 0, 0},    {"gpu_set_tex_mip_filter", "gpu_get_tex_mip_filter", 2, 2},
      {"gpu_set_tex_min_mip", "gpu_get_tex_min_mip", 1.5, 1.5}, {"gpu_set_tex_max_mip", "gpu_get_tex_max_mip", 7, 7},
      {"gpu_set_tex_mip_bias", "gpu_get_tex_mip_bias", -0.25, -0.25},
      {"gpu_set_tex_mip_enable", "gpu_get_tex_mip_enable", 1, 1},
  };
  for (const Row& r : rows) {
    Call(r.set, {R(r.value)});
    EXPECT_EQ(Call(r.get), r.answer) << r.set;
    // The one-stage getter's name is the row's getter plus "_ext", so gpu_get_texfilter leads to
    // gpu_get_texfilter_ext. It is asked about stage 7, the last one, to show that the setter went
    // all the way through.
    const std::string ext = std::string(r.get) + "_ext";
    EXPECT_EQ(Call(ext.c_str(), {R(7)}), r.answer) << ext;
  }
  // Four different factors, so that a getter reading its neighbour's slot is caught.
  Call("gpu_set_blendmode_ext_sepalpha", {R(5), R(6), R(3), R(4)});
  EXPECT_EQ(Call("gpu_get_blendmode_src"), 5);
  EXPECT_EQ(Call("gpu_get_blendmode_dest"), 6);
  EXPECT_EQ(Call("gpu_get_blendmode_srcalpha"), 3);
  EXPECT_EQ(Call("gpu_get_blendmode_destalpha"), 4);
  Call("gpu_set_colourwriteenable", {R(0), R(0), R(1), R(1)});
  EXPECT_EQ(Array("gpu_get_colorwriteenable"), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_TRUE(errors.Take().empty());
}

// The state travels out through a ds_map and back in. The test first checks the keys, then
// restores after a reset, then edits the map by hand to see which entries are passed over.
TEST_F(GpuStateBuiltins, TheStateMapRestoresWhatItCaptured) {
  Call("gpu_set_fog", {R(1), R(0xABCDEF), R(3.5), R(7.25)});
  Call("gpu_set_tex_mip_bias_ext", {R(6), R(-1.5)});
  const int map = int(Call("gpu_get_state"));
  std::set<std::string> keys;
  {
    // The map is reached directly here, not through a built-in, so the data-structure lock is held
    // for the block and released before the next built-in call.
    DSLock lock;
    ASSERT_NE(DS_MapGet(map), nullptr);
    DS_MapGet(map)->ForEach([&](const RValuePair* e) { keys.insert(e->key.GetString()); });
  }
  // Per-stage keys carry the stage number at the end, as in mipenable7. A state added to the map
  // or dropped from it changes this count.
  EXPECT_EQ(keys.size(), 98u);
  EXPECT_TRUE(keys.count("fogcolor") && keys.count("mipmip0") && keys.count("mipenable7"));
  // Without this reset the checks below would pass even if gpu_set_state did nothing.
  g_RenderStateManager.Reset();
  EXPECT_EQ(Call("gpu_set_state", {R(map)}), -1);
  EXPECT_EQ(Array("gpu_get_fog"), (std::vector<double>{1, 0xFFABCDEFu, 3.5, 7.25}));
  EXPECT_EQ(Call("gpu_get_tex_mip_bias_ext", {R(6)}), -1.5);

  // Keys of stage 9 and numeric keys are passed over; an anisotropic
  // magnification filter is no linear filter.
  {
    DSLock lock;
    CDS_Map* m = DS_MapGet(map);
    m->AddStringKey("magfilter9", 0, nullptr);
    RValue key = RValue_Real(5), value = RValue_Real(1);
    m->Add(&key, &value);
    RValue name, two = RValue_Real(2);
    name.InitString("magfilter0");
    m->Replace(&name, &two);
    // The key holds a string, so it has to be freed; the plain numbers need no such step.
    RValue_Free(&name);
  }
  Call("gpu_set_state", {R(map)});
  // Only a magnification filter of 1 counts as linear for this getter. The map's value of 2 is
  // stored as it is, yet the getter answers 0.
  EXPECT_EQ(Call("gpu_get_texfilter"), 0);
  EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, kSS_MagFilter), 2);
  // First an index where no map is expected, then no argument at all; the errors are compared in
  // that order.
  Call("gpu_set_state", {R(map + 1000)});
  Call("gpu_set_state");
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"gpu_set_state() - ds_map index is invalid",
                                                     "gpu_set_state() - wrong number of arguments - should take ds_map"}));
  // gpu_get_state made this map, and the test has to destroy it.
  DS_MapDestroyIndex(map);
}

TEST_F(GpuStateBuiltins, PushAndPopAndTheDrawingSwitches) {
  Call("gpu_push_state");
  Call("gpu_set_cullmode", {R(1)});
  Call("gpu_pop_state");
  EXPECT_EQ(Call("gpu_get_cullmode"), 0);
  // Outside the layer mode only.
  InvokeReal("draw_enable_alphablend", {R(0)}, Init3DFunctions);
  // The older drawing name writes the same blend-enable state that the gpu_ getter reads.
  EXPECT_EQ(Call("gpu_get_blendenable"), 0);
  EXPECT_EQ(Call("draw_flush"), 0);
  EXPECT_TRUE(errors.Take().empty());
}

// The three blocks: the legacy 3D names only outside the layer mode, the
// matrix names always, the matrix stack, GPU-state and draw_light names only
// in it.
TEST(Registrar3D, BlocksFollowTheLayerMode) {
  struct Mode {
    bool layer;
    int count;
    const char* first;
    const char* last;
  };
  // The expected totals are 89 + 14 = 103 entries outside the layer mode and 14 + 88 = 102 in it;
  // the 14 are the block common to both.
  for (const Mode& mode : {Mode{false, 89 + 14, "d3d_start", "draw_flush"},
                           Mode{true, 14 + 88, "matrix_get", "draw_get_lighting"}}) {
    const int before = g_BuiltinFunctions.count;
    GR_SetLayerMode(mode.layer);
    Init3DFunctions();
    // The layer mode is global, so it is switched off before any check can fail and leave it on
    // for later tests.
    GR_SetLayerMode(false);
    const int added = g_BuiltinFunctions.count - before;
    EXPECT_EQ(added, mode.count) << mode.layer;
    const char* name = nullptr;
    BuiltinFunctionHandler handler = nullptr;
    int argc = 0;
    Code_Function_Get(before, &name, &handler, &argc);
    EXPECT_STREQ(name, mode.first);
    Code_Function_Get(before + added - 1, &name, &handler, &argc);
    EXPECT_STREQ(name, mode.last);
    for (int i = before; i < before + added; ++i) {
      Code_Function_Get(i, &name, &handler, &argc);
      EXPECT_NE(handler, nullptr) << name;
    }
  }
  // Counts as published: any count for gpu_set_fog, one more for the
  // max-aniso getters.
  for (const auto& [name, count] : std::vector<std::pair<const char*, int>>{
           {"gpu_set_fog", -1}, {"gpu_get_tex_max_aniso", 1}, {"gpu_get_tex_max_aniso_ext", 2},
           {"d3d_model_vertex_normal_texture_colour", 11}, {"d3d_set_projection_ext", 13}, {"matrix_stack_push", 0}}) {
    // The lookup is by name, so the table must still hold the entries from both passes of the loop
    // above. A name that is not found ends the test before its id is used.
    int id = -1;
    ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
    EXPECT_EQ(Code_Function_GetArgCount(id), count) << name;
  }
}

}  // namespace
