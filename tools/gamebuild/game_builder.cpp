/*
 * Turns a GameBuilder's description of a game into the bytes of a chunked FORM file, and also
 * makes its audio group files and its debug file. GameBuilder::Build runs the chunk writers over
 * one FormWriter in a fixed order, because later chunks depend on where earlier ones landed:
 * sprites, backgrounds and fonts need the offsets WriteTPAG returns, variable and function chains
 * those of WriteCODE. Sizes, offsets and text references go out as placeholder words and are
 * patched once their targets have a place. FormWriter::Finish comes last, since the string pool
 * can be written only when the texts are known. Input that a writer refuses throws
 * std::invalid_argument, while WriteFile reports failure by its result.
 */
#include "gamebuild/game_builder.h"

#include "gamebuild/sequence_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "anim/skeleton_sprite.h"
#include "game/code_chunks.h"
#include "world/room.h"

namespace gamebuild {

// ---- FormWriter ---------------------------------------------------------------------

void FormWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}
// The least significant byte goes first whatever the host's own order: 0x01020304 is written as 04
// 03 02 01. Patch32 and Read32 use the same order and must stay in step with it.
void FormWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies the float's bit pattern unchanged, so that it gets the same byte order as an integer
// word.
void FormWriter::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U32(bits);
}
void FormWriter::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}
// Gives equal texts one index, numbered in order of first use. The two members move together:
// stringIndex_ maps a text to its place in strings_, and Finish relies on that place to find the
// text's offset.
int32_t FormWriter::StringIndex(const std::string& text) {
  auto it = stringIndex_.find(text);
  if (it != stringIndex_.end()) return it->second;
  int32_t index = static_cast<int32_t>(strings_.size());
  strings_.push_back(text);
  stringIndex_.emplace(text, index);
  return index;
}
// Writes a zero word and notes where it stands; Finish puts the text's file offset there. A
// position noted here must therefore not move before Finish runs.
void FormWriter::Text(const std::string& text) {
  textRefs_.emplace_back(Pos(), StringIndex(text));
  U32(0);
}
// Hands back a position and not a pointer, because the buffer may move as it grows.
size_t FormWriter::Reserve32() {
  size_t pos = Pos();
  U32(0);
  return pos;
}
// Overwrites four bytes that are already written and adds none. The position is not checked, so it
// must come from Reserve32, Pos or a known layout.
void FormWriter::Patch32(size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[pos + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t FormWriter::Read32(size_t pos) const {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos + static_cast<size_t>(i)]) << (8 * i);
  return v;
}
// Returns where the tag starts, which EndChunk needs in order to find the size word four bytes
// later.
size_t FormWriter::BeginChunk(const std::string& tag) {
  if (tag.size() != 4) throw std::invalid_argument("chunk tag '" + tag + "' is not four letters");
  size_t start = Pos();
  Bytes(tag.data(), 4);
  U32(0);
  return start;
}
// The size counts the body without the eight bytes of tag and size: a chunk begun at 8 whose body
// ends at 28 gets 28 - 8 - 8 = 12.
void FormWriter::EndChunk(size_t start) { Patch32(start + 4, static_cast<uint32_t>(Pos() - start - 8)); }
void FormWriter::BeginForm() {
  Bytes("FORM", 4);
  U32(0);
}
// Writes the string pool, then fills in what had to wait for it: the text references and the size
// of the whole form. The buffer is moved out to the caller, so the writer is spent afterwards.
std::vector<uint8_t> FormWriter::Finish() {
  std::vector<uint32_t> textOffsets(strings_.size());
  size_t chunk = BeginChunk("STRG");
  OffsetTable(strings_.size(), [&](size_t i) {
    // A reference points at the first character, past the length word, hence the 4. The length
    // leaves out the zero byte that ends the text.
    textOffsets[i] = static_cast<uint32_t>(Pos() + 4);
    U32(static_cast<uint32_t>(strings_[i].size()));
    Bytes(strings_[i].data(), strings_[i].size());
    U8(0);
  });
  EndChunk(chunk);
  for (auto [pos, index] : textRefs_) Patch32(pos, textOffsets[static_cast<size_t>(index)]);
  // The form's size leaves out its own tag and size word: a file of 100 bytes states 92.
  Patch32(4, static_cast<uint32_t>(Pos() - 8));
  return std::move(bytes_);
}

// ---- chunk writers ----------------------------------------------------------------

namespace {

// A text that is present but empty still goes into the pool as a text; an absent one takes the
// NoText path. TextOrNone, below, treats the two alike.
void OptionalText(FormWriter& w, const std::optional<std::string>& text) {
  if (text)
    w.Text(*text);
  else
    w.NoText();
}

// The six words both header layouts begin with.
void WriteHeaderStart(const Header& h, FormWriter& w) {
  w.U8(h.debugOff);
  w.U8(h.version);
  w.U16(0);
  w.Text(h.gameName);
  OptionalText(w, h.configName);
  w.I32(h.lastInstanceId);
  w.I32(h.lastTileId);
  w.I32(h.gameId);
}

// Writes the header of versions 8 and later. Fields are added by version with no count or marker
// between them, so the order of these tests is the layout: version 13 has both 64-bit values and
// the Steam id but no debug port, and its room order follows directly.
void WriteHeader(const Header& h, FormWriter& w) {
  const int v = h.version;
  WriteHeaderStart(h, w);
  for (uint32_t x : h.words6to9) w.U32(x);
  OptionalText(w, h.projectName);
  w.I32(h.runtimeGeneration);
  for (int k = 12; k <= 14; ++k) w.U32(0);
  w.I32(h.windowWidth);
  w.I32(h.windowHeight);
  w.U32(h.flags);
  w.U32(h.word18);
  for (uint32_t x : h.block19to22) w.U32(x);
  w.U32(0);  // 23
  w.U32(0);  // 24
  if (v >= 10) w.U32(0);  // 25
  if (v >= 11) {
    // The low half goes before the high half, so that the eight bytes together form one
    // little-endian number.
    w.U32(static_cast<uint32_t>(h.value64));
    w.U32(static_cast<uint32_t>(static_cast<uint64_t>(h.value64) >> 32));
  }
  if (v >= 12) {
    w.U32(static_cast<uint32_t>(h.optionMask));
    w.U32(static_cast<uint32_t>(static_cast<uint64_t>(h.optionMask) >> 32));
  }
  if (v >= 13) w.I32(h.steamAppId);
  if (v >= 14) w.I32(h.debugPort);
  w.I32(static_cast<int32_t>(h.roomOrder.size()));
  for (int32_t r : h.roomOrder) w.I32(r);
  if (v >= 14) {
    for (int k = 0; k < 10; ++k) w.U32(0);
    w.F32(h.gameSpeed);
  }
}

// Versions 7 and below: 25 fixed words, the room order from word 9 on
// written over the words it shares with the fixed part.
void WriteOldHeader(const Header& h, FormWriter& w) {
  size_t start = w.Pos();
  WriteHeaderStart(h, w);
  // The room count is word 9 and the rooms start at word 10. With 3 rooms the 25 fixed words are
  // enough (10 + 3 = 13); with 20 rooms the header grows to 30 words.
  size_t words = std::max<size_t>(25, 10 + h.roomOrder.size());
  // Starts at 6 because WriteHeaderStart has already written words 0 to 5.
  for (size_t k = 6; k < words; ++k) w.U32(0);
  w.Patch32(start + 4 * 9, static_cast<uint32_t>(h.roomOrder.size()));
  for (size_t i = 0; i < h.roomOrder.size(); ++i) w.Patch32(start + 4 * (10 + i), static_cast<uint32_t>(h.roomOrder[i]));
  // Word 11 is also the second room's place, so the runtime generation is written there only when
  // fewer than two rooms leave it free.
  if (h.roomOrder.size() < 2) w.Patch32(start + 4 * 11, static_cast<uint32_t>(h.runtimeGeneration));
}

// The tag comes from the header, and Build uses the same tag to place the raw chunks that follow
// this one.
void WriteGEN8(const Header& h, FormWriter& w) {
  size_t c = w.BeginChunk(h.tag);
  if (h.version <= 7)
    WriteOldHeader(h, w);
  else
    WriteHeader(h, w);
  w.EndChunk(c);
}

void WriteOPTN(const GameBuilder& g, FormWriter& w) {
  // Without options the chunk is left out altogether, which differs from writing one with default
  // values.
  if (!g.options) return;
  const Options& o = *g.options;
  size_t c = w.BeginChunk("OPTN");
  if (!o.oldLayout) {
    w.I32(-1);
    w.I32(o.layoutVersion);
    w.U32(o.flags);
    w.U32(0);
    w.I32(o.valueA);
    w.U32(o.windowColour);
    w.I32(o.colourDepthCode);
    w.I32(o.resolutionCode);
    w.I32(o.frequencyCode);
    w.I32(o.valueB);
    w.I32(o.valueC);
    w.U32(0);
    w.U32(0);
    w.U32(0);  // text D
    w.I32(o.valueE);
  } else {
    // Old layout: one word per option; booleans come from the flag bit that
    // names the same option in the new layout.
    static const int8_t kBitOfWord[35] = {0,  1,  2,  3,  4,  -1, 5,  6,  -1, 7,  -1, -1, -1, 8,  -1, 9,  10, 11,
                                          12, 13, 14, -1, 15, 16, -1, -1, -1, 17, -1, 18, -1, 20, 21, 22, 23};
    for (int k = 0; k < 35; ++k) {
      // Word 9 has bit 7 in the table, so flags of 0x80 put a 1 there. The words marked -1 take a
      // value from the switch below, except 24, 25, 26 and 30, which stay 0. Flag bit 19 has no
      // word in this layout.
      int32_t word = kBitOfWord[k] >= 0 ? static_cast<int32_t>((o.flags >> kBitOfWord[k]) & 1u) : 0;
      switch (k) {
        case 5: word = o.valueA; break;
        case 8: word = static_cast<int32_t>(o.windowColour); break;
        case 10: word = o.colourDepthCode; break;
        case 11: word = o.resolutionCode; break;
        case 12: word = o.frequencyCode; break;
        case 14: word = o.valueB; break;
        case 21: word = o.valueC; break;
        case 28: word = o.valueE; break;
        default: break;
      }
      w.I32(word);
    }
  }
  // The list of constants follows both layouts in the same form.
  w.I32(static_cast<int32_t>(o.constants.size()));
  for (const auto& [name, value] : o.constants) {
    w.Text(name);
    w.Text(value);
  }
  w.EndChunk(c);
}

void WriteLANG(const GameBuilder& g, FormWriter& w) {
  if (!g.writeLanguages) return;
  size_t c = w.BeginChunk("LANG");
  w.U32(1);
  w.I32(static_cast<int32_t>(g.languages.size()));
  w.I32(static_cast<int32_t>(g.languageKeys.size()));
  for (const std::string& key : g.languageKeys) w.Text(key);
  for (const Language& l : g.languages) {
    w.Text(l.name);
    w.Text(l.region);
    // Each language writes one reference for each key, and a text missing at the end of its list
    // becomes NoText. The texts are matched to keys by position alone, so a short list must not
    // shift the next language. Texts beyond the keys are not written.
    for (size_t k = 0; k < g.languageKeys.size(); ++k) {
      if (k < l.texts.size())
        w.Text(l.texts[k]);
      else
        w.NoText();
    }
  }
  w.EndChunk(c);
}

// Declared ahead of its definition because the sprite and background writers use it first.
template <typename T, typename F>
void WriteOptionalTable(FormWriter& w, const std::vector<std::optional<T>>& items, F&& record);

// Returns the file offset of each entry in index order, for EntryLayout to look up. Nothing is
// written when there are neither entries nor pages; pages alone still give a chunk with an empty
// table.
std::vector<uint32_t> WriteTPAG(const GameBuilder& g, FormWriter& w) {
  std::vector<uint32_t> at;
  if (g.texturePageEntries.empty() && g.texturePages.empty()) return at;
  size_t c = w.BeginChunk("TPAG");
  w.OffsetTable(g.texturePageEntries.size(), [&](size_t i) {
    const TexturePageEntry& e = g.texturePageEntries[i];
    // Taken before the first field is written, so that it is the record's start that sprites,
    // backgrounds and fonts point to.
    at.push_back(static_cast<uint32_t>(w.Pos()));
    for (uint16_t f : {e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight, e.targetX, e.targetY, e.targetWidth,
                       e.targetHeight, e.boundingWidth, e.boundingHeight})
      w.U16(f);
    w.U16(static_cast<uint16_t>(e.page));
  });
  w.EndChunk(c);
  return at;
}

// The file offset of each TPAG entry (for SPRT and BGND), 0 for none.
struct EntryLayout {
  std::vector<uint32_t> at;
  uint32_t Offset(int32_t entry) const {
    if (entry < 0) return 0;
    // Stops the build where the index would otherwise be read past the list. A negative index has
    // already been answered with 0.
    if (static_cast<size_t>(entry) >= at.size())
      throw std::invalid_argument("no texture-page entry " + std::to_string(entry));
    return at[static_cast<size_t>(entry)];
  }
};

}  // namespace

