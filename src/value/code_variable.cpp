/*
 * Translates between variable names and numeric ids in both directions. A hash map answers name to
 * id, and a dense list indexed by id minus 100000 answers id to name; registration and on-demand
 * ids normally fill both, and whatever alters the map's answers also moves the generation counter
 * that memos are compared with. Names of locals sit in per-function records read from a file
 * section, and older games use a separate list that is only appended to. All of this is one global
 * state: Init discards names registered before it, so it has to run first, and Shutdown frees the
 * tables.
 */
#include "value/code_variable.h"

#include <cstdio>
#include <cstring>

#include "base/hash_map.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "value/builtin_variables.h"
#include "value/js_conversions.h"

namespace {

using NameIdMap = CHashMap<const char*, int32_t>;

// A growable array of owned text copies in which a slot may be null. The count is one past the
// highest slot ever set, not the number of names present.
struct NameList {
  char** names = nullptr;
  int count = 0;
  int capacity = 0;

  // Capacity doubles from 16, so a first request for 40 entries allocates 64. The count is left
  // alone.
  void Reserve(int n) {
    if (n <= capacity) return;
    int grown = capacity ? capacity : 16;
    while (grown < n) grown *= 2;
    names = static_cast<char**>(KX_REALLOC(names, sizeof(char*) * static_cast<size_t>(grown)));
    // The new tail must be null: Set frees whatever its slot holds, and Free walks the whole
    // capacity.
    std::memset(names + capacity, 0, sizeof(char*) * static_cast<size_t>(grown - capacity));
    capacity = grown;
  }
  // Replaces the slot's text with a copy of its own. Setting slot 5 of an empty list makes the
  // count 6 and leaves slots 0 to 4 null; the index must not be negative.
  void Set(int index, const char* name) {
    Reserve(index + 1);
    KX_FREE(names[index]);
    names[index] = Common_CopyText(name);
    if (index >= count) count = index + 1;
  }
  const char* Get(int index) const { return index >= 0 && index < count ? names[index] : nullptr; }
  void Free() {
    for (int i = 0; i < capacity; ++i) KX_FREE(names[i]);
    KX_FREE(names);
    names = nullptr;
    count = capacity = 0;
  }
};

// The locals of one code entry; a name's place in the list plus 100000 is the local's id.
struct LocalNames {
  char* function = nullptr;
  NameList names;
};

struct VariableNamesState {
  NameList names;            // VariableNames, indexed by id - 100000
  NameIdMap* ids = nullptr;  // VariableIds: name (own copy) -> id
  NameList idKeys;           // the key copies of VariableIds
  int firstFree = 0;         // no null entry of names lies below this
  LocalNames* locals = nullptr;
  int localRecords = 0;
  NameList legacy;           // LegacyVariableNames
  bool legacyGame = false;
  int globalCount = 0;
  int instanceCount = 0;
  int localCount = 0;
  bool (*scriptExists)(const char* name) = nullptr;
};
VariableNamesState g_VariableNames;
}  // namespace

CodeVariableGeneration g_CodeVariableGeneration;

