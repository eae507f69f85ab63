/*
 * Turns tag texts into one shared address per name and stores those addresses in a list per asset,
 * so a tag test is a pointer comparison. Texts come from the chunk through the loader or from
 * callers through TagManager_InternTags, and only interned ones may be stored or compared. Calls
 * about one asset go through Find by key, while the queries by tag walk the whole asset table.
 * Names taken from the chunk are borrowed, so the game image must outlive the tables.
 */
#include "game/tag_manager.h"

#include <cstring>

#include "base/console.h"
#include "base/game_data.h"
#include "base/hash_map.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "game/asset_query.h"

namespace {

constexpr int32_t kInitialCapacity = 128;
constexpr int32_t kFirstResultRoom = 256;

using NameTable = CHashMap<const char*, const char*>;
using AssetTable = CHashMap<int32_t, TagList*>;

struct TagManagerState {
  NameTable* names = nullptr;
  AssetTable* assets = nullptr;
  // Names first met at run time (owned copies); names from the chunk live in
  // the game image.
  char** owned = nullptr;
  int32_t ownedCount = 0;
  int32_t ownedCapacity = 0;
};
TagManagerState g_Tags;

void EnsureTables() {
  if (!g_Tags.names) g_Tags.names = new NameTable(kInitialCapacity);
  if (!g_Tags.assets) g_Tags.assets = new AssetTable(kInitialCapacity);
}

void FreeList(TagList* list) {
  if (!list) return;
  KX_FREE(list->tags);
  delete list;
}

// Takes a text the name table does not hold yet. The table keeps the copy as both key and value,
// so the caller's buffer may go away afterwards, and the owned array records it for
// TagManager_Free. Room grows 16, 32, 64.
const char* InternCopy(const char* text) {
  TagManagerState& t = g_Tags;
  if (t.ownedCount == t.ownedCapacity) {
    t.ownedCapacity = t.ownedCapacity ? t.ownedCapacity * 2 : 16;
    t.owned = static_cast<char**>(KX_REALLOC(t.owned, sizeof(char*) * size_t(t.ownedCapacity)));
  }
  char* copy = Common_CopyText(text);
  t.owned[t.ownedCount++] = copy;
  t.names->Insert(copy, copy);
  return copy;
}

// Compares addresses, not characters: a tag that was not interned first counts as missing even
// when its text matches.
bool Holds(const TagList* list, const char* tag) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->tags[i] == tag) return true;
  return false;
}

bool HoldsAny(const TagList* list, const char* const* tags, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (Holds(list, tags[i])) return true;
  return false;
}

// Index 5 of type 2 is looked up as 0x02000005. Nothing is created here, so a look-up before the
// tables exist gives null.
TagList* Find(int32_t index, int32_t type) {
  if (!g_Tags.assets) return nullptr;
  TagList** found = g_Tags.assets->Find(int32_t(TagManager_AssetKey(index, type)));
  return found ? *found : nullptr;
}

// A list of texts interned in a copy the caller frees; null when none is left.
const char** InternedCopy(const char* const* texts, int32_t count, int32_t* kept) {
  *kept = 0;
  if (!texts || count <= 0) return nullptr;
  // TagManager_InternTags overwrites its array, so working on a copy leaves the caller's list as
  // it was.
  auto* copy = static_cast<const char**>(KX_ALLOC(sizeof(char*) * size_t(count)));
  std::memcpy(copy, texts, sizeof(char*) * size_t(count));
  *kept = TagManager_InternTags(copy, count, false);
  if (*kept == 0) {
    KX_FREE(copy);
    return nullptr;
  }
  return copy;
}

// Appends to a result array that starts with room for 256 and doubles.
template <typename T>
void Append(T*& array, int32_t& length, int32_t& capacity, T value) {
  if (length == capacity) {
    capacity = capacity ? capacity * 2 : kFirstResultRoom;
    array = static_cast<T*>(KX_REALLOC(array, sizeof(T) * size_t(capacity)));
  }
  array[length++] = value;
}

}  // namespace

