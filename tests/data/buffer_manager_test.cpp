// The buffer table and the buffer built-ins called by name: ids, errors,
// the quiet queries, compression into new buffers, saves that report a
// failed write, and the asynchronous groups with their event 72.
#include "data/buffer_manager.h"

#include <functional>
#include <string>

#include "data/file_fixture.h"

namespace {

using BufferBuiltins = FileTest;

TEST_F(BufferBuiltins, IdsStartAtZeroGrowByDoublingAndAreReused) {
  // Ids 0 to 32 need 33 entries, one more than 32, so the table ends at 64.
  for (int i = 0; i < 33; ++i) EXPECT_EQ(Real("buffer_create", 4, buffer_fixed, 1), i);
  EXPECT_EQ(g_BufferTable.capacity, 64);
  Call("buffer_delete", 3);
  // The freed entry 3 is handed out again before any new id, and the count is back at 33.
  EXPECT_EQ(Real("buffer_create", 4, buffer_fixed, 1), 3);
  EXPECT_EQ(Buffer_CountInUse(), 33);
}

TEST_F(BufferBuiltins, CreateChecksSizeAlignmentAndType) {
  // Alignments from 1 to 1024 are the accepted range, and both neighbours of that range are
  // refused with the value in the message.
  EXPECT_EQ(Error("buffer_create", 16, buffer_grow, 0), "buffer_create: Illegal alignment size 0");
  EXPECT_EQ(Error("buffer_create", 16, buffer_grow, 1025), "buffer_create: Illegal alignment size 1025");
  EXPECT_EQ(Error("buffer_create", -1, buffer_fixed, 1), "buffer_create: Illegal size -1");
  EXPECT_EQ(Error("buffer_create", 4, 7, 1),
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
  EXPECT_EQ(Buffer_CountInUse(), 0);  // a refused type takes no entry
  // An alignment that is no power of two is rounded up to the next one, so 3 becomes 4, while the
  // size stays as asked.
  const double id = Real("buffer_create", 16, buffer_grow, 3);
  EXPECT_EQ(Real("buffer_get_alignment", id), 4);
  EXPECT_EQ(Real("buffer_get_size", id), 16);
}

TEST_F(BufferBuiltins, BadIdsRaiseTheirMessageExceptForTheQuietQueries) {
  EXPECT_EQ(Error("buffer_write", 5, eBuffer_U8, 1), "Illegal Buffer Index 5");
  EXPECT_EQ(Error("buffer_read", 5, eBuffer_U8), "Illegal Buffer Index 5");
  EXPECT_EQ(Error("buffer_compress", 5, 0, -1), "Error in buffer_compress(): Illegal Buffer Index");
  EXPECT_EQ(Error("buffer_decompress", 5), "Error in buffer_compress(): Illegal Buffer Index");
  // Deleting or querying an id that is not in use is no error; the type query answers -1 instead.
  EXPECT_EQ(Error("buffer_delete", 5), "<no error>");
  EXPECT_EQ(Error("buffer_get_type", 5), "<no error>");
  EXPECT_EQ(Real("buffer_get_type", 5), -1);
  // For the quiet query even undefined counts as a bad id, not as a type error.
  RValue undefinedArg = RValue_OfKind(KIND_UNDEFINED);
  EXPECT_EQ(Real("buffer_get_type", undefinedArg), -1);
  const double id = Real("buffer_create", 4, buffer_wrap, 1);
  // Ids given as text are converted, so "0" finds the buffer just created with id 0.
  EXPECT_EQ(Real("buffer_get_type", "0"), buffer_wrap);
  EXPECT_EQ(Shown("buffer_exists", "0"), "1");
  Call("buffer_delete", id);
  EXPECT_EQ(Real("buffer_get_type", id), -1);
  EXPECT_EQ(Shown("buffer_exists", id), "0");
  // Both ids are bad here, and the message names the source because it is checked first.
  EXPECT_EQ(Error("buffer_copy", 0, 0, 1, 0, 0), "Illegal Source Buffer Index 0");
  // Takes the freed id 0 again, so the source is now valid and the destination checks are reached.
  const double a = Real("buffer_create", 4, buffer_fixed, 1);
  EXPECT_EQ(Error("buffer_copy", a, 0, 1, 9, 0), "Illegal Destination Buffer Index 9");
  EXPECT_EQ(Error("buffer_copy", a, 0, 1, a, 0), "Source and Destination buffers can't be the same");
  EXPECT_EQ(Error("buffer_get_surface", a, 3, 0, 0, 0), "surface does not exist 3");
  EXPECT_EQ(Error("buffer_create_from_vertex_buffer", 0, buffer_grow, 1),
            "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");
  EXPECT_EQ(Error("buffer_copy_from_vertex_buffer", 0, 0, 1, a, 0),
            "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
}

TEST_F(BufferBuiltins, ArgumentsAScriptLeftOutReadUndefined) {
  // Called with fewer arguments than registered, a built-in reads undefined
  // for the rest (a type error here), never what lies past the passed block.
  for (const char* name : {"buffer_create", "file_text_open_write", "http_get", "json_decode", "zip_unzip"}) {
    const std::string e = Error(name);
    EXPECT_NE(e.find("incorrect type (undefined)"), std::string::npos) << name << ": " << e;
  }
  const double id = Real("buffer_create", 4, buffer_fixed, 1);
  // The id and the type are valid here, so the error can only come from the value that was left
  // out.
  EXPECT_NE(Error("buffer_write", id, eBuffer_U8).find("incorrect type (undefined)"), std::string::npos);
}

TEST_F(BufferBuiltins, ReadingPastTheEndIsAnErrorExceptOnAFastBuffer) {
  const double fixed = Real("buffer_create", 1, buffer_fixed, 1);
  // The single byte is now written and the position stands at the end, so the next read has
  // nothing left.
  Call("buffer_write", fixed, eBuffer_U8, 9);
  EXPECT_EQ(Error("buffer_read", fixed, eBuffer_U8), "Attempting to read from outside the buffer, returning 0");
  const double fast = Real("buffer_create", 1, buffer_fast, 1);
  Call("buffer_write", fast, eBuffer_U8, 9);
  EXPECT_EQ(Error("buffer_read", fast, eBuffer_U8), "<no error>");
  // A fast buffer gives a plain 0 past its end, so a script cannot tell it from a stored zero by
  // an error.
  EXPECT_EQ(Real("buffer_read", fast, eBuffer_U8), 0);
}

TEST_F(BufferBuiltins, CompressedBuffersKeepTheSourceKindAndAlignment) {
  const double grow = Real("buffer_create", 0, buffer_grow, 2);
  // A hundred u16 values make 200 used bytes, and their repeating pattern 0, 1, 2 packs well.
  for (int i = 0; i < 100; ++i) Call("buffer_write", grow, eBuffer_U16, i % 3);
  // Size -1 takes the bytes used, not the whole allocation, which is why 200 bytes come back
  // below.
  const double z = Real("buffer_compress", grow, 0, -1);
  ASSERT_GE(z, 0);
  IBuffer* packed = Buffer_Get(int32_t(z));
  EXPECT_EQ(packed->m_Type, buffer_grow);
  EXPECT_EQ(packed->m_Alignment, 2);
  EXPECT_EQ(packed->m_pData[0], 0x78);  // a zlib stream
  const double back = Real("buffer_decompress", z);
  ASSERT_GE(back, 0);
  // Digests cover the whole buffer, used or not: the grow buffer has doubled past its 200 bytes.
  EXPECT_EQ(Real("buffer_get_size", back), 200);
  EXPECT_EQ(Shown("buffer_md5", back, 0, -1), Shown("buffer_md5", grow, 0, 200));
  EXPECT_EQ(Buffer_Get(int32_t(back))->m_Alignment, 2);

  const double fast = Real("buffer_create", 8, buffer_fast, 1);
  for (int i = 0; i < 8; ++i) Call("buffer_write", fast, eBuffer_U8, 1);
  const double fastPacked = Real("buffer_compress", fast, 0, -1);
  IBuffer* f = Buffer_Get(int32_t(fastPacked));
  EXPECT_EQ(f->m_Type, buffer_fast);
  // The packed fast buffer is left with its position at the end, so reading its bytes needs a seek
  // to the start first.
  EXPECT_EQ(f->m_Position, f->m_Size);

  EXPECT_EQ(Real("buffer_compress", Real("buffer_create", 4, buffer_grow, 1), 0, -1), -1);  // nothing used
  const double junk = Real("buffer_create", 4, buffer_grow, 1);
  // Stored as the bytes 39 30 00 00. A zlib stream needs 8 in the low four bits of its first byte,
  // and here they hold 9, so inflating fails at the header.
  Call("buffer_write", junk, eBuffer_U32, 12345);
  EXPECT_EQ(Real("buffer_decompress", junk), -1);
  EXPECT_NE(error.text.find("inflate failed with error:"), std::string::npos);
}

TEST_F(BufferBuiltins, Base64DecodeLeavesNoBufferForNothing) {
  const int32_t before = Buffer_CountInUse();
  // An empty text decodes to nothing: the result is -1 and no table entry is taken.
  EXPECT_EQ(Real("buffer_base64_decode", ""), -1);
  EXPECT_EQ(Buffer_CountInUse(), before);
  const double id = Real("buffer_base64_decode", "aGk=");
  EXPECT_EQ(Shown("buffer_read", id, eBuffer_Text), "hi");
  // "IQ==" is a single "!", placed at offset 2 right after "hi". The buffer then holds "hi!",
  // which encodes as "aGkh".
  EXPECT_EQ(Real("buffer_base64_decode_ext", id, "IQ==", 2), 0);
  EXPECT_EQ(Shown("buffer_base64_encode", id, 0, -1), "aGkh");
  // Nothing to decode gives -1 here too, and the bytes already in the buffer stay.
  EXPECT_EQ(Real("buffer_base64_decode_ext", id, "", 0), -1);
  EXPECT_EQ(Shown("buffer_base64_encode", id, 0, -1), "aGkh");
}

TEST_F(BufferBuiltins, SavesReportAFailedWriteAndLoadsReportAMissingFile) {
  const double id = Real("buffer_create", 4, buffer_grow, 1);
  Call("buffer_write", id, eBuffer_U32, 0x01020304);
  EXPECT_EQ(Real("buffer_save", id, "ok.bin"), 0);
  // Values are stored with the low byte first, so 0x01020304 is written as 04 03 02 01.
  EXPECT_EQ(ReadFile(Save("ok.bin")), "\x04\x03\x02\x01");
  // Offset 1 and size 2 pick the middle bytes 03 02.
  EXPECT_EQ(Real("buffer_save_ext", id, "part.bin", 1, 2), 0);
  EXPECT_EQ(ReadFile(Save("part.bin")), "\x03\x02");
  // The /proc file system of Linux takes no new files, so this write fails whatever rights the
  // test runs with.
  EXPECT_EQ(Real("buffer_save", id, "/proc/refused.bin"), -1);
  EXPECT_NE(error.text.find("buffer_save: unable to write \"/proc/refused.bin\""), std::string::npos);

  const double loaded = Real("buffer_load", "ok.bin");
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(Real("buffer_get_size", loaded), 4);
  // A loaded file becomes a grow buffer of exactly the file's size.
  EXPECT_EQ(Real("buffer_get_type", loaded), buffer_grow);
  EXPECT_EQ(Real("buffer_load", "missing.bin"), -1);
  EXPECT_NE(error.text.find("ERROR!!! :: Failed to open file: missing.bin for buffer_load()"), std::string::npos);

  WriteFile(Game("bundled.bin"), "abcdef");
  const double into = Real("buffer_create", 4, buffer_fixed, 1);
  // Reads 3 bytes from file offset 2, "cde", and puts them at buffer offset 1, so byte 0 keeps its
  // zero.
  EXPECT_EQ(Real("buffer_load_partial", into, "bundled.bin", 2, 3, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(int32_t(into))->m_pData), 4), std::string("\0cde", 4));
  // The forms that load into a buffer say a missing file as buffer_load does.
  EXPECT_EQ(Real("buffer_load_ext", into, "missing.bin", 0), -1);
  EXPECT_NE(error.text.find("ERROR!!! :: Failed to open file: missing.bin for buffer_load_ext()"), std::string::npos);
  EXPECT_EQ(Real("buffer_load_partial", into, "missing.bin", 0, 1, 0), -1);
  EXPECT_NE(error.text.find("ERROR!!! :: Failed to open file: missing.bin for buffer_load_partial()"),
            std::string::npos);
  // The two failed loads above must not have touched what the earlier load put in.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(int32_t(into))->m_pData), 4), std::string("\0cde", 4));
}

// A copy that cannot go in at its offset (a fixed buffer's end or past it)
// writes nothing and says so: by the result -1 where the built-in has one,
// else on the console.
TEST_F(BufferBuiltins, CopiesThatCannotGoInAtTheirOffsetSaySo) {
  WriteFile(Game("bundled.bin"), "abcdef");
  const double source = Real("buffer_create", 4, buffer_fixed, 1);
  // The source holds sevens and each target zeros, so a single byte copied by mistake would show.
  Call("buffer_fill", source, 0, eBuffer_U8, 7, 4);
  struct Case {
    const char* what;
    std::function<double(double)> call;  // on a fixed buffer of 4 zero bytes
    double result;
    // Null where only the result is checked and no console text is expected.
    const char* said;
  };
  // On a buffer of 4 bytes the last offset is 3, so offset 4 is refused just like those further
  // out. The copy into a buffer has no failure result, hence its 0, and is judged by its message.
  const Case cases[] = {
      {"load_ext past the end", [](double b) { return Real("buffer_load_ext", b, "bundled.bin", 9); }, -1,
       "buffer_load_ext: unable to copy \"bundled.bin\" into buffer at offset 9"},
      {"load_partial at the end", [](double b) { return Real("buffer_load_partial", b, "bundled.bin", 0, 2, 4); }, -1,
       "buffer_load_partial: unable to copy \"bundled.bin\" into buffer at offset 4"},
      {"base64_decode_ext past the end", [](double b) { return Real("buffer_base64_decode_ext", b, "IQ==", 8); }, -1,
       nullptr},
      {"copy past the end", [&](double b) { return Real("buffer_copy", source, 0, 4, b, 5); }, 0,
       "buffer_copy: unable to copy into buffer"},
  };
  for (const Case& c : cases) {
    const double into = Real("buffer_create", 4, buffer_fixed, 1);
    // Emptied for each case, otherwise a message left by an earlier one could satisfy the search.
    error.text.clear();
    EXPECT_EQ(c.call(into), c.result) << c.what;
    if (c.said) {
      EXPECT_NE(error.text.find(c.said), std::string::npos) << c.what << ": " << error.text;
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(int32_t(into))->m_pData), 4), std::string(4, '\0'))
        << c.what;
  }
  // An empty file is no failure: nothing goes in.
  WriteFile(Game("empty.bin"), "");
  // Zero bytes fit at offset 0, so the result is 0 and not -1.
  EXPECT_EQ(Real("buffer_load_ext", Real("buffer_create", 4, buffer_fixed, 1), "empty.bin", 0), 0);
}

