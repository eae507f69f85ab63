// The sequence and animation-curve built-ins (newer-runtime mode): making
// and destroying sequences and curves, their speed, length, loop mode and
// name, track lists and keyframes described as maps, empty tracks,
// keyframes, keys, channels and points for scripts to fill, curve channel
// evaluation, and instance overrides of a playing sequence instance.
#include "game/sequence_resource_functions.h"

#include <cstring>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/chunk_cursor.h"
#include "anim/keyframe_store.h"
#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "anim/track_stack.h"
#include "base/memory_manager.h"
#include "data/ds_tables.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "value/script_error.h"

CSequence* Resource_GetSequenceArg(RValue* arg) {
  // Any value that is not an object is converted to a number and looked up as an index, so scripts
  // may pass either form. The result can be null, and every caller here tests it before use.
  if (arg->Kind() == KIND_OBJECT) return Sequence_FromObject(arg->pObj);
  return CSequenceManager::GetSequence(KXGetInt32Sat(arg, 0));
}

CSequenceBaseTrack* Resource_GetTrackArg(RValue* arg) {
  // The kind is tested before the cast because static_cast checks nothing at run time. An object
  // value that holds a null pointer gives null as well.
  if (arg->Kind() == KIND_OBJECT)
    return arg->pObj && arg->pObj->m_objectKind == OBJKIND_SEQUENCE_TRACK ? static_cast<CSequenceBaseTrack*>(arg->pObj)
                                                                           : nullptr;
  return SequenceTrack_Find(KXGetInt32Sat(arg, 0));
}

CAnimCurve* Resource_GetCurveArg(RValue* arg) {
  // Same order as for tracks: null pointer, then object kind, then the cast. Whether the curve is
  // still registered with the manager is not tested here; the destroy and exists built-ins ask
  // that themselves.
  if (arg->Kind() == KIND_OBJECT)
    return arg->pObj && arg->pObj->m_objectKind == OBJKIND_ANIMCURVE ? static_cast<CAnimCurve*>(arg->pObj) : nullptr;
  return CAnimCurveManager::GetCurve(KXGetInt32Sat(arg, 0));
}

