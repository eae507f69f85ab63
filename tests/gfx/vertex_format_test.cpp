// The vertex-format built-ins by name: ids, element layout and masks, the
// input elements the back end declares, and every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/vertex_format.h"
#include "support/builtin_invoke.h"

namespace {

double Call(const char* name, std::vector<RValue> args = {}) {
  return InvokeReal(name, std::move(args), InitVertexFormatFunctions);
}

class VertexFormats : public ::testing::Test {
 protected:
  void SetUp() override { VertexFormat_FreeAll(); }
  void TearDown() override { VertexFormat_FreeAll(); }
  // A format made of the named add built-ins; its id.
  int Make(const std::vector<const char*>& adds) {
    Call("vertex_format_begin");
    for (const char* add : adds) Call(add);
    return int(Call("vertex_format_end"));
  }
  RaisedErrors errors;
};

TEST_F(VertexFormats, IdsCountUpAndAreNeverReused) {
  const int first = Make({"vertex_format_add_position"});
  EXPECT_EQ(first & kVertexFormatCustomBit, kVertexFormatCustomBit);
  Call("vertex_format_delete", {RValue_Real(first)});
  const int second = Make({"vertex_format_add_position"});
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(VertexFormat_Find(first), nullptr);
  ASSERT_NE(VertexFormat_Find(second), nullptr);
  // Deleting twice, or an id that never was, says nothing.
  Call("vertex_format_delete", {RValue_Real(first)});
  Call("vertex_format_delete", {RValue_Real(12345)});
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VertexFormats, ElementsLieInDeclarationOrderWithTheirMasks) {
  const int id = Make({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
  const VertexFormat* f = VertexFormat_Find(id);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->elementCount, 3);
  EXPECT_EQ(f->elements[0].offset, 0);
  EXPECT_EQ(f->elements[1].offset, 12);
  EXPECT_EQ(f->elements[2].offset, 16);
  EXPECT_EQ(f->byteSize, 24);
  EXPECT_EQ(f->elementMask, 7u);
  EXPECT_EQ(f->usageMask, 22u);
  EXPECT_EQ(f->elements[1].bit, 2u);

  // Two texture coordinates are the first and second of their usage; a
  // custom blend weight or blend indices is declared a texture coordinate.
  Call("vertex_format_begin");
  Call("vertex_format_add_texcoord");
  Call("vertex_format_add_custom", {RValue_Real(4), RValue_Real(5)});
  Call("vertex_format_add_custom", {RValue_Real(6), RValue_Real(6)});
  const VertexFormat* g = VertexFormat_Find(int(Call("vertex_format_end")));
  ASSERT_NE(g, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g->inputs[i].usage, kUsageTexCoord) << i;
    EXPECT_EQ(g->inputs[i].semanticIndex, i) << i;
  }
  EXPECT_EQ(g->byteSize, 8 + 16 + 4);

  // No elements at all is a format too.
  const VertexFormat* empty = VertexFormat_Find(Make({}));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->byteSize, 0);
  EXPECT_EQ(empty->elementMask, 0u);
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VertexFormats, RefusalsNameTheirBuiltinAndChangeNothing) {
  // Adding with no format begun, each name in its own message.
  for (const char* name : {"vertex_format_add_position", "vertex_format_add_position_3d", "vertex_format_add_colour",
                           "vertex_format_add_normal", "vertex_format_add_textcoord"})
    Call(name);
  Call("vertex_format_add_color");
  Call("vertex_format_add_texcoord");
  EXPECT_EQ(errors.Take(),
            (std::vector<std::string>{"vertex_format_add_position(): haven't started a new format.",
                                      "vertex_format_add_position_3d(): haven't started a new format.",
                                      "vertex_format_add_colour(): haven't started a new format.",
                                      "vertex_format_add_normal(): haven't started a new format.",
                                      "vertex_format_add_textcoord(): haven't started a new format.",
                                      "vertex_format_add_colour(): haven't started a new format.",
                                      "vertex_format_add_textcoord(): haven't started a new format."}));
  EXPECT_EQ(Call("vertex_format_end"), 0);
  EXPECT_EQ(Call("vertex_format_begin", {RValue_Real(1)}), -1);
  EXPECT_EQ(Call("vertex_format_begin"), -1);
  EXPECT_EQ(Call("vertex_format_begin"), -1);
  Call("vertex_format_add_custom", {RValue_Real(7), RValue_Real(1)});
  Call("vertex_format_add_custom", {RValue_Real(1), RValue_Real(15)});
  EXPECT_EQ(errors.Take(),
            (std::vector<std::string>{"vertex_format_end(): Can't end format, you haven't started one yet.",
                                      "vertex_format_begin(): Illegal argument count",
                                      "vertex_format_begin(): Can't start a new format, still creating another one.",
                                      "vertex_format_add_custom(): illegal types",
                                      "vertex_format_add_custom(): illegal usage"}));
  // The 33rd element is refused; the format keeps its 32.
  for (int i = 0; i < 33; ++i) Call("vertex_format_add_normal");
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"vertex_format_add_normal(): Too many elements"});
  const VertexFormat* f = VertexFormat_Find(int(Call("vertex_format_end")));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->elementCount, 32);
  EXPECT_EQ(f->byteSize, 32 * 12);
  EXPECT_EQ(f->elementMask, 0xFFFFFFFFu);
}

TEST_F(VertexFormats, ByteOrderReversesEachComponentAndKeepsInsideTheBuffer) {
  VertexFormat* f = VertexFormat_Find(Make({"vertex_format_add_position", "vertex_format_add_colour"}));
  ASSERT_NE(f, nullptr);
  uint8_t data[30];
  for (int i = 0; i < 30; ++i) data[i] = uint8_t(i);
  // Two vertices asked for, one fits after byte 10.
  f->SwapEndian(data, 2, 10, 30, false);
  const uint8_t swapped[12] = {13, 12, 11, 10, 17, 16, 15, 14, 21, 20, 19, 18};
  EXPECT_EQ(std::vector<uint8_t>(data + 10, data + 22), std::vector<uint8_t>(swapped, swapped + 12));
  EXPECT_EQ(data[22], 22);
  // Wrapping: the vertex at 24 runs on over the start.
  f->SwapEndian(data, 1, 24, 30, true);
  EXPECT_EQ(data[24], 27);
  EXPECT_EQ(data[28], 1);  // bytes 28, 29, 0, 1 reversed
  EXPECT_EQ(data[1], 28);
}

}  // namespace
