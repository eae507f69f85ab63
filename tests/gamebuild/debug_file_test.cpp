// The debug-information file the builder writes beside a game: its line
// tables name the lines of the game's source file, as the runner reads them,
// and it grows with the source, however many code blocks it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/game_data.h"
#include "base/memory_manager.h"
#include "game/debug_data.h"
#include "gamebuild/game_source.h"
#include "vm/vm_disassemble.h"
#include "vm/vm_buffer.h"
#include "vm/vm_exec.h"

namespace {
// `blocks` code blocks of `statements` statements each, behind a header and
// a comment; each statement's lines name the block and the statement.
std::string ManyBlocks(int blocks, int statements) {
  std::string text = "# many blocks\nheader\n  name \"Many\"\nend\n";
  for (int b = 0; b < blocks; ++b) {
    text += "\ncode block" + std::to_string(b) + "\n";
    for (int s = 0; s < statements; ++s)
      text += "  push.i " + std::to_string(b * 1000 + s) + "\n  popz.i\n";
    text += "end\n";
  }
  return text;
}

// The 1-based line of `text` that holds `needle`, or 0.
int LineOf(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  if (at == std::string::npos) return 0;
  return 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
}
}  // namespace

// 2,000 blocks: the debug file stays within twice the source's size (a file
// that gave each block its own text padded to its lines would hold the
// blocks times the lines, some 45 MB here), and each block's line table
// names, through the runner's own reading, the source line and text of each
// instruction.
TEST(DebugFile, ManyBlocksGiveAFileThatGrowsWithTheSourceAndNamesItsLines) {
  const int kBlocks = 2000, kStatements = 10;
  const std::string source = ManyBlocks(kBlocks, kStatements);
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(source, ".", game, &error)) << error.line << ": " << error.message;
  ASSERT_EQ(game.code.size(), size_t(kBlocks));
  const std::optional<std::vector<uint8_t>> bytes = game.BuildDebugFile();
  ASSERT_TRUE(bytes);
  EXPECT_LE(bytes->size(), 2 * source.size()) << "source " << source.size() << " bytes";

  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes->size()));
  std::memcpy(image, bytes->data(), bytes->size());
  LoadDebugData(image, bytes->size());
  for (int b : {0, 1, kBlocks / 2, kBlocks - 1}) {
    const uint8_t* record = DebugData_GetCodeSource(b);
    const char* text = DebugData_GetCodeText(b);
    ASSERT_NE(record, nullptr) << b;
    ASSERT_NE(text, nullptr) << b;
    const uint32_t words = GameData_U32(record);
    ASSERT_EQ(words, uint32_t(2 * 2 * kStatements)) << b << ": an entry for each instruction";
    VMBuffer* table = VMBuffer_Create(record + 4, int32_t(words * 4), 0, 0);
    const auto* entries = reinterpret_cast<const VMLineEntry*>(table->m_pBuffer);
    for (int s = 0; s < kStatements; ++s) {
      // statement s: its push, then its discard on the next line
      const std::string push = "  push.i " + std::to_string(b * 1000 + s) + "\n";
      const int line = LineOf(source, push);
      for (int k = 0; k < 2; ++k) {
        const VMLineEntry* e = VM_FindLineEntry(table, entries[2 * s + k].codeOffset);
        ASSERT_EQ(e, &entries[2 * s + k]);
        EXPECT_EQ(VM_GetLineNumber(e, text, nullptr), line + k) << "block " << b << " statement " << s;
        EXPECT_EQ(std::string(VM_GetSourceLineText(e, text)) + "\n", k == 0 ? push : "  popz.i\n") << "block " << b;
      }
    }
    VMBuffer_Delete(table);
  }
  DebugData_Free();
}
