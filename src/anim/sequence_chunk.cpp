/*
 * Builds the game file's sequences in two steps. Sequence_Load walks the chunk's offset table and
 * has Sequence_LoadOne fill one sequence per entry, with SequenceTrack_Load recursing through its
 * tracks; a single cursor is passed down through all of them, so the order of the reads is the
 * layout of the file. ReadKeyframes is the shared loop for tracks, messages and moments, and takes
 * a callback for the fields that differ by kind. Sequence_Prepare must run after the load: it
 * turns the stored function ids and moment names into method members, then moves the manager
 * generations on.
 */
#include "anim/sequence_chunk.h"

#include <cstring>
#include <memory>

#include "anim/anim_curve.h"
#include "anim/parameter_track.h"
#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "base/game_data.h"
#include "base/memory_manager.h"
#include "value/gc.h"
#include "vm/code_function.h"

namespace {

// A channel map until a store takes it.
struct MapFree {
  void operator()(TrackKeyMap* map) const { TrackKeyMap_Free(map); }
};
using MapHolder = std::unique_ptr<TrackKeyMap, MapFree>;

// The fixed front of a keyframe record, four 4-byte words in the file; the channel count follows
// it.
struct KeyframeHeader {
  float key, length;
  bool stretch, disabled;
};

KeyframeHeader ReadHeader(ChunkCursor* c) {
  KeyframeHeader h;
  h.key = c->F32();
  h.length = c->F32();
  // The flags are full 32-bit words in the file and any nonzero value counts as true.
  h.stretch = c->I32() != 0;
  h.disabled = c->I32() != 0;
  return h;
}

// Reads a keyframe list: (interpolation for parameter tracks,) the count,
// then each keyframe with its channel records, read by `readKey` into a key
// of the kind. The keyframes go into `store` (none: they are read and
// dropped); message and moment keyframes have length 0 whatever the file
// says.
template <typename ReadKey>
void ReadKeyframes(ChunkCursor* c, CKeyFrameStore* store, TrackKeyKind kind, size_t channelBytes, bool zeroLength,
                   ReadKey&& readKey) {
  // 20 bytes is the smallest keyframe: the 16 of the header plus 4 for the channel count, with no
  // channels.
  const int32_t count = c->Count(20, "keyframes");
  for (int32_t i = 0; i < count; ++i) {
    const KeyframeHeader h = ReadHeader(c);
    const int32_t channels = c->Count(channelBytes, "keyframe channels");
    // The holder keeps the map until release() hands it to the store. Without a store nothing is
    // released, and the holder frees the map at the end of the pass.
    MapHolder map(new TrackKeyMap(1));
    for (int32_t k = 0; k < channels; ++k) {
      CTrackKeyBase* key = TrackKey_New(kind);
      key->channel = c->I32();
      // The key is entered under its channel first, and readKey then fills it in place through the
      // same pointer.
      map->Insert(key->channel, key);
      readKey(key);
    }
    // A keyframe the store refuses (its key is already there) is not added:
    // the first of the key stays.
    if (store) (void)store->AddKeyframe(h.key, zeroLength ? 0.0f : h.length, h.stretch, h.disabled, map.release());
  }
}

// The curve fields of a real or colour key and its embedded curve.
void ReadCurveFields(ChunkCursor* c, CCurveTrackKey* key) {
  key->hasEmbeddedCurve = c->I32();
  // The curve reference is stored in the file whether or not an embedded curve follows, so it is
  // read in both cases to keep the cursor in step.
  key->curve = SlotRef::Loaded(c->I32());
  if (key->hasEmbeddedCurve) {
    key->embeddedCurve = AnimCurve_LoadEmbedded(c, false);
    // The key now refers to a collected object, which the collector has to be told about.
    GC_WriteBarrier(key, key->embeddedCurve);
  }
}

// The keyframe block of a track: the readers of every kind.
void ReadTrackKeys(ChunkCursor* c, CSequenceBaseTrack* track) {
  // Clip masks and groups have no keyframe block, so the cursor must stay where it is, without
  // even the alignment below.
  if (track->type == TRACK_CLIPMASK || track->type == TRACK_CLIPMASK_MASK ||
      track->type == TRACK_CLIPMASK_SUBJECT || track->type == TRACK_GROUP)
    return;
  c->AlignToFile4();
  // The store the track uses now: the linked chain's, else its own.
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  // The size passed in each case is the least one channel record takes: 8 is the channel and one
  // word, 16 the channel and three words. A null store is fine here, as the block is still read
  // through to its end.
  switch (track->type) {
    case TRACK_GRAPHIC:
      ReadKeyframes(c, store, KEY_GRAPHIC, 8, false,
                    [&](CTrackKeyBase* k) { static_cast<CGraphicTrackKey*>(k)->spriteIndex = c->I32(); });
      break;
    case TRACK_AUDIO:
      ReadKeyframes(c, store, KEY_AUDIO, 16, false, [&](CTrackKeyBase* k) {
        auto* key = static_cast<CAudioTrackKey*>(k);
        key->soundIndex = c->I32();
        key->emitterIndex = c->I32();
        key->playbackMode = c->I32();
      });
      break;
    case TRACK_REAL:
    case TRACK_COLOUR: {
      const bool real = track->type == TRACK_REAL;
      // The interpolation stands before the keyframe count, so it has to be read before
      // ReadKeyframes starts.
      static_cast<CSequenceParameterTrack*>(track)->interpolation = c->I32();
      // The 16 bytes are the channel, the value, the embedded flag and the curve reference; an
      // embedded curve comes on top of them.
      ReadKeyframes(c, store, real ? KEY_REAL : KEY_COLOUR, 16, false, [&](CTrackKeyBase* k) {
        if (real)
          static_cast<CRealTrackKey*>(k)->value = c->F32();
        else
          static_cast<CColorTrackKey*>(k)->colour = c->I32();
        ReadCurveFields(c, static_cast<CCurveTrackKey*>(k));
      });
      break;
    }
    case TRACK_BOOL:
      // Only the low byte of the word is kept, so 1 stays 1 but 256 becomes 0.
      ReadKeyframes(c, store, KEY_BOOL, 8, false,
                    [&](CTrackKeyBase* k) { static_cast<CBoolTrackKey*>(k)->value = uint8_t(c->U32() & 0xFF); });
      break;
    case TRACK_STRING:
      ReadKeyframes(c, store, KEY_STRING, 8, false, [&](CTrackKeyBase* k) {
        static_cast<CStringTrackKey*>(k)->value = ChunkCursor_CopyText(c->Text("string key"));
      });
      break;
    case TRACK_SEQUENCE:
      ReadKeyframes(c, store, KEY_SEQUENCE, 8, false,
                    [&](CTrackKeyBase* k) { static_cast<CSequenceTrackKey*>(k)->sequence = SlotRef::Loaded(c->I32()); });
      break;
    case TRACK_SPRITE_FRAMES:
      ReadKeyframes(c, store, KEY_SPRITE_FRAMES, 8, false,
                    [&](CTrackKeyBase* k) { static_cast<CSpriteFramesTrackKey*>(k)->imageIndex = c->I32(); });
      break;
    case TRACK_INSTANCE:
      ReadKeyframes(c, store, KEY_INSTANCE, 8, false,
                    [&](CTrackKeyBase* k) { static_cast<CInstanceTrackKey*>(k)->objectIndex = c->I32(); });
      break;
    // Each type in kTrackTypes either has a case above or returned at the top.
    default:
      break;
  }
}

struct TrackTypeName {
  const char* name;
  int32_t type;
};
// The names stand here without the two leading characters they carry in the file. A type added
// here also needs its reader in ReadTrackKeys.
constexpr TrackTypeName kTrackTypes[] = {
    {"RealTrack", TRACK_REAL},
    {"GraphicTrack", TRACK_GRAPHIC},
    {"InstanceTrack", TRACK_INSTANCE},
    {"ColourTrack", TRACK_COLOUR},
    {"SpriteFramesTrack", TRACK_SPRITE_FRAMES},
    {"SequenceTrack", TRACK_SEQUENCE},
    {"AudioTrack", TRACK_AUDIO},
    {"GroupTrack", TRACK_GROUP},
    {"ClipMaskTrack", TRACK_CLIPMASK},
    {"ClipMask_Mask", TRACK_CLIPMASK_MASK},
    {"ClipMask_Subject", TRACK_CLIPMASK_SUBJECT},
    {"StringTrack", TRACK_STRING},
    {"BoolTrack", TRACK_BOOL},
};

// Compares from the third character on, so "QVRealTrack" matches "RealTrack"; the two skipped
// characters are not checked. The length test keeps the skip from passing the end of a shorter
// text. A null or unmatched name ends in GameData_Damaged, as there is no type to return.
int32_t TrackTypeOf(const char* typeName) {
  if (typeName && std::strlen(typeName) >= 2)
    for (const TrackTypeName& t : kTrackTypes)
      if (std::strcmp(typeName + 2, t.name) == 0) return t.type;
  GameData_Damaged("a sequence track of an unknown type \"%s\"", typeName ? typeName : "");
}

}  // namespace

