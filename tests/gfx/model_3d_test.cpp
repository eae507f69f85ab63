// 3D models: recordings per texture, recolouring, the text form in files
// and buffers (read from texts written by hand), and texts that are not
// whole models.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/load_save.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_recorder.h"
#include "gfx/graphics_states.h"
#include "gfx/model_3d.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "gfx_test_support.h"
#include "support/builtin_call.h"
#include "vm/code_function.h"

namespace {

namespace fs = std::filesystem;

class Models : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    GR_Draw_SetAlpha(1);
    GR_Draw_SetColour(0xFFFFFF);
    model = GR_Model_Create();
  }
  void TearDown() override {
    GR_Model_FreeAll();
    RecordedGraphics::TearDown();
  }
  void Add(int32_t kind, std::vector<double> values) {
    values.resize(10, 0.0);
    GR_Model_AddCommand(model, kind, values.data());
  }
  // A triangle: begin, three vertices (the last with its own colour), end.
  void Triangle(float x) {
    Add(0, {4});
    Add(2, {x, 0, 0});
    Add(2, {x + 1, 0, 0});
    Add(3, {x, 1, 0, 0x0000FF, 1});
    Add(1, {});
  }
  // Vertices drawn by the model's draws since the last clear.
  std::vector<VertexPosNormalColourTex> Drawn() {
    std::vector<VertexPosNormalColourTex> out;
    for (const GpuCall* d : recorder->Draws()) {
      auto v = DrawnVertices<VertexPosNormalColourTex>(d);
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  }
  int32_t model = -1;
};

TEST_F(Models, EachTextureKeepsTheRecordingOfItsFirstDraw) {
  Triangle(0);
  GR_Model_Draw(model, 10, 0, 0, -1);
  EXPECT_EQ(Drawn().size(), 3u);
  Triangle(5);
  recorder->calls.clear();
  GR_Model_Draw(model, 10, 0, 0, -1);
  EXPECT_EQ(Drawn().size(), 3u);  // the old contents
  const int texture = GR_Texture_CreateEmpty(4, 4, false, false, 0);
  recorder->calls.clear();
  GR_Model_Draw(model, 10, 0, 0, texture);
  EXPECT_EQ(Drawn().size(), 6u);  // recorded anew for this texture
  EXPECT_EQ(GR_Model_Get(model)->recordingCount, 2);
  // The texture freed: its recording is stale and made again without it.
  GR_Texture_Free(texture);
  recorder->calls.clear();
  GR_Model_Draw(model, 10, 0, 0, texture);
  EXPECT_EQ(Drawn().size(), 6u);
  EXPECT_EQ(GR_Model_Get(model)->recordingCount, 2);
}

TEST_F(Models, ANewDrawColourRecoloursOnlyDrawColourVertices) {
  Triangle(0);
  GR_Model_Draw(model, 0, 0, 0, -1);
  GR_Draw_SetColour(0xFF0000);
  recorder->calls.clear();
  GR_Model_Draw(model, 0, 0, 0, -1);
  const auto v = Drawn();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].colour, 0xFFFF0000u);
  EXPECT_EQ(v[1].colour, 0xFFFF0000u);
  EXPECT_EQ(v[2].colour, 0xFF0000FFu);  // its own colour, lowest bit set
  // Drawn at (x, y, z): the world matrix moves it for the draw alone.
  float world[16];
  Graphics_GetMatrix(2, world);
  EXPECT_EQ(world[12], 0);
}

