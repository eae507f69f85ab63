// The sprite table: every sprite at its index with its name beside it, and
// the name map. Indices are never reused or compacted: a deleted sprite
// leaves a hole, a new sprite takes index = count.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/console.h"
#include "base/game_data.h"
#include "base/hash_map.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "assets/image_web_load.h"
#include "assets/sprite.h"
#include "gfx/image_decode.h"
#include "gfx/texture_table.h"

namespace {

// Keeps sprites, names and ownership flags in three parallel vectors that grow and shrink
// together, plus a map that finds an index from a name. The chunk loader fills slots by position;
// other new sprites are appended first and loaded into their slot, and a load that fails at once
// takes the slot back. Web loads finish later through WebLoadArrived, which checks generation and
// slot before it touches a sprite. Slots flagged in inMemory hold the caller's records, whose
// pointers are dropped but not deleted.
struct SpriteTable {
  std::vector<CSprite*> sprites;
  std::vector<char*> names;
  std::vector<bool> inMemory;  // records the caller keeps alive (never freed here)
  CHashMap<const char*, int32_t> byName;
  // Moves on whenever the table is emptied, so that a web load begun before
  // fills no sprite of the new table.
  uint32_t generation = 0;
  // May be null. It is called once arrived bytes have been handed to the sprite, even when
  // decoding them failed.
  void (*webLoaded)(int32_t sprite) = nullptr;
};
SpriteTable g_sprites;

// The option bits of a web load.
constexpr uint32_t kWebPrecise = 1, kWebTransparent = 2, kWebSmooth = 4, kWebPreload = 8;

int32_t Count() { return int32_t(g_sprites.sprites.size()); }

void ForgetName(int index) {
  char*& name = g_sprites.names[size_t(index)];
  if (!name) return;
  // The map entry goes before the string is freed, because the lookup reads the characters of that
  // same string.
  g_sprites.byName.Delete(name);
  KX_FREE(name);
  name = nullptr;
}

// Empties the slot but leaves its name and the vector sizes alone, so callers release the name
// themselves.
void DeleteSlot(int index) {
  CSprite*& s = g_sprites.sprites[size_t(index)];
  if (s && !g_sprites.inMemory[size_t(index)]) delete s;
  s = nullptr;
  // Clearing the flag matters when the hole is filled again: Sprite_Assign and Sprite_Replace put
  // a new CSprite there, which the table owns and must delete.
  g_sprites.inMemory[size_t(index)] = false;
}

// A new index n named "__newsprite<n>" holding `sprite` (may be null).
int Grow(CSprite* sprite) {
  // Read before the pushes, so it is the index of the slot being added: with 5 slots the sprite
  // gets index 5 and the name "__newsprite5", and the count becomes 6.
  const int n = Count();
  char name[256];
  std::snprintf(name, sizeof name, "__newsprite%d", n);
  g_sprites.sprites.push_back(sprite);
  g_sprites.names.push_back(Common_CopyText(name));
  g_sprites.inMemory.push_back(false);
  // The key is the stored copy, not the local buffer, which is gone once this function returns.
  g_sprites.byName.Insert(g_sprites.names.back(), n);
  if (sprite) {
    sprite->m_index = n;
    sprite->m_pName = g_sprites.names.back();
  }
  return n;
}

// Takes the last index back (a failed load): its sprite and name go.
void ShrinkLast() {
  const int n = Count() - 1;
  if (n < 0) return;
  // Sprite and name are released while the slot still exists; both helpers index the vectors with
  // n, so the pops come last.
  DeleteSlot(n);
  ForgetName(n);
  g_sprites.sprites.pop_back();
  g_sprites.names.pop_back();
  g_sprites.inMemory.pop_back();
}

// The whole file from the save area, else the bundle; null when in neither.
uint8_t* ReadImageFile(const char* name, int32_t* size) {
  // A file in the save area hides one of the same name in the bundle. LoadFile releases the
  // returned block with KX_FREE.
  if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
  if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
  return nullptr;
}

// The one console line of a file a sprite cannot be made from.
void ReportRefusal(const char* name, const char* why) {
  ErrorConsole->Output("Failed to load sprite file %s: %s\n", name ? name : "", why);
}

// Sprite_AddAlpha and both replace functions ask this before they change a slot, so a missing file
// leaves the table as it was.
bool FileExists(const char* name) {
  if (LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name)) return true;
  ReportRefusal(name, "no such file in the save area or the game's folder");
  return false;
}