TEST_F(BufferBuiltins, ADeletedBufferStaysDeletedWhileInUse) {
  const double id = Real("buffer_create", 4, buffer_grow, 1);
  // Set by hand to act as two holders; a pending load raises the same count.
  Buffer_Get(int32_t(id))->m_RefCount = 2;
  EXPECT_EQ(Error("buffer_delete", id), "Cannot delete buffer, it's in use by 2 others");
  // The refusal leaves the entry in the table, so the holders' buffer is still there.
  EXPECT_NE(Buffer_Get(int32_t(id)), nullptr);
}

// ---- asynchronous groups ----

TEST_F(BufferBuiltins, AnAsyncSaveOutsideAGroupWritesAtTheNextPass) {
  const double id = Real("buffer_create", 10, buffer_fixed, 1);
  for (int i = 0; i < 10; ++i) Call("buffer_write", id, eBuffer_U8, 'a' + i);
  // Outside a group the request forms a group of its own, and its file goes to the folder
  // "default".
  const double request = Real("buffer_save_async", id, "a.dat", 0, 10);
  Call("buffer_delete", id);  // the bytes were taken when asked
  // Asking only queues the save; the file appears when the pass runs.
  EXPECT_FALSE(Exists(Save("default/a.dat")));
  const auto events = RunAsyncPass();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].subtype, 72);
  // The event carries the id returned by the call, which is how a script matches it to its
  // request.
  EXPECT_EQ(events[0].id, request);
  EXPECT_EQ(events[0].status, 1);
  EXPECT_EQ(events[0].error, 0);
  EXPECT_EQ(ReadFile(Save("default/a.dat")), "abcdefghij");
}

