// Vertex buffers through their built-ins over the recording device: growth,
// the validating writers (any order, declared offsets, refusals), the fast
// twins, submission in batch-sized pieces, freezing, and buffers made from
// byte buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "lib/buffer_functions.h"
#include "gfx_test_support.h"
#include "support/builtin_invoke.h"

namespace {

void Register() {
  InitVertexFormatFunctions();
  InitVertexBufferFunctions();
}

double Call(const char* name, std::vector<RValue> args = {}) { return InvokeReal(name, std::move(args), Register); }
RValue R(double d) { return RValue_Real(d); }
double CallBuffer(const char* name, std::vector<RValue> args) { return InvokeReal(name, std::move(args), InitBufferFunctions); }

class VertexBuffers : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    Call("vertex_format_begin");  // registers both families on first use
    Call("vertex_format_end");
    errors.Take();
  }
  void TearDown() override {
    VertexBuffer_SelectHandlers(true);
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    RecordedGraphics::TearDown();
  }
  int Format(const std::vector<const char*>& adds) {
    Call("vertex_format_begin");
    for (const char* add : adds) Call(add);
    return int(Call("vertex_format_end"));
  }
  // A 2D format: position, colour, texture coordinate (stride 20).
  int Sprite() { return Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"}); }
  // n vertices of the 2D format in a new buffer, ended.
  int Filled(int format, int n) {
    const int vb = int(Call("vertex_create_buffer"));
    Call("vertex_begin", {R(vb), R(format)});
    for (int i = 0; i < n; ++i) {
      Call("vertex_position", {R(vb), R(i), R(2 * i)});
      Call("vertex_colour", {R(vb), R(0x0000FF), R(1)});
      Call("vertex_texcoord", {R(vb), R(0.5), R(0.25)});
    }
    Call("vertex_end", {R(vb)});
    return vb;
  }
  RaisedErrors errors;
  ConsoleCapture console;
};

TEST_F(VertexBuffers, CapacityIsAskedSizeAndGrowsByHalfPlusAVertex) {
  const int big = int(Call("vertex_create_buffer"));
  EXPECT_EQ(Call("vertex_get_buffer_size", {R(big)}), 32768);
  const int small = int(Call("vertex_create_buffer_ext", {R(10)}));
  EXPECT_EQ(Call("vertex_get_buffer_size", {R(small)}), 256);
  // Stride 24: the vertex starting at byte 240 needs 264 bytes.
  const int f = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
  Call("vertex_begin", {R(small), R(f)});
  for (int i = 0; i < 11; ++i) {
    Call("vertex_position_3d", {R(small), R(i), R(0), R(0)});
    Call("vertex_argb", {R(small), R(0xFF00FF00)});
    Call("vertex_texcoord", {R(small), R(0), R(0)});
  }
  EXPECT_EQ(Call("vertex_get_buffer_size", {R(small)}), 408);
  EXPECT_EQ(Call("vertex_get_number", {R(small)}), 11);
  // A deleted slot is taken again by the next buffer.
  Call("vertex_delete_buffer", {R(big)});
  EXPECT_EQ(Call("vertex_create_buffer"), big);
  Call("vertex_delete_buffer", {R(999)});
  EXPECT_EQ(Call("vertex_create_buffer", {R(1)}), -1);
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"vertex_delete_buffer: Invalid vertex buffer specified",
                                                     "vertex_create_buffer: Illegal argument count"}));
}

