// The ds_map built-ins. Every one that reads or changes a map holds
// "DsMutex" for its whole run, so producers on other threads never see a
// half-changed map; the secure save and load forms take it only inside the
// JSON code.
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_encodings.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_functions.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_nesting.h"
#include "data/ds_secure.h"
#include "data/ds_tables.h"
#include "data/json_codec.h"
#include "value/arg_readers.h"
#include "value/ref_array.h"
#include "value/script_error.h"

namespace {

constexpr int kSecureHeaderLength = 80;

CDS_Map* MapArg(RValue* args, int i) { return DS_Find(g_DsTables.maps, KXGetInt32Sat(args, i)); }

// True when the map's entries may own what the value's flag names.
bool MayOwn(int32_t map, const RValue* v) {
  if (!(v->kind & DS_NESTED_FLAGS)) return true;
  const int32_t childKind = (v->kind & DS_NESTED_MAP) ? DS_NEST_MAP : DS_NEST_LIST;
  if (!DS_NestingCycles(DS_NEST_MAP, map, childKind, DS_NestedIndex(v))) return true;
  DS_NestingError();
  return false;
}

// ds_map_add_list / ds_map_add_map: the value must be a plain real naming a
// structure of that kind; stored with its flag through Add.
void AddNested(RValue* result, RValue* args, uint32_t flag) {
  DSLock lock;
  const int32_t id = KXGetInt32Sat(args, 0);
  CDS_Map* map = DS_Find(g_DsTables.maps, id);
  if (!map) return;
  const RValue* v = &args[2];
  const bool isMap = flag == DS_NESTED_MAP;
  const bool named = v->kind == KIND_REAL && (isMap ? g_DsTables.maps.At(DS_NestedIndex(v)) != nullptr
                                                    : g_DsTables.lists.At(DS_NestedIndex(v)) != nullptr);
  if (!named) {
    VM_Error(isMap ? "Invalid map index for value" : "Invalid list index for value");
    return;
  }
  RValue marked = RValue_Real(v->val);
  marked.kind |= flag;
  if (!MayOwn(id, &marked)) return;
  DS_SetResultReal(result, map->Add(&args[1], &marked) ? 1 : 0);
}

// ds_map_replace_list / ds_map_replace_map: any number naming a structure of
// that kind; the value keeps its number kind and gets the flag.
void ReplaceNested(RValue* result, RValue* args, uint32_t flag) {
  DSLock lock;
  const int32_t id = KXGetInt32Sat(args, 0);
  CDS_Map* map = DS_Find(g_DsTables.maps, id);
  if (!map) return;
  const bool isMap = flag == DS_NESTED_MAP;
  const int32_t child = KXGetInt32Sat(args, 2);
  if (isMap && child == id) {
    VM_Error("Unable to use same map for replace");
    return;
  }
  if (isMap ? !g_DsTables.maps.At(child) : !g_DsTables.lists.At(child)) {
    VM_Error(isMap ? "Invalid map index for value" : "Invalid list index for value");
    return;
  }
  RValue marked = RValue_Real(child);
  const uint32_t k = args[2].Kind();
  if (k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_REAL) marked = args[2];
  marked.kind = (marked.kind & 0x0FFFFFFFu) | flag;
  if (!MayOwn(id, &marked)) return;
  DS_SetResultReal(result, map->Replace(&args[1], &marked) ? 1 : 0);
}

void IsNested(RValue* result, RValue* args, uint32_t flag) {
  DSLock lock;
  CDS_Map* map = MapArg(args, 0);
  if (!map) return;
  if (const RValuePair* e = map->Find(&args[1]))
    DS_SetResultBool(result, (e->value.kind & flag) != 0);
  else
    DS_SetResultUndefined(result);
}

// A key of the map (or undefined when the map answered none).
void DeliverKey(RValue* result, const RValuePair* e) {
  if (e)
    DS_CopyOut(result, &e->key);
  else
    DS_SetResultUndefined(result);
}

// ds_map_keys_to_array / ds_map_values_to_array: appended after the
// elements of a given array, else into a new one (none for an empty map).
void ToArray(RValue* result, int argc, RValue* args, bool keys) {
  DSLock lock;
  DS_SetResultUndefined(result);
  // Any count is taken: a call without the map names none.
  if (argc < 1) return;
  CDS_Map* map = MapArg(args, 0);
  if (!map) return;
  int32_t next = 0;
  if (argc > 1) {
    if (args[1].Kind() == KIND_ARRAY) {
      RValue_Copy(result, &args[1]);
      next = args[1].pArray ? args[1].pArray->Length() : 0;
    } else {
      VM_Error("expected array got %s\n", RValue_KindName(&args[1]));
    }
  }
  map->ForEach([&](const RValuePair* e) {
    RValue item;
    DS_CopyOut(&item, keys ? &e->key : &e->value);
    RValue_AssignIndexed(result, &item, next++);
    RValue_Free(&item);
  });
}

// The header followed by the Base64 text of the map's JSON text and its
// terminating zero (the "{ }" text when the map gives none).
std::string SecureText(int32_t id) {
  char* header = DS_SecureHeaderBuild();
  std::string out(header, kSecureHeaderLength);
  KX_FREE(header);
  char* json = nullptr;
  Json_EncodeMap(id, &json);
  const char* text = json ? json : "{ }";
  const size_t length = std::strlen(text) + 1;
  std::string encoded(Base64_EncodedSize(length), '\0');
  encoded.resize(Base64_Encode(text, length, encoded.data()));
  KX_FREE(json);
  return out + encoded;
}

// A new map from the bytes after a checked header, or -1.
int32_t SecureDecode(const char* base64) {
  const int length = Base64_DecodedLength(base64);
  std::string json(size_t(length) + 1, '\0');
  Base64_Decode(base64, length + 1, json.data(), true);
  return Json_DecodeMapText(json.c_str(), -1);
}

// The map of an id, checked under the lock (the secure forms save nothing
// for an index that names no map).
bool MapExists(RValue* args) {
  DSLock lock;
  return MapArg(args, 0) != nullptr;
}

// The map a direct form answers for: as many arguments as the form takes,
// an index naming a map, a real or string key (hashed and compared without
// a script error) and, for the stores, a value the collector does not
// follow. Null otherwise, which leaves the call to the handler. The caller
// holds "DsMutex".
CDS_Map* DirectMap(int argc, int wanted, const RValue* args) {
  constexpr uint32_t kKeys = 1u << KIND_REAL | 1u << KIND_STRING;
  constexpr uint32_t kPlain = kKeys | 1u << KIND_UNDEFINED | 1u << KIND_BOOL | 1u << KIND_INT32 | 1u << KIND_INT64;
  int32_t id;
  if (argc != wanted || !DS_DirectIndex(args[0], &id)) return nullptr;
  const uint32_t key = args[1].Kind();
  if (key >= 32 || !(kKeys >> key & 1u)) return nullptr;
  if (wanted == 3) {
    const uint32_t value = args[2].Kind();
    if (value >= 32 || !(kPlain >> value & 1u)) return nullptr;
  }
  return g_DsTables.maps.At(id);
}

// What the handler's caller does after a store: the arguments released and
// the real answer stored over the last of them.
bool DirectAnswer(RValue* result, RValue* args, double answer) {
  RValue_Free(&args[1]);
  RValue_Free(&args[2]);
  *result = RValue_Real(answer);
  return true;
}

// The direct forms of ds_map_set and ds_map_find_value past their counter
// paths (kept out of line, so that those need no frame).
[[gnu::noinline]] bool SetDirect(RValue* result, int argc, RValue* args) {
  DSLock lock;
  CDS_Map* map = DirectMap(argc, 3, args);
  if (!map) return false;
  if (!map->AddCounterReal(&args[1], &args[2])) map->Set(&args[1], &args[2], nullptr);
  return DirectAnswer(result, args, 0);
}

[[gnu::noinline]] bool FindValueDirect(RValue* result, int argc, RValue* args) {
  DSLock lock;
  const CDS_Map* map = DirectMap(argc, 2, args);
  if (!map) return false;
  const RValuePair* e = map->Find(&args[1]);
  // A collectable value is copied under the call's own write target.
  if (e && DS_IsCollectable(&e->value)) return false;
  RValue_Free(&args[1]);  // the result takes its cell
  // (written in place: a copy built aside would be read back whole before
  // its halves reached the cache)
  if (e && e->value.kind == KIND_REAL) {
    result->val = e->value.val;
    result->flags = e->value.flags;
    result->kind = KIND_REAL;
  } else if (e) {
    RValue_Copy(result, &e->value);
    result->kind &= KIND_MASK;
  } else {
    *result = RValue_OfKind(KIND_UNDEFINED);
  }
  return true;
}

// A counter key set again to a real, on the script thread's own hold: the
// arguments are reals, which release nothing. (Calls nothing and takes no
// other hold, so it needs no frame and the mark alone serves; a real index
// that truncates to no map in use goes the general way.)
inline bool SetCounter(const RValue* map, const RValue* key, const RValue* value) {
  if (__builtin_expect(map->kind != KIND_REAL || !DS_TryMark(), 0)) return false;
  CDS_Map* const m = DS_AtRealIndex(g_DsTables.maps, map);
  const bool set = m && (m->SetCounterReal(key, value) || m->AppendCounterReal(key, value));
  DS_EndMark();
  return set;
}

// A real set to an absent counter key, under the hold, as SetDirect adds it
// (in a map of counters, the next one is appended).
[[gnu::noinline]] bool AddCounter(const RValue* map, const RValue* key, const RValue* value) {
  int32_t id;
  if (key->kind != KIND_REAL || value->kind != KIND_REAL || !DS_DirectIndex(*map, &id)) return false;
  DSLock lock;
  CDS_Map* const m = g_DsTables.maps.At(id);
  return m && m->AddCounterReal(key, value);
}

// A counter key holding a real, on the script thread's own hold: the key
// is a real, which releases nothing. (As SetCounter.)
inline BuiltinAnswer FindCounter(const RValue* map, const RValue* key) {
  if (__builtin_expect(map->kind != KIND_REAL || !DS_TryMark(), 0)) return BUILTIN_ANSWER_DECLINED;
  const CDS_Map* const m = DS_AtRealIndex(g_DsTables.maps, map);
  const RValuePair* const e = m ? m->FindCounter(key) : nullptr;
  BuiltinAnswer answer = BUILTIN_ANSWER_DECLINED;
  if (e && e->value.kind == KIND_REAL) answer = {uint64_t(e->value.v64), e->value.flags, KIND_REAL};
  DS_EndMark();
  return answer;
}

}  // namespace