namespace {

// Puts an object in the result in place of what is there. The old value is freed before its fields
// are overwritten, since it may own memory. A null object changes nothing, so a default written
// earlier, such as -1, remains the answer.
void SetObject(RValue* result, KXObjectBase* obj) {
  if (!obj) return;
  RValue_Free(result);
  result->pObj = obj;
  result->flags = 0;
  result->kind = KIND_OBJECT;
}

// The count test of the built-ins that stop on a wrong count.
bool CountIs(int argc, int count, const char* name) {
  // False means the error has already been reported and the handler has only to return, leaving
  // the default it put in the result.
  if (argc == count) return true;
  Resource_WrongCount(name);
  return false;
}

// ---- sequences -----------------------------------------------------------------------------

RESOURCE_HANDLER(F_SequenceLength) {
  // The four setters answer -1 in every case, success included; the getters further down write the
  // same -1 first and then replace it.
  Resource_SetReal(result, -1);
  if (!CountIs(argc, 2, "sequence_length")) return;
  if (CSequence* s = Resource_GetSequenceArg(&args[0])) {
    const int32_t length = KXGetInt32Sat(args, 1);
    // The length passes through an integer, so the stored float is a whole number: 12 is stored as
    // 12.0, while 0 and -5 both become 0.
    s->length = length < 1 ? 0.0f : float(length);
  }
}

RESOURCE_HANDLER(F_SequenceFps) {
  Resource_SetReal(result, -1);
  if (!CountIs(argc, 2, "sequence_fps")) return;
  if (CSequence* s = Resource_GetSequenceArg(&args[0])) {
    const float speed = KXGetFloat(args, 1);
    // Written as a test for greater than 0 so that a NaN, which fails every comparison, ends up as
    // 0 just like a negative speed.
    s->playbackSpeed = speed > 0 ? speed : 0.0f;
  }
}

RESOURCE_HANDLER(F_SequenceLoopmode) {
  Resource_SetReal(result, -1);
  if (!CountIs(argc, 2, "sequence_loopmode")) return;
  if (CSequence* s = Resource_GetSequenceArg(&args[0])) {
    // Only the three modes the head wrapping knows are taken.
    const int32_t mode = KXGetInt32Sat(args, 1);
    // Another number leaves the current mode as it was and reports no error.
    if (mode >= SEQUENCE_LOOP_ONCE && mode <= SEQUENCE_PINGPONG) s->loopmode = mode;
  }
}

RESOURCE_HANDLER(F_SequenceName) {
  Resource_SetReal(result, -1);
  if (!CountIs(argc, 2, "sequence_name")) return;
  if (CSequence* s = Resource_GetSequenceArg(&args[0])) {
    // The sequence owns its name and releases it with KX_FREE, so it needs a copy of its own and
    // not the argument's text. The copy is made before the old name is freed, which keeps the
    // order valid even if the argument's text were the old name itself.
    char* copy = ChunkCursor_CopyText(KXGetString(args, 1));
    KX_FREE(s->name);
    s->name = copy;
  }
}

// The common frame of the sequence getters: it writes -1, tests the count and finds the sequence.
// The read callback runs only when both succeed and replaces the -1 through the result it has
// captured.
template <typename F>
void SequenceGetter(RValue* result, int argc, RValue* args, const char* name, F read) {
  Resource_SetReal(result, -1);
  if (!CountIs(argc, 1, name)) return;
  if (CSequence* s = Resource_GetSequenceArg(&args[0])) read(s);
}

RESOURCE_HANDLER(F_SequenceGetLength) {
  SequenceGetter(result, argc, args, "sequence_get_length", [&](CSequence* s) { Resource_SetReal(result, s->length); });
}
RESOURCE_HANDLER(F_SequenceGetFps) {
  SequenceGetter(result, argc, args, "sequence_get_fps",
                 [&](CSequence* s) { Resource_SetReal(result, s->playbackSpeed); });
}
RESOURCE_HANDLER(F_SequenceGetLoopmode) {
  SequenceGetter(result, argc, args, "sequence_get_loopmode",
                 [&](CSequence* s) { Resource_SetReal(result, s->loopmode); });
}
RESOURCE_HANDLER(F_SequenceGetName) {
  SequenceGetter(result, argc, args, "sequence_get_name", [&](CSequence* s) { Resource_SetString(result, s->name); });
}

// The ids of a track list in list order, from its first entry on (the
// members "tracks" read the lists their own way).
void TrackIds(RValue* result, CSequenceBaseTrack* first) {
  // Follows the sibling links only, so tracks nested below an entry are not listed; a script
  // reaches those by asking for the tracks of that entry. A null first track hands on a count of
  // 0.
  std::vector<int32_t> ids;
  for (CSequenceBaseTrack* t = first; t; t = t->nextSibling) ids.push_back(t->id);
  Resource_SetRealArray(result, ids.data(), int32_t(ids.size()));
}

RESOURCE_HANDLER(F_SequenceGetTracks) {
  SequenceGetter(result, argc, args, "sequence_get_tracks", [&](CSequence* s) { TrackIds(result, s->firstTrack); });
}

RESOURCE_HANDLER(F_SequenceGetObjects) {
  SequenceGetter(result, argc, args, "sequence_get_objects", [&](CSequence* s) {
    int32_t count = 0;
    int32_t* objects = s->GetInstanceObjects(&count);
    Resource_SetRealArray(result, objects, count);
    // GetInstanceObjects leaves the array to its caller. It can go now, because its ids have
    // already been turned into the result's reals.
    KX_FREE(objects);
  });
}

// ---- tracks --------------------------------------------------------------------------------

template <typename F>
void TrackGetter(RValue* result, int argc, RValue* args, const char* name, double fallback, F read) {
  // Works like SequenceGetter, but the caller chooses the answer for a wrong count or an unknown
  // track: 0 for the keyframe count and the child list, -1 for the rest.
  Resource_SetReal(result, fallback);
  if (!CountIs(argc, 1, name)) return;
  if (CSequenceBaseTrack* t = Resource_GetTrackArg(&args[0])) read(t);
}

RESOURCE_HANDLER(F_SequenceTrackGetName) {
  TrackGetter(result, argc, args, "sequence_track_get_name", -1,
              [&](CSequenceBaseTrack* t) { Resource_SetString(result, t->name); });
}
RESOURCE_HANDLER(F_SequenceTrackGetType) {
  TrackGetter(result, argc, args, "sequence_track_get_type", -1,
              [&](CSequenceBaseTrack* t) { Resource_SetReal(result, t->type); });
}
RESOURCE_HANDLER(F_SequenceTrackGetAnimcurves) {
  TrackGetter(result, argc, args, "sequence_track_get_animcurves", -1, [&](CSequenceBaseTrack* t) {
    // Empty slots are skipped, so the array can be shorter than ownedResourceCount: three slots
    // with the middle one null give two indices, and a position in the array is not a slot number.
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < t->ownedResourceCount; ++i)
      if (t->ownedResources[i]) indices.push_back(t->ownedResources[i]->index);
    Resource_SetRealArray(result, indices.data(), int32_t(indices.size()));
  });
}
RESOURCE_HANDLER(F_SequenceTrackGetNumkeyframes) {
  TrackGetter(result, argc, args, "sequence_track_get_numkeyframes", 0,
              [&](CSequenceBaseTrack* t) { Resource_SetReal(result, t->GetKeyframeCount()); });
}
RESOURCE_HANDLER(F_SequenceTrackGetTracks) {
  TrackGetter(result, argc, args, "sequence_track_get_tracks", 0,
              [&](CSequenceBaseTrack* t) { TrackIds(result, t->firstChild); });
}