TEST_F(VertexBuffers, ValidatingWritersPlaceElementsAtTheirOffsetsInAnyOrder) {
  const int f = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord",
                        "vertex_format_add_texcoord"});
  const int vb = int(Call("vertex_create_buffer"));
  Call("vertex_begin", {R(vb), R(f)});
  Call("vertex_texcoord", {R(vb), R(1), R(2)});    // the first texture coordinate, two earlier ones skipped
  Call("vertex_texcoord", {R(vb), R(3), R(4)});    // the second
  Call("vertex_texcoord", {R(vb), R(5), R(6)});    // none left
  Call("vertex_float3", {R(vb), R(1), R(1), R(1)});  // no such element
  Call("vertex_colour", {R(vb), R(0x112233), R(0.5)});
  Call("vertex_position", {R(vb), R(7), R(8)});
  EXPECT_EQ(errors.Take(),
            (std::vector<std::string>{"VERTEX BUILDER: element already written, must write the whole vertex first",
                                      "VERTEX BUILDER: Vertex format does not contain selected type."}));
  // One warning per earlier element left unwritten: two, two, then one.
  size_t warnings = 0;
  for (size_t at = 0; (at = console.debug.text.find("is being filled out of order", at)) != std::string::npos; ++at)
    ++warnings;
  EXPECT_EQ(warnings, 5u);
  EXPECT_NE(console.debug.text.find("warning - vertex_texcoord - vertex buffer is being filled out of order"),
            std::string::npos);
  const VertexBuffer* b = VertexBuffer_Get(vb);
  ASSERT_EQ(b->vertexCount, 1);
  float v[7];
  uint32_t colour;
  std::memcpy(v, b->data, 8);
  std::memcpy(&colour, b->data + 8, 4);
  std::memcpy(v + 2, b->data + 12, 16);
  EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{7, 8, 1, 2, 3, 4}));
  EXPECT_EQ(colour, 0x7F112233u);

  // Half a vertex cannot be ended; the buffer stays open for writing.
  Call("vertex_position", {R(vb), R(0), R(0)});
  Call("vertex_end", {R(vb)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Must finish writing vertex before end."});
  EXPECT_EQ(b->buildingFormat, f);
  // Writing before vertex_begin, and with a wrong count.
  const int other = int(Call("vertex_create_buffer"));
  Call("vertex_position", {R(other), R(0), R(0)});
  Call("vertex_position", {R(other), R(0)});
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"VERTEX BUILDER: Must use vertex_begin() before writing to buffer",
                                                     "VERTEX BUILDER: Illegal argument count"}));
}