// Lays out a header, the two texts and the textures. In version 2 the header holds the number of
// textures, and each texture's sizes stand before its data. In the other versions the header
// itself holds the sizes of the single texture, so more than one cannot be expressed and is
// refused.
std::vector<uint8_t> SkeletonBlockBytes(const SkeletonBlock& b) {
  std::vector<uint8_t> out;
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  if (b.version != 2 && b.textures.size() > 1)
    throw std::invalid_argument("a skeleton block of version 0 or 1 holds one texture");
  u32(uint32_t(b.version));
  u32(uint32_t(b.json.size()));
  u32(uint32_t(b.atlas.size()));
  if (b.version == 2) {
    u32(uint32_t(b.textures.size()));
  } else {
    // A block without a texture still needs the three size words, which it takes from a default
    // texture.
    const SkeletonBlock::Texture empty;
    const SkeletonBlock::Texture& t = b.textures.empty() ? empty : b.textures[0];
    u32(uint32_t(t.data.size()));
    u32(uint32_t(t.width));
    u32(uint32_t(t.height));
  }
  // The scrambling works in place, so it is given a copy and the block's own text stays readable.
  // The length does not change, which keeps the sizes already written in the header true.
  for (const std::string* text : {&b.json, &b.atlas}) {
    std::vector<uint8_t> bytes(text->begin(), text->end());
    Skeleton_ScrambleText(bytes.data(), bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  for (const SkeletonBlock::Texture& t : b.textures) {
    if (b.version == 2) {
      u32(uint32_t(t.width));
      u32(uint32_t(t.height));
      u32(uint32_t(t.data.size()));
    }
    out.insert(out.end(), t.data.begin(), t.data.end());
  }
  return out;
}

namespace {

// A sprite's record has a common start and then one of three bodies: a skeleton block, a vector
// blob, or frames with masks. They are tried in that order and each of the first two returns
// early, so each branch has to pad the record and call writeSequence itself.
void WriteSPRT(const GameBuilder& g, FormWriter& w, const EntryLayout& entries) {
  if (g.sprites.empty()) return;
  const bool layerMode = g.header.runtimeGeneration >= 2;
  size_t c = w.BeginChunk("SPRT");
  WriteOptionalTable(w, g.sprites, [&](const Sprite& s, size_t) {
    const int32_t count = static_cast<int32_t>(s.frames.size());
    size_t sequenceWord = 0;
    // The sprite's sequence follows its record: a word, then the sequence.
    auto writeSequence = [&] {
      // A sequenceWord of 0 means that no word was reserved. That cannot be mistaken for a real
      // position, since the form's own tag stands at 0.
      if (!sequenceWord || !s.sequence) return;
      w.Patch32(sequenceWord, static_cast<uint32_t>(w.Pos()));
      w.U32(1);
      WriteSequenceRecord(w, *s.sequence);
    };
    if (s.layout != SpriteLayout::Old && !layerMode && !s.skeleton)
      throw std::invalid_argument("sprite '" + s.name + "': its frame count is read only in the layer mode");
    if (s.skeleton && s.layout != SpriteLayout::Extended)
      throw std::invalid_argument("sprite '" + s.name + "': skeletal sprites need the extended layout");
    // A mask row is rounded up to whole bytes: 10 pixels take 2 bytes, so a mask of 10 by 4 takes
    // 8. A mask of another size would shift what follows it, since masks are written without
    // sizes.
    const size_t maskBytes = static_cast<size_t>((s.width + 7) / 8) * static_cast<size_t>(s.height);
    for (const auto& m : s.masks)
      if (m.size() != maskBytes) throw std::invalid_argument("sprite '" + s.name + "': a mask of the wrong size");
    w.Text(s.name);
    for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop}) w.I32(v);
    w.U32(s.transparent);
    w.U32(s.smooth);
    w.U32(s.preload);
    for (int32_t v : {s.bboxMode, s.collision, s.xorigin, s.yorigin}) w.I32(v);
    switch (s.layout) {
      case SpriteLayout::Old: w.I32(count); break;
      case SpriteLayout::CountAfter: w.I32(0); w.I32(count); break;
      // The -1 stands in the word where the old layout has its frame count and CountAfter has a 0.
      case SpriteLayout::Extended:
        w.I32(-1);
        w.I32(s.version);
        w.I32(s.skeleton ? 2 : s.vectorBlob.empty() ? 0 : 1);  // kind: bitmap, vector or skeletal
        if (layerMode) {
          w.F32(s.speed);
          w.I32(s.speedType);
          // The word exists only in the layer mode and from sprite version 2 on. Outside those
          // conditions the sprite's sequence is not written, even when it has one.
          if (s.version > 1) sequenceWord = w.Reserve32();  // 0: no sequence
        }
        if (s.vectorBlob.empty() && !s.skeleton) w.I32(count);  // a vector sprite's blob counts its own frames
        break;
    }
    if (s.skeleton) {
      const std::vector<uint8_t> block = SkeletonBlockBytes(*s.skeleton);
      w.Bytes(block.data(), block.size());
      while (w.Pos() % 4) w.U8(0);
      writeSequence();
      return;
    }
    if (!s.vectorBlob.empty()) {
      if (s.layout != SpriteLayout::Extended)
        throw std::invalid_argument("sprite '" + s.name + "': vector sprites need the extended layout");
      w.U32(8);  // the page-entry list follows
      w.U32(static_cast<uint32_t>(s.vectorEntries.size()));
      for (int32_t e : s.vectorEntries) w.U32(entries.Offset(e));
      w.Bytes(s.vectorBlob.data(), s.vectorBlob.size());
      while (w.Pos() % 4) w.U8(0);
      writeSequence();
      return;
    }
    // Frames are written as offsets of their texture-page entries, not as indices; a negative
    // index gives offset 0.
    for (int32_t f : s.frames) w.U32(entries.Offset(f));
    w.U32(static_cast<uint32_t>(s.masks.size()));
    for (const auto& m : s.masks) w.Bytes(m.data(), m.size());
    while (w.Pos() % 4) w.U8(0);
    writeSequence();
  });
  w.EndChunk(c);
}

void WriteBGND(const GameBuilder& g, FormWriter& w, const EntryLayout& entries) {
  if (g.backgrounds.empty()) return;
  size_t c = w.BeginChunk("BGND");
  WriteOptionalTable(w, g.backgrounds, [&](const Background& b, size_t) {
    w.Text(b.name);
    w.U32(b.transparent);
    w.U32(b.smooth);
    w.U32(b.preload);
    // A background with no entry, a negative index, gets offset 0.
    w.U32(entries.Offset(b.entry));
    w.I32(b.tileSet ? 2 : 1);
    if (!b.tileSet) return;
    const TileSet& t = *b.tileSet;
    // The table is written without a length of its own: its size follows from the two counts in
    // the record, so they must agree. With 64 tiles of 3 frames it needs 192 entries.
    if (t.frameTable.size() != static_cast<size_t>(t.count) * static_cast<size_t>(t.framesPerTile))
      throw std::invalid_argument("background '" + b.name + "': the frame table needs count x frames entries");
    for (int32_t v : {t.tileWidth, t.tileHeight, t.borderX, t.borderY, t.columns, t.framesPerTile, t.count, 0})
      w.I32(v);
    // A 64-bit value, low half first, as in the header.
    w.U32(static_cast<uint32_t>(t.frameLength));
    w.U32(static_cast<uint32_t>(static_cast<uint64_t>(t.frameLength) >> 32));
    for (int32_t f : t.frameTable) w.I32(f);
  });
  w.EndChunk(c);
}

// Works in two passes. The first writes the fixed records and reserves a word for each page's
// data; the second appends the data after the table and patches those words with its file offsets.
void WriteTXTR(const GameBuilder& g, FormWriter& w) {
  if (g.texturePages.empty()) return;
  const bool newer = g.header.runtimeGeneration >= 2;
  size_t c = w.BeginChunk("TXTR");
  std::vector<size_t> dataWords;
  w.OffsetTable(g.texturePages.size(), [&](size_t i) {
    const TexturePage& p = g.texturePages[i];
    w.U32(p.flags);
    // Older runtime generations have no such word, so a page record is one word shorter there.
    if (newer) w.U32(p.mipLevels);
    dataWords.push_back(w.Reserve32());
  });
  for (size_t i = 0; i < g.texturePages.size(); ++i) {
    w.Patch32(dataWords[i], static_cast<uint32_t>(w.Pos()));
    w.Bytes(g.texturePages[i].data.data(), g.texturePages[i].data.size());
  }
  w.EndChunk(c);
}

// Where each code block's bytecode landed in the file.
struct CodeLayout {
  std::vector<uint32_t> bytecodeAt;  // file offset of each block's own bytecode
};

// Version 15 is where the layouts of CODE, VARI and FUNC change together; the three writers must
// agree on it, which is why they all ask here.
bool NewBytecode(const GameBuilder& g) { return g.header.version >= 15; }

// The old number of an instruction's handler slot (bits 24-28); the compare
// family (slot 21) takes 16 + its comparison kind. Slots the old numbering
// lacks (1 to 4 and 30) have none.
[[nodiscard]] bool OldSlot(uint32_t word, uint32_t* old) {
  const uint32_t slot = (word >> 24) & 0x1F;
  if (slot == 0 || slot == 31) *old = slot;
  else if (slot >= 5 && slot <= 20) *old = slot - 4;
  else if (slot == 21) {
    // The comparison kind is in bits 8 to 15 of the instruction word. Renumbering leaves it there
    // as well.
    const uint32_t kind = (word >> 8) & 0xFF;
    if (kind < 1 || kind > 6) return false;
    *old = 16 + kind;
  } else if (slot >= 22 && slot <= 29) *old = slot + 1;
  else return false;
  return true;
}

}  // namespace