bool D_DsMapSet(RValue* result, int argc, RValue* args) {
  if (argc == 3 && SetCounter(&args[0], &args[1], &args[2])) {
    *result = RValue_Real(0);  // (every argument read)
    return true;
  }
  return SetDirect(result, argc, args);
}

BuiltinAnswer A_DsMapSet(const RValue* map, const RValue* key, const RValue* value) {
  const bool set = SetCounter(map, key, value) || AddCounter(map, key, value);
  return {0, 0, set ? KIND_REAL : BUILTIN_DECLINED};  // real 0
}

bool I_DsMapSet(RValue* result, const RValue* map, const RValue* key, const RValue* value) {
  return Code_Function_WriteAnswer(result, A_DsMapSet(map, key, value));
}

bool D_DsMapAdd(RValue* result, int argc, RValue* args) {
  DSLock lock;
  CDS_Map* map = DirectMap(argc, 3, args);
  return map && DirectAnswer(result, args, map->Add(&args[1], &args[2]) ? 1 : 0);
}

bool D_DsMapReplace(RValue* result, int argc, RValue* args) {
  DSLock lock;
  CDS_Map* map = DirectMap(argc, 3, args);
  return map && DirectAnswer(result, args, map->Replace(&args[1], &args[2]) ? 1 : 0);
}