// The numbered writers and the colour and normal writers each fill the
// element of their type at its offset: a vertex of every element kind,
// written in declaration order.
TEST_F(VertexBuffers, EveryWriterFillsTheElementOfItsType) {
  Call("vertex_format_begin");
  Call("vertex_format_add_position");
  Call("vertex_format_add_color");
  Call("vertex_format_add_normal");
  Call("vertex_format_add_custom", {R(1), R(8)});  // one float
  Call("vertex_format_add_custom", {R(2), R(9)});  // two floats
  Call("vertex_format_add_custom", {R(4), R(5)});  // four floats
  Call("vertex_format_add_custom", {R(6), R(7)});  // four bytes
  const int f = int(Call("vertex_format_end"));
  const int vb = int(Call("vertex_create_buffer"));
  Call("vertex_begin", {R(vb), R(f)});
  Call("vertex_position", {R(vb), R(1), R(2)});
  Call("vertex_color", {R(vb), R(0x0000FF), R(1)});
  Call("vertex_normal", {R(vb), R(0), R(0), R(1)});
  Call("vertex_float1", {R(vb), R(5)});
  Call("vertex_float2", {R(vb), R(6), R(7)});
  Call("vertex_float4", {R(vb), R(8), R(9), R(10), R(11)});
  Call("vertex_ubyte4", {R(vb), R(1), R(2), R(3), R(4)});
  Call("vertex_end", {R(vb)});
  EXPECT_TRUE(errors.Take().empty());
  const VertexBuffer* b = VertexBuffer_Get(vb);
  ASSERT_EQ(b->vertexCount, 1);
  float head[2], tail[10];
  uint32_t colour;
  uint8_t bytes[4];
  std::memcpy(head, b->data, 8);
  std::memcpy(&colour, b->data + 8, 4);
  std::memcpy(tail, b->data + 12, 40);
  std::memcpy(bytes, b->data + 52, 4);
  EXPECT_EQ(std::vector<float>(head, head + 2), (std::vector<float>{1, 2}));
  EXPECT_EQ(colour, 0xFF0000FFu);
  EXPECT_EQ(std::vector<float>(tail, tail + 10), (std::vector<float>{0, 0, 1, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(VertexBuffers, AFormatDeletedWhileWritingIsRefusedNotRead) {
  const int f = Sprite();
  const int vb = int(Call("vertex_create_buffer"));
  Call("vertex_begin", {R(vb), R(f)});
  Call("vertex_format_delete", {R(f)});
  Call("vertex_position", {R(vb), R(1), R(1)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"VERTEX BUILDER: vertex format invalid"});
  // The fast writer finds no format either and writes nothing.
  VertexBuffer_SelectHandlers(false);
  Call("vertex_position", {R(vb), R(1), R(1)});
  EXPECT_EQ(VertexBuffer_Get(vb)->writePosition, 0);
}

TEST_F(VertexBuffers, FastWritersGoInSequenceAndStayInsideTheBuffer) {
  const int f = Format({"vertex_format_add_position"});  // stride 8
  const int vb = int(Call("vertex_create_buffer_ext", {R(0)}));
  VertexBuffer_SelectHandlers(false);
  Call("vertex_begin", {R(vb), R(f)});
  // A colour where the position belongs lands there: usage is not looked at.
  Call("vertex_argb", {R(vb), R(0xAABBCCDD)});
  Call("vertex_position", {R(vb), R(1), R(2)});
  // Wider than the stride, 100 times over the capacity: the buffer grows
  // for every write.
  for (int i = 0; i < 100; ++i) Call("vertex_float4", {R(vb), R(1), R(2), R(3), R(4)});
  const VertexBuffer* b = VertexBuffer_Get(vb);
  EXPECT_EQ(b->writePosition, 4 + 8 + 1600);
  EXPECT_GE(b->capacity, b->writePosition);
  EXPECT_EQ(b->vertexCount, 102);
  uint32_t word;
  std::memcpy(&word, b->data, 4);
  EXPECT_EQ(word, 0xAABBCCDDu);
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VertexBuffers, LargeListsGoInBatchSizedPiecesAndStripsCannotBeCut) {
  const int f = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
  const int vb = int(Call("vertex_create_buffer"));
  VertexBuffer* b = VertexBuffer_Get(vb);
  // 20000 vertices written straight into the record.
  b->data = static_cast<uint8_t*>(KX_REALLOC(b->data, 20000 * 24));
  std::memset(b->data, 0, 20000 * 24);
  b->capacity = 20000 * 24;
  b->vertexCount = 20000;
  b->contentsFormat = f;
  recorder->calls.clear();
  Call("vertex_submit", {R(vb), R(kPrimTriangleList), R(-1)});
  Graphics_Flush();
  // Pieces of 16383 and 3617 vertices, which the batch may join again.
  int drawn = 0;
  for (const GpuCall* d : recorder->Draws()) drawn += d->count;
  EXPECT_EQ(drawn, 20000);
  recorder->calls.clear();
  Call("vertex_submit", {R(vb), R(kPrimTriangleStrip), R(-1)});
  Graphics_Flush();
  EXPECT_TRUE(recorder->Draws().empty());
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VertexBuffers, SubmitChecksAndFrozenBuffers) {
  const int f = Sprite();
  const int vb = Filled(f, 3);
  recorder->calls.clear();
  Call("vertex_submit", {R(vb), R(kPrimTriangleList), R(-1)});
  Graphics_Flush();
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->count, 3);
  EXPECT_EQ(draws[0]->stride, 20);

  // A format without colour cannot be copied without a script shader.
  const int bare = Format({"vertex_format_add_position_3d", "vertex_format_add_texcoord"});
  const int plain = int(Call("vertex_create_buffer"));
  Call("vertex_begin", {R(plain), R(bare)});
  Call("vertex_position_3d", {R(plain), R(0), R(0), R(0)});
  Call("vertex_texcoord", {R(plain), R(0), R(0)});
  Call("vertex_end", {R(plain)});
  Call("vertex_submit", {R(plain), R(kPrimPointList), R(-1)});
  Call("vertex_submit", {R(vb), R(7), R(-1)});
  Call("vertex_submit", {R(vb + 100), R(1), R(-1)});
  const int unended = int(Call("vertex_create_buffer"));
  Call("vertex_submit", {R(unended), R(1), R(-1)});
  EXPECT_EQ(errors.Take(),
            (std::vector<std::string>{"vertex_submit: vertex format not supported by fixed function emulation (at a "
                                      "minimum you need position and colour)",
                                      "vertex_submit: Primitive type error.",
                                      "vertex_submit: Illegal vertex buffer specified.",
                                      "vertex_submit: Must finish with vertex_end() before submitting."}));

  // Frozen: drawn straight from the device, without the colour test (a
  // format the built-in shaders cannot read then draws nothing); no fans,
  // no more writing, no second freeze.
  Call("vertex_freeze", {R(vb)});
  EXPECT_TRUE(VertexBuffer_Get(vb)->frozen);
  EXPECT_EQ(VertexBuffer_Get(vb)->data, nullptr);
  recorder->calls.clear();
  Call("vertex_submit", {R(vb), R(kPrimTriangleList), R(-1)});
  ASSERT_EQ(recorder->Draws().size(), 1u);
  EXPECT_EQ(recorder->Draws()[0]->count, 3);
  EXPECT_EQ(recorder->CountCalls(kGpuCallUpdateBuffer), 0);
  Call("vertex_freeze", {R(plain)});
  Call("vertex_submit", {R(plain), R(kPrimPointList), R(-1)});
  EXPECT_TRUE(errors.Take().empty());
  EXPECT_NE(console.errors.text.find("Draw failed due to invalid input layout"), std::string::npos);
  Call("vertex_submit", {R(plain), R(kPrimTriangleFan), R(-1)});
  Call("vertex_begin", {R(plain), R(bare)});
  Call("vertex_freeze", {R(plain)});
  EXPECT_EQ(Call("vertex_get_number", {R(plain)}), 1);
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"vertex_submit: Primitive type error.",
                                                     "Illegal vertex buffer specified",
                                                     "vertex_freeze: Illegal vertex buffer specified."}));
  // A buffer being written cannot be frozen.
  const int open = int(Call("vertex_create_buffer"));
  Call("vertex_begin", {R(open), R(f)});
  Call("vertex_freeze", {R(open)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"vertex_freeze: must end the vertex builder first"});
}

