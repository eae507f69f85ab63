/*
 * Serves string constants from two tables and keeps string references behind integer handles, all
 * in file-wide state without locking. A table owns copied texts, or, in the game table's case
 * while it has none, reads records straight from the loaded image; lookups test the count on each
 * call to choose. Shared holders are made lazily in Holder, and Ref adds the caller's count on
 * top. Handles work independently of the tables: Put stores a reference, Take gives it back, and
 * leftovers are released in bulk.
 */
#include "vm/vm_strings.h"

#include <cstring>

#include "base/memory_manager.h"
#include "value/ref_string.h"
#include "vm/vm_value_util.h"

namespace {
// The loaded game's STRG records, as the loader handed them over.
struct GameStringRecords {
  const uint8_t* image = nullptr;
  const uint8_t* offsets = nullptr;
  int32_t count = 0;

  const char* Text(int i) const {
    if (i < 0 || i >= count) return nullptr;
    uint32_t offset;
    // Copied bytewise, so the offset table need not be aligned. An offset of 100 puts the text at
    // image + 104, past the length word.
    std::memcpy(&offset, offsets + 4 * size_t(i), 4);
    return reinterpret_cast<const char*>(image + offset + 4);
  }
};
GameStringRecords g_GameStrings;

struct StringTable {
  char** texts = nullptr;
  RefString** refs = nullptr;
  int count = 0;
  int capacity = 0;

  void Clear() {
    for (int i = 0; i < count; ++i) KX_FREE(texts[i]);
    // With texts of its own the table has refCapacity 0 and count bounds refs; while it reads the
    // records, count is 0 and refCapacity does.
    const int held = count > refCapacity ? count : refCapacity;
    for (int i = 0; i < held; ++i) RefString::Release(refs[i]);
    KX_FREE(texts);
    KX_FREE(refs);
    // The reset would turn the flag false, and the game table would no longer fall back to the
    // records.
    const bool game = fromGame;
    *this = StringTable{};
    fromGame = game;
  }
  int Add(const char* text) {
    // Holders made from the records occupy the indices the new texts will take. Kept, they would
    // be overwritten by the null store below without being released.
    if (count == 0 && refCapacity > 0) Clear();  // leave the game's holders
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 64;
      texts = static_cast<char**>(KX_REALLOC(texts, sizeof(char*) * size_t(capacity)));
      refs = static_cast<RefString**>(KX_REALLOC(refs, sizeof(RefString*) * size_t(capacity)));
    }
    texts[count] = VM_StrDup(text);
    refs[count] = nullptr;
    return count++;
  }
  // Without texts of its own the game table reads the loaded game's STRG
  // records; its holders are made on first use and kept by index.
  bool fromGame = false;
  int refCapacity = 0;

  const char* Text(int i) const {
    if (fromGame && count == 0) return g_GameStrings.Text(i);
    return i >= 0 && i < count ? texts[i] : nullptr;
  }
  RefString* Ref(int i) {
    RefString* r = Holder(i);
    if (r) r->Inc();
    return r;
  }
  RefString* Holder(int i) {
    const char* t = Text(i);
    if (!t || i < 0) return nullptr;
    // An empty debug table has already returned above, so this is the game table reading records.
    // Index 600 on first use grows refs to 1024 by way of 256 and 512; new entries are nulled
    // because null means not made yet.
    if (count == 0) {
      if (i >= refCapacity) {
        int cap = refCapacity ? refCapacity : 256;
        while (cap <= i) cap *= 2;
        refs = static_cast<RefString**>(KX_REALLOC(refs, sizeof(RefString*) * size_t(cap)));
        for (int k = refCapacity; k < cap; ++k) refs[k] = nullptr;
        refCapacity = cap;
      }
    }
    if (!refs[i]) refs[i] = RefString::Create(t);
    return refs[i];
  }
};

// Slot handles: entries hold a RefString*, or (index << 1 | 1) on the free list.
struct SlotTable {
  uintptr_t* entries = nullptr;
  uint32_t capacity = 0;
  uint32_t used = 1;  // entry 0 is the null handle
  uint32_t freeHead = 0;
  int live = 0;
};

struct StringsModule {
  StringTable game{.fromGame = true};
  StringTable debug;
  SlotTable slots;
};
StringsModule g_Strings;
}  // namespace