CSequenceBaseTrack* SequenceTrack_Load(ChunkCursor* c, int32_t depth) {
  // A top-level track has depth 0, so depths 0 to 63 are accepted and the recursion is bounded
  // whatever the file holds.
  if (depth >= kMaxTrackNesting) GameData_Damaged("sequence tracks nested more than %d deep", kMaxTrackNesting);
  const char* typeName = c->Text("sequence track type");
  const char* name = c->Text("sequence track name");
  CSequenceBaseTrack* track = SequenceTrack_New(TrackTypeOf(typeName));
  track->name = ChunkCursor_CopyText(name);
  track->subType = c->I32();
  track->traits = c->I32();
  track->applyOnce = c->I32() != 0;
  const int32_t tagCount = c->I32();
  const int32_t ownedCount = c->I32();
  const int32_t childCount = c->I32();
  // The three counts stand together ahead of their lists, so each is tested here against the bytes
  // left, at its smallest entry size: 4 for a tag or an owned resource, 32 for a child, whose
  // fixed part is eight words. The 64-bit product matters: 0x40000000 tags times 4 would wrap to 0
  // in 32 bits and pass.
  if (tagCount < 0 || ownedCount < 0 || childCount < 0 || uint64_t(tagCount) * 4 > c->Left() ||
      uint64_t(ownedCount) * 4 > c->Left() || uint64_t(childCount) * 32 > c->Left())
    GameData_Damaged("%s: track counts %d, %d, %d do not fit in its data", c->what, tagCount, ownedCount, childCount);
  // Of the kinds handled here, only a link has a word after its kind.
  for (int32_t i = 0; i < tagCount; ++i) {
    const uint32_t kind = c->U32();
    if (kind == TAG_LINK)
      track->AddTag(new TagLink(c->I32()));
    else if (kind == TAG_INVISIBLE)
      track->AddTag(new TagInvisible());
    else if (kind == TAG_DISABLE)
      track->AddTag(new TagDisable());
  }
  for (int32_t i = 0; i < ownedCount; ++i) {
    const char* resource = c->Text("owned resource type");
    if (resource && std::strcmp(resource, "QVAnimCurve") == 0)
      track->AddOwnedResource(AnimCurve_LoadEmbedded(c, true));
  }
  // Children lie before the parent's own keyframe block, so they must be read first.
  for (int32_t i = 0; i < childCount; ++i) track->AddChild(SequenceTrack_Load(c, depth + 1));
  ReadTrackKeys(c, track);
  return track;
}