TEST_F(Models, TheTextFormRoundTripsThroughFilesAndBuffers) {
  Add(11, {0, 0, 0, 10, 10, 20, 1, 1, 1, 24});
  Add(3, {1.5, 2, 3, 0xABCDEF, 0.5});
  const fs::path file = fs::temp_directory_path() / ("model_" + std::to_string(::getpid()) + ".d3d");
  ASSERT_TRUE(GR_Model_SaveFile(model, file.c_str()));
  std::ifstream in(file);
  std::string first, second, third;
  std::getline(in, first), std::getline(in, second), std::getline(in, third);
  EXPECT_EQ(first, "100");
  EXPECT_EQ(second, "2");
  EXPECT_EQ(third, "11     0.0000     0.0000     0.0000    10.0000    10.0000    20.0000     1.0000     1.0000     "
                   "1.0000    24.0000");
  const int32_t copy = GR_Model_Create();
  ASSERT_TRUE(GR_Model_LoadFile(copy, file.c_str()));
  fs::remove(file);
  const C3DModel* m = GR_Model_Get(copy);
  ASSERT_EQ(m->commands.size(), 2u);
  EXPECT_EQ(m->commands[0].Int(9), 24);
  EXPECT_EQ(m->commands[0].Int(8), 1);
  EXPECT_EQ(m->commands[1].Int(3), 0xABCDEF);
  EXPECT_EQ(m->commands[1].Float(0), 1.5f);

  // In a buffer: NUL-terminated lines, the position back at the start.
  const int32_t buffer = Buffer_Create(16, buffer_grow, 1);
  ASSERT_TRUE(GR_Model_SaveBuffer(model, buffer));
  IBuffer* b = Buffer_Get(buffer);
  EXPECT_EQ(b->m_Position, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_pData), 4), std::string("100\n", 4));
  EXPECT_EQ(b->m_pData[4], 0);
  const int32_t again = GR_Model_Create();
  ASSERT_TRUE(GR_Model_LoadBuffer(again, buffer));
  EXPECT_EQ(GR_Model_Get(again)->commands.size(), 2u);
  Buffer_Free(buffer);
  EXPECT_FALSE(GR_Model_LoadBuffer(again, buffer));
  EXPECT_TRUE(GR_Model_Get(again)->commands.empty());
}

// Texts written by hand: line ends of any kind, a last line without one,
// numbers missing from a line, and texts that are not whole models.
TEST_F(Models, TextsAreReadWholeOrNotAtAll) {
  const std::string good = "100\r\n\r\n4\n0 4\n2 1 2 3\r2 7\n1";
  ASSERT_TRUE(GR_Model_LoadText(model, good.data(), good.size()));
  const C3DModel* m = GR_Model_Get(model);
  ASSERT_EQ(m->commands.size(), 4u);
  EXPECT_EQ(m->commands[3].kind, 1);
  EXPECT_EQ(m->commands[0].Float(0), 4);
  EXPECT_EQ(m->commands[2].Float(0), 7);
  EXPECT_EQ(m->commands[2].Float(2), 3);  // kept from the line before

  for (const char* empty : {"100\n0\n", "100\n-4\n2 1 1 1\n"}) {
    EXPECT_TRUE(GR_Model_LoadText(model, empty, std::strlen(empty))) << empty;
    EXPECT_TRUE(m->commands.empty()) << empty;
  }
  for (const char* bad : {"101\n1\n2 0 0 0\n", "100\nlots\n2 0 0 0\n", "100\n3\n2 0 0 0\n2 1 1 1\n",
                          "100\n1\nvertex 1 2 3\n", "100\n1\n16 1 2 3\n", "100"}) {
    ASSERT_TRUE(GR_Model_LoadText(model, good.data(), good.size()));
    EXPECT_FALSE(GR_Model_LoadText(model, bad, std::strlen(bad))) << bad;
    EXPECT_TRUE(m->commands.empty()) << bad;
  }
}

namespace model_files {
std::string g_save, g_bundle;
const char* Save() { return g_save.c_str(); }
const char* Bundle() { return g_bundle.c_str(); }
const char* None() { return ""; }
}  // namespace model_files

