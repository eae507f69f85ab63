// The listing: disassembling and assembling again is the identity on every
// opcode form; hand-written code assembles to the expected words.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "vm/code_function.h"
#include "vm/vm_buffer.h"
#include "vm/vm_disassemble.h"
#include "vm/vm_strings.h"

namespace {
void Nop(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  std::memcpy(out.data(), words.begin(), out.size());
  return out;
}

std::vector<uint8_t> Assemble(const std::string& text, AsmContext& ctx) {
  std::vector<uint8_t> code;
  AsmError e;
  EXPECT_TRUE(Asm_Assemble(text, "test", ctx, code, &e)) << "line " << e.line << ": " << e.message;
  return code;
}
}  // namespace

TEST(Assembler, DisassembleThenAssembleIsTheIdentityOnEveryOpcodeForm) {
  if (g_BuiltinFunctions.count == 0) Code_Function_Add("asm_test_builtin", Nop, 1);
  int builtin;
  ASSERT_TRUE(Code_Function_Find("asm_test_builtin", &builtin));
  const int str = VM_Strings_Add("a \"quoted\"\ttext\nwith\\ escapes");
  double d = 0.1;
  uint32_t dw[2];
  std::memcpy(dw, &d, 8);
  float f = 2.5f;
  uint32_t fw;
  std::memcpy(&fw, &f, 4);
  const std::vector<uint8_t> code = Bytes({
      0xC0000000u, dw[0], dw[1],          // push.d
      0xC0010000u, fw,                    // push.f
      0xC0020000u, 0xFFFFFFF9u,           // push.i (constant)
      0xC0030000u, 5, 0,                  // push.l
      0xC0040000u, 1,                     // push.b
      0xC0060000u, uint32_t(str),         // push.s
      0xC005FFFFu, 0xA0000000u | 100003,  // push.v self
      0xC0050000u, 0x80000000u | 100003,  // push.v, instance from the stack
      0xC00F0003u,                        // push.e
      0x80050005u,                        // pushv
      0xC1050000u, 0xA0000001u,           // push.l
      0xC2050000u, 0xA0000002u,           // push.g
      0xC3050000u, 0xA0000003u,           // push.b (built-in variable)
      0x8402FFFFu,                        // push.i -1
      0x86050001u,                        // dup
      0x8605880Bu,                        // dup, move mode
      0x4555FFF9u, 0xA0000004u,           // pop.v.v local
      0x4525FFFFu, 0xA0000005u,           // pop.v.i
      0x45F50104u, 0,                     // pop.e exchange
      0x05550003u,                        // popv
      0x07520000u, 0x07250300u,           // conv
      0x08550000u, 0x09220000u, 0x0A000000u, 0x0B330000u, 0x0C560100u, 0x0D250000u,
      0x0E440000u, 0x0F040000u, 0x10550000u, 0x11050000u, 0x12040200u, 0x13220000u,
      0x14228000u, 0x15550300u,
      0x99050002u,                        // call.v
      0xD9020001u, uint32_t(builtin),     // call.i builtin
      0xD9020001u, 100007,                // call.i script id
      0x9C050000u, 0x9D000000u, 0x9E050000u,
      0xB6000002u,                        // b +2
      0xB77FFFFFu,                        // bt -1
      0xB8000000u,                        // bf 0
      0xBA000003u, 0xBBFFFFFFu, 0xBBF00001u,
      0xFFFF0000u, 0xFF0F0000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFCu,
      0xFFFFFFFBu, 0xFFFFFFFAu, 0xFFFFFFF9u, 0xFFFF0005u,
      0x01000000u,                        // an unknown byte
  });
  const std::string listing = Asm_Disassemble("test", code.data(), int32_t(code.size()));
  AsmContext ctx;
  EXPECT_EQ(Assemble(listing, ctx), code) << listing;
  // Twice over: the listing of the reassembled code is the same text but for
  // the memory addresses.
  const auto withoutAddresses = [](std::string text) {
    for (size_t at = 0; (at = text.find('[', at)) != std::string::npos;) text.erase(at, text.find(']', at) + 1 - at);
    return text;
  };
  const std::vector<uint8_t> again = Assemble(listing, ctx);
  EXPECT_EQ(withoutAddresses(Asm_Disassemble("test", again.data(), int32_t(again.size()))), withoutAddresses(listing));
}

TEST(Assembler, ListingColumnsAndOperandTexts) {
  std::string line;
  const auto one = [&](std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> code = Bytes(words);
    line.clear();
    VM_DisassembleInstruction("t", code.data(), int32_t(code.size()), 0, line);
    return line.substr(line.find(" : ") + 3);
  };
  EXPECT_EQ(one({0x8402FFFFu}), "ffff0284" + std::string(17, ' ') + "push.i.i  -1\n");
  EXPECT_EQ(one({0xC0040000u, 1}), "000004c001000000" + std::string(9, ' ') + "push.b    true\n");
  EXPECT_EQ(one({0xB6000003u}), "030000b6" + std::string(17, ' ') + "b         0x0000000c\n");
  EXPECT_EQ(one({0x0C550000u}), "0000550c" + std::string(17, ' ') + "add.v.v   \n");
}

