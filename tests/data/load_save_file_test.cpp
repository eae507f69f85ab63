// Buffered file handles: open modes, the write-back on close, text helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/buffer.h"
#include "data/load_save_file.h"
#include "support/sandbox_fixture.h"

namespace {

std::string ReadAll(LoadSaveFile* f) {
  std::string out;
  while (!LoadSaveFile_EOF(f)) out += char(LoadSaveFile_GetChar(f));
  return out;
}

}  // namespace

using LoadSaveFileTest = SandboxTest;

TEST_F(LoadSaveFileTest, ReadingPrefersTheBundleAndSkipsTheMarkInTextMode) {
  WriteText(Game("f.txt"), "\xEF\xBB\xBF" "bundle");
  WriteText(Save("f.txt"), "save");
  struct { const char* mode; std::string expected; } cases[] = {
      {"r", "\xEF\xBB\xBF" "bundle"}, {"rt", "bundle"}, {"rb", "\xEF\xBB\xBF" "bundle"},
  };
  for (auto& c : cases) {
    LoadSaveFile* f = LoadSaveFile_Open("f.txt", c.mode);
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_EQ(ReadAll(f), c.expected) << c.mode;
    EXPECT_EQ(f->write, 0);
    EXPECT_TRUE(LoadSaveFile_Close(HostWriteSite{"test"}, f));
  }
  EXPECT_EQ(LoadSaveFile_Open("missing.txt", "r"), nullptr);
  EXPECT_EQ(ReadText(Save("f.txt")), "save");  // read-only handles write nothing back
}

TEST_F(LoadSaveFileTest, WritingModesAndTheWriteBack) {
  WriteText(Save("log.txt"), "old");
  struct { const char* mode; const char* write; std::string expected; } cases[] = {
      {"w", "new", "new"},         // starts empty even when the file exists
      {"a", "+more", "new+more"},  // appends
      {"r+", "N", "New+more"},     // overwrites in place, keeps the rest
  };
  for (auto& c : cases) {
    std::string before = ReadText(Save("log.txt"));
    LoadSaveFile* f = LoadSaveFile_Open("log.txt", c.mode);
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_EQ(LoadSaveFile_Write(f, c.write, 1, int32_t(strlen(c.write))), int32_t(strlen(c.write)));
    EXPECT_EQ(ReadText(Save("log.txt")), before) << "nothing reaches the disk before the close";
    EXPECT_TRUE(LoadSaveFile_Close(HostWriteSite{"test"}, f));
    EXPECT_EQ(ReadText(Save("log.txt")), c.expected) << c.mode;
  }
  LoadSaveFile* fresh = LoadSaveFile_Open("dir/new.txt", "a");
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(LoadSaveFile_PutString(fresh, "x"));
  EXPECT_TRUE(LoadSaveFile_Close(HostWriteSite{"test"}, fresh));
  EXPECT_EQ(ReadText(Save("dir/new.txt")), "x");
}

TEST_F(LoadSaveFileTest, TextHelpers) {
  LoadSaveFile* f = LoadSaveFile_Open("t.txt", "wt");
  EXPECT_EQ(LoadSaveFile_PutString(f, "a\nb").Count(), 4);
  EXPECT_EQ(LoadSaveFile_PutString(f, "\r\nc\n").Count(), 5);
  EXPECT_EQ(LoadSaveFile_PutString(f, "").Count(), 0);
  EXPECT_TRUE(LoadSaveFile_PutString(f, "  -12.5e1x"));
  EXPECT_TRUE(LoadSaveFile_Close(HostWriteSite{"test"}, f));
  EXPECT_EQ(ReadText(Save("t.txt")), "a\r\nb\r\nc\r\n  -12.5e1x");

  f = LoadSaveFile_Open("t.txt", "r");
  EXPECT_FALSE(LoadSaveFile_EOLN(f));
  LoadSaveFile_Seek(f, 1, 0);
  EXPECT_TRUE(LoadSaveFile_EOLN(f));
  LoadSaveFile_Seek(f, 8, 0);
  double v = 0;
  EXPECT_EQ(LoadSaveFile_ReadReal(f, &v), 7);
  EXPECT_DOUBLE_EQ(v, -125.0);
  EXPECT_EQ(LoadSaveFile_GetChar(f), 'x');
  EXPECT_TRUE(LoadSaveFile_EOF(f));
  int32_t end = LoadSaveFile_Tell(f);
  EXPECT_EQ(LoadSaveFile_GetChar(f), 0xFF);  // at the end: 0xFF, the position still moves
  EXPECT_EQ(LoadSaveFile_Tell(f), end + 1);
  EXPECT_TRUE(LoadSaveFile_EOF(f));
  EXPECT_TRUE(LoadSaveFile_EOLN(f));
  EXPECT_EQ(LoadSaveFile_ReadReal(f, &v), 0);
  EXPECT_EQ(LoadSaveFile_Seek(f, 3, 9), end + 1);  // unknown origin: unchanged
  // A position before the start is outside the bytes as well.
  f->buffer->m_Position = -3;
  EXPECT_TRUE(LoadSaveFile_EOLN(f));
  EXPECT_EQ(LoadSaveFile_GetChar(f), 0xFF);
  EXPECT_TRUE(LoadSaveFile_Close(HostWriteSite{"test"}, f));
}

// A file that is there but larger than a handle can hold (a sparse 3 GiB
// file: no block of it is written) is opened by no mode that reads it, also
// those that write after: the open says why and the file stays as it was.
// A mode that only writes starts empty and is not refused.
TEST_F(LoadSaveFileTest, AFileTooLargeToReadWholeIsNotOpenedToBeChanged) {
  WriteText(Save("big.txt"), "kept");
  std::filesystem::resize_file(Save("big.txt"), uintmax_t(3) << 30);
  for (const char* mode : {"r", "a", "a+", "r+", "rw"}) {
    FileReadFault fault = FileReadFault::kNone;
    EXPECT_EQ(LoadSaveFile_Open("big.txt", mode, &fault), nullptr) << mode;
    EXPECT_EQ(fault, FileReadFault::kTooLarge) << mode;
  }
  EXPECT_EQ(std::filesystem::file_size(Save("big.txt")), uintmax_t(3) << 30);
  FileReadFault fault = FileReadFault::kMissing;
  LoadSaveFile* fresh = LoadSaveFile_Open("missing.txt", "a", &fault);
  EXPECT_EQ(fault, FileReadFault::kMissing) << "a missing file is no fault: it starts empty";
  ASSERT_NE(fresh, nullptr);
  LoadSaveFile_Discard(fresh);
}