bool TagManager_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  EnsureTables();
  const int32_t version = int32_t(GameData_BodyWord(body, length, 0, "TAGS version"));
  if (version != kTagsVersion) {
    DebugConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", version, kTagsVersion);
    return false;
  }
  const uint32_t nameCount = GameData_BodyWord(body, length, 1, "TAGS name count");
  // Every check is made before a table changes: a damaged chunk leaves both
  // empty.
  const size_t countWord = size_t(nameCount) + 2;
  // countWord is the position of the entry count, which must itself lie inside the body: with 3
  // names it is word 5, so the body needs at least 6 words, 24 bytes. The sum is made in size_t so
  // that a huge name count does not wrap on 64-bit builds.
  if (countWord >= length / 4) GameData_Damaged("TAGS: %u tag names do not fit the chunk", nameCount);
  const uint32_t entryCount = GameData_BodyWord(body, length, countWord, "TAGS entry count");
  if (countWord + 1 + size_t(entryCount) > length / 4)
    GameData_Damaged("TAGS: %u asset entries do not fit the chunk", entryCount);
  for (uint32_t i = 0; i < nameCount; ++i) GameData_Text(GameData_BodyWord(body, length, 2 + i, "TAGS name"), "tag name");
  for (uint32_t i = 0; i < entryCount; ++i) {
    const uint32_t at = GameData_BodyWord(body, length, countWord + 1 + i, "TAGS entry");
    const uint32_t tags = GameData_U32(GameData_At(at, 8, "tag entry") + 4);
    const uint8_t* offsets = GameData_At(at, 8 + size_t(tags) * 4, "tag entry names") + 8;
    for (uint32_t k = 0; k < tags; ++k) GameData_Text(GameData_U32(offsets + 4 * k), "tag name");
  }

  for (uint32_t i = 0; i < nameCount; ++i) {
    const char* name = GameData_Text(GameData_BodyWord(body, length, 2 + i, "TAGS name"), "tag name");
    if (name && !g_Tags.names->Contains(name)) g_Tags.names->Insert(name, name);
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    const uint32_t at = GameData_BodyWord(body, length, countWord + 1 + i, "TAGS entry");
    const uint8_t* entry = GameData_At(at, 8, "tag entry");
    const int32_t key = GameData_I32(entry);
    const int32_t tags = GameData_I32(entry + 4);
    auto* list = new TagList();
    // Room for one pointer even when the entry has no tags, though capacity then stays 0 and a
    // later add reallocates. Null names and duplicates are skipped below, which can only leave
    // count under capacity.
    list->tags = static_cast<const char**>(KX_ALLOC(sizeof(char*) * size_t(tags > 0 ? tags : 1)));
    list->capacity = tags;
    for (int32_t k = 0; k < tags; ++k) {
      const char* name = GameData_Text(GameData_U32(entry + 8 + 4 * k), "tag name");
      if (!name) continue;
      // An entry naming a text the name list lacks still gets one interned
      // address per name, so tags compare by address.
      const char** known = g_Tags.names->Find(name);
      if (!known) g_Tags.names->Insert(name, name);
      const char* interned = known ? *known : name;
      if (!Holds(list, interned)) list->tags[list->count++] = interned;
    }
    // The table stores plain pointers, so a list already held under this key is freed before the
    // new one takes its place.
    if (TagList** old = g_Tags.assets->Find(key)) FreeList(*old);
    g_Tags.assets->Insert(key, list);
  }
  return true;
}

int32_t TagManager_InternTags(const char** texts, int32_t count, bool add) {
  if (!texts || count <= 0) return 0;
  EnsureTables();
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* text = texts[i];
    if (!text) continue;
    const char** known = g_Tags.names->Find(text);
    const char* interned = known ? *known : nullptr;
    if (!interned && add && *text) interned = InternCopy(text);
    // kept never runs ahead of i, so no unread text is overwritten. With add false, {known a,
    // unknown, known b} becomes {a, b, b} and gives 2; slots past the returned count are
    // leftovers.
    if (interned) texts[kept++] = interned;
  }
  return kept;
}

bool TagManager_AddTags(int32_t index, int32_t type, const char** texts, int32_t count) {
  if (index < 0) return false;
  EnsureTables();
  TagList* list = Find(index, type);
  if (!list) {
    list = new TagList();
    // The entry is stored before the texts are looked at, so it stays even when none is usable;
    // the asset then has an empty list instead of none.
    g_Tags.assets->Insert(int32_t(TagManager_AssetKey(index, type)), list);
  }
  const int32_t n = TagManager_InternTags(texts, count, true);
  const int32_t before = list->count;
  for (int32_t i = 0; i < n; ++i) {
    if (Holds(list, texts[i])) continue;
    if (list->count == list->capacity) {
      // Growing by n covers every text still to come, so one call reallocates at most once: 3 full
      // slots and n = 2 give 5.
      list->capacity = list->count + n;
      list->tags = static_cast<const char**>(KX_REALLOC(list->tags, sizeof(char*) * size_t(list->capacity)));
    }
    list->tags[list->count++] = texts[i];
  }
  return list->count > before;
}