TEST(Assembler, HandWrittenCodeWithLabelsAndFields) {
  AsmContext ctx;
  ctx.locals = {"i"};
  const std::vector<uint8_t> code = Assemble(
      "top:\n"
      "  push.l.v $i$ imm=-7 ; a comment\n"
      "  push.i 10\n"
      "  set.i.v mode=1\n"
      "  bt top\n"
      "  push.d 1.5\n"
      "  pop.v.d $i$ imm=-7\n"
      "  call.v imm=2\n"
      "  b 0x00000000\n",
      ctx);
  double d = 1.5;
  uint32_t dw[2];
  std::memcpy(dw, &d, 8);
  EXPECT_EQ(code, Bytes({0xC105FFF9u, 0xA0000000u | 100000, 0xC0020000u, 10, 0x15520100u, 0xB77FFFFBu,
                         0xC0000000u, dw[0], dw[1], 0x4505FFF9u, 0xA0000000u | 100000, 0x99050002u,
                         0xB67FFFF4u}));
}

TEST(Assembler, AnIntegerOperandNamesALabelsOffset) {
  // A try hook's catch target is the byte offset of its label.
  AsmContext ctx;
  const std::vector<uint8_t> code = Assemble(
      "  push.i &handler\n"
      "  push.i -1\n"
      "  push.d 1.5\n"
      "handler:\n"
      "  push.i &handler\n",
      ctx);
  ASSERT_EQ(code.size(), 36u);
  auto operand = [&](size_t at) { return code[at] | code[at + 1] << 8 | code[at + 2] << 16 | code[at + 3] << 24; };
  EXPECT_EQ(operand(4), 28) << "two 8-byte push.i and the 12-byte push.d come first";
  EXPECT_EQ(operand(32), 28);
  std::vector<uint8_t> out;
  AsmError e;
  EXPECT_FALSE(Asm_Assemble("push.i &nowhere\n", "t", ctx, out, &e));
}

TEST(Assembler, ErrorsNameTheLine) {
  AsmContext ctx;
  std::vector<uint8_t> code;
  AsmError e;
  EXPECT_FALSE(Asm_Assemble("push.i 1\nfrobnicate\n", "t", ctx, code, &e));
  EXPECT_EQ(e.line, 2);
  EXPECT_NE(e.message.find("frobnicate"), std::string::npos);
  EXPECT_FALSE(Asm_Assemble("b nowhere\n", "t", ctx, code, &e));
  EXPECT_NE(e.message.find("nowhere"), std::string::npos);
  EXPECT_FALSE(Asm_Assemble("push.s \"open\n", "t", ctx, code, &e));
  EXPECT_FALSE(Asm_Assemble("push.i.i 70000\n", "t", ctx, code, &e));
}