// Returns the byte offset of the first instruction that the old numbering cannot express, or -1
// when there is none.
int64_t CodeBlock_FirstWithoutOldNumber(const CodeBlock& b) {
  const std::vector<uint8_t>& code = b.bytecode;
  for (size_t pos = 0; pos + 4 <= code.size();) {
    uint32_t word;
    std::memcpy(&word, &code[pos], 4);
    uint32_t old;
    if (!OldSlot(word, &old)) return int64_t(pos);
    // Steps by the whole instruction, so that an operand is not read as an instruction.
    pos += Code_InstructionLength(word);
  }
  return -1;
}

namespace {

// A block's bytecode in the old numbering (what the loader converts back).
// (The source reader refuses a block that has an instruction without one,
// at its line; a block given to the library directly is refused here.)
std::vector<uint8_t> OldNumbering(const CodeBlock& b) {
  const int64_t missing = CodeBlock_FirstWithoutOldNumber(b);
  if (missing >= 0) {
    uint32_t word;
    std::memcpy(&word, &b.bytecode[size_t(missing)], 4);
    char text[160];
    std::snprintf(text, sizeof text, "code block '%s': the instruction 0x%08x at byte %lld has no old number",
                  b.name.c_str(), word, static_cast<long long>(missing));
    throw std::invalid_argument(text);
  }
  // Works on a copy, because the block belongs to a builder that is const here and may be built
  // again.
  std::vector<uint8_t> code = b.bytecode;
  for (size_t pos = 0; pos + 4 <= code.size();) {
    uint32_t word;
    std::memcpy(&word, &code[pos], 4);
    uint32_t old = 0;
    (void)OldSlot(word, &old);  // (every one has, as checked above)
    // The length has to be read from the word while it still has its new number; after the next
    // line the slot bits mean something else.
    const uint32_t length = Code_InstructionLength(word);
    // Replaces bits 24 to 28 alone, so the type bits, the bits above the slot and any operand
    // words stay as they were.
    word = (word & ~0x1F000000u) | old << 24;
    std::memcpy(&code[pos], &word, 4);
    pos += length;
  }
  return code;
}

// Writes the code entries and returns where each block's bytecode begins, which CollectChains
// needs to turn offsets in a block into offsets in the file. Older versions put the bytecode
// straight after its name and size; newer ones write all the records first and the bytecode after
// them.
CodeLayout WriteCODE(const GameBuilder& g, FormWriter& w) {
  CodeLayout layout;
  // Sized even when there is no code, so that the layout can be indexed by block. Under the newer
  // layout a child block's place stays 0, so references into shared code belong to the parent's
  // lists.
  layout.bytecodeAt.assign(g.code.size(), 0);
  if (g.code.empty()) return layout;
  size_t c = w.BeginChunk("CODE");
  if (!NewBytecode(g)) {
    w.OffsetTable(g.code.size(), [&](size_t i) {
      const CodeBlock& b = g.code[i];
      w.Text(b.name);
      w.U32(static_cast<uint32_t>(b.bytecode.size()));
      layout.bytecodeAt[i] = static_cast<uint32_t>(w.Pos());
      // Only code that went through the assembler is renumbered here. Bytecode supplied ready made
      // is written byte for byte and must already suit the version.
      if (b.assembled) {
        const std::vector<uint8_t> old = OldNumbering(b);
        w.Bytes(old.data(), old.size());
      } else {
        w.Bytes(b.bytecode.data(), b.bytecode.size());
      }
    });
  } else {
    std::vector<size_t> relWords(g.code.size());
    w.OffsetTable(g.code.size(), [&](size_t i) {
      const CodeBlock& b = g.code[i];
      // A child block runs inside its parent's bytecode: its record gives the parent's size and
      // the child's own start offset. A parent index past the list makes at() throw.
      const CodeBlock& owner = b.parent >= 0 ? g.code.at(static_cast<size_t>(b.parent)) : b;
      w.Text(b.name);
      w.U32(static_cast<uint32_t>(owner.bytecode.size()));
      w.U16(b.locals);
      w.U16(b.argsWord);
      relWords[i] = w.Reserve32();
      w.U32(b.parent >= 0 ? b.startOffset : 0);
    });
    // The bytecode is laid out before the records are patched, because a child may stand before
    // its parent in the list.
    for (size_t i = 0; i < g.code.size(); ++i) {
      if (g.code[i].parent >= 0) continue;
      layout.bytecodeAt[i] = static_cast<uint32_t>(w.Pos());
      w.Bytes(g.code[i].bytecode.data(), g.code[i].bytecode.size());
    }
    for (size_t i = 0; i < g.code.size(); ++i) {
      size_t owner = g.code[i].parent >= 0 ? static_cast<size_t>(g.code[i].parent) : i;
      // The word holds the distance from itself to the bytecode: a word at 100 with code at 400
      // gets 300. The owner must be a block without a parent, since only those have a place of
      // their own.
      w.Patch32(relWords[i], static_cast<uint32_t>(static_cast<int64_t>(layout.bytecodeAt[owner]) -
                                                   static_cast<int64_t>(relWords[i])));
    }
  }
  w.EndChunk(c);
  return layout;
}

// The places of one name in file order, with the id its VARI record gives.
struct Chain {
  std::string name;
  // The scope as VARI records it. In the chains for FUNC it is copied from the reference but not
  // written.
  int32_t instanceType = -1;
  std::vector<uint32_t> places;  // file offsets of the instructions
  int32_t id = 0;
};

constexpr int32_t kLocal = -7;
constexpr int32_t kBuiltIn = -6;
constexpr uint32_t kLineEntryBias = 1;

// A local's slot in its block: its place among the block's local names, or
// the next slot after them in the order the block first uses it.
int32_t LocalSlot(const CodeBlock& b, const std::string& name, std::vector<std::string>& unnamed) {
  auto named = std::find(b.localNames.begin(), b.localNames.end(), name);
  if (named != b.localNames.end()) return static_cast<int32_t>(named - b.localNames.begin());
  auto seen = std::find(unnamed.begin(), unnamed.end(), name);
  if (seen == unnamed.end()) seen = unnamed.insert(unnamed.end(), name);
  return static_cast<int32_t>(b.localNames.size() + static_cast<size_t>(seen - unnamed.begin()));
}

// One chain per function name; for variables one per (name, scope), locals
// apart in each block. Self, global, static and every other script
// variable share one index space, so that each name has one id whatever
// scope names it; a local's id is its slot; a built-in is entered with -6
// and resolved by name.
std::vector<Chain> CollectChains(const GameBuilder& g, const CodeLayout& layout, bool variables) {
  std::vector<Chain> chains;
  std::map<std::tuple<std::string, int32_t, size_t>, size_t> index;
  std::map<std::string, int32_t> nameIndex;
  for (size_t i = 0; i < g.code.size(); ++i) {
    const CodeBlock& b = g.code[i];
    std::vector<std::string> unnamedLocals;
    for (const CodeReference& r : variables ? b.variables : b.functions) {
      const int32_t type = variables ? r.instanceType : 0;
      // The block's index is part of the key for locals alone: i in two blocks makes two chains,
      // while a global used in both makes one.
      auto key = std::make_tuple(r.name, type, type == kLocal ? i : 0);
      auto it = index.find(key);
      if (it == index.end()) {
        it = index.emplace(key, chains.size()).first;
        int32_t id = 0;
        if (type == kLocal) id = LocalSlot(b, r.name, unnamedLocals);
        else if (type == kBuiltIn) id = kBuiltIn;
        else id = nameIndex.emplace(r.name, static_cast<int32_t>(nameIndex.size())).first->second;
        chains.push_back({r.name, r.instanceType, {}, id});
      }
      // The reference's offset counts from its block's first byte.
      chains[it->second].places.push_back(layout.bytecodeAt[i] + r.offset);
    }
  }
  // The chain is stored as distances forward, which needs ascending places, and nothing requires a
  // block to list its references in code order.
  for (Chain& c : chains) std::sort(c.places.begin(), c.places.end());
  return chains;
}

// Writes each place's distance to the next into the word at place + delta,
// keeping the bits outside `mask`.
void LinkChain(FormWriter& w, const Chain& c, uint32_t delta, uint32_t mask) {
  for (size_t k = 0; k < c.places.size(); ++k) {
    uint32_t distance = k + 1 < c.places.size() ? c.places[k + 1] - c.places[k] : 0;
    size_t at = c.places[k] + delta;
    // Whatever id the assembler left under the mask is replaced, while the bits outside it
    // survive. VARI passes a narrower mask than FUNC because the top bits of a variable's operand
    // word carry other data.
    w.Patch32(at, (w.Read32(at) & ~mask) | (distance & mask));
  }
}

// Besides writing its own chunk, this changes the bytecode that is already in the writer:
// LinkChain turns the operand words of the variable instructions into links. It therefore has to
// come after WriteCODE.
void WriteVARI(const GameBuilder& g, FormWriter& w, const CodeLayout& layout) {
  // A stated global count is enough to have the chunk written without any code.
  if (g.code.empty() && !g.globalVariableCount) return;
  std::vector<Chain> chains = CollectChains(g, layout, true);
  // Built-ins first: the loader resolves a -6 record to the name's id when
  // another record has already entered the name (a global scope name that a
  // built-in also has), so those go before every other record.
  std::stable_partition(chains.begin(), chains.end(), [](const Chain& ch) { return ch.instanceType == kBuiltIn; });
  size_t c = w.BeginChunk("VARI");
  if (!NewBytecode(g)) {
    for (const Chain& ch : chains) {
      w.Text(ch.name);
      w.I32(static_cast<int32_t>(ch.places.size()));
      w.U32(ch.places.empty() ? 0 : ch.places[0]);
      LinkChain(w, ch, 4, 0x1FFFFFFF);
    }
    // A body shorter than 32 bytes means "no variables": when there are
    // some, repeat the last one without places until the body is long enough.
    if (chains.empty()) w.U32(0);
    // A record here is 12 bytes, so one variable is followed by two repeats: 12, 24, then 36
    // bytes. The repeats have no places and so link nothing.
    while (!chains.empty() && w.Pos() - c - 8 < 32) {
      w.Text(chains.back().name);
      w.I32(0);
      w.U32(0);
    }
  } else {
    int32_t globals = 0, instances = 0, locals = 0;
    // Counts names and not uses, since a name has one chain per scope.
    for (const Chain& ch : chains) {
      if (ch.instanceType == -5) ++globals;
      if (ch.instanceType == -1) ++instances;
    }
    // The local count is the largest of any block, not a sum.
    for (const CodeBlock& b : g.code) locals = std::max<int32_t>(locals, b.locals);
    // A count set in the builder takes precedence over the one worked out from the chains.
    w.I32(g.globalVariableCount.value_or(globals));
    w.I32(g.instanceVariableCount.value_or(instances));
    w.I32(g.localVariableCount.value_or(locals));
    // A record is 20 bytes, so with the three counts a single variable already fills 32. The
    // padding below adds words only when there are no chains.
    for (const Chain& ch : chains) {
      w.Text(ch.name);
      w.I32(ch.instanceType);
      w.I32(ch.id);
      w.I32(static_cast<int32_t>(ch.places.size()));
      w.U32(ch.places.empty() ? 0 : ch.places[0]);
      LinkChain(w, ch, 4, 0x0FFFFFFF);
    }
    while (w.Pos() - c - 8 < 32) w.U32(0);
  }
  w.EndChunk(c);
}

// Writes the function chains and, in the newer layout, the names of each block's locals after
// them. Like WriteVARI it patches bytecode that is already written.
void WriteFUNC(const GameBuilder& g, FormWriter& w, const CodeLayout& layout) {
  if (g.code.empty()) return;
  std::vector<Chain> chains = CollectChains(g, layout, false);
  const bool newer = NewBytecode(g);
  size_t c = w.BeginChunk("FUNC");
  if (newer) w.U32(static_cast<uint32_t>(chains.size()));
  for (Chain& ch : chains) {
    // New layout: a place is the call's operand word; old: the call itself.
    if (newer)
      for (uint32_t& p : ch.places) p += 4;
    w.Text(ch.name);
    w.I32(static_cast<int32_t>(ch.places.size()));
    w.U32(ch.places.empty() ? 0 : ch.places[0]);
    // Both layouts patch the same word. For a call at 100 the newer one has moved the place to 104
    // and adds nothing, and the older one keeps 100 and adds 4; what differs is the first place
    // stated in the record. The mask covers the whole word, so no part of the placeholder id
    // remains.
    LinkChain(w, ch, newer ? 0 : 4, 0xFFFFFFFF);
  }
  if (newer) {
    // The number of lists has to come before the lists, so the blocks that have local names are
    // counted first. Both loops must leave out the same blocks.
    int32_t blocks = 0;
    for (const CodeBlock& b : g.code) blocks += b.localNames.empty() ? 0 : 1;
    w.I32(blocks);
    for (const CodeBlock& b : g.code) {
      if (b.localNames.empty()) continue;
      w.I32(static_cast<int32_t>(b.localNames.size()));
      w.Text(b.name);
      for (size_t s = 0; s < b.localNames.size(); ++s) {
        w.I32(static_cast<int32_t>(s));
        w.Text(b.localNames[s]);
      }
    }
  }
  w.EndChunk(c);
}

// An absent list leaves the chunk out; a list that is present but empty still writes one, with a
// count of 0.
void WriteIndexList(FormWriter& w, const char* tag, const std::optional<std::vector<int32_t>>& list) {
  if (!list) return;
  size_t c = w.BeginChunk(tag);
  w.I32(static_cast<int32_t>(list->size()));
  for (int32_t i : *list) w.I32(i);
  w.EndChunk(c);
}

// An offset table over optional records: record(item, index) writes the
// present ones; absent ones keep offset 0.
template <typename T, typename F>
void WriteOptionalTable(FormWriter& w, const std::vector<std::optional<T>>& items, F&& record) {
  w.OffsetTable(items.size(), [&](size_t i) {
    // The index is passed along for writers that keep data beside the items, as WriteROOM does
    // with its instance ids.
    if (items[i]) record(*items[i], i);
    return items[i].has_value();
  });
}

// For fields where an empty string in the description means that there is no text, so that no
// empty text is entered in the pool.
void TextOrNone(FormWriter& w, const std::string& text) {
  if (text.empty())
    w.NoText();
  else
    w.Text(text);
}

void WriteEXTN(const GameBuilder& g, FormWriter& w) {
  if (g.extensions.empty()) return;
  size_t c = w.BeginChunk("EXTN");
  // The tables nest three deep: packages, their files, and the files' functions. Each inner table
  // is written inside the record that owns it.
  WriteOptionalTable(w, g.extensions, [&](const ExtensionPackage& pkg, size_t) {
    w.Text(pkg.name);
    OptionalText(w, pkg.second);
    OptionalText(w, pkg.third);
    WriteOptionalTable(w, pkg.files, [&](const ExtensionFile& file, size_t) {
      w.Text(file.fileName);
      TextOrNone(w, file.finalFunction);  // the finalisation name comes first
      TextOrNone(w, file.initFunction);
      w.I32(file.kind);
      w.OffsetTable(file.functions.size(), [&](size_t k) {
        const ExtensionFunction& fn = file.functions[k];
        w.Text(fn.name);
        w.I32(fn.id);
        w.I32(fn.convention);
        w.I32(fn.resultKind);
        w.Text(fn.externalName);
        w.U32(static_cast<uint32_t>(fn.argKinds.size()));
        for (int32_t kind : fn.argKinds) w.I32(kind);
      });
    });
  });
  w.EndChunk(c);
}

// A path record: name, kind, closed, precision, point count, then x, y and
// speed of each point.
void WritePATH(const GameBuilder& g, FormWriter& w) {
  if (g.paths.empty()) return;
  size_t c = w.BeginChunk("PATH");
  WriteOptionalTable(w, g.paths, [&](const Path& p, size_t) {
    TextOrNone(w, p.name);
    w.I32(p.kind);
    w.I32(p.closed ? 1 : 0);
    w.I32(p.precision);
    w.I32(static_cast<int32_t>(p.points.size()));
    for (const PathPoint& point : p.points) {
      w.F32(point.x);
      w.F32(point.y);
      w.F32(point.speed);
    }
  });
  w.EndChunk(c);
}

void WriteSOND(const GameBuilder& g, FormWriter& w) {
  if (g.sounds.empty()) return;
  size_t c = w.BeginChunk("SOND");
  WriteOptionalTable(w, g.sounds, [&](const Sound& s, size_t) {
    w.Text(s.name);
    w.I32(s.kind);
    w.Text(s.extension);
    w.Text(s.fileName);
    w.I32(s.effects);
    w.F32(s.gain);
    w.F32(s.pan);
    w.I32(s.group);
    // This index counts within the sound's own audio group, so two sounds of different groups may
    // both have 0 here. AddSound assigns it when it is given data.
    w.I32(s.audoIndex);
  });
  w.EndChunk(c);
}

void WriteAGRP(const GameBuilder& g, FormWriter& w) {
  if (g.audioGroups.empty()) return;
  size_t c = w.BeginChunk("AGRP");
  w.OffsetTable(g.audioGroups.size(), [&](size_t i) { w.Text(g.audioGroups[i]); });
  w.EndChunk(c);
}

// An AUDO chunk body; entry offsets are positions in the file being written.
void WriteAudioEntries(FormWriter& w, const AudioEntries& entries) {
  WriteOptionalTable(w, entries, [&](const std::vector<uint8_t>& bytes, size_t) {
    w.U32(static_cast<uint32_t>(bytes.size()));
    w.Bytes(bytes.data(), bytes.size());
  });
}

void WriteAUDO(const GameBuilder& g, FormWriter& w) {
  // Sounds alone are enough to write the chunk: when their data is all in group files, this one
  // has an empty table.
  if (g.audio.empty() && g.sounds.empty()) return;
  size_t c = w.BeginChunk("AUDO");
  WriteAudioEntries(w, g.audio);
  w.EndChunk(c);
}

void WriteSCPT(const GameBuilder& g, FormWriter& w) {
  if (g.scripts.empty()) return;
  size_t c = w.BeginChunk("SCPT");
  WriteOptionalTable(w, g.scripts, [&](const Script& s, size_t) {
    w.Text(s.name);
    // The top bit marks a constructor and the rest is the code index: a constructor that runs code
    // entry 5 is written as 0x80000005.
    w.U32(uint32_t(s.code) | (s.constructor ? 0x80000000u : 0u));
  });
  w.EndChunk(c);
}

void WriteObjectEvents(FormWriter& w, const Object& o) {
  // There are at least 15 event types in the table, and a higher one extends it: an event of type
  // 17 gives 18 rows. A type without events still has a row, holding an empty table.
  int32_t types = 15;
  for (const ObjectEvent& e : o.events) types = std::max(types, e.type + 1);
  w.OffsetTable(static_cast<size_t>(types), [&](size_t t) {
    std::vector<const ObjectEvent*> events;
    for (const ObjectEvent& e : o.events)
      if (e.type == static_cast<int32_t>(t)) events.push_back(&e);
    w.OffsetTable(events.size(), [&](size_t k) {
      w.I32(events[k]->subtype);
      w.U32(1);  // action count
      // The offset of the action record, which starts right after this word.
      w.U32(static_cast<uint32_t>(w.Pos() + 4));
      // The action record: only its code index (word 8) is read.
      for (int a = 0; a < 8; ++a) w.U32(0);
      w.I32(events[k]->code);
    });
  });
}

void WriteOBJT(const GameBuilder& g, FormWriter& w) {
  if (g.objects.empty()) return;
  const int v = g.header.version;
  size_t c = w.BeginChunk("OBJT");
  WriteOptionalTable(w, g.objects, [&](const Object& o, size_t) {
    w.Text(o.name);
    w.I32(o.sprite);
    w.U32(o.visible);
    w.U32(o.solid);
    w.I32(o.depth);
    w.U32(o.persistent);
    w.I32(o.parent);
    w.I32(o.mask);
    // The physics fields came in at version 6 and three more at version 9. Those three stand
    // between the vertex count and the vertices, so the count cannot be moved down to its list.
    if (v >= 6) {
      w.U32(o.usesPhysics);
      w.U32(o.sensor);
      w.I32(o.shape);
      w.F32(o.density);
      w.F32(o.restitution);
      w.I32(o.group);
      w.F32(o.linearDamping);
      w.F32(o.angularDamping);
      w.I32(static_cast<int32_t>(o.vertices.size()));
      if (v >= 9) {
        w.F32(o.friction);
        w.U32(o.awake);
        w.U32(o.kinematic);
      }
      for (const auto& [x, y] : o.vertices) {
        w.F32(x);
        w.F32(y);
      }
    }
    WriteObjectEvents(w, o);
  });
  w.EndChunk(c);
}

}  // namespace