// A keyframe described as a map: its span and flags, then what its first
// channel's key holds.
RESOURCE_HANDLER(F_SequenceTrackGetKeyframe) {
  Resource_SetReal(result, -1);
  if (!CountIs(argc, 2, "sequence_track_get_keyframe")) return;
  const int32_t index = KXGetInt32Sat(args, 1);
  CSequenceBaseTrack* t = Resource_GetTrackArg(&args[0]);
  // Valid indices run from 0 to the count minus 1; with 4 keyframes, 3 is the last. An index
  // outside that range or an unknown track answers -1 without an error.
  if (index < 0 || !t || index >= t->GetKeyframeCount()) return;
  CKeyFrameStore* store = t->ResolveKeyframeStore();
  // The count is tested again on the resolved store, because the array read here is the store's
  // own and must be bounded by its own count. The slot itself may still be null.
  Keyframe* k = store && index < store->count ? store->keyframes[index] : nullptr;
  if (!k) return;
  // This can be null for a keyframe without channels. The cases below allow for that and fall back
  // to default values, so the map is still made.
  CTrackKeyBase* key = k->GetFirstChannel();
  const double base[4] = {k->key, k->length, double(k->stretch ? 1 : 0), double(k->disabled ? 1 : 0)};
  const char* const kNone = nullptr;
  // Each map entry takes three arguments: a name, a number and a text pointer that is null when
  // the number is the value. The count is the four common entries plus a third of the extra
  // arguments; audio passes nine, so 4 + 3 = 7 entries. Extra arguments must therefore come in
  // threes, with numbers as double and null text as const char*.
  auto make = [&](auto... extra) {
    Resource_SetReal(result, DS_MapCreateFromPairs(int32_t(4 + sizeof...(extra) / 3), "key", base[0], kNone, "length",
                                                   base[1], kNone, "stretch", base[2], kNone, "disabled",
                                                   base[3], kNone, extra...));
  };
  // The track's type chooses the entries, but the key's own kind is tested before each cast, as
  // the two need not agree. A missing or mismatched key gives the case's defaults. A track type
  // without a case makes no map and leaves -1 in the result.
  switch (t->type) {
    case TRACK_GRAPHIC: {
      auto* g = key && key->keyKind == KEY_GRAPHIC ? static_cast<CGraphicTrackKey*>(key) : nullptr;
      make("sprite_index", double(g ? g->spriteIndex : -1), static_cast<const char*>(nullptr));
      break;
    }
    case TRACK_AUDIO: {
      auto* a = key && key->keyKind == KEY_AUDIO ? static_cast<CAudioTrackKey*>(key) : nullptr;
      const char* none = nullptr;
      make("sound_index", double(a ? a->soundIndex : -1), none, "emitter_index", double(a ? a->emitterIndex : -1),
           none, "mode", double(a ? a->playbackMode : 0), none);
      break;
    }
    case TRACK_REAL: {
      auto* r = key && key->keyKind == KEY_REAL ? static_cast<CRealTrackKey*>(key) : nullptr;
      double curve = -1;
      if (r && r->curve.index != -1) {
        // An embedded curve belongs to the track and is looked up there by its index; any other
        // comes from the shared table. If the lookup finds nothing, curve_index stays -1.
        CAnimCurve* c = r->hasEmbeddedCurve ? t->FindOwnedCurve(r->curve.index) : r->GetTableCurve();
        if (c) curve = c->index;
      }
      const char* none = nullptr;
      make("value", double(r ? r->value : 0), none, "curve_index", curve, none);
      break;
    }
    case TRACK_COLOUR: {
      auto* c = key && key->keyKind == KEY_COLOUR ? static_cast<CColorTrackKey*>(key) : nullptr;
      // Going through uint32_t keeps a colour with its top bit set positive: 0xFF0000FF is
      // reported as 4278190335 and not as a negative number.
      make("value", double(c ? uint32_t(c->colour) : 0u), static_cast<const char*>(nullptr));
      break;
    }
    case TRACK_BOOL: {
      auto* b = key && key->keyKind == KEY_BOOL ? static_cast<CBoolTrackKey*>(key) : nullptr;
      make("value", double(b && b->value ? 1 : 0), static_cast<const char*>(nullptr));
      break;
    }
    case TRACK_STRING: {
      auto* s = key && key->keyKind == KEY_STRING ? static_cast<CStringTrackKey*>(key) : nullptr;
      // Here the text pointer carries the value and the number is a mere filler. It must not be
      // null, which would mark the entry as a number, so a missing string becomes empty text.
      make("value", 0.0, static_cast<const char*>(s && s->value ? s->value : ""));
      break;
    }
    case TRACK_SEQUENCE: {
      auto* s = key && key->keyKind == KEY_SEQUENCE ? static_cast<CSequenceTrackKey*>(key) : nullptr;
      // The key may name a sequence that cannot be found; the map then reports -1, the same as for
      // a missing key.
      CSequence* named = s ? s->GetSequence() : nullptr;
      make("sequence_index", double(named ? named->index : -1), static_cast<const char*>(nullptr));
      break;
    }
    case TRACK_INSTANCE: {
      auto* i = key && key->keyKind == KEY_INSTANCE ? static_cast<CInstanceTrackKey*>(key) : nullptr;
      make("object_index", double(i ? i->objectIndex : -1), static_cast<const char*>(nullptr));
      break;
    }
    default: break;
  }
}

