/*
 * Checks offsets, counts and lengths taken from the game image, and walks the chunks of a FORM
 * container. The accessors measure against image, length and end in g_GameData, so the loader must
 * set these before using them. The walk takes its image as an argument and keeps only the current
 * tag in the shared state. A failed check inside a visit unwinds through the walk to
 * GameData_WalkReportingDamage, which prints that tag and returns a status.
 */
#include "base/game_data.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/console.h"

GameDataState g_GameData;

// ---- checked access --------------------------------------------------------------

void GameData_Damaged(const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  // Text beyond 511 characters is cut; the exception keeps its own copy, so the stack buffer may
  // go.
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  throw GameDataError(text);
}

// The index is not checked here: callers keep i within 0 to count - 1, the range GameData_List has
// checked.
uint32_t GameDataList::Word(int32_t i) const { return GameData_U32(words + 4 * static_cast<size_t>(i)); }

uint8_t* GameData_At(uint32_t offset, size_t size, const char* what) {
  const GameDataState& g = g_GameData;
  // Subtracting after the first test cannot wrap, as offset + size could. With length 100, offset
  // 96 and size 8, 8 > 4 throws; offset 100 passes only with size 0.
  if (offset > g.length || size > g.length - offset)
    GameData_Damaged("%s at offset %u (%zu bytes) lies outside the file of %zu bytes", what, offset, size,
                     g.length);
  return g.image + offset;
}

const uint8_t* GameData_Check(const void* p, size_t size, const char* what) {
  const auto* b = static_cast<const uint8_t*>(p);
  const GameDataState& g = g_GameData;
  if (!b || b < g.image || b > g.end || size > static_cast<size_t>(g.end - b))
    GameData_Damaged("%s (%zu bytes) lies outside the file", what, size);
  return b;
}

uint32_t GameData_BodyWord(const uint8_t* body, uint32_t length, size_t k, const char* what) {
  // Only whole words count: a body of 10 bytes has words 0 and 1, and its last two bytes are out
  // of reach.
  if (k >= length / 4) GameData_Damaged("%s: the chunk of %u bytes has no word %zu", what, length, k);
  return GameData_U32(body + 4 * k);
}

const char* GameData_Text(uint32_t offset, const char* what) {
  if (offset == 0) return nullptr;
  const GameDataState& g = g_GameData;
  if (offset >= g.length) GameData_Damaged("%s: text offset %u lies outside the file", what, offset);
  // The search stops at the image's end, so an unterminated text is found without reading past it.
  const void* zero = std::memchr(g.image + offset, 0, g.length - offset);
  if (!zero) GameData_Damaged("%s: the text at offset %u has no end inside the file", what, offset);
  return reinterpret_cast<const char*>(g.image + offset);
}

GameDataList GameData_List(const uint8_t* p, const char* what) {
  GameData_Check(p, 4, what);
  GameDataList list;
  list.count = GameData_I32(p);
  // Must precede the cast to size_t below, which would turn a negative count into a huge size.
  if (list.count < 0) GameData_Damaged("%s: negative count %d", what, list.count);
  list.words = p + 4;
  GameData_Check(list.words, 4 * static_cast<size_t>(list.count), what);
  return list;
}

GameDataList GameData_ChunkList(const uint8_t* body, uint32_t length, const char* what) {
  uint32_t count = GameData_BodyWord(body, length, 0, what);
  // Reading word 0 proved length / 4 is at least 1, so the subtraction cannot wrap. A 12-byte body
  // takes at most 2 entries; a negative count reads as a huge unsigned one and fails too.
  if (count > length / 4 - 1) GameData_Damaged("%s: %u entries do not fit in the chunk", what, count);
  return GameData_List(body, what);
}

uint8_t* GameData_OffsetToPointer(const void* wordAddress, const uint8_t* base) {
  uint32_t offset = GameData_U32(wordAddress);
  if (offset == 0) return nullptr;
  (void)base;  // offsets count from the image base, which the checked access knows
  // Size 0 checks the start address alone; whoever reads through the pointer must check the
  // extent.
  return GameData_At(offset, 0, "reference");
}

bool GameData_Contains(const void* address) {
  const auto* p = static_cast<const uint8_t*>(address);
  const GameDataState& g = g_GameData;
  return g.image && p >= g.image && p <= g.end;
}

const char* GameData_GetString(int32_t index) {
  const GameDataState& g = g_GameData;
  if (index < 0 || index >= g.stringTable.count) return nullptr;
  // Table offsets lead to the record's length word; the text starts 4 bytes later.
  return reinterpret_cast<const char*>(g.image + g.stringTable.Word(index) + 4);
}

// ---- the container walk -----------------------------------------------------------

namespace {

void TagText(uint32_t tag, char out[5]) {
  std::memcpy(out, &tag, 4);
  out[4] = 0;
}

// Keeps the four tag bytes for messages; bytes that are not printable show as "?".
void SetCurrentChunk(const char* tag) {
  for (int i = 0; i < 4; ++i) g_GameData.currentChunk[i] = tag[i] >= 0x20 && tag[i] < 0x7F ? tag[i] : '?';
  g_GameData.currentChunk[4] = 0;
}

}  // namespace