TEST_F(BufferBuiltins, AnAsyncSaveTakesOnlyTheBytesTheBufferHas) {
  const double id = Real("buffer_create", 4, buffer_fixed, 1);
  // From offset 2 only 2 of the 4 bytes remain, so the size asked for is cut to 2.
  Call("buffer_save_async", id, "clamped.dat", 2, 1000000);
  // An offset beyond the end leaves nothing to save, and the past-the-end bytes are never read.
  Call("buffer_save_async", id, "past.dat", 50, 10);
  RunAsyncPass();
  EXPECT_EQ(ReadFile(Save("default/clamped.dat")).size(), 2u);
  EXPECT_EQ(ReadFile(Save("default/past.dat")).size(), 0u);
}

TEST_F(BufferBuiltins, APendingLoadKeepsItsBufferUntilTheEvent) {
  WriteFile(Save("slot/data.bin"), "xyz");
  const double id = Real("buffer_create", 8, buffer_fixed, 1);
  // The group's name is the folder its files are looked up in, so "data.bin" means slot/data.bin.
  Call("buffer_async_group_begin", "slot");
  Call("buffer_load_async", id, "data.bin", 2, -1);
  const double request = Real("buffer_async_group_end");
  // The load writes into this buffer later, so it holds a reference from the call until the event;
  // deleting before then would leave it without a target.
  EXPECT_EQ(Error("buffer_delete", id), "Cannot delete buffer, it's in use by 1 others");
  const auto events = RunAsyncPass();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, request);
  EXPECT_EQ(events[0].status, 1);
  // The three bytes land at the offset given to the load, 2.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(int32_t(id))->m_pData) + 2, 3), "xyz");
  // The event has released the hold, so the same delete now succeeds.
  EXPECT_EQ(Error("buffer_delete", id), "<no error>");
  EXPECT_EQ(Buffer_Get(int32_t(id)), nullptr);

  Call("buffer_load_async", Real("buffer_create", 8, buffer_fixed, 1), "nowhere.bin", 0, -1);
  EXPECT_EQ(RunAsyncPass().at(0).status, 0);  // a missing file: status 0, no error
}