TEST_F(VertexBuffers, AFrozenBufferWhoseFormatIsGoneDrawsNothing) {
  const int f = Sprite();
  const int vb = Filled(f, 3);
  Call("vertex_freeze", {R(vb)});
  Call("vertex_format_delete", {R(f)});
  recorder->calls.clear();
  Call("vertex_submit", {R(vb), R(kPrimTriangleList), R(-1)});
  Graphics_Flush();
  // No other layout may stand in: the 36-byte one would read past the
  // 60 bytes the device holds.
  EXPECT_TRUE(recorder->Draws().empty());
  EXPECT_NE(console.errors.text.find("Draw failed due to invalid input layout"), std::string::npos);
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VertexBuffers, BuffersFromByteBuffersAreBoundedByTheirBytes) {
  const int f = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
  const int bytes = Buffer_Create(100, buffer_fixed, 1);
  IBuffer* b = Buffer_Get(bytes);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 100; ++i) b->m_pData[i] = uint8_t(i);
  b->m_UsedSize = 100;
  const int vb = int(Call("vertex_create_buffer_from_buffer", {R(bytes), R(f)}));
  const VertexBuffer* v = VertexBuffer_Get(vb);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->vertexCount, 4);
  EXPECT_EQ(v->capacity, 256);
  EXPECT_EQ(v->writePosition, 100);
  EXPECT_EQ(v->data[99], 99);

  // Two vertices from byte 40: exactly 48 bytes, copied.
  const int ext = int(Call("vertex_create_buffer_from_buffer_ext", {R(bytes), R(f), R(40), R(2)}));
  const VertexBuffer* e = VertexBuffer_Get(ext);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->capacity, 48);
  EXPECT_EQ(e->data[0], 40);
  EXPECT_EQ(e->data[47], 87);
  // Three from byte 40 would read past the end; a negative count, a missing
  // buffer or format are refused as well.
  EXPECT_EQ(Call("vertex_create_buffer_from_buffer_ext", {R(bytes), R(f), R(40), R(3)}), -1);
  EXPECT_EQ(Call("vertex_create_buffer_from_buffer_ext", {R(bytes), R(f), R(0), R(-1)}), -1);
  EXPECT_EQ(Call("vertex_create_buffer_from_buffer", {R(bytes + 50), R(f)}), -1);
  EXPECT_EQ(Call("vertex_create_buffer_from_buffer", {R(bytes), R(3)}), -1);
  EXPECT_EQ(errors.Take(),
            (std::vector<std::string>{
                "vertex_create_buffer_from_buffer_ext: 3 vertices of 24 bytes from offset 40 do not fit in the buffer",
                "vertex_create_buffer_from_buffer_ext: -1 vertices of 24 bytes from offset 0 do not fit in the buffer",
                "vertex_create_buffer_from_buffer: specified buffer doesn't exists",
                "vertex_create_buffer_from_buffer: specified vertex format doesn't exist"}));
  // A wrapping buffer reads on from its start.
  const int wrap = Buffer_Create(100, buffer_wrap, 1);
  std::memcpy(Buffer_Get(wrap)->m_pData, b->m_pData, 100);
  const VertexBuffer* w = VertexBuffer_Get(int(Call("vertex_create_buffer_from_buffer_ext", {R(wrap), R(f), R(90), R(1)})));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->data[9], 99);
  EXPECT_EQ(w->data[10], 0);
  Buffer_Free(bytes);
  Buffer_Free(wrap);
}

