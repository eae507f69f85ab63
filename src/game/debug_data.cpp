/*
 * Holds one debug-information image and answers look-ups from it. LoadDebugData takes the image
 * over and walks its chunks; DebugVisit checks the tables and leaves counts and pointers into the
 * image in g_DebugData. Nothing is copied out, so the records and texts handed to callers last
 * only until DebugData_Free. A chunk the image lacks leaves its count at 0, and its look-ups then
 * return null.
 */
#include "game/debug_data.h"

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/game_data.h"
#include "vm/vm_disassemble.h"

DebugDataState g_DebugData;

namespace {
// The text at a debug-file offset: null for 0 or a text that does not end
// inside the file.
const char* DebugText(const DebugDataState& d, uint32_t offset) {
  // The range test must come before the memchr: for an offset past the end, d.length - offset
  // would wrap round.
  if (offset == 0 || offset >= d.length || !std::memchr(d.image + offset, 0, d.length - offset)) return nullptr;
  return reinterpret_cast<const char*>(d.image + offset);
}
}  // namespace

void DebugData_Free() {
  if (g_DebugData.image) {
    VM_ForgetTextLines(g_DebugData.image);
    KX_FREE(g_DebugData.image);
  }
  // This also clears the remembered text, whose offset could otherwise match in the next image and
  // give a pointer into the freed one.
  g_DebugData = DebugDataState{};
}

namespace {
// Checked access inside the debug image; offsets count from its start.
struct DebugImage {
  const uint8_t* base;
  size_t length;
  const uint8_t* At(uint32_t offset, size_t size, const char* what) const {
    // Compared by subtraction, so a huge size cannot overflow a sum: with length 100, offset 98
    // and size 4, 4 > 2 is refused.
    if (offset > length || size > length - offset)
      GameData_Damaged("%s at offset %u lies outside the debug file", what, offset);
    return base + offset;
  }
  // A counted word list at p (inside a chunk body of `bodyEnd`).
  GameDataList List(const uint8_t* p, const uint8_t* bodyEnd, const char* what) const {
    if (bodyEnd - p < 4) GameData_Damaged("%s: no count", what);
    GameDataList l{GameData_I32(p), p + 4};
    // The count must fit the words left after it: a 12-byte body leaves 8 bytes, so a count above
    // 2 is refused.
    if (l.count < 0 || static_cast<size_t>(l.count) > static_cast<size_t>(bodyEnd - l.words) / 4)
      GameData_Damaged("%s: %d entries do not fit in the chunk", what, l.count);
    return l;
  }
};

void DebugVisit(const GameDataChunk& c, void* context) {
  ReleaseConsole->Output("Process Chunk: %s   %d\n", c.tag, static_cast<int>(c.length));
  if (c.length == 0) return;
  const DebugImage& img = *static_cast<const DebugImage*>(context);
  DebugDataState& d = g_DebugData;
  const uint8_t* end = c.body + c.length;
  if (std::memcmp(c.tag, "DBGI", 4) == 0) {
    GameDataList codes = img.List(c.body, end, "code entries");
    // The second list starts right after the first one's words: with 3 code entries, 16 bytes into
    // the body.
    GameDataList records = img.List(codes.words + 4 * static_cast<size_t>(codes.count), end, "debug records");
    for (int32_t i = 0; i < records.count; ++i) {
      uint32_t offset = records.Word(i);
      if (offset == 0) continue;
      uint32_t words = GameData_U32(img.At(offset, 4, "debug record"));
      // The count word and the words it announces are both checked here, because
      // DebugData_GetCodeSource returns the record without looking at its size.
      img.At(offset + 4u, 4 * static_cast<size_t>(words), "debug table");
    }
    d.codeCount = codes.count;
    d.recordNumbers = codes.words;
    d.recordCount = records.count;
    d.recordOffsets = records.words;
  } else if (std::memcmp(c.tag, "INST", 4) == 0) {
    GameDataList instances = img.List(c.body, end, "instance records");
    for (int32_t i = 0; i < instances.count; ++i) img.At(instances.Word(i), 4, "instance record");
    d.instanceCount = instances.count;
    d.instanceOffsets = instances.words;
  } else if (std::memcmp(c.tag, "SCPT", 4) == 0) {
    // The table runs to the end of the chunk, where the records may follow
    // it, so its entries are checked when they are looked up.
    d.sourceCount = static_cast<int32_t>(c.length / 4) - 1;
    d.sourceOffsets = c.body + 4;
  }
}
}  // namespace