void Sequence_LoadOne(CSequence* s, ChunkCursor* c) {
  if (!s || !c) return;
  s->name = ChunkCursor_CopyText(c->Text("sequence name"));
  // 0 once, 1 loop, 2 ping-pong; any other mode leaves the head where it
  // is and crosses no keyframes, as one a script sets does.
  s->loopmode = c->I32();
  s->playbackSpeed = c->F32();
  s->playbackSpeedType = c->I32();
  s->length = c->F32();
  // The origin is stored as whole numbers but kept as floats.
  s->xorigin = float(c->I32());
  s->yorigin = float(c->I32());
  s->volume = c->F32();

  ReadKeyframes(c, s->messageEventKeyframes, KEY_MESSAGE, 8, true, [&](CTrackKeyBase* k) {
    auto* key = static_cast<CMessageEventKey*>(k);
    const int32_t n = c->Count(4, "messages");
    key->messages = static_cast<char**>(KX_ALLOC(sizeof(char*) * size_t(n)));
    for (int32_t m = 0; m < n; ++m) {
      key->messages[m] = ChunkCursor_CopyText(c->Text("message"));
      // The count rises only once its slot is filled, so it never covers an unset pointer while
      // the list is being read.
      key->messageCount = m + 1;
    }
  });

  const int32_t trackCount = c->Count(32, "tracks");
  for (int32_t i = 0; i < trackCount; ++i) s->AddTrack(SequenceTrack_Load(c, 0));

  s->functionIdCount = 0;
  const int32_t functions = c->Count(8, "event functions");
  for (int32_t i = 0; i < functions; ++i) {
    // Both words are read before any entry is passed over, which keeps the cursor on the next one.
    const int32_t event = c->I32();
    const char* function = c->Text("event function name");
    if (!function || !*function) continue;
    int id = -1;
    // The name is resolved during the load, so the code functions must be findable by then. The
    // counter below also includes named entries that found no function or have event -1, and can
    // therefore exceed the size of the map.
    if (event != -1 && Code_Function_Find(function, &id)) s->eventFunctionIds.Insert(event, id);
    ++s->functionIdCount;
  }

  ReadKeyframes(c, s->momentKeyframes, KEY_MOMENT, 12, true, [&](CTrackKeyBase* k) {
    // The word ahead of the name is not used, but it has to be stepped over; with the channel and
    // the name it makes up the 12 bytes.
    c->Skip(4);
    static_cast<CMomentEventKey*>(k)->eventName = ChunkCursor_CopyText(c->Text("moment function name"));
  });
}