// Gives each placed instance its id, in room and instance order, without changing the builder. An
// id of 0 asks for the next free number. On a problem the search stops and the lists are left
// incomplete, so a caller must look at `problem` before it uses `ids`.
PlacedInstanceIds PlacedIds(const GameBuilder& g) {
  PlacedInstanceIds out;
  out.ids.resize(g.rooms.size());
  // (ids start at the first instance id, whatever the header's counter
  // says: below it an id names an object)
  int32_t next = std::max(g.header.lastInstanceId, kFirstInstanceId - 1);
  bool given = false;  // an id was given here (the header's counter then covers it)
  for (size_t r = 0; r < g.rooms.size() && !out.problem; ++r) {
    if (!g.rooms[r]) continue;
    const std::vector<RoomInstance>& placed = g.rooms[r]->instances;
    // Started afresh for each room: the same stated id in two different rooms is accepted, twice
    // in one room it is not.
    std::map<int32_t, size_t> seen;  // id, the first instance of the room with it
    for (size_t k = 0; k < placed.size(); ++k) {
      int32_t id = placed[k].id;
      if (id == 0) {
        // Tested before the increment, which would otherwise overflow a signed integer.
        if (next == INT32_MAX) {
          out.problem = IdProblem{r, k, "no id follows the header's last_instance_id " +
                                            std::to_string(g.header.lastInstanceId) +
                                            " for this instance (ids end at 2147483647): give it an id"};
          // Leaves the loop over this room; the outer loop then ends because a problem is set.
          break;
        }
        id = ++next;
        given = true;
      } else if (id < kFirstInstanceId) {
        out.problem = IdProblem{r, k, "instance id " + std::to_string(id) + " is below " +
                                          std::to_string(kFirstInstanceId) +
                                          ", the first instance id: the runner refuses it (a lower number names "
                                          "an object)"};
        break;
      }
      // When the id is already known, nothing is inserted and `at` is the earlier instance, which
      // the message names.
      if (const auto [at, fresh] = seen.emplace(id, k); !fresh) {
        out.problem = IdProblem{r, k, "instance id " + std::to_string(id) + " is given twice in room " +
                                          g.rooms[r]->name + " (instances " + std::to_string(at->second) + " and " +
                                          std::to_string(k) + ", counting from 0): the runner keeps one of them"};
        break;
      }
      out.ids[r].push_back(id);
    }
  }
  // When every instance had its own id, the header's value passes through as it was, even one
  // below the first instance id.
  out.lastId = given ? next : g.header.lastInstanceId;
  return out;
}