// d3d_model_load answers whether the file was found, not whether its text
// was a model: 1 for a file in the save area or the bundle (a text that is
// not a model leaves the model empty), 0 with a message for a missing one.
// The saves and the buffer load leave the result the call began with.
TEST_F(Models, TheFileAndBufferBuiltInsReportOnlyAMissingFile) {
  Code_Function_Clear();
  GR_SetLayerMode(false);
  Init3DFunctions();
  const fs::path dir = fs::temp_directory_path() / ("corvantis_models_" + std::to_string(::getpid()));
  model_files::g_save = (dir / "save").string() + "/";
  model_files::g_bundle = (dir / "bundle").string() + "/";
  fs::create_directories(dir / "save");
  fs::create_directories(dir / "bundle");
  g_LoadSave.roots = LoadSaveRootProviders{model_files::Bundle, model_files::Save, model_files::None};
  std::ofstream(dir / "bundle" / "shipped.d3d") << "100\n1\n2 1 2 3\n";
  std::ofstream(dir / "save" / "later.d3d") << "101\n1\n2 1 2 3\n";
  Triangle(0);
  const int32_t copy = GR_Model_Create();
  auto call = [&](const char* name, std::vector<Arg> args) {
    std::string error;
    RValue result = CallBuiltin(name, args, nullptr, &error);
    EXPECT_EQ(error, "") << name;
    const double value = result.val;
    RValue_Free(&result);
    return value;
  };
  ConsoleCapture console;
  EXPECT_EQ(call("d3d_model_save", {Arg(model), Arg("made/model.d3d")}), 0);
  EXPECT_TRUE(fs::exists(dir / "save" / "made" / "model.d3d"));
  EXPECT_EQ(call("d3d_model_load", {Arg(copy), Arg("made/model.d3d")}), 1);
  EXPECT_EQ(GR_Model_Get(copy)->commands.size(), 5u);
  EXPECT_EQ(call("d3d_model_load", {Arg(copy), Arg("shipped.d3d")}), 1);
  EXPECT_EQ(GR_Model_Get(copy)->commands.size(), 1u);
  EXPECT_EQ(call("d3d_model_load", {Arg(copy), Arg("later.d3d")}), 1) << "found, though not a model";
  EXPECT_TRUE(GR_Model_Get(copy)->commands.empty());
  EXPECT_EQ(console.errors.text, "");
  EXPECT_EQ(call("d3d_model_load", {Arg(copy), Arg("nowhere.d3d")}), 0);
  EXPECT_EQ(console.errors.text, "d3d_model_load - unable to find file nowhere.d3d\n");

  console.errors.text.clear();
  const int32_t buffer = Buffer_Create(16, buffer_grow, 1);
  EXPECT_EQ(call("d3d_model_save_buffer", {Arg(model), Arg(buffer)}), 0);
  EXPECT_EQ(call("d3d_model_load_buffer", {Arg(copy), Arg(buffer)}), 0);
  EXPECT_EQ(GR_Model_Get(copy)->commands.size(), 5u);
  EXPECT_EQ(console.errors.text, "Calling d3d_model_load_buffer\n");
  Buffer_Free(buffer);
  LoadSave_ResetRoots();
  fs::remove_all(dir);
}

TEST_F(Models, FreedIndicesAreTakenAgain) {
  const int32_t second = GR_Model_Create();
  GR_Model_Free(model);
  EXPECT_EQ(GR_Model_Get(model), nullptr);
  EXPECT_EQ(GR_Model_Create(), model);
  GR_Model_Free(second);
  GR_Model_Free(second);
  GR_Model_Draw(second, 0, 0, 0, -1);
  EXPECT_FALSE(GR_Model_SaveBuffer(second, 0));
}

