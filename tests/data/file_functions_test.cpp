// The file family called by name against a throw-away bundle and save
// area: found-name lists, file names, deletes and renames, folders and links,
// text, binary and single-file slots, ini files, the shutdown write-back,
// zip archives, HTTP arguments and completions, programs and the
// environment.
#include "data/file_functions.h"

#include <zip.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "data/file_fixture.h"
#include "data/http_functions.h"
#include "data/http_requests.h"
#include "data/program_functions.h"
#include "data/zip_archive.h"
#include "support/local_http_server.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "world/game_commands.h"

namespace {

namespace fs = std::filesystem;
using FileBuiltins = FileTest;

// ---- files and folders ----

TEST_F(FileBuiltins, FindListsFilesOrFoldersOnceInFindingOrder) {
  WriteFile(Save("d/one.txt"), "1");
  WriteFile(Save("d/two.txt"), "2");
  WriteFile(Game("d/two.txt"), "2");  // in both areas: listed once
  WriteFile(Game("d/three.TXT"), "3");
  WriteFile(Save("d/other.dat"), "x");
  // A folder whose name fits the pattern, so that its kind and not its name decides whether it is
  // listed.
  fs::create_directories(Save("d/sub.txt"));
  // The attributes choose by kind: 0 and 32 give the three files, 16 gives those and the folder (3
  // + 1 = 4), and 1 fits nothing here.
  const struct {
    int attributes;
    size_t count;
  } cases[] = {{0, 3}, {16, 4}, {32, 3}, {1, 0}};
  for (const auto& c : cases) {
    std::vector<std::string> names;
    // The first call opens the search and the later ones step it; an empty name ends the loop. The
    // next call after the end must answer the same again instead of starting over.
    for (std::string n = Shown("file_find_first", "d/*.txt", c.attributes); !n.empty(); n = Shown("file_find_next"))
      names.push_back(n);
    EXPECT_EQ(names.size(), c.count) << c.attributes;
    EXPECT_EQ(Shown("file_find_next"), "");
    Call("file_find_close");
  }
  EXPECT_EQ(Shown("file_find_next"), "");  // no search open
  // The values are the bits the search above takes: 32 for a file, 16 for a folder, 0 for a name
  // that is not there.
  EXPECT_EQ(Real("file_attributes", "d/one.txt", 0), 32);
  EXPECT_EQ(Real("file_attributes", "d/sub.txt", 0), 16);
  EXPECT_EQ(Real("file_attributes", "d/none.txt", 0), 0);
}

TEST_F(FileBuiltins, FileNamesTakenApart) {
  // This file must exist: a name without a folder part is answered with the folder it is found in,
  // so bare.txt gives the save area while nowhere.txt gives no folder.
  WriteFile(Save("bare.txt"), "");
  const struct {
    const char* builtin;
    const char* name;
    std::string expected;
  } cases[] = {
      {"filename_name", "a/b\\c.txt", "c.txt"},
      {"filename_name", "plain", "plain"},
      {"filename_path", "a/b.txt", "a/"},
      {"filename_path", "nowhere.txt", ""},
      {"filename_path", "bare.txt", Save("") + "/"},
      {"filename_dir", "a\\b\\c.txt", "a\\b"},
      {"filename_dir", "bare.txt", Save("")},
      {"filename_dir", "nowhere.txt", ""},
      {"filename_drive", "C:\\games\\x", "C:"},
      {"filename_drive", "/games/x", ""},
      {"filename_ext", "a.b/c.tar.gz", ".gz"},
      {"filename_ext", "noext", ""},
  };
  // Both slashes separate parts, and the extension is taken from the last dot of the last part:
  // "a.b/c.tar.gz" gives ".gz", not ".b/c.tar.gz" or ".tar.gz".
  for (const auto& c : cases) EXPECT_EQ(Shown(c.builtin, c.name), c.expected) << c.builtin << " " << c.name;
  const struct {
    const char *name, *ext, *expected;
  } changes[] = {{"data/save", "txt", "data/save.txt"},
                 {"data/save", ".txt", "data/save.txt"},
                 {"save.dat", "bak", "savebak"},
                 {"save.dat", ".bak", "save.bak"},
                 {"save", "", "save"}};
  // An old extension goes together with its dot and the new one is put on as given, so "save.dat"
  // with "bak" becomes "savebak". The dot is supplied for a name that had no extension:
  // "data/save" with "txt" becomes "data/save.txt".
  for (const auto& c : changes) EXPECT_EQ(Shown("filename_change_ext", c.name, c.ext), c.expected) << c.name;
}

TEST_F(FileBuiltins, OnlySaveAreaFilesAreDeletedOrRenamed) {
  // The file lies in the bundle alone. It can be seen and read from there, but a delete or a
  // rename answers 0 and leaves it in place.
  WriteFile(Game("shipped.txt"), "bundle");
  EXPECT_EQ(Real("file_exists", "shipped.txt"), 1);
  EXPECT_EQ(Real("file_delete", "shipped.txt"), 0);
  EXPECT_EQ(Real("file_rename", "shipped.txt", "moved.txt"), 0);
  EXPECT_TRUE(Exists(Game("shipped.txt")));
  // file_copy answers 0 for success and -1 for failure, unlike the delete and the rename, where 1
  // is success. It reads from the bundle, writes into the save area and makes the missing folder
  // copies/ on the way.
  EXPECT_EQ(Real("file_copy", "shipped.txt", "copies/mine.txt"), 0);
  EXPECT_EQ(ReadFile(Save("copies/mine.txt")), "bundle");
  EXPECT_EQ(Real("file_rename", "copies/mine.txt", "renamed.txt"), 1);
  EXPECT_EQ(Real("file_delete", "renamed.txt"), 1);
  EXPECT_FALSE(Exists(Save("renamed.txt")));
  EXPECT_EQ(Real("file_copy", "nothing.txt", "x.txt"), -1);
  EXPECT_NE(error.text.find("Unable to open source file nothing.txt"), std::string::npos);
  // The source can be read here, so the failure is that of the destination, and the message must
  // name that file and not the source.
  EXPECT_EQ(Real("file_copy", "shipped.txt", "/proc/refused.txt"), -1);
  EXPECT_NE(error.text.find("Unable to open destination file /proc/refused.txt"), std::string::npos);
  EXPECT_EQ(Real("file_exists", "/etc/hostname"), 0);  // outside the sandbox
}

// A rename never replaces a file at the new name, and a file the user may
// not change (read-only, 0444: refused to root too) is not deleted: both
// answer 0 and every file stays as it was.
TEST_F(FileBuiltins, ARenameOrDeleteLeavesAFileItMayNotChange) {
  WriteFile(Save("a.txt"), "a");
  WriteFile(Save("b.txt"), "b");
  EXPECT_EQ(Real("file_rename", "a.txt", "b.txt"), 0);
  EXPECT_EQ(ReadFile(Save("a.txt")), "a");
  EXPECT_EQ(ReadFile(Save("b.txt")), "b");
  fs::permissions(Save("b.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Real("file_delete", "b.txt"), 0);
  EXPECT_EQ(ReadFile(Save("b.txt")), "b");
  // The same source renamed to a free name goes through, which shows that the refusal above came
  // from the file at the new name.
  EXPECT_EQ(Real("file_rename", "a.txt", "c.txt"), 1);
  EXPECT_EQ(ReadFile(Save("c.txt")), "a");
  EXPECT_FALSE(Exists(Save("a.txt")));
}

TEST_F(FileBuiltins, FoldersAreMadeAndRemovedButNoLinkIsFollowedOut) {
  // One call makes the missing parent folders too. The destroy below takes the whole tree in the
  // same way, without the folders being emptied first.
  EXPECT_EQ(Real("directory_create", "a/b/c"), 1);
  EXPECT_EQ(Real("directory_exists", "a/b"), 1);
  // A folder that is in the bundle alone counts as existing.
  fs::create_directories(Game("shipped_dir"));
  EXPECT_EQ(Real("directory_exists", "shipped_dir"), 1);
  Call("directory_destroy", "a");
  EXPECT_EQ(Real("directory_exists", "a"), 0);

  // A link in the save area that leads out of it.
  WriteFile(root_ + "/outside/keep.txt", "keep");
  // The target lies in the sandbox's root folder but outside both the save area and the bundle, so
  // keep.txt shows whether a removal went through the link.
  fs::create_symlink(root_ + "/outside", Save("link"));
  Call("directory_destroy", "link");
  // With a trailing slash a path names the folder behind the link rather than the link, so both
  // spellings are tried.
  Call("directory_destroy", "link/");
  EXPECT_EQ(ReadFile(root_ + "/outside/keep.txt"), "keep");
  EXPECT_NE(error.text.find("Error! not allowing file operation with filename '" + Cwd() + "/link'."),
            std::string::npos);
  // A link inside a folder being removed goes as a link only.
  fs::create_directories(Save("tree"));
  // This link is met while the tree is walked and not given as the name: it has to be unlinked
  // without being entered, or keep.txt would go with the tree.
  fs::create_symlink(root_ + "/outside", Save("tree/inner"));
  Call("directory_destroy", "tree");
  EXPECT_FALSE(Exists(Save("tree")));
  EXPECT_EQ(ReadFile(root_ + "/outside/keep.txt"), "keep");
}

TEST_F(FileBuiltins, NoNameRemovesTheSaveAreaOrTheBundle) {
  WriteFile(Save("keep.txt"), "keep");
  WriteFile(Game("shipped.txt"), "shipped");
  // The folder has to exist for "a/.." to lead through something real; it is also the folder that
  // the last step removes.
  fs::create_directories(Save("a"));
  // Names that fold to the save area itself.
  for (const std::string& name : {std::string(), std::string("."), std::string("a/.."), std::string("./"),
                                  Save(), Save() + "/", Save("a/..")}) {
    // The kept file is read after each call, so a failure shows which spelling got through.
    Call("directory_destroy", name.c_str());
    EXPECT_EQ(ReadFile(Save("keep.txt")), "keep") << "'" << name << "'";
  }
  // With the sandbox off, absolute names reach further: still no root goes,
  // nor a folder holding one, nor a link to one.
  fs::create_symlink(Game(), Save("bundle_link"));
  // Without the sandbox the refusal of outside names no longer stands in the way, and what is
  // tested is the separate check on the roots: the bundle, the folder that holds it and the save
  // area, and a link to the bundle.
  g_LoadSave.sandboxOff = true;
  for (const std::string& name : {Game(), Game() + "/.", root_, Save("bundle_link")}) {
    Call("directory_destroy", name.c_str());
    EXPECT_EQ(ReadFile(Save("keep.txt")), "keep") << name;
    EXPECT_EQ(ReadFile(Game("shipped.txt")), "shipped") << name;
  }
  // The checks above are EXPECTs, which go on after a failure, so the global switch is put back
  // even when one of them fails.
  g_LoadSave.sandboxOff = false;
  // The message quotes the name as the caller gave it, not the folder it folds to.
  EXPECT_NE(error.text.find("directory_destroy: '' would remove a root of the file sandbox; refused"),
            std::string::npos);
  // A folder inside the save area still goes.
  Call("directory_destroy", "a");
  EXPECT_FALSE(Exists(Save("a")));
}

// ---- text, binary and single-file slots ----

TEST_F(FileBuiltins, TextFilesWriteCRLFAndReadLineByLine) {
  // Opening for writing also makes the missing folder t/.
  const double w = Real("file_text_open_write", "t/notes.txt");
  // The line feed inside the string is written as CR LF, the same line end that file_text_writeln
  // writes.
  Call("file_text_write_string", w, "one\ntwo");
  Call("file_text_writeln", w);
  // A real is written with one blank after it, "2.5 ", which keeps it apart from a next value.
  // That blank is what the last readln of this test finds.
  Call("file_text_write_real", w, 2.5);
  Call("file_text_close", w);
  EXPECT_EQ(ReadFile(Save("t/notes.txt")), "one\r\ntwo\r\n2.5 ");
  const double r = Real("file_text_open_read", "t/notes.txt");
  // file_text_read_string stops in front of the line end and does not take it, so a second call
  // answers no text until file_text_readln has moved past it.
  EXPECT_EQ(Shown("file_text_read_string", r), "one");
  EXPECT_EQ(Shown("file_text_read_string", r), "");  // still on the line end
  EXPECT_EQ(Real("file_text_eoln", r), 1);
  // What file_text_readln returns is the rest of the line with its line end: here just the two
  // bytes of the line end, and for the next line "two" and those bytes.
  EXPECT_EQ(Shown("file_text_readln", r), "\r\n");
  EXPECT_EQ(Shown("file_text_readln", r), "two\r\n");
  // The number is taken without the blank behind it, so one character is left and the file is not
  // yet at its end.
  EXPECT_EQ(Real("file_text_read_real", r), 2.5);
  EXPECT_EQ(Shown("file_text_readln", r), " ");
  EXPECT_EQ(Real("file_text_eof", r), 1);
  EXPECT_EQ(Real("file_text_eoln", r), 1);
  EXPECT_EQ(Shown("file_text_readln", r), "");
  Call("file_text_close", r);
  // r is the number of a slot that has just been closed. Reading and writing each refuse it with a
  // message of their own.
  EXPECT_EQ(Error("file_text_read_string", r), "File is not opened for reading.");
  EXPECT_EQ(Error("file_text_write_string", r, "x"), "File not opened for writing.");
  // 40 lies above 31, the highest number that ThirtyOneFilesAtMost is given.
  EXPECT_EQ(Error("file_text_close", 40), "Trying to close text file that has not been opened.");

  EXPECT_EQ(Real("file_text_open_read", "missing.txt"), -1);
  EXPECT_NE(error.text.find("ERROR!!! :: Failed to open file: missing.txt"), std::string::npos);
  // A number is not turned into text here; it is refused with -1 and a message.
  EXPECT_EQ(Real("file_text_open_from_string", 5), -1);
  EXPECT_NE(error.text.find("ERROR!!! :: wrong type for filename"), std::string::npos);
  // A text opened from a string keeps its line ends: the single line feed comes back as it is and
  // not as CR LF.
  const double s = Real("file_text_open_from_string", "a\nb");
  EXPECT_EQ(Shown("file_text_readln", s), "a\n");
  EXPECT_EQ(Shown("file_text_read_string", s), "b");
  Call("file_text_close", s);
}

TEST_F(FileBuiltins, ABundleFileIsCopiedToTheSaveAreaBeforeItChanges) {
  // The three bytes are the UTF-8 byte order mark. The escape ends at the "s" because that is no
  // hexadecimal digit; a letter from a to f there would be read as part of it.
  WriteFile(Game("log.txt"), "\xEF\xBB\xBFshipped");
  // Opening for append copies the bundle's bytes to the save area first, mark included, and writes
  // behind them. From then on the save area's file is the one a read of the same name finds.
  const double a = Real("file_text_open_append", "log.txt");
  Call("file_text_write_string", a, "+mine");
  Call("file_text_close", a);
  EXPECT_EQ(ReadFile(Game("log.txt")), "\xEF\xBB\xBFshipped");
  EXPECT_EQ(ReadFile(Save("log.txt")), "\xEF\xBB\xBFshipped+mine");
  const double r = Real("file_text_open_read", "log.txt");
  EXPECT_EQ(Shown("file_text_read_string", r), "shipped+mine");  // the mark is skipped

  WriteFile(Game("data.bin"), "AB");
  const double b = Real("file_bin_open", "data.bin", 2);
  // Position 2 is just past the two bytes of "AB", so the write makes the file longer instead of
  // replacing a byte.
  Call("file_bin_seek", b, 2);
  Call("file_bin_write_byte", b, 'C');
  // The size counts the byte just written, although the file has not been closed yet.
  EXPECT_EQ(Real("file_bin_size", b), 3);
  Call("file_bin_close", b);
  EXPECT_EQ(ReadFile(Game("data.bin")), "AB");
  EXPECT_EQ(ReadFile(Save("data.bin")), "ABC");
}

// A value whose conversion closes the file it is about to be written to:
// the writers read the value first and then find the file gone.
double g_closingHandle = -1;
// The built-in that ClosesTheFile calls, with g_closingHandle as its argument, or with none when
// the handle is negative. Both are set before each write that is to be disturbed.
const char* g_closingBuiltin = nullptr;
// Stands in as the toString and valueOf of the value being written. It closes the file and then
// answers "7", which serves as a text and as a number, so a writer that went on would leave a byte
// the test can see.
void ClosesTheFile(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  // The single-file family has no handles: file_close is called without an argument, which -1
  // selects.
  RValue closed = g_closingHandle >= 0 ? DSTest::Call(g_closingBuiltin, g_closingHandle) : DSTest::Call(g_closingBuiltin);
  RValue_Free(&closed);
  result->SetString("7");
}

TEST_F(FileBuiltins, AFileClosedWhileItsValueIsReadIsNotWritten) {
  RValue value;
  // Text conversion asks for toString first and number conversion for valueOf, so the same
  // function is put under both names.
  JS_ConstructPlainObject(&value, nullptr, nullptr, 0, nullptr);
  for (const char* conversion : {"toString", "valueOf"})
    value.pObj->AddObject(conversion, JS_CreateBuiltinFunction(ClosesTheFile, 0, false),
                          FLAG_CONFIGURABLE | FLAG_WRITABLE);
  // The global object refers to the value, so it can be reached from there and not just from a
  // local variable of the test.
  g_GC.globalObject->Add("__closing_value", &value, 0);
  const struct {
    const char* open;
    const char* write;
    const char* close;
  } cases[] = {{"file_text_open_write", "file_text_write_string", "file_text_close"},
               {"file_text_open_write", "file_text_write_real", "file_text_close"}};
  for (const auto& c : cases) {
    // The handle is stored before the write begins, because the conversion that reads it runs
    // inside that call.
    g_closingHandle = Real(c.open, "closing.txt");
    g_closingBuiltin = c.close;
    // The result is of no interest and is not checked; the file tells what happened. It was made
    // by the open and closed empty, and a late write would have left the 7 in it.
    Shown(c.write, g_closingHandle, value);
    EXPECT_EQ(ReadFile(Save("closing.txt")), "") << c.write << ": closed before the write";
  }
  g_closingBuiltin = "file_bin_close";
  // file_bin_seek writes nothing but also converts its second argument, so the slot can be closed
  // under it in the same way.
  for (const char* write : {"file_bin_write_byte", "file_bin_seek"}) {
    g_closingHandle = Real("file_bin_open", "closing.bin", 1);
    Shown(write, g_closingHandle, value);
    EXPECT_EQ(ReadFile(Save("closing.bin")), "") << write;
  }
  for (const char* write : {"file_write_string", "file_write_real"}) {
    Shown("file_open_write", "single.txt");
    // No handle belongs to the single file; a number left from the loop above would be passed on
    // to file_close.
    g_closingHandle = -1;
    g_closingBuiltin = "file_close";
    Shown(write, value);
    EXPECT_EQ(ReadFile(Save("single.txt")), "") << write;
  }
  g_closingBuiltin = nullptr;
}

TEST_F(FileBuiltins, BinaryFilesByMode) {
  // Mode 0 reads an existing file and does not make one; mode 1 below makes a new one, with its
  // folder.
  EXPECT_EQ(Real("file_bin_open", "none.bin", 0), -1);
  EXPECT_NE(error.text.find("Error opening binary file none.bin"), std::string::npos);
  const double w = Real("file_bin_open", "out/new.bin", 1);
  // A byte keeps the low eight bits: 300 - 256 = 44, the code of the comma that the file then
  // holds.
  Call("file_bin_write_byte", w, 300);
  // The same message serves two cases: a slot opened in mode 1 cannot be read, and a slot in mode
  // 0 has nothing left to read.
  EXPECT_EQ(Error("file_bin_read_byte", w), "Error reading byte.");
  EXPECT_FALSE(Exists(Save("out/new.bin")));  // written on close
  Call("file_bin_close", w);
  EXPECT_EQ(ReadFile(Save("out/new.bin")), ",");
  const double r = Real("file_bin_open", "out/new.bin", 0);
  EXPECT_EQ(Real("file_bin_read_byte", r), 44);
  EXPECT_EQ(Error("file_bin_read_byte", r), "Error reading byte.");  // the end
  // The rewrite empties the file and lets this slot write although it was opened in mode 0. The
  // old 44 is gone and the new 1 is the whole content.
  Call("file_bin_rewrite", r);
  Call("file_bin_write_byte", r, 1);
  Call("file_bin_close", r);
  EXPECT_EQ(ReadFile(Save("out/new.bin")), "\x01");
  EXPECT_EQ(Error("file_bin_close", r), "Trying to close unopened file.");
  // The numbers given out start at 1, so 0 is no open file.
  EXPECT_EQ(Error("file_bin_position", 0), "File is not opened.");
}

TEST_F(FileBuiltins, ThirtyOneFilesAtMost) {
  // The numbers are handed out in order from 1 to 31. The files stay open on purpose, so that the
  // next open finds no free slot; the fixture closes them after the test.
  for (int i = 1; i <= 31; ++i) EXPECT_EQ(Real("file_text_open_write", std::string("f").append(std::to_string(i)).c_str()), i);
  EXPECT_EQ(Error("file_text_open_write", "f32"), "Cannot open another file (maximum exceeded).");
  // Text and binary files have slots of their own: 31 text files are still open and yet 31 binary
  // ones can be opened.
  for (int i = 1; i <= 31; ++i) EXPECT_EQ(Real("file_bin_open", std::string("b").append(std::to_string(i)).c_str(), 1), i);
  EXPECT_EQ(Error("file_bin_open", "b32", 1), "Cannot open another file (maximum exceeded).");
}

TEST_F(FileBuiltins, TheSingleFileStaysInTheSandbox) {
  // The refused open leaves no file open, so the write after it fails for that reason and not
  // because of the path.
  EXPECT_EQ(Error("file_open_write", "/tmp/corvantis_refused.txt"), "Error opening file for writing.");
  EXPECT_EQ(Error("file_write_string", "x"), "File not opened for writing.");
  Call("file_open_write", "single.txt");
  Call("file_write_string", "first");
  // The real takes ten characters with four decimals: 1.5 is "1.5000", six characters, with four
  // blanks in front. The line end of this family is a single line feed, unlike that of
  // file_text_writeln.
  Call("file_write_real", 1.5);
  Call("file_writeln");
  Call("file_close");
  Call("file_open_append", "single.txt");
  Call("file_write_string", "second");
  Call("file_close");
  EXPECT_EQ(ReadFile(Save("single.txt")), "first    1.5000\nsecond");
  Call("file_open_read", "single.txt");
  // Here the read takes the line end too, without returning it: the next call already gives
  // "second". file_text_read_string in the family above stays in front of it.
  EXPECT_EQ(Shown("file_read_string"), "first    1.5000");
  EXPECT_EQ(Real("file_eof"), 0);
  EXPECT_EQ(Shown("file_readln"), "second");
  EXPECT_EQ(Real("file_eof"), 1);
  Call("file_close");
  EXPECT_EQ(Error("file_read_string"), "File not opened for reading.");
  EXPECT_EQ(Error("file_eof"), "File is not opened for reading.");
  // Numbers are read one after another as formatted input reads them.
  WriteFile(Save("numbers.txt"), "  2.5\n-7e1 x");
  Call("file_open_read", "numbers.txt");
  // Blanks in front of a number are passed over, and so is the line end before the second one.
  // -7e1 is -7 times 10, and the "x" behind it is left unread.
  EXPECT_EQ(Real("file_read_real"), 2.5);
  EXPECT_EQ(Real("file_read_real"), -70);
  Call("file_close");
  EXPECT_EQ(Error("file_read_real"), "File not opened for reading.");
}

// None of the three is closed by the test itself. Text and binary files and the ini are held in
// memory until they are closed, so without the write-back what was written would be lost.
TEST_F(FileBuiltins, ShutdownWritesBackEverythingOpenForWriting) {
  const double t = Real("file_text_open_write", "open_text.txt");
  Call("file_text_write_string", t, "kept");
  const double b = Real("file_bin_open", "open_bin.bin", 1);
  Call("file_bin_write_byte", b, 'k');
  Call("ini_open", "open.ini");
  Call("ini_write_string", "s", "k", "v");
  File_CloseAll();
  EXPECT_EQ(ReadFile(Save("open_text.txt")), "kept");
  EXPECT_EQ(ReadFile(Save("open_bin.bin")), "k");
  // A string value is written between double quotes, and each line ends in CR LF.
  EXPECT_EQ(ReadFile(Save("open.ini")), "[s]\r\nk=\"v\"\r\n");
  // The shutdown also gives the slots up: the old number no longer names an open file.
  EXPECT_EQ(Error("file_text_write_string", t, "x"), "File not opened for writing.");
}

TEST_F(FileBuiltins, ANameNoFileCanTakeFailsTheOpenForWriting) {
  // A name part of 300 bytes: no file system here takes it. The open fails
  // at once (the file would only be written when closed).
  const std::string name(300, 'n');
  EXPECT_EQ(Real("file_text_open_write", name.c_str()), -1);
  // An append is refused as early as a fresh write. Both print the message for text files, and the
  // binary open below prints its own.
  EXPECT_EQ(Real("file_text_open_append", name.c_str()), -1);
  EXPECT_EQ(Real("file_bin_open", name.c_str(), 1), -1);
  EXPECT_NE(error.text.find("ERROR!!! :: Failed to open file: " + name), std::string::npos) << error.text;
  EXPECT_NE(error.text.find("Error opening binary file " + name), std::string::npos) << error.text;
  // A name that can be made opens as before.
  const double t = Real("file_text_open_write", std::string(200, 'n').c_str());
  EXPECT_GE(t, 0);
  Call("file_text_close", t);
}

// ---- ini files ----

TEST_F(FileBuiltins, IniFiles) {
  // Closing with no ini open is no error, while the reads, writes and deletes below each raise
  // one.
  EXPECT_EQ(Shown("ini_close"), "");
  EXPECT_EQ(Error("ini_read_string", "a", "b", "c"), "Trying to read from undefined INI file");
  EXPECT_EQ(Error("ini_write_real", "a", "b", 1), "Trying to write to undefined INI file");
  EXPECT_EQ(Error("ini_section_delete", "a"), "Trying to change undefined INI file");
  WriteFile(Game("shipped.ini"), "[game]\nlevel=2\n");
  // The ini is read from the bundle. Its changes go to a file of the same name in the save area
  // when it is closed.
  Call("ini_open", "shipped.ini");
  Call("ini_open", "");  // keeps the open one
  EXPECT_EQ(Real("ini_read_real", "game", "level", 0), 2);
  // A real is stored as text with six decimals, so reading the key as a string gives "1.000000"
  // and not "1".
  Call("ini_write_real", "game", "level", 1);
  EXPECT_EQ(Shown("ini_read_string", "game", "level", ""), "1.000000");
  // A default that is a number comes back as text from the string read and as a number from the
  // real read.
  EXPECT_EQ(Shown("ini_read_string", "game", "missing", 3), "3");
  EXPECT_EQ(Real("ini_read_real", "game", "missing", 4.5), 4.5);
  EXPECT_EQ(Real("ini_key_exists", "game", "level"), 1);
  EXPECT_EQ(Real("ini_section_exists", "nope"), 0);
  Call("ini_key_delete", "game", "level");
  EXPECT_EQ(Real("ini_key_exists", "game", "level"), 0);
  // ini_close returns the text of the ini as it now stands. The section stays, even without a key
  // in it.
  EXPECT_EQ(Shown("ini_close"), "[game]\r\n");  // the one key went
  EXPECT_EQ(ReadFile(Game("shipped.ini")), "[game]\nlevel=2\n");  // the bundle never changes
  EXPECT_TRUE(Exists(Save("shipped.ini")));
  Call("ini_open_from_string", "[a]\nb=\"c\"\n");
  EXPECT_EQ(Shown("ini_read_string", "a", "b", ""), "c");
  // A new key is put in front of the older ones of its section, so d comes before b in the text.
  Call("ini_write_string", "a", "d", "e");
  EXPECT_EQ(Shown("ini_close"), "[a]\r\nd=\"e\"\r\nb=\"c\"\r\n");
}

// A section name whose toString closes the open ini: every ini built-in
// reads its arguments before it takes the ini, and then finds none open.
void ClosesTheIni(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  RValue closed = DSTest::Call("ini_close");
  RValue_Free(&closed);
  // The answer names the section that the ini really holds, so a built-in still working on the
  // closed ini would find its key and not miss it by chance.
  result->SetString("game");
}

TEST_F(FileBuiltins, AnIniClosedWhileItsArgumentsAreReadIsNotUsed) {
  RValue section;
  JS_ConstructPlainObject(&section, nullptr, nullptr, 0, nullptr);
  section.pObj->AddObject("toString", JS_CreateBuiltinFunction(ClosesTheIni, 0, false),
                          FLAG_CONFIGURABLE | FLAG_WRITABLE);
  g_GC.globalObject->Add("__closing_section", &section, 0);
  const char* builtins[] = {"ini_read_string", "ini_read_real",     "ini_write_string", "ini_write_real",
                            "ini_key_exists",  "ini_section_exists", "ini_key_delete",   "ini_section_delete"};
  for (const char* name : builtins) {
    // Opened anew in each round, because the round before closed it. The stored "2" differs from
    // the default "3" passed below.
    Call("ini_open_from_string", "[game]\nlevel=\"2\"\n");
    Shown(name, section, "level", "3");
    // An ini that was still open would be closed here and give its text; no text means that the
    // conversion had already closed it.
    EXPECT_EQ(Shown("ini_close"), "") << name << ": the ini closed while the section was read";
  }
  // The default of ini_read_string is shown whatever its kind.
  Call("ini_open_from_string", "");
  // 2.5 is shown with two decimals as general text is, not with the six that ini_write_real
  // stores.
  EXPECT_EQ(Shown("ini_read_string", "a", "b", 2.5), "2.50");
  RValue undefinedDefault = RValue_OfKind(KIND_UNDEFINED);
  EXPECT_EQ(Shown("ini_read_string", "a", "b", undefinedDefault), "undefined");
  Shown("ini_close");
}

TEST_F(FileBuiltins, AnIniValueWithALineBreakIsRefusedAloud) {
  Call("ini_open", "w.ini");
  Call("ini_write_string", "s", "k", "one");
  // Written as it stands, the text after the line break would read back as a section of its own
  // with a key in it. The whole value is refused and the earlier "one" stays.
  Call("ini_write_string", "s", "k", "x\n[evil]\nadmin=1");
  EXPECT_EQ(Shown("ini_read_string", "s", "k", ""), "one");
  EXPECT_EQ(Shown("ini_close"), "[s]\r\nk=\"one\"\r\n");
  EXPECT_EQ(ReadFile(Save("w.ini")), "[s]\r\nk=\"one\"\r\n");
  EXPECT_NE(error.text.find("ini_write_string: the value of key k in section s holds a line break or both quote "
                            "marks, which an ini file cannot keep; not written"),
            std::string::npos)
      << error.text;
  // Opened again from the disk, so what is checked is what a later run would read and not what was
  // kept in memory.
  Call("ini_open", "w.ini");
  EXPECT_EQ(Real("ini_section_exists", "evil"), 0);
  EXPECT_EQ(Shown("ini_read_string", "s", "k", ""), "one");
  Shown("ini_close");
}

TEST_F(FileBuiltins, IniNamesThatCannotReadBackAreRefusedAloudAndRealsAreWrittenWhole) {
  Call("ini_open", "names.ini");
  // A "]" ends a section name and a line break ends its line, so this name would come back as two
  // sections.
  Call("ini_write_string", "sec]\r\n[injected", "k", "v");
  // A line is divided into key and value at "=", so the key a=b could not be found again under its
  // own name.
  Call("ini_write_real", "s", "a=b", 1);
  EXPECT_EQ(Real("ini_section_exists", "injected"), 0);
  EXPECT_NE(error.text.find("ini_write_string: the section name holds a line break or \"]\", which an ini file "
                            "cannot keep"),
            std::string::npos)
      << error.text;
  EXPECT_NE(error.text.find("ini_write_real: the key holds a line break or \"=\""), std::string::npos) << error.text;
  // With six decimals 1e300 takes 301 digits before the point, and the largest double takes 309.
  // With the sign, the point and the decimals that makes 317 characters, and cutting any of them
  // off would change the value read back.
  for (double value : {1e300, -1.7976931348623157e308, 0.25}) {
    Call("ini_write_real", "s", "r", value);
    EXPECT_EQ(Real("ini_read_real", "s", "r", 0), value);
  }
  // Each round wrote the same key, so one line with the last value, 0.250000, remains. The length
  // would also show a line left by the refused key.
  EXPECT_EQ(Shown("ini_close").size(), std::string("[s]\r\nr=\"0.250000\"\r\n").size());
}

// ---- zip archives ----

void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
             const std::string& link = "") {
  int error = 0;
  // ZIP_TRUNCATE drops what an archive at this path held before, so the entries are just those
  // given here.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // In a helper a failed ASSERT returns from the helper alone; the test that called it goes on.
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : entries) {
    // The last argument 0 leaves the bytes with the caller. The library does not copy them and
    // reads them when the archive is closed, so the entries have to live until then.
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW);
  }
  if (!link.empty()) {
    // The content of a link entry is the path it points to; 11 is the length of this one.
    zip_source_t* s = zip_source_buffer(z, "/etc/passwd", 11, 0);
    const zip_int64_t i = zip_file_add(z, link.c_str(), s, 0);
    // The upper 16 bits of the attributes hold the Unix mode: 0120000 marks a symbolic link and
    // 0777 is its permissions. Without them the entry would be an ordinary small file.
    zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (0120777u << 16));
  }
  // Closing is what reads the sources and writes the archive to the disk.
  ASSERT_EQ(zip_close(z), 0);
}