// ---- making and destroying ---------------------------------------------------------------

RESOURCE_HANDLER(F_SequenceCreate) {
  Resource_SetReal(result, -1);
  CSequence* s = CSequenceManager::CreateSequence();
  if (!s) {
    VM_Error("sequence_create() - could not create new sequence");
    return;
  }
  SetObject(result, s);
}

RESOURCE_HANDLER(F_SequenceDestroy) {
  Resource_SetReal(result, -1);
  // A wrong count is reported, but if the handler goes on after that, only a call without
  // arguments has to stop here, as args[0] would not exist. Surplus arguments are ignored. The
  // other handlers that test the count in this way follow the same rule.
  if (argc != 1) VM_Error("sequence_destroy() - requires a sequence ID or object");
  if (argc < 1) return;
  CSequence* s = Resource_GetSequenceArg(&args[0]);
  // An object argument is accepted on its kind alone, so the manager is asked whether it still
  // holds the sequence before anything is deleted.
  if (!s || !CSequenceManager::ContainsSequence(s)) {
    VM_Error("sequence_destroy() - specified sequence not valid");
    return;
  }
  if (s->fromGameFile) {
    VM_Error("sequence_destroy() - can't delete a sequence created in the IDE");
    return;
  }
  CSequenceManager::DeleteSequence(s);
}

RESOURCE_HANDLER(F_SequenceGet) {
  Resource_SetReal(result, -1);
  if (argc != 1) VM_Error("sequence_get() - requires a sequence ID");
  if (argc < 1) return;
  // A sequence object passed in comes straight back, without the membership test that destroying
  // and the existence check make.
  CSequence* s = Resource_GetSequenceArg(&args[0]);
  if (!s) {
    VM_Error("sequence_get() - specified sequence not valid");
    return;
  }
  SetObject(result, s);
}