bool D_DsMapFindValue(RValue* result, int argc, RValue* args) {
  if (argc == 2 && Code_Function_WriteAnswer(result, FindCounter(&args[0], &args[1]))) return true;
  return FindValueDirect(result, argc, args);
}

BuiltinAnswer A_DsMapFindValue(const RValue* map, const RValue* key, const RValue*) {
  return FindCounter(map, key);
}

bool I_DsMapFindValue(RValue* result, const RValue* map, const RValue* key, const RValue*) {
  return Code_Function_WriteAnswer(result, FindCounter(map, key));
}

bool D_DsMapExists(RValue* result, int argc, RValue* args) {
  DSLock lock;
  const CDS_Map* map = DirectMap(argc, 2, args);
  if (!map) return false;
  const bool exists = map->Exists(&args[1]);
  RValue_Free(&args[1]);
  *result = RValue_Real(exists ? 1 : 0);
  return true;
}

DS_BUILTIN(F_DsMapCreate) {
  const int32_t buckets = argc > 0 ? KXGetInt32Sat(args, 0) : 256;
  auto* map = new CDS_Map(buckets);
  DSLock lock;
  const int32_t slot = DS_NewMapSlot();
  g_DsTables.maps.slots[slot] = map;
  DS_SetResultReal(result, slot);
}