TEST_F(VertexBuffers, CopiesIntoByteBuffersReadOnlyTheVerticesTheBytesHold) {
  const int f = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
  const int narrow = Format({"vertex_format_add_position"});
  // Ten vertices of 24 bytes ended; then begun again with the 8-byte format
  // and filled to the 256 bytes: 32 vertices counted, the contents still
  // 24 bytes apart, so only the first ten lie in the buffer.
  const int begunAgain = int(Call("vertex_create_buffer_ext", {R(10)}));
  Call("vertex_begin", {R(begunAgain), R(f)});
  for (int i = 0; i < 10; ++i) {
    Call("vertex_position_3d", {R(begunAgain), R(i), R(0), R(0)});
    Call("vertex_argb", {R(begunAgain), R(0xFF00FF00)});
    Call("vertex_texcoord", {R(begunAgain), R(0), R(0)});
  }
  Call("vertex_end", {R(begunAgain)});
  Call("vertex_begin", {R(begunAgain), R(narrow)});
  for (int i = 0; i < 32; ++i) Call("vertex_position", {R(begunAgain), R(i), R(i)});
  ASSERT_EQ(VertexBuffer_Get(begunAgain)->capacity, 256);
  // The fast writers count a vertex per three elements of 4 bytes, where
  // the format reads 24.
  const int fast = int(Call("vertex_create_buffer_ext", {R(10)}));
  VertexBuffer_SelectHandlers(false);
  Call("vertex_begin", {R(fast), R(f)});
  for (int i = 0; i < 63; ++i) Call("vertex_float1", {R(fast), R(i)});
  Call("vertex_end", {R(fast)});
  VertexBuffer_SelectHandlers(true);
  const VertexBuffer* fastRecord = VertexBuffer_Get(fast);
  ASSERT_EQ(fastRecord->vertexCount, 21);
  const int fastHeld = fastRecord->capacity / 24;
  ASSERT_LT(fastHeld, 21);

  for (const auto& [vb, held] : {std::pair{begunAgain, 10}, std::pair{fast, fastHeld}}) {
    const double whole = CallBuffer("buffer_create_from_vertex_buffer", {R(vb), R(buffer_fixed), R(1)});
    ASSERT_GE(whole, 0);
    EXPECT_EQ(Buffer_Get(int(whole))->m_Size, held * 24);
    const double part = CallBuffer("buffer_create_from_vertex_buffer_ext", {R(vb), R(buffer_fixed), R(1), R(2), R(40)});
    ASSERT_GE(part, 0);
    EXPECT_EQ(Buffer_Get(int(part))->m_Size, (held - 2) * 24);
    const double into = CallBuffer("buffer_create", {R(4096), R(buffer_fixed), R(1)});
    CallBuffer("buffer_copy_from_vertex_buffer", {R(vb), R(0), R(40), R(into), R(0)});
    EXPECT_EQ(std::memcmp(Buffer_Get(int(into))->m_pData, VertexBuffer_Get(vb)->data, size_t(held) * 24), 0);
    EXPECT_EQ(Buffer_Get(int(into))->m_pData[held * 24], 0);
    // A start past the vertices held is out of range.
    CallBuffer("buffer_create_from_vertex_buffer_ext", {R(vb), R(buffer_fixed), R(1), R(held), R(1)});
    for (double id : {whole, part, into}) Buffer_Free(int(id));
  }
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                               "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.",
                               "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."}));
}

