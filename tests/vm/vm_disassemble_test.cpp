// Line lookups over kept texts (a debug file's, each shared by the code
// entries of a file) find a text's lines once and answer every lookup after
// by a search among them: the same answers as the walk over a text that is
// not kept, at a cost that does not grow with the text before the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory_manager.h"
#include "vm/vm_disassemble.h"

namespace {
// A text in a block of its own, kept while the holder lives.
struct KeptText {
  explicit KeptText(const std::string& text) : bytes(text.begin(), text.end()) {
    bytes.push_back(0);
    VM_KeepTextLines(bytes.data(), bytes.size());
  }
  ~KeptText() { VM_ForgetTextLines(bytes.data()); }
  const char* Text() const { return bytes.data(); }
  std::vector<char> bytes;
};

// The line, its file (from a marker) and the line's text at a position.
std::string Lookup(const char* text, int32_t position) {
  const VMLineEntry e{0, position};
  char* file = nullptr;
  const int line = VM_GetLineNumber(&e, text, &file);
  std::string out = std::to_string(line) + " " + (file ? file : "-") + " [" + VM_GetSourceLineText(&e, text) + "]";
  if (file) KX_FREE(file);
  return out;
}
}  // namespace

// Every position of texts with markers (the first after a newline counts),
// characters of several bytes, no newline, an empty text, a text ending in
// newlines; positions before, inside and past each text.
TEST(TextLines, KeptTextsAnswerAsTheWalkDoes) {
  const std::vector<std::string> kTexts = {
      "a = 1;\nb = 2;\n#line other 40\nc = 3;\n",
      "#line first 9\nx\n#line second 70\ny\n#line third 5\n",
      "\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC = 1;\n\xF0\x9F\x98\x80\nlast",
      "no newline",
      "",
      "\n\n\n",
      "#line 12\nline\n#line\n",
  };
  for (const std::string& text : kTexts) {
    const std::string walked(text);
    const KeptText kept(text);
    const int32_t size = int32_t(text.size());
    std::vector<int32_t> positions = {-5, -1, INT32_MAX, INT32_MAX - 1};
    for (int32_t p = 0; p <= size + 3; ++p) positions.push_back(p);
    for (int32_t p : positions)
      EXPECT_EQ(Lookup(kept.Text(), p), Lookup(walked.c_str(), p)) << "position " << p << " of\n" << text;
  }
}

// 2,000 blocks of twenty lines in one kept text: once its lines are found,
// a lookup in the last block steps over no more characters than one in the
// first (the line's own text, copied), however many lookups are made.
TEST(TextLines, ALookupCostsTheSameWhereverItsLineStands) {
  std::string text;
  std::vector<int32_t> blockStart;
  int32_t chars = 0;
  for (int b = 0; b < 2000; ++b) {
    blockStart.push_back(chars);
    for (int l = 0; l < 20; ++l) {
      const std::string line = "value_" + std::to_string(b) + " = " + std::to_string(l) + ";\n";
      text += line;
      chars += int32_t(line.size());
    }
  }
  const KeptText kept(text);
  Lookup(kept.Text(), 0);  // finds the lines
  auto cost = [&](int32_t position, int times) {
    const uint64_t before = VM_LineTextSteps();
    std::string last;
    for (int i = 0; i < times; ++i) last = Lookup(kept.Text(), position);
    EXPECT_EQ(last.substr(0, last.find(' ')), std::to_string(position == 0 ? 1 : 2000 * 20 - 19 + 5)) << position;
    return VM_LineTextSteps() - before;
  };
  const uint64_t first = cost(0, 200);
  const int32_t inLast = blockStart.back() + 5 * int32_t(std::string("value_1999 = 0;\n").size()) + 3;
  const uint64_t last = cost(inLast, 200);
  EXPECT_LE(last, first + 200 * 8) << "200 lookups in the last block against 200 in the first";
  EXPECT_LE(last, 200u * 32) << "each lookup steps over its line's text only";
}