TEST_F(FileBuiltins, UnzipRefusesEntriesThatLeaveTheTarget) {
  MakeZip(Game("pack.zip"), {{"good.txt", "good"},
                             {"sub/deep.txt", "deep"},
                             {"../up.txt", "up"},
                             {"a/../../up2.txt", "up"},
                             {"/abs.txt", "abs"},
                             {"..\\back.txt", "back"},
                             {"C:\\drive.txt", "drive"},
                             {"empty.txt", ""}},
          "evil_link");
  // The answer counts the entries of the archive, refused ones included: eight files and the link
  // make 9. A result above 0 therefore does not say that everything was written.
  EXPECT_EQ(Real("zip_unzip", "pack.zip", "out"), 9);
  EXPECT_EQ(ReadFile(Save("out/good.txt")), "good");
  EXPECT_EQ(ReadFile(Save("out/sub/deep.txt")), "deep");
  // Taken from out/, "../up.txt" would land here in the save area. That is inside the sandbox but
  // outside the target, and the target is the limit.
  EXPECT_FALSE(Exists(Save("up.txt")));
  EXPECT_FALSE(Exists(Save("out/evil_link")));
  EXPECT_FALSE(Exists(Save("out/empty.txt")));
  // One refused entry does not stop the others: each gets a message with its name as the archive
  // spells it, and the good files are still written.
  for (const char* name : {"../up.txt", "a/../../up2.txt", "/abs.txt", "..\\back.txt", "C:\\drive.txt"})
    EXPECT_NE(error.text.find(std::string("UNZIP: refused entry ") + name + ": it would leave the target folder"),
              std::string::npos)
        << name;
  EXPECT_NE(error.text.find("UNZIP: refused entry evil_link: it is a link"), std::string::npos);

  EXPECT_EQ(Real("zip_unzip", "missing.zip", "out"), 0);
  EXPECT_NE(error.text.find("Unable to open "), std::string::npos);
  WriteFile(Save("junk.zip"), "not a zip at all");
  // An archive that is missing, one that cannot be read and a target outside the sandbox all
  // answer 0.
  EXPECT_EQ(Real("zip_unzip", "junk.zip", "out"), 0);
  EXPECT_EQ(Real("zip_unzip", "pack.zip", "/etc"), 0);  // the target is refused
  // The function behind the built-in is called with full paths and gives the same count.
  EXPECT_EQ(Command_Unzip(Game("pack.zip").c_str(), Save("direct").c_str()), 9);
  EXPECT_EQ(ReadFile(Save("direct/good.txt")), "good");
}