TEST_F(BufferBuiltins, GroupsCheckTheirNamesTheirContentAndTheirFiles) {
  EXPECT_EQ(Error("buffer_async_group_begin", "my group"), "Group name should not contain whitespace or slash characters.");
  EXPECT_EQ(Error("buffer_async_group_begin", "a/b"), "Group name should not contain whitespace or slash characters.");
  EXPECT_EQ(Error("buffer_async_group_end"), "no matching buffer_group_begin");
  Call("buffer_async_group_begin", "one");
  EXPECT_EQ(Error("buffer_async_group_begin", "two"), "only one buffer group at a time");
  // The refused second begin left group "one" open, so this end still refers to it and finds it
  // empty.
  EXPECT_EQ(Error("buffer_async_group_end"), "no content in group to save");
  EXPECT_EQ(Error("buffer_async_group_end"), "no matching buffer_group_begin");  // it closed all the same

  // Loads of one group come all from the bundle or all from the save area.
  WriteFile(Game("a.bin"), "1");
  WriteFile(Game("b.bin"), "2");
  const double id = Real("buffer_create", 4, buffer_fixed, 1);
  Call("buffer_async_group_begin", "mixed");
  // File a.bin exists in the game folder and c.bin does not, so the two loads resolve to different
  // places and the group is refused when it ends.
  Call("buffer_load_async", id, "a.bin", 0, -1);
  Call("buffer_load_async", id, "c.bin", 1, -1);
  EXPECT_EQ(Error("buffer_async_group_end"), "Do not mix buffer loads from bundle and savedata in one group.");
  // A refused group must give back its holds, or the buffer could never be deleted.
  EXPECT_EQ(Buffer_Get(int32_t(id))->m_RefCount, 0);
  Call("buffer_async_group_begin", "bundled");
  Call("buffer_load_async", id, "a.bin", 0, -1);
  Call("buffer_load_async", id, "b.bin", 1, -1);
  EXPECT_GE(Real("buffer_async_group_end"), 0);
  EXPECT_EQ(RunAsyncPass().at(0).status, 1);
  // Each load of the group fills its own offset: "1" at 0 and "2" at 1.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(int32_t(id))->m_pData), 2), "12");

  Call("buffer_async_group_begin", "saving");
  Call("buffer_save_async", id, "x.bin", 0, 1);
  // Only the load is refused. The save queued before it stays in the group and is still written,
  // as the last check shows.
  EXPECT_EQ(Error("buffer_load_async", id, "x.bin", 0, -1), "mixing async save and loads in the same group");
  Call("buffer_async_group_end");
  RunAsyncPass();
  EXPECT_TRUE(Exists(Save("saving/x.bin")));
}

TEST_F(BufferBuiltins, GroupOptionsNeverWidenTheSandbox) {
  EXPECT_EQ(Real("buffer_async_group_option", "subtitle", "Saving"), 1);
  EXPECT_EQ(Real("buffer_async_group_option", "showdialog", 1), 1);
  // The result does not tell whether an option was taken: this one answers 0 and still stores the
  // 3.
  EXPECT_EQ(Real("buffer_async_group_option", "accountindex", 3), 0);
  EXPECT_EQ(g_BufferAsyncGroup.accountIndex, 3);
  Real("buffer_async_group_option", "temprloc", "/etc");
  // The refused folder must not reach the list of allowed save locations, which stays null.
  EXPECT_EQ(g_LoadSave.saveAllowList, nullptr);
  EXPECT_NE(error.text.find("\"temprloc\" folder /etc refused"), std::string::npos);
  Real("buffer_async_group_option", "nonsense", 1);
  EXPECT_NE(error.text.find("unknown option nonsense passed to F_BUFFER_Async_Group_Option"), std::string::npos);
  // The group options are global, so the account index and the rest are cleared before other tests
  // run.
  BufferAsync_Reset();
}

}  // namespace
