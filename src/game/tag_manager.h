// Asset tags: short texts attached to assets. The tag manager keeps the set
// of known tag names (each interned once: tags are compared by address) and,
// per tagged asset, its list of tags. Both tables start empty (a game without
// a TAGS chunk has no tags until scripts add some) and are freed at shutdown
// (TagManager_Free).
//
// An asset is addressed by the key (index & 0xFFFFFF) | (type << 24): only 24
// index bits are kept. Types are the asset types of asset_query.h.
//
// TAGS chunk body (little-endian words; file offsets of texts, which the
// entries and the name list share):
//   word 0         version, must be 1
//   word 1         tag-name count T
//   words 2..1+T   file offsets of the T tag names
//   word 2+T       asset-entry count A
//   then A words   file offsets of the asset entries
// Asset entry: word 0 the asset key, word 1 the tag count c, then c file
// offsets of tag names.
#pragma once
#include <cstddef>
#include <cstdint>

// An asset's tags: interned names.
struct TagList {
  int32_t count = 0;
  int32_t capacity = 0;
  const char** tags = nullptr;
};

constexpr int32_t kTagsVersion = 1;

// The asset key of an index and a type.
inline uint32_t TagManager_AssetKey(int32_t index, int32_t type) {
  return (uint32_t(index) & 0xFFFFFFu) | (uint32_t(type) << 24);
}

// TAGS reader of the main chunk pass: builds both tables from the chunk (its
// offsets checked against the image). Another version leaves the tables
// empty after a line on the debug console, and gives false.
[[nodiscard]] bool TagManager_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Replaces each text of the list in place by its interned name, compacting
// the list; the number kept. With add false unknown names are dropped; with
// add true unknown non-empty names are copied and entered, empty texts
// dropped.
int32_t TagManager_InternTags(const char** texts, int32_t count, bool add);
// True when at least one tag was new to the asset (its entry is made when
// missing); false for a negative index.
bool TagManager_AddTags(int32_t index, int32_t type, const char** texts, int32_t count);
// True when at least one tag was removed (the last tag takes its place).
bool TagManager_RemoveTags(int32_t index, int32_t type, const char** texts, int32_t count);
// Empties the asset's list; false for a negative index or an untagged asset.
bool TagManager_ClearTags(int32_t index, int32_t type);
// The asset's tag list, or null.
const TagList* TagManager_GetAssetTags(int32_t index, int32_t type);
// With all, whether the asset carries every listed tag; otherwise whether it
// carries any. Texts that are no tag are dropped first; an empty list then
// answers `all`. An untagged asset answers false.
bool TagManager_HasTags(int32_t index, int32_t type, const char** texts, int32_t count, bool all);
// The indices of the assets of a type (any type for -1) that carry any of the
// tags, in table order; a new allocator array (null when empty) that the
// caller frees.
int32_t* TagManager_GetAssetIds(const char** texts, int32_t count, int32_t type, int32_t* length);
// The names of the assets that carry any of the tags (assets without a name
// skipped), in table order; a new allocator array of borrowed texts.
const char** TagManager_GetAssetNames(const char** texts, int32_t count, int32_t* length);
// Frees both tables and the names made at run time (shutdown).
void TagManager_Free();