bool GameData_WalkChunks(const uint8_t* image, size_t length, GameDataVisit visit, void* context,
                         const char* fileKind) {
  if (!image) return false;
  // What the file begins with tells a container from a file of another kind
  // before any length is believed.
  const size_t head = length < 4 ? length : 4;
  // Tested first because comparing zero bytes below would count as a match.
  if (length == 0) {
    SetCurrentChunk("FORM");
    throw GameDataNotContainer("the file is empty");
  }
  // Compares only the bytes present, so a 2-byte file "FO" passes here and is reported as too
  // short instead.
  if (std::memcmp(image, "FORM", head) != 0) {
    SetCurrentChunk("FORM");
    char shown[40] = "";
    bool text = true;
    for (size_t i = 0; i < head; ++i) text = text && image[i] >= 0x20 && image[i] < 0x7F && image[i] != '"';
    if (text) {
      std::snprintf(shown, sizeof shown, "\"%.*s\"", int(head), reinterpret_cast<const char*>(image));
    } else {
      // Each round appends at the current end of the text, giving for example "the bytes 01 02 03
      // 04".
      for (size_t i = 0; i < head; ++i)
        std::snprintf(shown + std::strlen(shown), sizeof shown - std::strlen(shown), i ? " %02x" : "the bytes %02x",
                      image[i]);
    }
    char message[160];
    std::snprintf(message, sizeof message, "it does not begin with \"FORM\" as a %s does, but with %s", fileKind,
                  shown);
    throw GameDataNotContainer(message);
  }
  if (length < 8) {
    SetCurrentChunk("FORM");
    GameData_Damaged("the %s is too short to hold a FORM container (%zu bytes)", fileKind, length);
  }
  uint32_t formLength = GameData_U32(image + 4);
  if (formLength > length - 8) {
    // A file cut short: name the chunk the end falls into.
    SetCurrentChunk("FORM");
    char tag[5] = "FORM";
    // Steps over chunks that fit until one claims more than is left. If the cut falls between
    // chunks or inside a header, the name stays FORM.
    for (size_t pos = 8; pos + 8 <= length; pos += 8 + static_cast<size_t>(GameData_U32(image + pos + 4))) {
      TagText(GameData_U32(image + pos), tag);
      if (GameData_U32(image + pos + 4) > length - pos - 8) {
        SetCurrentChunk(tag);
        break;
      }
    }
    GameData_Damaged("the %s is cut short: it holds %zu bytes of the %u its FORM length gives", fileKind,
                     length - 8, formLength);
  }
  if (formLength != length - 8) {
    // The container ends before the file does: what follows it belongs to
    // no chunk, and a game read without it would be empty.
    SetCurrentChunk("FORM");
    GameData_Damaged("the %s's FORM length %u is shorter than the %zu bytes it holds", fileKind, formLength,
                     length - 8);
  }
  size_t pos = 8;
  while (pos < length) {
    GameDataChunk chunk;
    if (length - pos < 8) {
      SetCurrentChunk("FORM");
      GameData_Damaged("the %s ends inside a chunk header at offset %zu", fileKind, pos);
    }
    chunk.tagValue = GameData_U32(image + pos);
    TagText(chunk.tagValue, chunk.tag);
    chunk.length = GameData_U32(image + pos + 4);
    chunk.body = image + pos + 8;
    // Set before the length check and the visit, so an error from either names this chunk.
    SetCurrentChunk(chunk.tag);
    if (chunk.length > length - pos - 8)
      GameData_Damaged("the chunk of %u bytes at offset %zu runs past the end of the %s", chunk.length, pos,
                       fileKind);
    visit(chunk, context);
    // Chunks follow each other without padding: a 12-byte body at offset 8 puts the next header at
    // 28. An empty chunk still advances 8, so the loop ends.
    pos += 8 + static_cast<size_t>(chunk.length);
  }
  return true;
}

GameDataStatus GameData_WalkReportingDamage(const uint8_t* image, size_t length, GameDataVisit visit,
                                          void* context, const char* fileKind, bool* walked) {
  SetCurrentChunk("FORM");
  // The GameDataNotContainer handler must come before that of its base GameDataError, which would
  // otherwise catch it. *walked is written only when nothing is thrown.
  try {
    *walked = GameData_WalkChunks(image, length, visit, context, fileKind);
  } catch (const GameDataNotContainer& e) {
    ErrorConsole->Output("This is not a %s at all: %s\n", fileKind, e.what());
    g_GameData.damaged = true;
    return GameDataStatus::Damaged;
  } catch (const GameDataError& e) {
    ErrorConsole->Output("The %s is damaged: chunk %s: %s\n", fileKind, g_GameData.currentChunk, e.what());
    g_GameData.damaged = true;
    return GameDataStatus::Damaged;
  } catch (const GameDataEnded&) {
    // The damaged flag is left as it was, since the data itself is not at fault.
    return GameDataStatus::Ended;
  }
  return GameDataStatus::Ok;
}
