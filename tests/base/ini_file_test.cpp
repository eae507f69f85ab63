// Ini files: the parser's line rules, writing, flushing to the save area and
// reading back in the reversed order the lists give.
#include <gtest/gtest.h>

#include <string>

#include "base/ini_file.h"
#include "base/memory_manager.h"
#include "host/file_write.h"
#include "support/captured_console.h"
#include "support/sandbox_fixture.h"

namespace {

std::string Serialised(CIniFile& ini) {
  char* text = ini.WriteToString();
  std::string out = text;
  KX_FREE(text);
  return out;
}

}  // namespace

TEST(IniFile, ParserLineRules) {
  CIniFile ini;
  ASSERT_TRUE(ini.OpenFromString(
      "\xEF\xBB\xBF"
      "before = skipped\n"
      "[s]\n"
      "a = 5\n"
      "b = v v  \t; comment\n"
      "empty =\n"
      "onlycomment = ; nothing\n"
      "q = 'x;y' trailing\n"
      "dq = \"quoted  \n"
      "hash = 1#2\n"
      "crlf = w\r\n"
      "[dup]\nk = first\n"
      "[dup]\nk = second\n"));
  struct { const char* section; const char* key; const char* value; } cases[] = {
      {"s", "a", "5"},        {"s", "b", "v v"},        {"s", "empty", nullptr},
      {"s", "onlycomment", nullptr}, {"s", "q", "x;y"}, {"s", "dq", "quoted  "},
      {"s", "hash", "1"},     {"s", "crlf", "w"},       {"s", "before", nullptr},
      {"dup", "k", "second"},  // the later of two equal sections answers
  };
  for (auto& c : cases) {
    const char* got = ini.ReadString(c.section, c.key, nullptr);
    if (c.value)
      EXPECT_STREQ(got, c.value) << c.key;
    else
      EXPECT_EQ(got, nullptr) << c.key;
  }
  EXPECT_EQ(ini.ReadInt("s", "a", -1), 5);
  EXPECT_EQ(ini.ReadInt("s", "none", -1), -1);
  EXPECT_FLOAT_EQ(ini.ReadReal("s", "hash", 0), 1.0f);
  EXPECT_STREQ(ini.ReadString("S", "a", "def"), "def");  // names keep their case
}

TEST(IniFile, UnclosedSectionEndsTheParseKeepingWhatWasRead) {
  CIniFile ini;
  ini.OpenFromString("[a]\nx=1\n[b\ny=2\n");
  EXPECT_STREQ(ini.ReadString("a", "x", ""), "1");
  CIniFile none;
  none.OpenFromString("x=1\n");
  EXPECT_EQ(none.Sections(), nullptr);
}

TEST(IniFile, WritesDeletesAndSerialisesInListOrder) {
  CIniFile ini;
  ini.OpenFromString("[s]\na=1\nb=2\n");
  EXPECT_EQ(Serialised(ini), "[s]\r\nb=\"2\"\r\na=\"1\"\r\n");  // read back reversed
  EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
  EXPECT_FALSE(ini.WriteString("s", nullptr, "v"));
  EXPECT_TRUE(ini.WriteString("t", "k", nullptr));  // a null value is stored empty
  EXPECT_TRUE(ini.WriteString("s", "a", "one"));
  EXPECT_EQ(Serialised(ini), "[t]\r\nk=\"\"\r\n[s]\r\nb=\"2\"\r\na=\"one\"\r\n");
  EXPECT_TRUE(ini.DeleteKey("s", "b"));
  EXPECT_FALSE(ini.DeleteKey("s", "b"));
  EXPECT_TRUE(ini.DeleteSection("t"));
  EXPECT_FALSE(ini.DeleteSection("t"));
  EXPECT_EQ(Serialised(ini), "[s]\r\na=\"one\"\r\n");
}

TEST(IniFile, ValuesWithQuotesReadBackWhole) {
  CIniFile ini;
  EXPECT_TRUE(ini.WriteString("s", "said", "she said \"hi\""));
  EXPECT_TRUE(ini.WriteString("s", "plain", "it's"));
  char* text = ini.WriteToString();
  CIniFile back;
  back.OpenFromString(text);
  KX_FREE(text);
  EXPECT_STREQ(back.ReadString("s", "said", ""), "she said \"hi\"");
  EXPECT_STREQ(back.ReadString("s", "plain", ""), "it's");
}

TEST(IniFile, ValuesThatCannotReadBackAreRefused) {
  // A line break would end the value and start lines of its own (a new
  // section, say); a value holding both quote marks has no quote to be
  // written in. Neither is stored, and what was there stays.
  CIniFile ini;
  ASSERT_TRUE(ini.WriteString("s", "k", "kept"));
  for (const char* value : {"x\n[evil]\nk=1", "x\r\ny", "x\ry", "both \" and '"}) {
    EXPECT_FALSE(ini.WriteString("s", "k", value)) << value;
    EXPECT_FALSE(ini.WriteString("s", "new", value)) << value;
  }
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "kept");
  EXPECT_EQ(ini.FindKey("s", "new"), nullptr);
  EXPECT_EQ(Serialised(ini), "[s]\r\nk=\"kept\"\r\n");
}