bool LoadFile(CSprite* s, const char* name, int frames, bool precise, bool transparent, bool smooth, int xorigin,
              int yorigin, bool keepAlpha) {
  // A skeleton description is tried as one first, then as an image.
  const size_t length = std::strlen(name);
  // The length test keeps the pointer inside the string: ".json" has 5 characters, so "a.json"
  // with length 6 is compared from offset 1. A skeleton load that fails falls through to the image
  // path.
  if (length > 4 && strcasecmp(name + length - 5, ".json") == 0 && s->LoadSkeletonFile(name)) return true;
  int32_t size = 0;
  uint8_t* data = ReadImageFile(name, &size);
  if (!data) {
    ReportRefusal(name, "no such file in the save area or the game's folder");
    return false;
  }
  const bool ok = s->LoadFromImageData(data, size, frames, precise, transparent, smooth, xorigin, yorigin, keepAlpha);
  if (!ok) ReportRefusal(name, Image_DecodeFailure());
  KX_FREE(data);
  return ok;
}

// Gives the sprite its index and a borrowed name pointer; the string stays owned by the names
// vector. Callers run it after a load or copy, so the slot's own identity is what remains.
void SetIdentity(int index) {
  CSprite* s = g_sprites.sprites[size_t(index)];
  if (!s) return;
  s->m_index = index;
  s->m_pName = g_sprites.names[size_t(index)];
}

// The bytes of a web load, into its sprite when that still exists.
void WebLoadArrived(const ImageWebLoad& load, const uint8_t* data, int32_t size, const char* where) {
  // A load begun at generation 3 is dropped if Sprite_Free has since raised it to 4, even if the
  // index is in use again. The second test covers a sprite deleted on its own.
  if (load.generation != g_sprites.generation || !Sprite_Exists(load.index)) return;
  const bool transparent = load.options & kWebTransparent;
  if (!g_sprites.sprites[size_t(load.index)]->LoadFromImageData(
          data, size, load.frames, load.options & kWebPrecise, transparent, load.options & kWebSmooth, load.xorigin,
          load.yorigin, !transparent))
    ErrorConsole->Output("Failed to decode data in Sprite_Add %s: %s\n", where, Image_DecodeFailure());
  SetIdentity(load.index);
  if (g_sprites.webLoaded) g_sprites.webLoaded(load.index);
}

void StartWebLoad(const char* url, int index, int frames, bool precise, bool transparent, bool smooth, bool preload,
                  int xorigin, int yorigin) {
  ImageWebLoad load;
  load.index = index;
  load.generation = g_sprites.generation;
  load.frames = frames;
  load.xorigin = xorigin;
  load.yorigin = yorigin;
  // Packs the switches into one word that WebLoadArrived unpacks: precise and smooth alone give 1
  // | 4 = 5.
  load.options = (precise ? kWebPrecise : 0) | (transparent ? kWebTransparent : 0) | (smooth ? kWebSmooth : 0) |
                 (preload ? kWebPreload : 0);
  load.arrived = WebLoadArrived;
  ImageWebLoad_Start(url, load);
}

}  // namespace

void Sprite_Free() {
  ++g_sprites.generation;
  bool keep = false;
  for (int i = 0; i < Count(); ++i) {
    if (g_sprites.inMemory[size_t(i)]) {
      keep = true;  // records made in memory outlive a reload of the game
      continue;
    }
    DeleteSlot(i);
    // Freed directly rather than through ForgetName, as the whole map is emptied at the end.
    KX_FREE(g_sprites.names[size_t(i)]);
    g_sprites.names[size_t(i)] = nullptr;
  }
  // One kept record holds the vectors at their full length so that its index stays valid. With 3
  // slots and only slot 2 in memory, slots 0 and 1 become holes and the count stays 3.
  if (!keep) {
    g_sprites.sprites.clear();
    g_sprites.names.clear();
    g_sprites.inMemory.clear();
  }
  g_sprites.byName.Free();
}