bool TagManager_RemoveTags(int32_t index, int32_t type, const char** texts, int32_t count) {
  if (index < 0) return false;
  TagList* list = Find(index, type);
  if (!list) return false;
  const int32_t n = TagManager_InternTags(texts, count, false);
  bool removed = false;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = 0; k < list->count; ++k) {
      if (list->tags[k] != texts[i]) continue;
      // Removing A from {A, B, C} leaves {C, B}, so the order is not kept. A list holds a tag only
      // once, so the search can stop at the first match.
      list->tags[k] = list->tags[--list->count];
      removed = true;
      break;
    }
  }
  return removed;
}

bool TagManager_ClearTags(int32_t index, int32_t type) {
  if (index < 0) return false;
  TagList* list = Find(index, type);
  if (!list) return false;
  // The array and the table entry stay for reuse, so TagManager_GetAssetTags then gives a list
  // with count 0, not null.
  list->count = 0;
  return true;
}

const TagList* TagManager_GetAssetTags(int32_t index, int32_t type) { return index < 0 ? nullptr : Find(index, type); }

bool TagManager_HasTags(int32_t index, int32_t type, const char** texts, int32_t count, bool all) {
  const TagList* list = index < 0 ? nullptr : Find(index, type);
  if (!list) return false;
  // This rewrites the caller's array. An unknown text does not count against `all`: asking for one
  // held tag and one unknown text answers true.
  const int32_t n = TagManager_InternTags(texts, count, false);
  if (n == 0) return all;
  for (int32_t i = 0; i < n; ++i) {
    const bool held = Holds(list, texts[i]);
    if (all && !held) return false;
    if (!all && held) return true;
  }
  return all;
}

int32_t* TagManager_GetAssetIds(const char** texts, int32_t count, int32_t type, int32_t* length) {
  *length = 0;
  int32_t kept = 0;
  const char** tags = InternedCopy(texts, count, &kept);
  if (!tags || !g_Tags.assets) {
    KX_FREE(tags);
    return nullptr;
  }
  int32_t* ids = nullptr;
  int32_t capacity = 0;
  int32_t cursor = 0;
  while (AssetTable::Entry* e = g_Tags.assets->NextEntry(cursor)) {
    // The unsigned copy keeps the shift from spreading the sign bit for types of 128 and up. Key
    // 0x02000005 splits into type 2 and index 5.
    const uint32_t key = uint32_t(e->key);
    if (type != -1 && int32_t(key >> 24) != type) continue;
    if (HoldsAny(e->value, tags, kept)) Append(ids, *length, capacity, int32_t(key & 0xFFFFFFu));
  }
  KX_FREE(tags);
  return ids;
}

const char** TagManager_GetAssetNames(const char** texts, int32_t count, int32_t* length) {
  *length = 0;
  int32_t kept = 0;
  const char** tags = InternedCopy(texts, count, &kept);
  if (!tags || !g_Tags.assets) {
    KX_FREE(tags);
    return nullptr;
  }
  const char** names = nullptr;
  int32_t capacity = 0;
  int32_t cursor = 0;
  while (AssetTable::Entry* e = g_Tags.assets->NextEntry(cursor)) {
    if (!HoldsAny(e->value, tags, kept)) continue;
    const uint32_t key = uint32_t(e->key);
    if (const char* name = Asset_GetName(int32_t(key & 0xFFFFFFu), int32_t(key >> 24)))
      Append(names, *length, capacity, name);
  }
  KX_FREE(tags);
  return names;
}

// The lists go before the table that leads to them, and the owned copies after the name table that
// uses them as keys. Resetting the state to nulls and zeros lets EnsureTables start over.
void TagManager_Free() {
  TagManagerState& t = g_Tags;
  if (t.assets) {
    int32_t cursor = 0;
    while (AssetTable::Entry* e = t.assets->NextEntry(cursor)) FreeList(e->value);
  }
  delete t.assets;
  delete t.names;
  for (int32_t i = 0; i < t.ownedCount; ++i) KX_FREE(t.owned[i]);
  KX_FREE(t.owned);
  t = TagManagerState{};
}