RESOURCE_HANDLER(F_SequenceExists) {
  Resource_SetReal(result, -1);
  if (argc != 1) VM_Error("sequence_exists() - requires a sequence ID or struct");
  if (argc < 1) return;
  // An object of another kind, or a null one, answers 0 and raises no error. The kind is tested
  // first, so the manager is asked only about sequence objects. The -1 above survives only when
  // there is no argument.
  if (args[0].Kind() == KIND_OBJECT) {
    KXObjectBase* o = args[0].pObj;
    Resource_SetReal(result, o && o->m_objectKind == OBJKIND_SEQUENCE && CSequenceManager::ContainsSequence(o));
    return;
  }
  Resource_SetReal(result, CSequenceManager::GetSequence(KXGetInt32Sat(args, 0)) ? 1 : 0);
}

// The key kind of a keyframe type number, -1 for a type without keys.
int32_t KeyKindOfType(int32_t type) {
  // The numbers jump from 7 to 13, so 8 to 12 are refused like any other unlisted number. Callers
  // must test for -1 before casting to TrackKeyKind. A new kind of key needs a case here before
  // scripts can make it.
  switch (type) {
    case 1: return KEY_GRAPHIC;
    case 2: return KEY_AUDIO;
    case 3: return KEY_REAL;
    case 4: return KEY_COLOUR;
    case 5: return KEY_BOOL;
    case 6: return KEY_STRING;
    case 7: return KEY_SEQUENCE;
    case 13: return KEY_SPRITE_FRAMES;
    case 14: return KEY_INSTANCE;
    case 15: return KEY_MESSAGE;
    case 16: return KEY_MOMENT;
    default: return -1;
  }
}

RESOURCE_HANDLER(F_SequenceKeyframeNew) {
  Resource_SetReal(result, -1);
  if (argc != 1) VM_Error("sequencekeyframe_new() - requires a type parameter");
  if (argc < 1) return;
  const int32_t kind = KeyKindOfType(KXGetInt32Sat(args, 0));
  if (kind < 0) {
    VM_Error("Unsupported keyframe type");
    return;
  }
  SetObject(result, new Keyframe(TrackKeyKind(kind)));
}

RESOURCE_HANDLER(F_SequenceKeyframedataNew) {
  Resource_SetReal(result, -1);
  if (argc != 1) VM_Error("sequencekeyframedata_new() - requires a type parameter");
  if (argc < 1) return;
  const int32_t kind = KeyKindOfType(KXGetInt32Sat(args, 0));
  if (kind < 0) {
    VM_Error("Unsupported keyframe type");
    return;
  }
  // Takes the same type numbers as the keyframe built-in above, so one number makes a matching
  // pair: 3 gives KEY_REAL for both the keyframe and its key data.
  SetObject(result, TrackKey_New(TrackKeyKind(kind)));
}

RESOURCE_HANDLER(F_SequenceTrackNew) {
  Resource_SetReal(result, -1);
  if (argc != 1) VM_Error("sequencetrack_new() - requires a type parameter");
  if (argc < 1) return;
  // Track types are not passed through KeyKindOfType: SequenceTrack_New judges the number itself
  // and returns null for one it does not support.
  CSequenceBaseTrack* t = SequenceTrack_New(KXGetInt32Sat(args, 0));
  if (!t) {
    VM_Error("Unsupported track type");
    return;
  }
  SetObject(result, t);
}

RESOURCE_HANDLER(F_SequenceInstanceOverrideObject) {
  Resource_SetReal(result, -1);
  if (!CountIs(argc, 3, "sequence_instance_override_object")) return;
  // Only an object will do here; unlike sequences and curves, a playing instance cannot be given
  // by number.
  KXObjectBase* o = args[0].Kind() == KIND_OBJECT ? args[0].pObj : nullptr;
  if (!o || o->m_objectKind != OBJKIND_SEQUENCE_INSTANCE) {
    VM_Error("sequence_instance_override_object() - specified sequence instance is not valid");
    return;
  }
  // The arguments first: a struct's conversion restarts the call.
  const int32_t object = KXGetInt32Sat(args, 1), replacement = KXGetInt32Sat(args, 2);
  auto* instance = static_cast<CSequenceInstance*>(o);
  // The instance stores just the index of its sequence, so the sequence may no longer be found.
  // The call then ends with -1 and no error.
  CSequence* s = CSequenceManager::GetSequence(instance->sequenceIndex);
  if (!s) return;
  // This has to be a named local: it lives until the handler returns and so spans the call below,
  // whereas an unnamed temporary would be destroyed at the end of its own statement.
  const TrackStackEntry onSequence(s);
  instance->CreateTrackInstances(s->lastTrack, object, replacement, -1);
}