void Sprite_Reset() { Sprite_Free(); }

// Textures are released while the sprites still exist, and for the caller's records too, which
// Sprite_Free passes over.
void Sprite_FreeAll() {
  for (int i = 0; i < Count(); ++i)
    if (CSprite* s = g_sprites.sprites[size_t(i)]) s->FreeTextures();
  Sprite_Free();
  g_sprites.sprites.shrink_to_fit();
  g_sprites.names.shrink_to_fit();
  g_sprites.inMemory.shrink_to_fit();
}

bool Sprite_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataList list = GameData_ChunkList(body, length, "sprite list");
  Sprite_Free();
  // Every slot starts out null, so a zero offset in the list leaves a hole and later sprites keep
  // their positions.
  g_sprites.sprites.assign(size_t(list.count), nullptr);
  g_sprites.names.assign(size_t(list.count), nullptr);
  g_sprites.inMemory.assign(size_t(list.count), false);
  // The chunk's offset within the whole game image: a body starting 4096 bytes into the image
  // gives 4096.
  const uint32_t chunkPosition = uint32_t(body - g_GameData.image);
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t offset = list.Word(i);
    if (!offset) continue;
    const uint8_t* record = GameData_At(offset, 60, "sprite record");
    const char* name = GameData_Text(GameData_U32(record), "sprite name");
    auto* s = new CSprite();
    // The sprite is not in the table yet, so nothing else would delete it if reading the record
    // throws. The exception then goes on to the caller.
    try {
      s->LoadFromChunk(record, chunkPosition);
    } catch (...) {
      delete s;
      throw;
    }
    char* copy = Common_CopyText(name ? name : "");
    g_sprites.sprites[size_t(i)] = s;
    g_sprites.names[size_t(i)] = copy;
    g_sprites.byName.Insert(copy, i);
    // Comes after the slot and name are stored, because it reads both.
    SetIdentity(i);
  }
  return true;
}

void Sprite_InitTextures() {
  for (int i = 0; i < Count(); ++i) {
    CSprite* s = g_sprites.sprites[size_t(i)];
    if (!s) continue;
    // A game sprite draws only through the game's texture-page entries: a
    // frame naming anything else is dropped rather than read.
    if (!s->OwnsPageEntries()) {
      // Only bitmap sprites are checked, and a frame without an entry passes. The check runs
      // before textures and page entries are made below.
      for (int f = 0; f < s->m_numFrames && s->m_type == SPRITE_TYPE_BITMAP; ++f) {
        TPageEntry* e = s->GetPageEntry(f);
        if (e && GR_Texture_ResolveHandle(GR_Texture_EntryHandle(e), nullptr, nullptr) != kTextureHandleEntry) {
          ErrorConsole->Output("Sprite %s: frame %d names no texture-page entry\n", s->GetName(), f);
          s->DropPageEntry(f);
        }
      }
    }
    s->CreateTextures();
    s->MakePageEntries();
  }
}

bool Sprite_Exists(int index) {
  return index >= 0 && index < Count() && g_sprites.sprites[size_t(index)] != nullptr;
}

// Null stands for both an index out of range and a hole.
CSprite* Sprite_Data(int index) { return index >= 0 && index < Count() ? g_sprites.sprites[size_t(index)] : nullptr; }

// Records added in memory have no name and also answer "<undefined>". A real name still belongs to
// the table and must not be freed by the caller.
const char* Sprite_Name(int index) {
  if (index < 0 || index >= Count() || !g_sprites.names[size_t(index)]) return "<undefined>";
  return g_sprites.names[size_t(index)];
}