void LoadDebugData(uint8_t* image, size_t length) {
  DebugData_Free();
  DebugDataState& d = g_DebugData;
  d.image = image;
  d.length = length;
  // A 1000-byte image must say 992 here. An image refused at this point stays owned, with its
  // counts at 0, until the next DebugData_Free.
  if (!image || length < 8 || GameData_U32(image + 4) != length - 8) return;  // ignored silently
  DebugImage img{image, length};
  try {
    GameData_WalkChunks(image, length, DebugVisit, &img, "debug-information file");
  } catch (const GameDataError& e) {
    ErrorConsole->Output("The debug-information file is damaged and is ignored: chunk %s: %s\n",
                         g_GameData.currentChunk, e.what());
    // Earlier chunks may have filled in their tables already, so the whole state goes, not just
    // the damaged chunk.
    DebugData_Free();
    return;
  }
  // (its texts, each shared by the code entries of a file, have their lines
  // found once)
  VM_KeepTextLines(d.image, d.length);
}

const uint8_t* DebugData_GetCodeSource(int32_t codeIndex) {
  const DebugDataState& d = g_DebugData;
  if (codeIndex < 0 || codeIndex >= d.codeCount) return nullptr;
  int32_t record = GameData_I32(d.recordNumbers + 4 * codeIndex);
  if (record < 0 || record >= d.recordCount) return nullptr;
  uint32_t offset = GameData_U32(d.recordOffsets + 4 * record);
  return offset ? d.image + offset : nullptr;
}

const char* DebugData_GetCodeText(int32_t codeIndex) {
  const DebugDataState& d = g_DebugData;
  if (codeIndex < 0 || codeIndex >= d.sourceCount) return nullptr;
  uint32_t record = GameData_U32(d.sourceOffsets + 4 * codeIndex);
  // The source count is above 0 only for an image of at least 8 bytes, so the subtraction cannot
  // wrap.
  if (record == 0 || record > d.length - 4) return nullptr;
  const uint32_t offset = GameData_U32(d.image + record);
  if (offset != 0 && offset == d.lastTextOffset) return d.lastText;
  const char* text = DebugText(d, offset);
  if (text) {
    g_DebugData.lastTextOffset = offset;
    g_DebugData.lastText = text;
  }
  return text;
}

const uint8_t* DebugData_FindInstance(uint32_t key) {
  const DebugDataState& d = g_DebugData;
  // With duplicate keys the first record in table order wins.
  for (int32_t i = 0; i < d.instanceCount; ++i) {
    const uint8_t* record = d.image + GameData_U32(d.instanceOffsets + 4 * i);
    if (GameData_U32(record) == key) return record;
  }
  return nullptr;
}

const char* DebugData_InstanceName(int32_t k) {
  const DebugDataState& d = g_DebugData;
  if (k < 0 || k >= d.instanceCount) return nullptr;
  // The load checked the key word only: a record may end there.
  const uint32_t record = GameData_U32(d.instanceOffsets + 4 * size_t(k));
  if (d.length < 8 || record > d.length - 8) return nullptr;
  return DebugText(d, GameData_U32(d.image + record + 4));
}

size_t DebugData_FileName(const char* gameFile, char* out, size_t outSize) {
  if (outSize) out[0] = 0;
  if (!gameFile) return 0;
  const char* base = gameFile;
  for (const char* p = gameFile; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  if (!dot) return 0;
  // For "a.b/game.win" the dot is at 8, which gives "a.b/game.kxdebug": 16 characters, so outSize
  // must be at least 17.
  int n = std::snprintf(out, outSize, "%.*s.kxdebug", static_cast<int>(dot - gameFile), gameFile);
  // snprintf returns the length it needed, so a name that was cut is refused and emptied.
  if (n < 0 || static_cast<size_t>(n) >= outSize) {
    if (outSize) out[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n);
}