TEST(ZipNames, StayInside) {
  const struct {
    const char* name;
    bool inside;
  } cases[] = {{"a.txt", true},         {"a/b/c.txt", true},      {"..a/b", true},   {"a/..b", true},
               {"./a", true},           {"..", false},            {"../a", false},   {"a/../b", false},
               {"a\\..\\b", false},     {"/a", false},            {"\\a", false},    {"C:/a", false},
               {"", false}};
  // A part counts as a way out when it is exactly "..", so "..a/b" and "a/..b" pass. Nothing is
  // folded first: "a/../b" is refused although it would end up inside. Backslashes separate parts
  // like slashes, and a leading slash or a drive letter is refused.
  for (const auto& c : cases) EXPECT_EQ(Zip_NameStaysInside(c.name), c.inside) << c.name;
}

// ---- HTTP ----

// A header value that is no string takes its text from its toString, which
// here destroys the header map and the request's body buffer: the block is
// made from copies of the entries, and http_request looks at its buffer
// only after the header texts are made.
double g_headerMap = -1, g_bodyBuffer = -1;
// Runs as the toString of a header value, in the middle of the header block being made.
void DestroysHeadersAndBody(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  DSTest::Call("ds_map_destroy", g_headerMap);
  // The first half of the test has no body buffer, which the negative number says.
  if (g_bodyBuffer >= 0) DSTest::Call("buffer_delete", g_bodyBuffer);
  result->SetString("value");
}