namespace {
// The entry's one-line listing with its number, after a line of its own
// (so that a refusal's line is seen to be the number's).
std::string NumberListing(const AsmNumberRange& n, const std::string& number) {
  std::string s = n.sample;
  return "push.i 0\n" + s.replace(s.find("{}"), 2, number) + "\n";
}

std::string Written(long long v) { return std::to_string(v); }
std::string Written(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The number as the instruction assembled from the entry holds it (the
// instruction after the 8-byte push.i), read back from its field's bits.
double Held(const AsmNumberRange& n, const std::vector<uint8_t>& code) {
  auto word = [&](size_t at) {
    uint32_t w = 0;
    std::memcpy(&w, code.data() + at, 4);
    return w;
  };
  const uint32_t w = word(8);
  switch (n.number) {
    case AsmNumber::Immediate:
    case AsmNumber::ExchangeImmediate: return w & 0xFFFF;
    case AsmNumber::PushImmediate: return int16_t(w & 0xFFFF);
    case AsmNumber::Mode: return (w >> 8) & 0xF;
    case AsmNumber::Types: return (w >> 16) & 0xFF;
    case AsmNumber::Ref: return word(12) >> 27;
    case AsmNumber::Id: return word(12) & 0x7FFFFFF;
    case AsmNumber::Int32:
    case AsmNumber::Bool: return int32_t(word(12));
    case AsmNumber::DebugString: return word(12);
    case AsmNumber::Int64: {
      int64_t v;
      std::memcpy(&v, code.data() + 12, 8);
      return double(v);
    }
    case AsmNumber::Double: {
      double v;
      std::memcpy(&v, code.data() + 12, 8);
      return v;
    }
    case AsmNumber::Float: {
      float v;
      std::memcpy(&v, code.data() + 12, 4);
      return v;
    }
    case AsmNumber::kCount: break;
  }
  return NAN;
}
}  // namespace

// Every number a listing line gives, from the assembler's own table of
// them: at each end of its range it assembles into the bits its field holds
// (a field of 16 bits given from -32768 to 65535 holds the bits); past each
// end, and past the 64 bits or a double's range, it is refused at its line
// with its range, never cut to the field's bits or made infinite.
TEST(Assembler, EveryNumberIsHeldAtItsEndsAndRefusedPastThemWithItsRange) {
  AsmContext ctx;
  size_t count = 0;
  const AsmNumberRange* all = Asm_Numbers(&count);
  ASSERT_EQ(count, size_t(AsmNumber::kCount));
  for (size_t i = 0; i < count; ++i) {
    const AsmNumberRange& n = all[i];
    SCOPED_TRACE(n.written);
    ASSERT_EQ(size_t(n.number), i);
    const std::string range = Asm_NumberRange(n.number);
    std::vector<std::string> past;
    if (n.real) {
      for (double end : {n.lowReal, n.highReal}) {
        const std::vector<uint8_t> code = Assemble(NumberListing(n, Written(end)), ctx);
        if (code.size() >= 16) {
          EXPECT_EQ(Held(n, code), end);
        }
      }
      // inf and nan written out are numbers a real operand takes
      for (const char* word : {"inf", "-inf", "nan"}) Assemble(NumberListing(n, word), ctx);
      past = {"1e400", "-1e400"};
      if (n.highReal < DBL_MAX) past.insert(past.end(), {"3.5e38", "-3.5e38"});
      // Nearest 0 each way it holds its least number; nearer 0 than that, a
      // number but 0 is refused, never made 0 (0 itself is held).
      for (double end : {n.nearestReal, -n.nearestReal, 0.0}) {
        const std::vector<uint8_t> code = Assemble(NumberListing(n, Written(end)), ctx);
        if (code.size() >= 16) {
          EXPECT_EQ(Held(n, code), end);
        }
      }
      // (under half the least rounds to 0: 2e-324 for a double)
      std::vector<std::string> zeroed = {"1e-400", "-1e-400"};
      if (n.nearestReal == DBL_TRUE_MIN) zeroed.push_back("2e-324");
      else zeroed.insert(zeroed.end(), {"1e-50", "-1e-50", Written(n.nearestReal * 0.49)});
      for (const std::string& text : zeroed) {
        std::vector<uint8_t> code;
        AsmError e;
        EXPECT_FALSE(Asm_Assemble(NumberListing(n, text), "t", ctx, code, &e)) << text << " was taken";
        EXPECT_EQ(e.line, 2) << text;
        EXPECT_EQ(e.message, "'" + text + "' " + Asm_NumberUnderflow(n.number));
      }
    } else {
      for (long long end : {n.low, n.high}) {
        const std::vector<uint8_t> code = Assemble(NumberListing(n, Written(end)), ctx);
        const double held = Held(n, code);
        // (a 16-bit field given as bits holds them)
        const double want = n.number == AsmNumber::Immediate || n.number == AsmNumber::ExchangeImmediate
                                ? double(uint16_t(end))
                                : double(end);
        if (code.size() >= 12) {
          EXPECT_EQ(held, want) << end;
        }
      }
      if (n.low > INT64_MIN) past.push_back(Written(n.low - 1));
      if (n.high < INT64_MAX) past.push_back(Written(n.high + 1));
      past.insert(past.end(), {"99999999999999999999", "-99999999999999999999"});
    }
    for (const std::string& text : past) {
      std::vector<uint8_t> code;
      AsmError e;
      EXPECT_FALSE(Asm_Assemble(NumberListing(n, text), "t", ctx, code, &e)) << text << " was taken";
      EXPECT_EQ(e.line, 2) << text;
      EXPECT_EQ(e.message, "'" + text + "' is out of range " + range);
    }
  }
}

TEST(SourceLines, LineNumbersMarkersAndLineText) {
  const char* text = "a = 1;\nb = 2;\n#line other 40\nc = 3;\n";
  VMLineEntry first{0, 2}, second{8, 9}, past{16, 999}, marker{24, 30};
  EXPECT_EQ(VM_GetLineNumber(&first, text, nullptr), 1);
  EXPECT_EQ(VM_GetLineNumber(&second, text, nullptr), 2);
  EXPECT_EQ(VM_GetLineNumber(nullptr, text, nullptr), -1);
  EXPECT_EQ(VM_GetLineNumber(&first, "no newline", nullptr), 1);
  char* file = nullptr;
  EXPECT_EQ(VM_GetLineNumber(&marker, text, &file), 2 + 40 - 1);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file, "other");
  KX_FREE(file);
  EXPECT_STREQ(VM_GetSourceLineText(&second, text), "b = 2;");
  EXPECT_STREQ(VM_GetSourceLineText(&past, text), "c = 3;");  // clamped to the last character
  EXPECT_STREQ(VM_GetSourceLineText(nullptr, text), "<unknown source line>");
}