void Sequence_Load(const uint8_t* body, uint32_t length, uint8_t* base) {
  ChunkCursor c = ChunkCursor::Over(base, body, length, "SEQN chunk");
  c.Skip(4);
  const int32_t n = c.Count(4, "sequences");
  // Kept apart from the cursor, which Seek moves away to each record. The count check above has
  // already covered the n offsets read through it.
  const uint8_t* table = c.pos;
  for (int32_t i = 0; i < n; ++i) {
    // A sequence is created even for an entry with offset 0, which then keeps its initial fields,
    // so that later entries do not shift against their index in the table.
    CSequence* s = CSequenceManager::CreateSequence();
    const uint32_t offset = GameData_U32(table + 4 * size_t(i));
    if (offset && base) {
      c.Seek(offset, "sequence record");
      Sequence_LoadOne(s, &c);
    }
    s->index = i;
    s->fromGameFile = 1;
  }
}

// ---- the prepare step ---------------------------------------------------------------------------

namespace {

// The position is the event number used as key in eventFunctionIds: key 0 gives "event_create",
// key 6 "event_async_system". The spelling must match the member names the event dispatch looks
// up.
constexpr const char* kFunctionMembers[] = {"event_create",  "event_destroy",    "event_clean_up",
                                            "event_step",    "event_step_begin", "event_step_end",
                                            "event_async_system"};

// A method of the function id bound to no instance (undefined when none).
void MakeMethod(RValue* result, int32_t functionId) {
  // The arguments are a null object as the instance to bind and the function id as a real.
  RValue args[2];
  args[0].kind = KIND_OBJECT;
  args[0].pObj = nullptr;
  args[1] = RValue_Real(functionId);
  Code_Function_Method(result, nullptr, nullptr, 2, args);
}

}  // namespace

// Meant to run once after the load: it uses up the moment names and advances both generations on
// each call.
bool Sequence_Prepare() {
  const CSequenceManager& m = g_SequenceManager;
  for (int32_t i = 0; i < m.sequenceCount && i < m.sequenceLength; ++i) {
    CSequence* s = m.sequences[i];
    if (!s) continue;
    int32_t cursor = 0;
    while (auto* e = s->eventFunctionIds.NextEntry(cursor)) {
      // Only the seven named events bind a function.
      if (e->key < 0 || e->key >= int32_t(std::size(kFunctionMembers))) continue;
      RValue method;
      MakeMethod(&method, e->value);
      // When no method came back, the sequence simply gets no such member.
      if (method.Kind() == KIND_OBJECT) s->Add(kFunctionMembers[e->key], &method, 0);
      RValue_Free(&method);
    }
    CKeyFrameStore* moments = s->momentKeyframes;
    for (int32_t k = 0; k < moments->count; ++k) {
      // Only a keyframe's first channel is looked at, as in the dispatch of moments.
      CTrackKeyBase* first = moments->keyframes[k]->GetFirstChannel();
      if (!first || first->keyKind != KEY_MOMENT) continue;
      auto* key = static_cast<CMomentEventKey*>(first);
      int id = -1;
      if (key->eventName && Code_Function_Find(key->eventName, &id)) {
        key->AddReal("event", -1, 0);
        RValue method;
        MakeMethod(&method, id);
        key->Add("event", &method, 0);
        RValue_Free(&method);
      }
      // The name is freed whether or not its function was found, since later calls go through the
      // "event" member; clearing the pointer keeps the key from holding freed memory.
      KX_FREE(key->eventName);
      key->eventName = nullptr;
    }
  }
  // The game file's sequences and curves, and its references to them, hold
  // generation 0; whatever a script makes later holds another, so a slot the
  // file left empty is never taken for the file's entry.
  ++g_SequenceManager.sequenceGeneration;
  ++g_AnimCurveManager.generation;
  return true;
}