namespace {

// Creates the map on first use, so names can be entered again after a shutdown has deleted it.
NameIdMap& Ids() {
  if (!g_VariableNames.ids) g_VariableNames.ids = new NameIdMap(128);
  return *g_VariableNames.ids;
}

// Points a name at an id, adding the name if it is new. Callers fill the dense list themselves,
// since not every id has a slot there.
void EnterId(const char* name, int id) {
  NameList& keys = g_VariableNames.idKeys;
  if (int32_t* existing = Ids().Find(name)) {
    // Entering the same id again changes no answer, so remembered look-ups stay valid.
    if (*existing != id) ++g_CodeVariableGeneration.value;
    *existing = id;
    return;
  }
  // The map is keyed by the list's copy, so the caller's text need not outlive the call. Growing
  // the list moves only its pointers, not the texts they point to.
  keys.Set(keys.count, name);
  Ids().Insert(keys.names[keys.count - 1], id);
  ++g_CodeVariableGeneration.value;  // a name remembered as having no id may have one now
}

void FreeLocals() {
  for (int i = 0; i < g_VariableNames.localRecords; ++i) {
    KX_FREE(g_VariableNames.locals[i].function);
    g_VariableNames.locals[i].names.Free();
  }
  delete[] g_VariableNames.locals;
  g_VariableNames.locals = nullptr;
  g_VariableNames.localRecords = 0;
}

// Returns the first record with that function name. Records without a name, left by a load that
// stopped early, are skipped.
const LocalNames* FindLocals(const char* function) {
  if (!function) return nullptr;
  for (int i = 0; i < g_VariableNames.localRecords; ++i) {
    const LocalNames& rec = g_VariableNames.locals[i];
    if (rec.function && std::strcmp(rec.function, function) == 0) return &rec;
  }
  return nullptr;
}

// A script function's local names are kept under its script's name too
// (script objects): that record, or null.
const LocalNames* ScriptLocals(const char* function) {
  if (!g_JSObjectModel.enabled || !function || !g_VariableNames.scriptExists || !g_VariableNames.scriptExists(function))
    return nullptr;
  char scriptFunction[512];
  // The prefix takes 11 characters, so script names of up to 500 fit whole; longer ones are cut.
  std::snprintf(scriptFunction, sizeof scriptFunction, "qvl_Script_%s", function);
  return FindLocals(scriptFunction);
}

// The first matching position wins when a name occurs twice; a null record or name gives -1.
int LocalPosition(const LocalNames* rec, const char* name) {
  for (int k = 0; rec && name && k < rec->names.count; ++k)
    if (const char* n = rec->names.Get(k); n && std::strcmp(n, name) == 0) return k;
  return -1;
}

// Copies the bytes, so p needs no alignment; fewer than four bytes left gives false.
bool ReadU32(const uint8_t* p, const uint8_t* end, uint32_t* out) {
  if (end - p < 4) return false;
  std::memcpy(out, p, 4);
  return true;
}

// A zero-terminated text at an image offset, or null when it leaves the image.
const char* TextAt(const uint8_t* image, size_t imageSize, uint32_t offset) {
  // This test comes first because the subtraction below is unsigned and would wrap for an offset
  // past the image.
  if (offset >= imageSize) return nullptr;
  const void* nul = std::memchr(image + offset, 0, imageSize - offset);
  return nul ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

}  // namespace

// Leaves the legacy list and the local records as they are. The reservation only allocates room
// for the expected names; the list's count stays 0 until names are set.
void Code_Variable_Init(int32_t globalCount, int32_t instanceCount, int32_t localCount) {
  VariableNamesState& s = g_VariableNames;
  s.names.Free();
  s.idKeys.Free();
  delete s.ids;
  s.ids = new NameIdMap(128);
  // The search for free slots starts here, so it has to go back to 0 once the list is empty.
  s.firstFree = 0;
  ++g_CodeVariableGeneration.value;
  s.names.Reserve(globalCount + instanceCount);
  s.globalCount = globalCount;
  s.instanceCount = instanceCount;
  s.localCount = localCount;
}

// The counts, the legacy setting and the installed script test keep their values.
void Code_Variable_Shutdown() {
  VariableNamesState& s = g_VariableNames;
  s.names.Free();
  s.idKeys.Free();
  s.legacy.Free();
  delete s.ids;
  s.ids = nullptr;
  s.firstFree = 0;
  ++g_CodeVariableGeneration.value;
  FreeLocals();
}

int Code_Variable_InstanceCount() { return g_VariableNames.instanceCount; }
int Code_Variable_GlobalCount() { return g_VariableNames.globalCount; }
int Code_Variable_LocalCount() { return g_VariableNames.localCount; }
void Code_Variable_SetLegacy(bool legacy) { g_VariableNames.legacyGame = legacy; }
void Code_Variable_InstallScriptTest(bool (*scriptExists)(const char* name)) {
  g_VariableNames.scriptExists = scriptExists;
}

// Names are kept in a dense list indexed by id. A few ids lie far beyond the
// file's own (the script-object model's "arguments" at index 10000000): those
// are found through the name-to-id map only, so that no load allocates a
// list of ten million entries.
constexpr int32_t kDenseNameLimit = 1 << 20;

static void KeepName(int32_t index, const char* name) {
  if (index < kDenseNameLimit) g_VariableNames.names.Set(index, name);
}

int32_t Code_Variable_Register(const char* name, int32_t instanceType, int32_t index) {
  if (!name) return -1;
  switch (instanceType) {
    case -6: {
      // The compiler enters built-ins with the index -6: they resolve by
      // name, and only a name that is neither known nor built-in needs an
      // index of its own.
      if (int32_t* id = Ids().Find(name)) return *id;
      int builtin = Variable_BuiltIn_Find(name);
      if (builtin >= 0) return builtin;
      // A negative index gives no id, and nothing is entered.
      if (index < 0) return -1;
      KeepName(index, name);
      // These ids start at 1000000, so index 5 becomes 1000005.
      EnterId(name, index + VARIABLE_ID_OTHER);
      return index + VARIABLE_ID_OTHER;
    }
    case -1:
    case -5:
    case -16:
      if (index < 0) return -1;
      KeepName(index, name);
      EnterId(name, index + VARIABLE_ID_SCRIPT);
      return index + VARIABLE_ID_SCRIPT;
    default:
      // Other instance types get an id by arithmetic alone: the name is not entered, so looking it
      // up later does not find it through this call.
      return index < 0 ? -1 : index + VARIABLE_ID_SCRIPT;
  }
}

int Code_Variable_IdOf(const char* name) {
  if (int32_t* id = Ids().Find(name))
    if (*id >= 0) return *id;
  NameList& names = g_VariableNames.names;
  // With slots 0, 1 and 3 filled, the search stops at 2: the name gets id 100002 and the next
  // search starts at 3. When there is no gap, the name is appended.
  int pos = g_VariableNames.firstFree;
  while (pos < names.count && names.names[pos]) ++pos;
  g_VariableNames.firstFree = pos + 1;
  names.Set(pos, name);
  EnterId(name, pos + VARIABLE_ID_SCRIPT);
  return pos + VARIABLE_ID_SCRIPT;
}

int Code_Variable_Find(const char* name) {
  // Tests the map directly instead of calling Ids, so a mere look-up never creates it.
  if (!name || !g_VariableNames.ids) return -1;
  int32_t* id = g_VariableNames.ids->Find(name);
  return id ? *id : -1;
}

// The function's own record is tried first, then the one kept under its script's name.
int Code_Variable_FindLocal(const char* functionName, const char* name) {
  int position = LocalPosition(FindLocals(functionName), name);
  if (position < 0) position = LocalPosition(ScriptLocals(functionName), name);
  return position < 0 ? -1 : position + VARIABLE_ID_SCRIPT;
}

// Chooses the table by id range, then legacy setting, then instance type. The text returned
// belongs to the tables or is a constant, so callers must not free it or keep it past a reset.
const char* Code_Variable_Name(const char* functionName, int instanceType, int id) {
  static const char kUnknown[] = "<unknown variable>";
  if (id < VARIABLE_ID_SCRIPT) return Variable_BuiltIn_Name(id);
  if (g_VariableNames.legacyGame) {
    const char* n = g_VariableNames.legacy.Get(id - VARIABLE_ID_SCRIPT);
    return n ? n : kUnknown;
  }
  // These two instance types number their ids per function, so the shared list cannot answer for
  // them.
  if (instanceType == -7 || instanceType == -12) {
    const char* n = nullptr;
    if (const LocalNames* rec = FindLocals(functionName)) n = rec->names.Get(id - VARIABLE_ID_SCRIPT);
    if (!n)
      if (const LocalNames* rec = ScriptLocals(functionName)) n = rec->names.Get(id - VARIABLE_ID_SCRIPT);
    return n ? n : kUnknown;
  }
  bool named = instanceType == -5 || instanceType == -6 || instanceType == -9 || instanceType == -1 ||
               instanceType == -11 || instanceType > VARIABLE_ID_SCRIPT;
  if (!named) return kUnknown;
  if (const char* n = g_VariableNames.names.Get(id - VARIABLE_ID_SCRIPT)) return n;
  // Ids without a dense slot are found by walking the whole map. Id 10100000, for example, would
  // need slot 10000000, which lies beyond the dense limit.
  if (g_VariableNames.ids) {
    int32_t cursor = 0;
    while (NameIdMap::Entry* e = g_VariableNames.ids->NextEntry(cursor))
      if (e->value == id) return e->key;
  }
  return kUnknown;
}

// Built-in names win over the legacy list. A new name is appended, so the first one gets id
// 100000, and ids already given out never move.
int32_t Code_Variable_Global_FindOrAdd(const char* name) {
  int builtin = Variable_BuiltIn_Find(name);
  if (builtin >= 0) return builtin;
  int found = Code_Variable_FindGlobal(name);
  if (found >= 0) return found;
  NameList& legacy = g_VariableNames.legacy;
  legacy.Set(legacy.count, name);
  return legacy.count - 1 + VARIABLE_ID_SCRIPT;
}

int Code_Variable_FindGlobal(const char* name) {
  const NameList& legacy = g_VariableNames.legacy;
  for (int i = 0; i < legacy.count; ++i)
    if (legacy.names[i] && std::strcmp(legacy.names[i], name) == 0) return i + VARIABLE_ID_SCRIPT;
  return -1;
}

const char* Code_Variable_Legacy_Name(int id) {
  const char* n = g_VariableNames.legacy.Get(id - VARIABLE_ID_SCRIPT);
  return n ? n : "<unknown variable>";
}

// The section is a count, then for each function a local count and a name offset, followed by 8
// bytes per local. On failure the records read so far stay in place until the next load or
// shutdown frees them.
bool Code_Variable_LoadLocals(const uint8_t* section, size_t sectionSize, const uint8_t* image, size_t imageSize) {
  FreeLocals();
  const uint8_t* p = section;
  const uint8_t* end = section + sectionSize;
  uint32_t count;
  if (!ReadU32(p, end, &count)) return false;
  p += 4;
  // Each record takes at least 8 bytes, so a 100-byte section can hold no more than 12. Checking
  // this first keeps a damaged count from causing a huge allocation.
  if (count > sectionSize / 8) return false;
  g_VariableNames.locals = new LocalNames[count];
  // Set before the records are filled, so that FreeLocals also covers a load that stops halfway.
  g_VariableNames.localRecords = static_cast<int>(count);
  for (uint32_t f = 0; f < count; ++f) {
    uint32_t n, nameOffset;
    if (!ReadU32(p, end, &n) || !ReadU32(p + 4, end, &nameOffset)) return false;
    p += 8;
    // The same bound for the locals, against the bytes still left.
    if (n > static_cast<size_t>(end - p) / 8) return false;
    const char* function = TextAt(image, imageSize, nameOffset);
    if (!function) return false;
    LocalNames& rec = g_VariableNames.locals[f];
    rec.function = Common_CopyText(function);
    rec.names.Reserve(static_cast<int>(n));
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t localOffset;
      // Only the second word of an entry, the name's offset, is used; the local's position is its
      // order in the section.
      if (!ReadU32(p + 4, end, &localOffset)) return false;
      p += 8;
      const char* local = TextAt(image, imageSize, localOffset);
      if (!local) return false;
      rec.names.Set(static_cast<int>(i), local);
    }
  }
  return true;
}

int32_t Code_Variable_NameSlots() { return g_VariableNames.names.count; }
const char* Code_Variable_SlotName(int32_t slot) { return g_VariableNames.names.Get(slot); }