TEST(IniFile, NamesThatCannotReadBackAreRefused) {
  // Each would read back as another name, or add sections or keys of its
  // own; none is stored, and the file stays as it was.
  const struct {
    const char *section, *key;
  } bad[] = {{"sec]\r\n[injected", "k"}, {"sec\n", "k"}, {"a]b", "k"}, {"s", "k\r\n[injected]\r\nx"},
             {"s", "k\ny"},           {"s", "a=b"},  {"s", ";k"},  {"s", "#k"},
             {"s", "[k"},              {"s", " k"},   {"s", "k\t"}};
  CIniFile ini;
  ASSERT_TRUE(ini.WriteString("s", "kept", "v"));
  for (const auto& b : bad) {
    EXPECT_NE(CIniFile::NameFault(b.section, b.key), nullptr) << b.section << "/" << b.key;
    EXPECT_FALSE(ini.WriteString(b.section, b.key, "v")) << b.section << "/" << b.key;
  }
  EXPECT_EQ(Serialised(ini), "[s]\r\nkept=\"v\"\r\n");
  // Names that may hold what is not special where they stand read back whole.
  const struct {
    const char *section, *key;
  } good[] = {{"a[b", "k;#"}, {" spaced ", "in side"}, {"=;#", "k]["}, {"", ""}};
  CIniFile written;
  for (const auto& g : good) {
    EXPECT_EQ(CIniFile::NameFault(g.section, g.key), nullptr) << g.section << "/" << g.key;
    EXPECT_TRUE(written.WriteString(g.section, g.key, "v"));
  }
  char* text = written.WriteToString();
  CIniFile read;
  read.OpenFromString(text);
  KX_FREE(text);
  for (const auto& g : good) EXPECT_STREQ(read.ReadString(g.section, g.key, "missing"), "v") << g.section << "/" << g.key;
}

using IniFileTest = SandboxTest;

TEST_F(IniFileTest, ReadsSaveAreaFirstAndFlushesOnlyThere) {
  WriteText(Game("options.ini"), "[General]\nname=bundle\nsize=3\n");
  {
    CIniFile ini("options.ini", true);
    EXPECT_STREQ(ini.ReadString("General", "name", ""), "bundle");
    EXPECT_TRUE(ini.WriteString("General", "name", "changed"));
    EXPECT_TRUE(ini.WriteString("Extra", "flag", "1"));
    EXPECT_TRUE(ini.IsDirty());
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);  // a command, not stored
  }
  // The shipped file is untouched; the save area holds the changed copy,
  // sections and keys reversed by the read-modify-write cycle.
  EXPECT_EQ(ReadText(Game("options.ini")), "[General]\nname=bundle\nsize=3\n");
  EXPECT_EQ(ReadText(Save("options.ini")),
            "[Extra]\r\nflag=\"1\"\r\n[General]\r\nsize=\"3\"\r\nname=\"changed\"\r\n");

  CIniFile again("options.ini", true);  // now read from the save area
  EXPECT_STREQ(again.ReadString("General", "name", ""), "changed");
  EXPECT_EQ(again.ReadInt("General", "size", 0), 3);
  EXPECT_STREQ(again.ReadString("Extra", "flag", ""), "1");

  CIniFile missing("nothing.ini", true);  // empty; a write creates it in the save area
  EXPECT_EQ(missing.ReadInt("a", "b", 7), 7);
  EXPECT_TRUE(missing.WriteString("a", "b", "8"));
  KX_FREE(missing.WriteToString());
  EXPECT_EQ(ReadText(Save("nothing.ini")), "[a]\r\nb=\"8\"\r\n");
}

// A value read from the file that holds both quote marks is written back as
// it was read: no quote can hold it, and a quoted form would cut it short.
TEST(IniFile, ValuesHoldingBothQuoteMarksAreWrittenAsTheyWereRead) {
  CIniFile ini;
  ASSERT_TRUE(ini.OpenFromString("[s]\nk=1=\"a b 'c' d\n"));
  ASSERT_STREQ(ini.ReadString("s", "k", "?"), "1=\"a b 'c' d");
  const std::string text = Serialised(ini);
  CIniFile again;
  ASSERT_TRUE(again.OpenFromString(text.c_str()));
  EXPECT_STREQ(again.ReadString("s", "k", "?"), "1=\"a b 'c' d") << text;
}

// The file holds exactly the text (a value written bare takes two bytes
// fewer than a quoted one: none of what follows the text reaches the file),
// and a write that fails is said, leaves the file as it was and keeps the
// changes for a later flush.
TEST_F(IniFileTest, TheFileHoldsTheTextWholeOrIsLeftAsItWas) {
  WriteText(Save("bare.ini"), "[s]\nk=1=\"a 'b'\n");
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  {
    CIniFile ini("bare.ini", true);
    EXPECT_TRUE(ini.WriteString("s", "other", "v"));
    char* text = ini.WriteToString();
    EXPECT_EQ(ReadText(Save("bare.ini")), text);
    KX_FREE(text);
    EXPECT_TRUE(ini.WriteString("s", "other", "w"));
    HostFileDevice_Set(HostFileDevice_Null());
    KX_FREE(ini.WriteToString());
    HostFileDevice_Set(nullptr);
    EXPECT_TRUE(ini.IsDirty());
    EXPECT_EQ(ReadText(Save("bare.ini")), "[s]\r\nother=\"v\"\r\nk=1=\"a 'b'\r\n");
  }
  ErrorConsole = saved;
  EXPECT_EQ(console.text, "Unable to write the ini file bare.ini\n");
}