DS_BUILTIN(F_DsMapDestroy) {
  DSLock lock;
  DS_Destroy(g_DsTables.maps, KXGetInt32Sat(args, 0), false);
}

DS_BUILTIN(F_DsMapClear) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) map->Clear();
}

DS_BUILTIN(F_DsMapCopy) {
  DSLock lock;
  const int32_t id = KXGetInt32Sat(args, 0);
  CDS_Map* destination = DS_Find(g_DsTables.maps, id);
  CDS_Map* source = destination ? MapArg(args, 1) : nullptr;
  if (!source) return;
  bool allowed = true;
  source->ForEach([&](const RValuePair* e) {
    if (allowed) allowed = MayOwn(id, &e->value);
  });
  if (allowed) destination->Assign(source);
}

DS_BUILTIN(F_DsMapSize) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DS_SetResultReal(result, map->Size());
}

DS_BUILTIN(F_DsMapEmpty) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DS_SetResultReal(result, map->Empty() ? 1 : 0);
}

DS_BUILTIN(F_DsMapExists) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DS_SetResultReal(result, map->Exists(&args[1]) ? 1 : 0);
}

DS_BUILTIN(F_DsMapAdd) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DS_SetResultReal(result, map->Add(&args[1], &args[2]) ? 1 : 0);
}

DS_BUILTIN(F_DsMapAddList) { AddNested(result, args, DS_NESTED_LIST); }

DS_BUILTIN(F_DsMapAddMap) { AddNested(result, args, DS_NESTED_MAP); }

DS_BUILTIN(F_DsMapReplace) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DS_SetResultReal(result, map->Replace(&args[1], &args[2]) ? 1 : 0);
}

DS_BUILTIN(F_DsMapReplaceList) { ReplaceNested(result, args, DS_NESTED_LIST); }

DS_BUILTIN(F_DsMapReplaceMap) { ReplaceNested(result, args, DS_NESTED_MAP); }

DS_BUILTIN(F_DsMapSet) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) map->Set(&args[1], &args[2], nullptr);
}

DS_BUILTIN(F_DsMapSetPre) {
  DSLock lock;
  DS_CopyOut(result, &args[2]);
  if (CDS_Map* map = MapArg(args, 0)) map->Set(&args[1], &args[2], nullptr);
}

DS_BUILTIN(F_DsMapSetPost) {
  DSLock lock;
  CDS_Map* map = MapArg(args, 0);
  if (!map) return;
  map->Set(&args[1], &args[2], result);
  result->kind &= KIND_MASK;
}

DS_BUILTIN(F_DsMapDelete) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) map->Delete(&args[1]);
}

DS_BUILTIN(F_DsMapFindValue) {
  DSLock lock;
  CDS_Map* map = MapArg(args, 0);
  if (!map) return;
  if (const RValuePair* e = map->Find(&args[1]))
    DS_CopyOut(result, &e->value);
  else
    DS_SetResultUndefined(result);
}