// Works like PlacedIds but for one room, and with its own start: unset ids follow the highest id
// stated anywhere in the list. Layers with ids 0, 7 and 0 become 8, 7 and 9, so an id given here
// does not meet a stated one.
RoomLayerIds LayerIds(const Room& r) {
  RoomLayerIds out;
  int32_t next = 0;
  for (const RoomLayer& l : r.layers) next = std::max(next, l.id);
  std::map<int32_t, size_t> seen;
  for (size_t k = 0; k < r.layers.size(); ++k) {
    int32_t id = r.layers[k].id;
    if (id == 0) {
      if (next == INT32_MAX) {
        // The room number in the problem is a plain 0, as this function sees a single room;
        // WriteRoomLayers puts the room's name in front of the message.
        out.problem = IdProblem{0, k, "no id follows the highest layer id given, 2147483647, for this layer: give it an id"};
        return out;
      }
      id = ++next;
    } else if (id < 0) {
      out.problem = IdProblem{0, k, "layer id " + std::to_string(id) +
                                        " is below 0: the runner refuses it (a negative id reads as no layer)"};
      return out;
    }
    if (const auto [at, fresh] = seen.emplace(id, k); !fresh) {
      out.problem = IdProblem{0, k, "layer id " + std::to_string(id) + " is given twice in room " + r.name + " (layers " +
                                        std::to_string(at->second) + " and " + std::to_string(k) +
                                        ", counting from 0): the runner keeps one of them"};
      return out;
    }
    out.ids.push_back(id);
  }
  return out;
}