// ---- animation curves ----------------------------------------------------------------------

RESOURCE_HANDLER(F_AnimcurveGet) {
  Resource_SetReal(result, -1);
  if (argc != 1) VM_Error("animcurve_get() - requires a curve ID");
  if (argc < 1) return;
  CAnimCurve* c = Resource_GetCurveArg(&args[0]);
  if (!c) {
    VM_Error("animcurve_get() - specified curve not valid");
    return;
  }
  SetObject(result, c);
}

RESOURCE_HANDLER(F_AnimcurveDestroy) {
  Resource_SetReal(result, -1);
  if (argc != 1) VM_Error("animcurve_destroy() - requires a curve ID or object");
  if (argc < 1) return;
  CAnimCurve* c = Resource_GetCurveArg(&args[0]);
  // As with sequences, an object of the right kind passes the argument lookup even if the manager
  // does not hold it, so membership is tested before the delete.
  if (!c || !CAnimCurveManager::ContainsCurve(c)) {
    VM_Error("animcurve_destroy() - specified curve not valid");
    return;
  }
  if (c->fromGameFile) {
    VM_Error("animcurve_destroy() - can't delete a curve created in the IDE");
    return;
  }
  CAnimCurveManager::DeleteCurve(c);
}

RESOURCE_HANDLER(F_AnimcurveExists) {
  Resource_SetReal(result, -1);
  if (argc != 1) VM_Error("animcurve_exists() - requires an animcurve ID or struct");
  if (argc < 1) return;
  // The two forms are answered differently: an object must be of the curve kind and held by the
  // manager, while a number only has to find a curve. Both give 1 or 0.
  if (args[0].Kind() == KIND_OBJECT) {
    KXObjectBase* o = args[0].pObj;
    Resource_SetReal(result, o && o->m_objectKind == OBJKIND_ANIMCURVE && CAnimCurveManager::ContainsCurve(o));
    return;
  }
  Resource_SetReal(result, CAnimCurveManager::GetCurve(KXGetInt32Sat(args, 0)) ? 1 : 0);
}

RESOURCE_HANDLER(F_AnimcurveCreate) {
  Resource_SetReal(result, -1);
  CAnimCurve* c = CAnimCurveManager::CreateCurve();
  if (!c) {
    VM_Error("animcurve_create() - could not create new curve");
    return;
  }
  SetObject(result, c);
}

RESOURCE_HANDLER(F_AnimcurveChannelNew) { SetObject(result, new CAnimCurveChannel()); }
RESOURCE_HANDLER(F_AnimcurvePointNew) { SetObject(result, new CCurvePoint()); }