// The byte-buffer built-ins that read vertex buffers refuse, each with its
// own text, what they cannot copy: a frozen or empty vertex buffer, a bad
// alignment, no vertices asked for, a missing destination. None makes a
// buffer.
TEST_F(VertexBuffers, ByteBuffersAreRefusedWhatAVertexBufferCannotGive) {
  const int f = Sprite();
  const int frozen = Filled(f, 3);
  Call("vertex_freeze", {R(frozen)});
  const int empty = int(Call("vertex_create_buffer"));
  const int vb = Filled(f, 3);
  const double into = CallBuffer("buffer_create", {R(64), R(buffer_fixed), R(1)});
  const int32_t buffersBefore = Buffer_CountInUse();
  const struct {
    const char* name;
    std::vector<double> args;
    const char* error;
  } cases[] = {
      {"buffer_create_from_vertex_buffer", {double(frozen), buffer_fixed, 1},
       "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
      {"buffer_create_from_vertex_buffer", {double(empty), buffer_fixed, 1},
       "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
      {"buffer_create_from_vertex_buffer", {double(vb), buffer_fixed, 0},
       "buffer_create_from_vertex_buffer: Illegal alignment size"},
      {"buffer_create_from_vertex_buffer_ext", {double(vb + 100), buffer_fixed, 1, 0, 1},
       "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist."},
      {"buffer_create_from_vertex_buffer_ext", {double(frozen), buffer_fixed, 1, 0, 1},
       "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer."},
      {"buffer_create_from_vertex_buffer_ext", {double(empty), buffer_fixed, 1, 0, 1},
       "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer."},
      {"buffer_create_from_vertex_buffer_ext", {double(vb), buffer_fixed, 1025, 0, 1},
       "buffer_create_from_vertex_buffer_ext: Illegal alignment size"},
      {"buffer_create_from_vertex_buffer_ext", {double(vb), buffer_fixed, 1, 0, 0},
       "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
      {"buffer_create_from_vertex_buffer_ext", {double(vb), buffer_fixed, 1, -1, 1},
       "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
      {"buffer_copy_from_vertex_buffer", {double(frozen), 0, 1, into, 0},
       "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
      {"buffer_copy_from_vertex_buffer", {double(empty), 0, 1, into, 0},
       "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
      {"buffer_copy_from_vertex_buffer", {double(vb), 0, -2, into, 0},
       "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
      {"buffer_copy_from_vertex_buffer", {double(vb), 3, 1, into, 0},
       "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
      {"buffer_copy_from_vertex_buffer", {double(vb), 0, 1, into + 50, 0},
       "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
  };
  for (const auto& c : cases) {
    std::vector<RValue> args;
    for (double d : c.args) args.push_back(R(d));
    const double made = CallBuffer(c.name, std::move(args));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{c.error}) << c.name;
    if (std::string(c.name) != "buffer_copy_from_vertex_buffer") {
      EXPECT_EQ(made, -1) << c.error;
    }
  }
  EXPECT_EQ(Buffer_CountInUse(), buffersBefore);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(Buffer_Get(int(into))->m_pData[i], 0) << "nothing copied";
  Buffer_Free(int(into));
}

}  // namespace