namespace {

// The 48-byte legacy tile record (room tiles and asset layer tiles).
void WriteTileDefinition(FormWriter& w, const RoomTileDefinition& t) {
  for (int32_t x : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) w.I32(x);
  w.F32(t.xscale);
  w.F32(t.yscale);
  w.U32(t.colour);
}

// The layer list of a room: ids given as 0 follow the highest id given.
void WriteRoomLayers(FormWriter& w, const Room& r, const std::vector<int32_t>& placedIds) {
  const RoomLayerIds layerIds = LayerIds(r);
  if (layerIds.problem) throw std::invalid_argument("room '" + r.name + "': " + layerIds.problem->message);
  w.OffsetTable(r.layers.size(), [&](size_t k) {
    const RoomLayer& l = r.layers[k];
    OptionalText(w, l.name);
    w.I32(layerIds.ids[k]);
    w.I32(static_cast<int32_t>(l.type));
    w.I32(l.depth);
    w.F32(l.x);
    w.F32(l.y);
    w.F32(l.hspeed);
    w.F32(l.vspeed);
    w.U32(l.visible);
    switch (l.type) {
      case RoomLayerType::Background: {
        const RoomLayerBackground& b = l.background;
        w.U32(b.visible);
        w.U32(b.foreground);
        w.I32(b.sprite);
        w.U32(b.htiled);
        w.U32(b.vtiled);
        w.U32(b.stretch);
        w.U32(b.colour);
        w.F32(b.imageIndex);
        w.F32(b.imageSpeed);
        w.I32(b.speedType);
        break;
      }
      case RoomLayerType::Instances:
        w.U32(static_cast<uint32_t>(l.instances.size()));
        // An entry is a place in the room's own instance list and is replaced by that instance's
        // final id. A number outside the list is written unchanged: with two placed instances, 1
        // becomes the second one's id, while 100005 stays 100005.
        for (int32_t place : l.instances)
          w.I32(place >= 0 && static_cast<size_t>(place) < placedIds.size() ? placedIds[static_cast<size_t>(place)] : place);
        break;
      case RoomLayerType::Assets: {
        // Three words for the offsets of the tile, sprite and sequence lists, in that order. A
        // list that is empty leaves its word at 0 and writes no table.
        const size_t lists = w.Pos();
        for (int n = 0; n < 3; ++n) w.U32(0);
        if (!l.tiles.empty()) {
          w.Patch32(lists, static_cast<uint32_t>(w.Pos()));
          w.OffsetTable(l.tiles.size(), [&](size_t e) { WriteTileDefinition(w, l.tiles[e]); });
        }
        if (!l.sprites.empty()) {
          w.Patch32(lists + 4, static_cast<uint32_t>(w.Pos()));
          w.OffsetTable(l.sprites.size(), [&](size_t e) {
            const RoomLayerSprite& s = l.sprites[e];
            OptionalText(w, s.name);
            w.I32(s.sprite);
            w.I32(s.x);
            w.I32(s.y);
            w.F32(s.xscale);
            w.F32(s.yscale);
            w.U32(s.colour);
            w.F32(s.imageSpeed);
            w.I32(s.speedType);
            w.F32(s.imageIndex);
            w.F32(s.angle);
          });
        }
        if (!l.sequences.empty()) {
          w.Patch32(lists + 8, static_cast<uint32_t>(w.Pos()));
          w.OffsetTable(l.sequences.size(), [&](size_t e) {
            const RoomLayerSequence& s = l.sequences[e];
            OptionalText(w, s.name);
            w.I32(s.sequence);
            w.I32(s.x);
            w.I32(s.y);
            w.F32(s.xscale);
            w.F32(s.yscale);
            w.U32(s.colour);
            w.F32(s.speedScale);
            w.I32(s.speedType);
            w.F32(s.headPosition);
            w.F32(s.angle);
          });
        }
        break;
      }
      case RoomLayerType::Tilemap: {
        const RoomLayerTilemap& t = l.tilemap;
        w.I32(t.tileset);
        w.I32(t.width);
        w.I32(t.height);
        // A negative width or height counts as 0, which keeps the conversion to an unsigned size
        // from producing a huge number.
        const size_t cells = static_cast<size_t>(std::max(t.width, 0)) * static_cast<size_t>(std::max(t.height, 0));
        // The cell count follows from the map's size and not from the data: a map of 4 by 3 with
        // 10 tiles gets two cells of 0 at the end, and tiles beyond the twelfth are not written.
        for (size_t c = 0; c < cells; ++c) w.U32(c < t.tiles.size() ? t.tiles[c] : 0);
        break;
      }
    }
  });
}

// Here `ids` is indexed by room and then by instance, as PlacedIds fills it; absent rooms have an
// empty list there.
void WriteROOM(const GameBuilder& g, FormWriter& w, const std::vector<std::vector<int32_t>>& ids) {
  if (g.rooms.empty()) return;
  size_t c = w.BeginChunk("ROOM");
  WriteOptionalTable(w, g.rooms, [&](const Room& r, size_t i) {
    w.Text(r.name);
    OptionalText(w, r.caption);
    w.I32(r.width);
    w.I32(r.height);
    w.I32(r.speed);
    w.U32(r.persistent);
    w.I32(r.colour);
    w.U32(r.showColour);
    w.I32(r.creationCode);
    w.U16(r.flags);
    w.U16(static_cast<uint16_t>(r.version));
    // Remembers where the four offset words begin, because the lists they lead to come after the
    // fixed part of the room.
    size_t lists = w.Pos();  // backgrounds, views, instances, tiles
    for (int k = 0; k < 4; ++k) w.U32(0);
    w.U32(r.physics);
    for (int k = 0; k < 4; ++k) w.U32(0);
    w.F32(r.gravityX);
    w.F32(r.gravityY);
    w.F32(r.pixelsToMetres);
    // Both positions are taken whatever the version, but the words exist only from versions 2 and
    // 3 on. The patches further down repeat the same tests, or they would overwrite the first
    // list.
    const size_t layerList = w.Pos();
    if (r.version >= 2) w.U32(0);  // layer list, patched below
    const size_t sequenceList = w.Pos();
    if (r.version >= 3) w.U32(0);  // sequence list, patched below when there is one
    // Points the k-th of the four words at the current position, then writes the table there: list
    // 2, the instances, patches the word at lists + 8.
    auto list = [&](int k, size_t count, auto&& entry) {
      w.Patch32(lists + 4 * static_cast<size_t>(k), static_cast<uint32_t>(w.Pos()));
      w.OffsetTable(count, entry);
    };
    // Backgrounds and views are eight entries each, used or not, so neither depends on a count in
    // the room.
    list(0, 8, [&](size_t e) {
      const RoomBackgroundEntry& b = r.backgrounds[e];
      for (int32_t x : {b.visible, b.foreground, b.background, b.x, b.y, b.htiled, b.vtiled, b.hspeed, b.vspeed,
                        b.stretch})
        w.I32(x);
    });
    list(1, 8, [&](size_t e) {
      const RoomViewEntry& v = r.views[e];
      for (int32_t x : {v.visible, v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY, v.portWidth,
                        v.portHeight, v.borderX, v.borderY, v.speedX, v.speedY, v.object})
        w.I32(x);
    });
    list(2, r.instances.size(), [&](size_t e) {
      const RoomInstance& inst = r.instances[e];
      w.I32(inst.x);
      w.I32(inst.y);
      w.I32(inst.object);
      w.I32(ids[i][e]);
      w.I32(inst.creationCode);
      w.F32(inst.xscale);
      w.F32(inst.yscale);
      w.F32(inst.imageSpeed);
      w.I32(inst.imageIndex);
      w.U32(inst.colour);
      w.F32(inst.angle);
      w.I32(inst.preCreateCode);
    });
    list(3, r.tiles.size(), [&](size_t e) { WriteTileDefinition(w, r.tiles[e]); });
    if (r.version >= 2) {
      // Patched before the call, because the layer table begins exactly at the current position.
      w.Patch32(layerList, static_cast<uint32_t>(w.Pos()));
      WriteRoomLayers(w, r, ids[i]);
    }
    // An empty list leaves the word at 0 and writes no count.
    if (r.version >= 3 && !r.sequences.empty()) {
      w.Patch32(sequenceList, static_cast<uint32_t>(w.Pos()));
      w.U32(static_cast<uint32_t>(r.sequences.size()));
      for (int32_t index : r.sequences) w.I32(index);
    }
  });
  w.EndChunk(c);
}

// TAGS: version 1, the tag names, then the asset entries (key = index in the
// low 24 bits, type in the high 8; the tag count; the tag names).
void WriteTAGS(const GameBuilder& g, FormWriter& w) {
  if (g.tagNames.empty() && g.assetTags.empty()) return;
  // Starts from the stated names, so that they keep their order, and adds each name that only an
  // asset uses once, at its first appearance.
  std::vector<std::string> names = g.tagNames;
  for (const AssetTags& a : g.assetTags)
    for (const std::string& t : a.tags)
      if (std::find(names.begin(), names.end(), t) == names.end()) names.push_back(t);
  size_t c = w.BeginChunk("TAGS");
  w.U32(1);
  w.U32(static_cast<uint32_t>(names.size()));
  for (const std::string& n : names) w.Text(n);
  w.OffsetTable(g.assetTags.size(), [&](size_t i) {
    const AssetTags& a = g.assetTags[i];
    // Index 5 of type 2 becomes 0x02000005. An index wider than 24 bits would lose its upper part.
    w.U32((static_cast<uint32_t>(a.index) & 0xFFFFFFu) | (static_cast<uint32_t>(a.type) << 24));
    w.U32(static_cast<uint32_t>(a.tags.size()));
    for (const std::string& t : a.tags) w.Text(t);
  });
  w.EndChunk(c);
}

// Build calls this after each place a raw chunk can name. Chunks for one place keep their order in
// rawChunks, and they are written even when the chunk they name was left out for want of content.
void WriteRaw(const GameBuilder& g, FormWriter& w, const std::string& after) {
  for (const RawChunk& r : g.rawChunks) {
    if (r.after != after) continue;
    size_t c = w.BeginChunk(r.tag);
    w.Bytes(r.body.data(), r.body.size());
    w.EndChunk(c);
  }
}

}  // namespace

// Returns the block's index, which is how scripts, events and rooms refer to code. The Add methods
// below do the same for their lists; because items are appended, indices handed out earlier stay
// valid.
int32_t GameBuilder::AddCode(CodeBlock block) {
  code.push_back(std::move(block));
  return static_cast<int32_t>(code.size() - 1);
}