int32_t Sprite_Count() { return Count(); }

int32_t Sprite_CountUsed() {
  int32_t n = 0;
  // Each comparison adds 0 or 1: 5 slots with 2 holes give 3, while Sprite_Count gives 5.
  for (CSprite* s : g_sprites.sprites) n += s != nullptr;
  return n;
}

int Sprite_Find(const char* name) {
  if (!name) return -1;
  int32_t* i = g_sprites.byName.Find(name);
  return i ? *i : -1;
}

int Sprite_Create() {
  auto* s = new CSprite();
  return Grow(s);
}

int Sprite_Duplicate(int index) {
  if (!Sprite_Exists(index)) return -1;
  // This points at the sprite object, not at its slot, so it stays valid when Grow makes the
  // vector reallocate.
  const CSprite* source = g_sprites.sprites[size_t(index)];
  const int n = Grow(new CSprite());
  CSprite* copy = g_sprites.sprites[size_t(n)];
  copy->CopyFrom(source);
  copy->BecomeOwnFromPages();
  SetIdentity(n);
  return n;
}

bool Sprite_Assign(int destination, int source) {
  // The destination may be a hole, which is then filled, but it must lie within the table; the
  // source must hold a sprite.
  if (destination < 0 || destination >= Count() || !Sprite_Exists(source)) return false;
  if (!g_sprites.sprites[size_t(destination)]) g_sprites.sprites[size_t(destination)] = new CSprite();
  g_sprites.sprites[size_t(destination)]->CopyFrom(g_sprites.sprites[size_t(source)]);
  SetIdentity(destination);
  return true;
}

bool Sprite_Delete(int index) {
  if (!Sprite_Exists(index)) return false;
  // Clear runs for the caller's records too, which DeleteSlot then lets go without deleting.
  g_sprites.sprites[size_t(index)]->Clear();
  DeleteSlot(index);
  ForgetName(index);
  return true;
}

int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload, int xorigin,
               int yorigin) {
  if (!name) return -1;
  if (ImageWebLoad_IsAddress(name)) {
    const int n = Grow(new CSprite());
    StartWebLoad(name, n, frames, precise, transparent, smooth, preload, xorigin, yorigin);
    // The index is returned without waiting for the result, and a web load that fails later does
    // not take the slot back.
    return n;
  }
  const int n = Grow(new CSprite());
  const char* dot = std::strrchr(name, '.');
  // Only the last extension counts, in either case: "a.b.KXS" is read as a vector file.
  const bool vectorFile = dot && strcasecmp(dot, ".kxs") == 0;
  if (vectorFile ? !g_sprites.sprites[size_t(n)]->LoadVectorFile(name, xorigin, yorigin)
                 : !LoadFile(g_sprites.sprites[size_t(n)], name, frames, precise, transparent, smooth,
                             xorigin, yorigin, !transparent)) {
    ShrinkLast();
    return -1;
  }
  SetIdentity(n);
  return n;
}

int Sprite_AddAlpha(const char* name, int frames, bool precise, bool preload, int xorigin, int yorigin) {
  if (!name || !FileExists(name)) return -1;
  const int n = Grow(new CSprite());
  // Transparency and kept alpha are both on here, whereas Sprite_Add passes keepAlpha as the
  // opposite of transparent.
  if (!LoadFile(g_sprites.sprites[size_t(n)], name, frames, precise, true, false, xorigin, yorigin, true)) {
    // The index and its name both go back: a name left in the map would
    // point at a freed string and find an index that holds no sprite. The
    // next new sprite takes the same index and the same name again.
    ShrinkLast();
    return -1;
  }
  SetIdentity(n);
  return n;
}

bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload,
                    int xorigin, int yorigin) {
  if (index < 0 || index >= Count() || !name) return false;
  const bool web = ImageWebLoad_IsAddress(name);
  if (!web && !FileExists(name)) return false;
  // A hole within the table gets a fresh sprite, so a deleted index can be filled again.
  if (!g_sprites.sprites[size_t(index)]) g_sprites.sprites[size_t(index)] = new CSprite();
  if (web) {
    SetIdentity(index);
    StartWebLoad(name, index, frames, precise, transparent, smooth, preload, xorigin, yorigin);
    // False here does not mean failure: the load has been started and its bytes go to
    // WebLoadArrived.
    return false;
  }
  CSprite* s = g_sprites.sprites[size_t(index)];
  const bool ok = LoadFile(s, name, frames, precise, transparent, smooth, xorigin, yorigin, !transparent);
  SetIdentity(index);
  // Slots whose name was freed by Sprite_Delete stay unnamed, so Sprite_Find does not reach them.
  if (g_sprites.names[size_t(index)]) g_sprites.byName.Insert(g_sprites.names[size_t(index)], index);
  return ok;
}

// Has no web branch, unlike Sprite_Replace: the name must pass FileExists.
bool Sprite_ReplaceAlpha(int index, const char* name, int frames, bool precise, bool preload, int xorigin,
                         int yorigin) {
  if (index < 0 || index >= Count() || !name) return false;
  if (!FileExists(name)) return false;
  if (!g_sprites.sprites[size_t(index)]) g_sprites.sprites[size_t(index)] = new CSprite();
  CSprite* s = g_sprites.sprites[size_t(index)];
  const bool ok = LoadFile(s, name, frames, precise, true, false, xorigin, yorigin, true);
  SetIdentity(index);
  return ok;
}

// One hook is held at a time; a later call replaces it and null turns it off.
void Sprite_SetWebLoadedHook(void (*hook)(int32_t sprite)) { g_sprites.webLoaded = hook; }

namespace {
SpriteSequenceHooks g_sequenceHooks;
}  // namespace

void Sprite_InstallSequenceHooks(const SpriteSequenceHooks& hooks) { g_sequenceHooks = hooks; }

KXObjectBase* Sprite_ReadSequence(const uint8_t* record, float* xorigin, float* yorigin) {
  return g_sequenceHooks.read ? g_sequenceHooks.read(record, xorigin, yorigin) : nullptr;
}

// Answers 0 alike for a null sprite, a sprite without a sequence and a hook that is not installed.
int Sprite_FramesKeyframeCount(CSprite* sprite) {
  if (!sprite || !sprite->m_pSequence || !g_sequenceHooks.framesKeyframeCount) return 0;
  return g_sequenceHooks.framesKeyframeCount(sprite->m_pSequence);
}

bool Sprite_FramesKeyframe(CSprite* sprite, int key, float* start, float* length) {
  // On this path start and length are not written, so callers must test the result before using
  // them.
  if (!sprite || !sprite->m_pSequence || !g_sequenceHooks.framesKeyframe) return false;
  return g_sequenceHooks.framesKeyframe(sprite->m_pSequence, key, start, length);
}

// The caller keeps ownership and must keep the record alive while it is listed. No name or map
// entry is made and the record's own index is not set, so it is reached by the returned index
// only.
int Sprite_AddInMemory(CSprite* sprite) {
  const int n = Count();
  g_sprites.sprites.push_back(sprite);
  g_sprites.names.push_back(nullptr);
  g_sprites.inMemory.push_back(true);
  return n;
}

void Sprite_ClearInMemory() {
  for (int i = 0; i < Count(); ++i)
    if (g_sprites.inMemory[size_t(i)]) {
      // The pointer is dropped without a delete. In a table of named sprite, record, named sprite,
      // record, the last slot is then popped, while slot 1 stays as a hole so that index 2 does
      // not move.
      g_sprites.sprites[size_t(i)] = nullptr;
      g_sprites.inMemory[size_t(i)] = false;
    }
  // Trailing empty slots made only for records in memory go with them.
  while (!g_sprites.sprites.empty() && !g_sprites.sprites.back() && !g_sprites.names.back()) {
    g_sprites.sprites.pop_back();
    g_sprites.names.pop_back();
    g_sprites.inMemory.pop_back();
  }
}