RESOURCE_HANDLER(F_AnimcurveGetChannel) {
  Resource_SetReal(result, -1);
  if (!CountIs(argc, 2, "animcurve_get_channel")) return;
  const uint32_t k0 = args[0].Kind(), k1 = args[1].Kind();
  // The kinds are tested before any conversion. Resource_GetCurveArg would turn other values into
  // a number, but here anything except a real or an object is refused with an error, and the
  // channel must likewise be a real or a string.
  if (k0 != KIND_REAL && k0 != KIND_OBJECT) {
    VM_Error("animcurve_get_channel() - first parameter must be either curve ID or curve object");
    return;
  }
  if (k1 != KIND_REAL && k1 != KIND_STRING) {
    VM_Error("animcurve_get_channel() - second parameter must be either channel index or channel name");
    return;
  }
  CAnimCurve* c = Resource_GetCurveArg(&args[0]);
  // Only a bad object is an error. A number that names no curve passes this test and returns
  // quietly with -1 just below.
  if (k0 == KIND_OBJECT && !c) {
    VM_Error("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    return;
  }
  if (!c) return;
  if (k1 == KIND_STRING) {
    const char* name = KXGetString(args, 1);
    // The comparison is exact, including case, and the first match wins if two channels share a
    // name. Null slots and channels without a name are skipped. An unknown name answers -1 without
    // an error, unlike an index out of range.
    for (int32_t i = 0; i < c->channelCount; ++i) {
      CAnimCurveChannel* ch = c->channels[i];
      if (ch && ch->name && name && std::strcmp(ch->name, name) == 0) {
        SetObject(result, ch);
        return;
      }
    }
    return;
  }
  const int32_t index = KXGetInt32Sat(args, 1);
  if (index < 0 || index >= c->channelCount) {
    VM_Error("animcurve_get_channel() - specified channel index out of range");
    return;
  }
  // An index within range can still meet an empty slot, which gets an error of its own.
  if (!c->channels[index]) {
    VM_Error("animcurve_get_channel() - specified channel is invalid");
    return;
  }
  SetObject(result, c->channels[index]);
}

RESOURCE_HANDLER(F_AnimcurveChannelEvaluate) {
  // The fallback is 0 here, not -1, so a failed call yields a value that could also be a real
  // point on the curve.
  Resource_SetReal(result, 0);
  if (argc != 2) {
    VM_Error("animcurvechannel_evaluate() - wrong number of arguments");
    return;
  }
  KXObjectBase* o = args[0].Kind() == KIND_OBJECT ? args[0].pObj : nullptr;
  if (!o || o->m_objectKind != OBJKIND_ANIMCURVE_CHANNEL) {
    VM_Error("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    return;
  }
  Resource_SetReal(result, static_cast<CAnimCurveChannel*>(o)->Evaluate(KXGetFloat(args, 1)));
}

constexpr auto Newer = ResourceVariant::Newer;

// The third column is the argument count. It is -1 for the handlers that test argc themselves,
// which therefore must keep that test, and 0 for those that read no arguments.
const ResourceFunction kSequenceFunctions[] = {
    {"sequence_length", F_SequenceLength, -1, Newer},
    {"sequence_fps", F_SequenceFps, -1, Newer},
    {"sequence_loopmode", F_SequenceLoopmode, -1, Newer},
    {"sequence_name", F_SequenceName, -1, Newer},
    {"sequence_get_length", F_SequenceGetLength, -1, Newer},
    {"sequence_get_fps", F_SequenceGetFps, -1, Newer},
    {"sequence_get_loopmode", F_SequenceGetLoopmode, -1, Newer},
    {"sequence_get_name", F_SequenceGetName, -1, Newer},
    {"sequence_get_tracks", F_SequenceGetTracks, -1, Newer},
    {"sequence_track_get_name", F_SequenceTrackGetName, -1, Newer},
    {"sequence_track_get_type", F_SequenceTrackGetType, -1, Newer},
    {"sequence_track_get_animcurves", F_SequenceTrackGetAnimcurves, -1, Newer},
    {"sequence_track_get_numkeyframes", F_SequenceTrackGetNumkeyframes, -1, Newer},
    {"sequence_track_get_keyframe", F_SequenceTrackGetKeyframe, -1, Newer},
    {"sequence_track_get_tracks", F_SequenceTrackGetTracks, -1, Newer},
    {"sequence_create", F_SequenceCreate, 0, Newer},
    {"sequence_destroy", F_SequenceDestroy, -1, Newer},
    {"sequence_get", F_SequenceGet, -1, Newer},
    {"sequence_exists", F_SequenceExists, -1, Newer},
    {"sequence_keyframe_new", F_SequenceKeyframeNew, -1, Newer},
    {"sequence_keyframedata_new", F_SequenceKeyframedataNew, -1, Newer},
    {"sequence_track_new", F_SequenceTrackNew, -1, Newer},
    {"sequence_get_objects", F_SequenceGetObjects, -1, Newer},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject, -1, Newer},
    {"animcurve_get", F_AnimcurveGet, -1, Newer},
    {"animcurve_get_channel", F_AnimcurveGetChannel, -1, Newer},
    {"animcurve_channel_evaluate", F_AnimcurveChannelEvaluate, -1, Newer},
    {"animcurve_create", F_AnimcurveCreate, 0, Newer},
    {"animcurve_destroy", F_AnimcurveDestroy, -1, Newer},
    {"animcurve_exists", F_AnimcurveExists, -1, Newer},
    {"animcurve_channel_new", F_AnimcurveChannelNew, 0, Newer},
    {"animcurve_point_new", F_AnimcurvePointNew, 0, Newer},
};

}  // namespace

// The array is passed whole, with neither a count nor an end marker, so a row added to the table
// needs no other change here.
void Resource_RegisterSequenceFunctions() { Resource_Register(kSequenceFunctions); }