// A linear search that gives the first block of that name, or -1. The other Find methods work
// alike, but those also pass over absent slots, whose indices still count.
int32_t GameBuilder::FindCode(const std::string& name) const {
  for (size_t i = 0; i < code.size(); ++i)
    if (code[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t GameBuilder::AddPath(Path path) {
  paths.emplace_back(std::move(path));
  return static_cast<int32_t>(paths.size() - 1);
}

int32_t GameBuilder::FindPath(const std::string& name) const {
  for (size_t i = 0; i < paths.size(); ++i)
    if (paths[i] && paths[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

// Stores the sound and, when there is data, puts it in the list its group selects: groups above 0
// go to their own file, the rest to the main one. Without data the sound keeps the audoIndex it
// came with.
int32_t GameBuilder::AddSound(Sound sound, std::optional<std::vector<uint8_t>> data) {
  if (data) {
    AudioEntries& entries = sound.group > 0 ? groupAudio[sound.group] : audio;
    // Taken before the push, so it is the index the data is about to get. The first sounds of
    // group 1 and group 2 both get 0.
    sound.audoIndex = static_cast<int32_t>(entries.size());
    entries.push_back(std::move(data));
  }
  sounds.emplace_back(std::move(sound));
  return static_cast<int32_t>(sounds.size() - 1);
}

// Builds the separate file of one audio group. A group that has no data yields a valid file with
// an empty table and not an error.
std::vector<uint8_t> GameBuilder::BuildAudioGroupFile(int32_t group) const {
  FormWriter w;
  w.BeginForm();
  size_t c = w.BeginChunk("AUDO");
  auto it = groupAudio.find(group);
  WriteAudioEntries(w, it != groupAudio.end() ? it->second : AudioEntries{});
  w.EndChunk(c);
  // Marks the end of the part to keep, before Finish appends its own chunk.
  const uint32_t audoEnd = static_cast<uint32_t>(w.Pos());
  std::vector<uint8_t> bytes = w.Finish();
  // Finish adds an (empty) STRG chunk; a group file holds its AUDO chunk only.
  bytes.resize(audoEnd);
  // Finish counted the string chunk in the form's size, so the size is worked out again for the
  // shortened file and written over bytes 4 to 7.
  const uint32_t formSize = audoEnd - 8;
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(formSize >> (8 * i));
  return bytes;
}

int32_t GameBuilder::AddScript(Script script) {
  scripts.emplace_back(std::move(script));
  return static_cast<int32_t>(scripts.size() - 1);
}

int32_t GameBuilder::AddObject(Object object) {
  objects.emplace_back(std::move(object));
  return static_cast<int32_t>(objects.size() - 1);
}

int32_t GameBuilder::FindObject(const std::string& name) const {
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i] && objects[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t GameBuilder::AddRoom(Room room) {
  rooms.emplace_back(std::move(room));
  return static_cast<int32_t>(rooms.size() - 1);
}

int32_t GameBuilder::AddSprite(Sprite sprite) {
  sprites.emplace_back(std::move(sprite));
  return static_cast<int32_t>(sprites.size() - 1);
}

int32_t GameBuilder::FindSprite(const std::string& name) const {
  for (size_t i = 0; i < sprites.size(); ++i)
    if (sprites[i] && sprites[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t GameBuilder::AddBackground(Background background) {
  backgrounds.emplace_back(std::move(background));
  return static_cast<int32_t>(backgrounds.size() - 1);
}

int32_t GameBuilder::AddFont(Font font) {
  fonts.emplace_back(std::move(font));
  return static_cast<int32_t>(fonts.size() - 1);
}

int32_t GameBuilder::FindSequence(const std::string& name) const {
  for (size_t i = 0; i < sequences.size(); ++i)
    if (sequences[i] && sequences[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t GameBuilder::FindCurve(const std::string& name) const {
  for (size_t i = 0; i < curves.size(); ++i)
    if (curves[i] && curves[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t GameBuilder::FindFont(const std::string& name) const {
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i] && fonts[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t GameBuilder::FindBackground(const std::string& name) const {
  for (size_t i = 0; i < backgrounds.size(); ++i)
    if (backgrounds[i] && backgrounds[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

// Decides how a size can be written, and WriteFONT and FontSize_Refusal both follow it. Size 12 is
// Whole in any version; 12.5 is Float from version 17 on and Unwritable before; -12.5 is
// Unwritable in all of them.
FontSizeForm FontSize_Form(float size, int headerVersion) {
  // The upper bound is exclusive because 2147483648 is the first float past the 32-bit range. A
  // size that is not a number fails the first comparison and, not being finite, ends as
  // Unwritable.
  if (size == std::trunc(size) && size >= -2147483648.0f && size < 2147483648.0f) return FontSizeForm::Whole;
  // The float form marks itself with the top bit, which a float's sign
  // takes: only a positive fraction has it.
  return headerVersion >= 17 && std::isfinite(size) && size > 0 ? FontSizeForm::Float : FontSizeForm::Unwritable;
}

// Explains a size that FontSize_Form found unwritable; for other sizes its answer means nothing.
// The tests go from range to version to sign, so the last message is reached only by a fraction in
// a version that could hold a positive one.
std::string FontSize_Refusal(float size, int headerVersion) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", double(size));
  if (size == std::trunc(size)) return std::string("size ") + text + " is out of range (a whole size is a 32-bit number)";
  if (headerVersion < 17)
    return std::string("size ") + text + ": a fraction needs header version 17 or later (it has " +
           std::to_string(headerVersion) + ", which writes whole sizes)";
  return std::string("size ") + text + ": a fraction is written as a positive float (the sign bit marks the form)";
}

void WriteFONT(const GameBuilder& g, FormWriter& w, const EntryLayout& entries) {
  if (g.fonts.empty()) return;
  const bool extended = g.header.version >= 17;
  size_t c = w.BeginChunk("FONT");
  WriteOptionalTable(w, g.fonts, [&](const Font& f, size_t) {
    w.Text(f.name);
    // A font without a display name shows its asset name.
    w.Text(f.displayName.empty() ? f.name : f.displayName);
    const FontSizeForm form = FontSize_Form(f.size, g.header.version);
    if (form == FontSizeForm::Unwritable)
      throw std::invalid_argument("font '" + f.name + "': " + FontSize_Refusal(f.size, g.header.version));
    if (form == FontSizeForm::Float) {
      uint32_t bits;
      std::memcpy(&bits, &f.size, 4);
      // For 12.5 the bits 0x41480000 become 0xC1480000. A whole size is written as an integer
      // instead, and a positive one has this bit clear, which tells the two forms apart.
      w.U32(bits | 0x80000000u);
    } else {
      w.I32(int32_t(f.size));
    }
    w.U32(f.bold);
    w.U32(f.italic);
    // Three values share the word: the first character in the low 16 bits, the character set in
    // the next 8, and the antialias level plus one at the top. First 32, set 1 and level 1 give
    // 0x02010020.
    w.U32((uint32_t(f.first) & 0xFFFFu) | (uint32_t(f.charset) & 0xFFu) << 16 | uint32_t(f.antialias + 1) << 24);
    w.I32(f.last);
    w.U32(entries.Offset(f.entry));
    w.F32(f.xscale);
    w.F32(f.yscale);
    if (extended) w.I32(f.ascenderOffset);
    w.OffsetTable(f.glyphs.size(), [&](size_t i) {
      const FontGlyph& gl = f.glyphs[i];
      w.U16(gl.ch);
      for (int16_t v : {gl.x, gl.y, gl.width, gl.height, gl.shift, gl.offset}) w.U16(uint16_t(v));
      // The kerning pairs follow their glyph inside its record, so glyph records differ in length
      // and are reached through the table.
      w.U16(uint16_t(gl.kerning.size()));
      for (const auto& [before, amount] : gl.kerning) {
        w.U16(before);
        w.U16(uint16_t(amount));
      }
    });
  });
  w.EndChunk(c);
}

void WriteTGIN(const GameBuilder& g, FormWriter& w) {
  if (g.textureGroups.empty()) return;
  size_t c = w.BeginChunk("TGIN");
  w.U32(1);  // version
  w.OffsetTable(g.textureGroups.size(), [&](size_t i) {
    const TextureGroupDef& t = g.textureGroups[i];
    w.Text(t.name);
    size_t lists = w.Pos();
    for (int k = 0; k < 5; ++k) w.U32(0);
    int k = 0;
    // The order of the lists here is the order of the five words above, as k advances with them;
    // swapping two would swap their meaning in the file.
    for (const std::vector<int32_t>* list : {&t.pages, &t.sprites, &t.skeletalSprites, &t.fonts, &t.tilesets}) {
      w.Patch32(lists + 4 * size_t(k++), static_cast<uint32_t>(w.Pos()));
      w.U32(static_cast<uint32_t>(list->size()));
      for (int32_t v : *list) w.I32(v);
    }
  });
  w.EndChunk(c);
}

void WriteSHDR(const GameBuilder& g, FormWriter& w) {
  if (g.shaders.empty()) return;
  size_t c = w.BeginChunk("SHDR");
  w.OffsetTable(g.shaders.size(), [&](size_t i) {
    // Returning false tells the table that this slot has no record, which keeps the later shaders
    // at their indices.
    if (!g.shaders[i]) return false;
    const Shader& s = *g.shaders[i];
    w.Text(s.name);
    // The top bit says that a version word follows the attributes, so a shader without a version
    // ends at its attribute names.
    w.U32(static_cast<uint32_t>(s.kind) | (s.version ? 0x80000000u : 0u));
    for (const std::optional<std::string>& text : s.texts) text ? w.Text(*text) : w.NoText();
    s.vertexError ? w.Text(*s.vertexError) : w.NoText();
    s.pixelError ? w.Text(*s.pixelError) : w.NoText();
    w.U32(static_cast<uint32_t>(s.attributes.size()));
    for (const std::string& a : s.attributes) w.Text(a);
    if (s.version) {
      w.I32(*s.version);
      // The two tests add up: version 1 writes eight zero words, version 2 and later write twelve.
      if (*s.version >= 1)
        for (int k = 0; k < 8; ++k) w.U32(0);  // four (offset, size) pairs
      if (*s.version >= 2)
        for (int k = 0; k < 4; ++k) w.U32(0);  // two offsets, each with a word not read
    }
    return true;
  });
  w.EndChunk(c);
}

// Leaves the builder unchanged, so it can be called again with the same result. What has to be
// worked out, such as instance ids, goes into local copies.
std::vector<uint8_t> GameBuilder::Build() const {
  FormWriter w;
  w.BeginForm();
  // AssembleCodeBlock hands out positions in `strings`, so these texts must enter the pool first
  // and in order. A repeated text among them would shift the index of each one after it.
  for (const std::string& s : strings) w.StringIndex(s);
  // Placed instances without an id follow the header's last instance id,
  // which then covers them.
  Header h = header;
  // Done before anything that uses ids, because the header is written first and has to state the
  // last id that the rooms will use.
  const PlacedInstanceIds placed = PlacedIds(*this);
  if (placed.problem)
    throw std::invalid_argument("room '" + rooms[placed.problem->room]->name + "': " + placed.problem->message);
  h.lastInstanceId = placed.lastId;
  const std::vector<std::vector<int32_t>>& ids = placed.ids;
  // File order: the header first, EXTN before the code (its function names
  // resolve the code's calls), PATH, SCPT, OBJT and ROOM before TPAG, then
  // SPRT and BGND (which name TPAG entries by offset), then TXTR;
  // code and its links after the content chunks. Raw chunks follow the chunk
  // they name.
  WriteGEN8(h, w);
  WriteRaw(*this, w, header.tag);
  WriteOPTN(*this, w);
  WriteRaw(*this, w, "OPTN");
  WriteLANG(*this, w);
  WriteRaw(*this, w, "LANG");
  WriteEXTN(*this, w);
  WriteRaw(*this, w, "EXTN");
  WriteSOND(*this, w);
  WriteRaw(*this, w, "SOND");
  WriteAGRP(*this, w);
  WriteRaw(*this, w, "AGRP");
  WritePATH(*this, w);
  WriteRaw(*this, w, "PATH");
  WriteSCPT(*this, w);
  WriteRaw(*this, w, "SCPT");
  WriteSHDR(*this, w);
  WriteRaw(*this, w, "SHDR");
  WriteOBJT(*this, w);
  WriteRaw(*this, w, "OBJT");
  WriteACRV(*this, w);
  WriteRaw(*this, w, "ACRV");
  WriteSEQN(*this, w);
  WriteRaw(*this, w, "SEQN");
  WriteTAGS(*this, w);
  WriteRaw(*this, w, "TAGS");
  // Receives the same ids that the header's counter was raised for.
  WriteROOM(*this, w, ids);
  WriteRaw(*this, w, "ROOM");
  const EntryLayout entries{WriteTPAG(*this, w)};
  WriteRaw(*this, w, "TPAG");
  WriteSPRT(*this, w, entries);
  WriteRaw(*this, w, "SPRT");
  WriteBGND(*this, w, entries);
  WriteRaw(*this, w, "BGND");
  WriteFONT(*this, w, entries);
  WriteRaw(*this, w, "FONT");
  WriteTGIN(*this, w);
  WriteRaw(*this, w, "TGIN");
  WriteTXTR(*this, w);
  WriteRaw(*this, w, "TXTR");
  WriteAUDO(*this, w);
  WriteRaw(*this, w, "AUDO");
  // The layout is kept because the two writers below return to this bytecode and link the names in
  // it.
  CodeLayout layout = WriteCODE(*this, w);
  WriteRaw(*this, w, "CODE");
  WriteVARI(*this, w, layout);
  WriteFUNC(*this, w, layout);
  WriteIndexList(w, "GLOB", globalInit);
  WriteIndexList(w, "QVEN", gameEnd);
  // Raw chunks that name no predecessor go at the end, ahead of the string pool that Finish adds.
  WriteRaw(*this, w, "");
  return w.Finish();
}

// Makes the table from code offsets to text positions for each block that has a listing, and
// gathers the listings. Without a single listing there is no debug file, and the result is empty.
std::optional<std::vector<uint8_t>> GameBuilder::BuildDebugFile() const {
  DebugFile file;
  file.codeTables.resize(code.size());
  file.sources.resize(code.size());
  file.sharedSourceOf.assign(code.size(), -1);
  // The listings of a source file's blocks, at their lines, in one text:
  // the file's other lines are left empty. (A block whose lines another
  // took, as blocks made by a program may, keeps a text of its own.)
  std::vector<size_t> order;
  for (size_t i = 0; i < code.size(); ++i)
    if (!code[i].sourceText.empty() && code[i].sourceLine > 0) order.push_back(i);
  // Ascending lines let the shared text be built by appending; the stable sort keeps blocks of the
  // same line in code order.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return code[a].sourceLine < code[b].sourceLine; });
  std::string shared;
  uint32_t lines = 0;  // line breaks in `shared`
  uint32_t chars = 0;  // its characters (a line table counts in characters)
  std::vector<int64_t> placedAt(code.size(), -1);
  for (size_t i : order) {
    const CodeBlock& b = code[i];
    // The text has already passed this block's line, so the block stays out of the shared text;
    // its placedAt of -1 then gives it its own.
    if (b.sourceLine < lines) continue;
    shared.append(b.sourceLine - lines, '\n');
    chars += b.sourceLine - lines;
    lines = b.sourceLine;
    placedAt[i] = int64_t(chars);
    shared += b.sourceText;
    for (unsigned char ch : b.sourceText) {
      if ((ch & 0xC0) == 0x80) continue;  // a continuation byte is part of its character
      ++chars;
      if (ch == '\n') ++lines;
    }
  }
  bool any = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const CodeBlock& b = code[i];
    if (b.sourceText.empty()) continue;
    any = true;
    // Moves positions from the listing's own start to the shared text: position 4 of a listing
    // placed at 7 becomes 11. A block with a text of its own needs no shift.
    uint32_t base = 0;
    if (placedAt[i] >= 0) {
      base = uint32_t(placedAt[i]);
      // The number 0 is right for each such block, since at most one shared text is made here.
      file.sharedSourceOf[i] = 0;
    } else {
      file.sources[i] = b.sourceText;
    }
    // A line entry holds from its code offset on; a run names the line of
    // its pc, which has moved past the instruction it runs (and a frame's,
    // past its call): each instruction's entry starts one byte into it, so
    // that the pc anywhere up to its end finds it.
    std::vector<uint32_t> table;
    for (const auto& [offset, position] : b.sourcePositions) {
      // Instructions at 0 and 8 get entries at 1 and 9, so a pc of 8, just past the first
      // instruction, still finds the first one's line.
      table.push_back(offset + kLineEntryBias);
      table.push_back(base + position);
    }
    file.codeTables[i] = std::move(table);
  }
  if (!any) return std::nullopt;
  if (!shared.empty()) file.sharedSources.push_back(std::move(shared));
  return file.Build();
}

std::vector<uint8_t> DebugFile::Build() const {
  FormWriter w;
  w.BeginForm();
  // Offsets in the debug file count from its own start; its texts live in
  // its own SCPT records, so nothing goes through the string pool.
  size_t c = w.BeginChunk("DBGI");
  w.U32(static_cast<uint32_t>(codeTables.size()));
  std::vector<const std::vector<uint32_t>*> records;  // the present tables, each a record
  for (const auto& t : codeTables) {
    // Each code block gets the number of its table's record, or -1: tables present, absent and
    // present give 0, -1 and 1. The records themselves hold only the present ones.
    w.I32(t ? static_cast<int32_t>(records.size()) : -1);
    if (t) records.push_back(&*t);
  }
  w.OffsetTable(records.size(), [&](size_t r) {
    w.U32(static_cast<uint32_t>(records[r]->size()));
    for (uint32_t x : *records[r]) w.U32(x);
  });
  w.EndChunk(c);

  c = w.BeginChunk("INST");
  w.OffsetTable(instances.size(), [&](size_t i) {
    const Instance& in = instances[i];
    w.U32(in.key);
    // The name follows directly after this word, hence the 4; an instance without a name has 0 and
    // ends here.
    w.U32(in.name ? static_cast<uint32_t>(w.Pos() + 4) : 0);
    if (!in.name) return;
    // One byte more than the size takes in the zero that ends the text.
    w.Bytes(in.name->c_str(), in.name->size() + 1);
    while (w.Pos() % 4) w.U8(0);
  });
  w.EndChunk(c);

  c = w.BeginChunk("SCPT");
  w.U32(0);
  size_t offsets = w.Pos();
  for (size_t i = 0; i < sources.size(); ++i) w.U32(0);
  // A text's record: the offset of its text, then the text.
  auto record = [&](const std::string& text) {
    const uint32_t at = static_cast<uint32_t>(w.Pos());
    // The record's first word leads to the text right behind it, so a block reaches its text in
    // two steps: its slot gives the record, the record gives the text.
    w.U32(at + 4);
    w.Bytes(text.c_str(), text.size() + 1);
    return at;
  };
  std::vector<uint32_t> shared;
  // Shared texts are written once, before the slots are filled, so that several blocks can point
  // at the same record.
  for (const std::string& text : sharedSources) shared.push_back(record(text));
  for (size_t i = 0; i < sources.size(); ++i) {
    // A text of its own takes precedence over a shared one. A block with neither, or with a shared
    // number out of range, keeps 0.
    if (sources[i]) {
      w.Patch32(offsets + 4 * i, record(*sources[i]));
    } else if (i < sharedSourceOf.size() && sharedSourceOf[i] >= 0 && size_t(sharedSourceOf[i]) < shared.size()) {
      w.Patch32(offsets + 4 * i, shared[size_t(sharedSourceOf[i])]);
    }
  }
  w.EndChunk(c);
  std::vector<uint8_t> bytes = w.Finish();
  // Finish adds an (empty) STRG chunk, which the debug reader ignores.
  return bytes;
}

// Writes to a temporary name beside the target and renames it when all is written, so a failed
// write leaves an existing file at `path` as it was. Returns false on failure; `reason` may be
// null.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason) {
  const std::string temp = path + ".new" + std::to_string(getpid());
  int error = 0;
  // Keeps the first error, as later steps may fail because of it, and uses EIO when a call failed
  // without setting errno.
  auto failed = [&] {
    if (!error) error = errno ? errno : EIO;
  };
  errno = 0;
  // The x mode refuses to open a name that already exists. In that case the other branch runs,
  // which does not delete the file found there.
  if (FILE* f = std::fopen(temp.c_str(), "wbx")) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) failed();
    // Closed even after a failed write, and its result counts too, since buffered data may fail as
    // late as this.
    if (std::fclose(f) != 0) failed();
    if (!error && std::rename(temp.c_str(), path.c_str()) != 0) failed();
    // May change errno, which is why the message below is made from the saved number.
    if (error) std::remove(temp.c_str());
  } else {
    failed();
  }
  if (error && reason) *reason = std::strerror(error);
  return !error;
}

}  // namespace gamebuild