// Every command built-in, called by name as scripts call it, appends the
// command of its kind with its arguments in the kind's slots (the colour,
// closed and step slots as integers) and is registered with the count of
// the arguments it reads.
TEST_F(Models, EachCommandBuiltInFillsTheSlotsOfItsKind) {
  Code_Function_Clear();
  GR_SetLayerMode(false);  // the legacy names are those of games before layers
  Init3DFunctions();
  struct Row {
    const char* name;
    int32_t kind;
    std::vector<double> args;  // after the model index
    std::vector<int> integers;  // slots kept as integers
  };
  const double c = double(0x123456);
  const std::vector<Row> rows = {
      {"d3d_model_primitive_begin", 0, {4}, {}},
      {"d3d_model_primitive_end", 1, {}, {}},
      {"d3d_model_vertex", 2, {1, 2, 3}, {}},
      {"d3d_model_vertex_color", 3, {1, 2, 3, c, 0.5}, {3}},
      {"d3d_model_vertex_colour", 3, {4, 5, 6, c, 0.25}, {3}},
      {"d3d_model_vertex_texture", 4, {1, 2, 3, 0.25, 0.75}, {}},
      {"d3d_model_vertex_texture_color", 5, {1, 2, 3, 0.25, 0.75, c, 0.5}, {5}},
      {"d3d_model_vertex_texture_colour", 5, {3, 2, 1, 0.75, 0.25, c, 1}, {5}},
      {"d3d_model_vertex_normal", 6, {1, 2, 3, 4, 5, 6}, {}},
      {"d3d_model_vertex_normal_color", 7, {1, 2, 3, 4, 5, 6, c, 0.5}, {6}},
      {"d3d_model_vertex_normal_colour", 7, {6, 5, 4, 3, 2, 1, c, 0.25}, {6}},
      {"d3d_model_vertex_normal_texture", 8, {1, 2, 3, 4, 5, 6, 0.25, 0.75}, {}},
      {"d3d_model_vertex_normal_texture_color", 9, {1, 2, 3, 4, 5, 6, 0.25, 0.75, c, 0.5}, {8}},
      {"d3d_model_vertex_normal_texture_colour", 9, {6, 5, 4, 3, 2, 1, 0.75, 0.25, c, 1}, {8}},
      {"d3d_model_block", 10, {1, 2, 3, 4, 5, 6, 2, 3}, {}},
      {"d3d_model_cylinder", 11, {1, 2, 3, 4, 5, 6, 2, 3, 1, 24}, {8, 9}},
      {"d3d_model_cone", 12, {6, 5, 4, 3, 2, 1, 3, 2, 0, 12}, {8, 9}},
      {"d3d_model_ellipsoid", 13, {1, 2, 3, 4, 5, 6, 2, 3, 16}, {8}},
      {"d3d_model_wall", 14, {1, 2, 3, 4, 5, 6, 2, 3}, {}},
      {"d3d_model_floor", 15, {6, 5, 4, 3, 2, 1, 3, 2}, {}},
  };
  for (const Row& r : rows) {
    int id = -1;
    ASSERT_TRUE(Code_Function_Find(r.name, &id)) << r.name;
    EXPECT_EQ(Code_Function_GetArgCount(id), int(r.args.size()) + 1) << r.name;
    std::vector<Arg> args{Arg(model)};
    for (double v : r.args) args.emplace_back(v);
    std::string error;
    RValue result = CallBuiltin(r.name, args, nullptr, &error);
    RValue_Free(&result);
    EXPECT_EQ(error, "") << r.name;
  }
  const C3DModel* m = GR_Model_Get(model);
  ASSERT_EQ(m->commands.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const ModelCommand& command = m->commands[i];
    EXPECT_EQ(command.kind, r.kind) << r.name;
    for (int slot = 0; slot < 10; ++slot) {
      const double want = slot < int(r.args.size()) ? r.args[size_t(slot)] : 0.0;
      const bool integer = std::find(r.integers.begin(), r.integers.end(), slot) != r.integers.end();
      if (integer)
        EXPECT_EQ(command.Int(slot), int32_t(want)) << r.name << " slot " << slot;
      else
        EXPECT_EQ(command.Float(slot), float(want)) << r.name << " slot " << slot;
    }
  }
  // The cone keeps its steps through the text form, written as a number.
  const int32_t buffer = Buffer_Create(16, buffer_grow, 1);
  ASSERT_TRUE(GR_Model_SaveBuffer(model, buffer));
  const int32_t copy = GR_Model_Create();
  ASSERT_TRUE(GR_Model_LoadBuffer(copy, buffer));
  Buffer_Free(buffer);
  const C3DModel* loaded = GR_Model_Get(copy);
  ASSERT_EQ(loaded->commands.size(), rows.size());
  EXPECT_EQ(loaded->commands[16].Int(9), 12);
  EXPECT_EQ(loaded->commands[12].Int(8), 0x123456);
  Code_Function_Clear();
}

}  // namespace