void VM_Strings_Set(int count, const char* const* texts) {
  // The old copies are freed before the new texts are read, so the texts must not point into this
  // table. A count of 0 leaves it reading the records again.
  g_Strings.game.Clear();
  for (int i = 0; i < count; ++i) g_Strings.game.Add(texts[i]);
}

void VM_Strings_SetGameRecords(const uint8_t* image, const uint8_t* offsets, int32_t count) {
  g_GameStrings = GameStringRecords{image, offsets, count};
}

// The first text added gets index 0 and hides the loaded records, whatever their number.
int VM_Strings_Add(const char* text) { return g_Strings.game.Add(text); }

// Searches the table's own texts in order, so among duplicates the lowest index wins.
int VM_Strings_Find(const char* text) {
  const StringTable& t = g_Strings.game;
  for (int i = 0; i < t.count; ++i)
    if (t.texts[i] && text && std::strcmp(t.texts[i], text) == 0) return i;
  return -1;
}

int VM_Strings_Count() {
  const StringTable& t = g_Strings.game;
  return t.fromGame && t.count == 0 ? g_GameStrings.count : t.count;
}
const char* VM_Strings_Text(int index) { return g_Strings.game.Text(index); }
RefString* VM_Strings_Ref(int index) { return g_Strings.game.Ref(index); }
RefString* VM_Strings_Holder(int index) { return g_Strings.game.Holder(index); }

void VM_DebugStrings_Set(int count, const char* const* texts) {
  g_Strings.debug.Clear();
  for (int i = 0; i < count; ++i) g_Strings.debug.Add(texts[i]);
}
int VM_DebugStrings_Count() { return g_Strings.debug.count; }
const char* VM_DebugStrings_Text(int index) { return g_Strings.debug.Text(index); }
RefString* VM_DebugStrings_Ref(int index) { return g_Strings.debug.Ref(index); }

void VM_Strings_Free() {
  g_Strings.game.Clear();
  g_Strings.debug.Clear();
  // Has to come before the entries are freed, since it walks them to find the live references.
  VM_StringSlot_ReleaseAll();
  SlotTable& t = g_Strings.slots;
  KX_FREE(t.entries);
  t = SlotTable{};
}

void VM_StringSlot_ReleaseAll() {
  SlotTable& t = g_Strings.slots;
  if (t.live == 0) return;
  for (uint32_t i = 1; i < t.used; ++i)
    if (!(t.entries[i] & 1)) RefString::Release(reinterpret_cast<RefString*>(t.entries[i]));
  t.used = 1;  // the table keeps its block for the next run
  t.freeHead = 0;
  t.live = 0;
}

uint32_t VM_StringSlot_Put(RefString* s) {
  if (!s) return 0;
  SlotTable& t = g_Strings.slots;
  uint32_t h;
  if (t.freeHead) {
    h = t.freeHead;
    t.freeHead = uint32_t(t.entries[h] >> 1);
  } else {
    if (t.used >= t.capacity) {
      t.capacity = t.capacity ? t.capacity * 2 : 256;
      t.entries = static_cast<uintptr_t*>(KX_REALLOC(t.entries, sizeof(uintptr_t) * t.capacity));
    }
    h = t.used++;
  }
  // The caller's reference moves into the entry; no count is added.
  t.entries[h] = reinterpret_cast<uintptr_t>(s);
  ++t.live;
  return h;
}

RefString* VM_StringSlot_Peek(uint32_t handle) {
  const SlotTable& t = g_Strings.slots;
  // An ended handle gives null until Put reuses its number, and then names the newer string.
  if (handle == 0 || handle >= t.used || (t.entries[handle] & 1)) return nullptr;
  return reinterpret_cast<RefString*>(t.entries[handle]);
}

RefString* VM_StringSlot_Take(uint32_t handle) {
  SlotTable& t = g_Strings.slots;
  if (handle == 0 || handle >= t.used || (t.entries[handle] & 1)) return nullptr;
  RefString* s = reinterpret_cast<RefString*>(t.entries[handle]);
  // Ending handle 5 while freeHead is 3 stores 7; the next Put hands out 5 again and recovers 3
  // from 7 >> 1.
  t.entries[handle] = (uintptr_t(t.freeHead) << 1) | 1;
  t.freeHead = handle;
  --t.live;
  return s;
}

int VM_StringSlot_LiveCount() { return g_Strings.slots.live; }