DS_BUILTIN(F_DsMapIsList) { IsNested(result, args, DS_NESTED_LIST); }

DS_BUILTIN(F_DsMapIsMap) { IsNested(result, args, DS_NESTED_MAP); }

DS_BUILTIN(F_DsMapFindFirst) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DeliverKey(result, map->FindFirst());
}

DS_BUILTIN(F_DsMapFindLast) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DeliverKey(result, map->FindLast());
}

DS_BUILTIN(F_DsMapFindNext) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DeliverKey(result, map->FindNext(&args[1]));
}

DS_BUILTIN(F_DsMapFindPrevious) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DeliverKey(result, map->FindPrevious(&args[1]));
}

DS_BUILTIN(F_DsMapKeysToArray) { ToArray(result, argc, args, true); }

DS_BUILTIN(F_DsMapValuesToArray) { ToArray(result, argc, args, false); }

DS_BUILTIN(F_DsMapWrite) {
  DSLock lock;
  if (CDS_Map* map = MapArg(args, 0)) DS_SetResultWritten(result, *map);
}

DS_BUILTIN(F_DsMapRead) {
  DSLock lock;
  // The map text has no old value layout: a third argument changes nothing.
  // (the built-in answers nothing: a text that is no map's leaves the map as
  // it was)
  if (CDS_Map* map = MapArg(args, 0)) (void)map->ReadText(KXGetString(args, 1));
}

// 0 when the file was written; -1 (with a console line) when it was not.
// An index that names no map raises the map message and writes nothing:
// saving the empty map's text in its place would overwrite a good save
// with nothing because of a stale index. (The same holds for the buffer
// form below.)
DS_BUILTIN(F_DsMapSecureSave) {
  if (!MapExists(args)) return;
  const int32_t id = KXGetInt32Sat(args, 0);
  const char* name = KXGetString(args, 1);
  const std::string text = SecureText(id);
  if (!LoadSave_WriteSaveFile(HostWriteSite{"ds_map_secure_save"}, name, text.data(), int32_t(text.size()))) {
    ErrorConsole->Output("ds_map_secure_save: unable to write \"%s\"\n", name);
    DS_SetResultReal(result, -1);
  }
}

DS_BUILTIN(F_DsMapSecureLoad) {
  DS_SetResultReal(result, -1);
  int32_t size = 0;
  uint8_t* bytes = LoadSave_ReadSaveFile(KXGetString(args, 0), &size);
  if (!bytes) return;
  if (size >= kSecureHeaderLength && DS_SecureHeaderCheck(reinterpret_cast<const char*>(bytes)))
    DS_SetResultReal(result, SecureDecode(reinterpret_cast<const char*>(bytes) + kSecureHeaderLength));
  KX_FREE(bytes);
}

DS_BUILTIN(F_DsMapSecureSaveBuffer) {
  if (!MapExists(args)) return;
  struct Text {
    RValue v;
    ~Text() { RValue_Free(&v); }  // also when the buffer id raises its error
  } text;
  text.v.InitString(SecureText(KXGetInt32Sat(args, 0)).c_str());
  DS_SetResultReal(result, Buffer_WriteValue(KXGetInt32Sat(args, 1), eBuffer_Text, &text.v).Code());
}

DS_BUILTIN(F_DsMapSecureLoadBuffer) {
  DS_SetResultReal(result, -1);
  IBuffer* buffer = Buffer_Get(KXGetInt32Sat(args, 0));
  if (!buffer) return;
  char header[kSecureHeaderLength + 1] = {};
  if (!buffer->ReadBlock(header, 1, kSecureHeaderLength) || !DS_SecureHeaderCheck(header))
    return;
  const int32_t room = buffer->m_Size - (kSecureHeaderLength - 1);
  if (room <= 0) return;
  std::string text(size_t(room) + 1, '\0');
  text.resize(size_t(buffer->ReadBlock(text.data(), 1, room).Count()));  // (the text runs to the buffer's end)
  DS_SetResultReal(result, SecureDecode(text.c_str()));
}