TEST_F(FileBuiltins, HeaderTextsThatDestroyTheMapOrTheBodyAreMadeFirst) {
  RValue value;
  JS_ConstructPlainObject(&value, nullptr, nullptr, 0, nullptr);
  value.pObj->AddObject("toString", JS_CreateBuiltinFunction(DestroysHeadersAndBody, 0, false),
                        FLAG_CONFIGURABLE | FLAG_WRITABLE);
  g_GC.globalObject->Add("__header_value", &value, 0);
  g_headerMap = Real("ds_map_create");
  Call("ds_map_add", g_headerMap, "X-One", value);
  Call("ds_map_add", g_headerMap, "X-Two", "2");
  // No length is passed, as there is no body to compare a Content-Length with.
  char* block = Http_BuildHeaders(int32_t(g_headerMap), nullptr);
  ASSERT_NE(block, nullptr);
  const std::string text = block;
  KX_FREE(block);
  // Both lines must be there even though making the text of X-One destroyed the map that held
  // X-Two.
  EXPECT_NE(text.find("X-One: value\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("X-Two: 2\r\n"), std::string::npos) << text;
  EXPECT_EQ(DS_MapGet(int32_t(g_headerMap)), nullptr);

  g_headerMap = Real("ds_map_create");
  Call("ds_map_add", g_headerMap, "X-One", value);
  g_bodyBuffer = Real("buffer_create", 64, 0, 1);
  Call("buffer_write", g_bodyBuffer, 1, 7);  // buffer_u8
  Real("http_request", "http://127.0.0.1:9/", "POST", g_headerMap, g_bodyBuffer);
  // The buffer being gone shows that the toString did run during the request; the call has to come
  // through that without using it.
  EXPECT_EQ(Buffer_Get(int32_t(g_bodyBuffer)), nullptr);
  // The number no longer names a buffer, so it is set back for whoever uses the toString next.
  g_bodyBuffer = -1;
  // The request to a closed port ends on its own; the test leaves neither
  // its thread nor its record to the tests after it (20 s: a hang guard).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Two things are waited for: the thread that sends and the record in the list. The async pass in
  // the loop is what takes finished records out, so waiting without it would not end.
  while (LoadSave_RunningHttpThreads() > 0 || LoadSave_RequestListHead()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the request to a closed port never ended";
    LoadSave_HandleAsyncRequests([](int32_t, int32_t) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(FileBuiltins, HeaderBlocksRefuseLineBreaksAndTakeTheSmallerLength) {
  const double map = Real("ds_map_create");
  Call("ds_map_add", map, "Content-Length", "5");
  char* block = nullptr;
  // The length goes in as the size of the body and comes out as what is to be sent, the smaller of
  // it and the Content-Length header: 10 and 5 give 5, and below 3 and 5 give 3.
  int32_t length = 10;
  block = Http_BuildHeaders(int32_t(map), &length);
  EXPECT_STREQ(block, "Content-Length: 5\r\n");
  EXPECT_EQ(length, 5);
  KX_FREE(block);
  length = 3;
  block = Http_BuildHeaders(int32_t(map), &length);
  EXPECT_EQ(length, 3);  // the buffer's smaller size wins
  KX_FREE(block);
  // No map has this number. That counts as no headers and gives an empty block, whereas a refused
  // block is a null pointer.
  block = Http_BuildHeaders(-5, &length);
  EXPECT_STREQ(block, "");
  KX_FREE(block);
  // A line break ends a header, so a text with one could add a header of its own. A lone CR or LF
  // is refused as well as the pair, in the value and, further down, in the key.
  for (const char* bad : {"a\r\nX-Evil: 1", "a\nb", "a\rb"}) {
    const double m = Real("ds_map_create");
    Call("ds_map_add", m, "X-Test", bad);
    EXPECT_EQ(Http_BuildHeaders(int32_t(m), nullptr), nullptr) << bad;
    // The refusal of the block reaches the caller as -1 instead of a request number.
    EXPECT_EQ(Real("http_request", "http://127.0.0.1:9/", "GET", m, ""), -1);
    const double k = Real("ds_map_create");
    Call("ds_map_add", k, bad, "v");
    EXPECT_EQ(Http_BuildHeaders(int32_t(k), nullptr), nullptr) << bad;
  }
  EXPECT_EQ(Real("http_get", "ftp://127.0.0.1/x"), -1);
  EXPECT_EQ(Real("http_post_string", "file:///etc/passwd", "x"), -1);
  // The scheme is compared with its case, so this spelling is refused as ftp and file are.
  EXPECT_EQ(Real("http_get_file", "HTTP://127.0.0.1/x", "f.txt"), -1);
  EXPECT_EQ(Shown("http_get_request_crossorigin"), "");
}

// A finished request as the request thread leaves it.
struct FinishedRequest {
  // Builds the record by hand, so the completions can be tested without a server or a thread.
  explicit FinishedRequest(const std::string& body, int32_t status) {
    record = new HTTP_REQ_CONTEXT_WIN32("http://user:pw@host/x?q=1", nullptr, nullptr, nullptr);
    // One byte more than the body is asked for, so an empty body still has a block; m_Used counts
    // the body alone.
    record->m_pData = static_cast<uint8_t*>(KX_REALLOC(record->m_pData, body.size() + 1));
    std::memcpy(record->m_pData, body.data(), body.size());
    record->m_Used = int32_t(body.size());
    record->m_Status = status;
  }
  // Takes the record off the request list at the end of each block of the test. A copy of this
  // struct would remove the same record twice.
  ~FinishedRequest() { LoadSave_RemoveRequest(record); }
  HTTP_REQ_CONTEXT_WIN32* record;
};

// A file fetched by http_get_file whose event the game will not see (the
// runner ends first) is written by the shutdown when it arrived, and said
// when it is still on its way.
TEST_F(FileBuiltins, AFetchedFileIsWrittenOrSaidAtTheShutdown) {
  // Just /f.txt is answered with a body; another path gets the default answer.
  LocalHttpServer server([](const std::string&, const std::string& path, const std::string&) {
    return path == "/f.txt" ? LocalHttpAnswer{"200 OK", "fetched"} : LocalHttpAnswer{};
  });
  const double id = Real("http_get_file", (server.Address() + "/f.txt").c_str(), "got.txt");
  ASSERT_GE(id, 0);
  HTTP_REQ_CONTEXT* record = LoadSave_FindRequest(int32_t(id));
  ASSERT_NE(record, nullptr);
  // (the request's thread ends; no async pass runs, the shutdown reaps it)
  auto* request = static_cast<HTTP_REQ_CONTEXT_WIN32*>(record);
  // Waits for the thread itself and runs no async pass, because that would finish the request and
  // leave the shutdown nothing to do. 60000 rounds of 1 ms bound the wait to about a minute.
  for (int i = 0; i < 60000 && !request->m_ThreadEnded.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(request->m_ThreadEnded.load());
  // The request has ended with its bytes still in memory, and it is this call that puts them in
  // the file.
  LoadSave_ClearRequests();
  EXPECT_EQ(ReadFile(Save("got.txt")), "fetched");

  // One still on its way (a record as the request leaves it while its
  // thread runs, held here).
  std::string path = Save("late.txt");
  auto* late = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, path.data(), true);
  // Set by hand, since no http_get_file made this record; it is what writes or reports the file
  // when the requests are cleared.
  late->m_pAtShutdown = Http_FileAtShutdown;
  LoadSave_ClearRequests();
  EXPECT_NE(error.text.find("http_get_file: the game ended before \"" + path + "\" arrived; it is not written"),
            std::string::npos)
      << error.text;
  EXPECT_FALSE(Exists(path));
}

TEST_F(FileBuiltins, CompletionsBuildTheEventMap) {
  {
    FinishedRequest r("", 200);
    int32_t map = -1;
    EXPECT_EQ(Http_OnTextResult(r.record, nullptr, &map), 62);
    // status tells whether bytes arrived and http_status what the server said. So 200 without a
    // body is -1 here, and 404 with a body is 0 in the next block.
    EXPECT_EQ(Real("ds_map_find_value", map, "status"), -1);  // nothing arrived, whatever the server said
    EXPECT_EQ(Real("ds_map_find_value", map, "http_status"), 200);
    EXPECT_EQ(Real("ds_map_find_value", map, "response_headers"), r.record->m_HeaderMap);
  }
  {
    FinishedRequest r("answer", 404);
    int32_t map = -1;
    Http_OnTextResult(r.record, nullptr, &map);
    EXPECT_EQ(Shown("ds_map_find_value", map, "result"), "answer");
    EXPECT_EQ(Real("ds_map_find_value", map, "status"), 0);
    EXPECT_EQ(Real("ds_map_find_value", map, "http_status"), 404);
  }
  {
    FinishedRequest r("bytes", 200);
    const double id = Real("buffer_create", 0, buffer_grow, 1);
    IBuffer* b = Buffer_Get(int32_t(id));
    // Two bytes are already in the buffer and the write position is behind them. The body is added
    // there: 2 + 5 = 7 is the result, while sizeDownloaded is the 5 that came over the net.
    ASSERT_TRUE(b->WriteBlock("12", 1, 2));
    // Stands for the count the request holds on its buffer; the completion gives it back, and 1
    // becomes 0.
    b->m_RefCount = 1;
    int32_t map = -1;
    // The number of the buffer travels in the pointer argument itself; it is no address and must
    // not be followed.
    Http_OnBufferResult(r.record, reinterpret_cast<void*>(intptr_t(id)), &map);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_pData), 7), "12bytes");
    EXPECT_EQ(b->m_RefCount, 0);
    EXPECT_EQ(Real("ds_map_find_value", map, "result"), 7);
    EXPECT_EQ(Real("ds_map_find_value", map, "sizeDownloaded"), 5);
    // A second completion finds the count at 0 already and reports it.
    Http_OnBufferResult(r.record, reinterpret_cast<void*>(intptr_t(id)), &map);
    EXPECT_NE(error.text.find("Decrementing buffer ref count to less than zero"), std::string::npos);
  }
  {
    FinishedRequest r("saved", 200);
    char path[1024];
    // Turns the relative name into the full path in the save area. The folder dl/ does not exist
    // yet and is made when the file is written.
    ASSERT_TRUE(LoadSave_SaveFileName(path, sizeof path, "dl/file.txt"));
    int32_t map = -1;
    Http_OnFileResult(r.record, path, &map);
    EXPECT_EQ(ReadFile(Save("dl/file.txt")), "saved");
    EXPECT_EQ(Real("ds_map_find_value", map, "status"), 0);
    // The body did arrive, yet a file that cannot be written makes the status -1. The cast is
    // there because the parameter is not const; a literal must not be written to.
    Http_OnFileResult(r.record, const_cast<char*>(""), &map);
    EXPECT_EQ(Real("ds_map_find_value", map, "status"), -1);
  }
}

// ---- programs, the environment, the command line, CSV ----

TEST_F(FileBuiltins, ProgramsEnvironmentAndParameters) {
  EXPECT_EQ(Real("execute_shell", "", ""), 0);
  EXPECT_EQ(Shown("environment_get_variable", "CORVANTIS_SURELY_NOT_SET"), "");
  // C3 A9 is one accented letter in UTF-8, and both bytes have to come back unchanged.
  setenv("CORVANTIS_TEST_VALUE", "v\xC3\xA9", 1);
  EXPECT_EQ(Shown("environment_get_variable", "CORVANTIS_TEST_VALUE"), "v\xC3\xA9");
  // The environment belongs to the whole process, so the variable is taken out again for the tests
  // that follow.
  unsetenv("CORVANTIS_TEST_VALUE");
  EXPECT_EQ(Shown("parameter_string", -1), "");
  // -1 and the count itself both lie outside the valid positions and give no text instead of an
  // error.
  EXPECT_EQ(Shown("parameter_string", Real("parameter_count")), "");
  // An argument of the wrong kind raises an error, while a file that is not there just answers -1;
  // a grid number is 0 or more.
  EXPECT_EQ(Error("load_csv", 5), "load_csv - parameter should be a filename");
  EXPECT_EQ(Real("load_csv", "none.csv"), -1);
  WriteFile(Save("t.csv"), "a,b\n1,2\n");
  EXPECT_GE(Real("load_csv", "t.csv"), 0);
  EXPECT_EQ(Real("execute_program", "/surely/missing/program", "", 0), -1);
  EXPECT_NE(error.text.find("Cannot execute /surely/missing/program"), std::string::npos);
}

TEST(CsvReal, CommasAreDecimalPoints) {
  // The comma stands for the decimal point, so "1,5" is one and a half and not 1 with something
  // after it.
  EXPECT_EQ(Csv_ReadReal("1,5"), 1.5);
  EXPECT_EQ(Csv_ReadReal(""), 0);
  EXPECT_EQ(Csv_ReadReal(nullptr), 0);
  // 64 ones would be about 1.1e63. The answer is 0, so an overlong text is not read as a number
  // cut short.
  EXPECT_EQ(Csv_ReadReal(std::string(64, '1').c_str()), 0);
}

}  // namespace
