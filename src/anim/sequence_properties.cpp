/*
 * Exposes the state of sequences, tracks, keyframes, track keys, instances, evaluation nodes and
 * animation curves to scripts as named properties. An Init function prepares one object with its
 * hooks and the shared prototype, then attaches a static table that pairs names with getter and
 * setter routines. Getters write to out; setters take the value in args[0] and the index in
 * args[1]. Array writes check every element before the object is changed, and many setters end
 * with MarkChanged, so that caches compared by stamp are rebuilt.
 */
#include "anim/sequence_properties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/chunk_cursor.h"
#include "anim/keyframe_store.h"
#include "anim/parameter_track.h"
#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "anim/sequence_world.h"
#include "anim/track_eval.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/support_services.h"
#include "gfx/script_arrays.h"
#include "value/arg_readers.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/script_error.h"

namespace {

// Null until Sequence_SharedPrototype first builds the object, and null again after
// Sequence_ReleaseSharedPrototype. While it is set, the object is a collector root.
KXObjectBase* g_sharedPrototype = nullptr;

// ---- the protocol ------------------------------------------------------------------------

int32_t GetterIndex(int argc, RValue** args) {
  // A getter finds its index in args[0], a setter in args[1] behind the value. A missing argument
  // reads as ARRAY_NO_INDEX, which stands for the property as a whole. The index is taken straight
  // from v64 without a look at the kind, so the caller has to pass an integer there and not a
  // real.
  return argc >= 1 && args && args[0] ? int32_t(args[0]->v64) : ARRAY_NO_INDEX;
}
int32_t SetterIndex(RValue** args) { return args && args[1] ? int32_t(args[1]->v64) : ARRAY_NO_INDEX; }

// Rule 1: a scalar member takes no index.
bool Whole(int32_t index) {
  // A false result tells the routine to stop: getters then leave out as it was, and setters leave
  // the field alone.
  if (index == ARRAY_NO_INDEX) return true;
  VM_Error("trying to index a property which is not an array");
  return false;
}

void SetReal(RValue* out, double d) { *out = RValue_Real(d); }
// Scripts see a missing object as the real -1, the same value GetChildren gives for an index
// outside its list, so one comparison covers both cases.
void SetObjectOrMinusOne(RValue* out, KXObjectBase* obj) {
  if (!obj) {
    SetReal(out, -1);
    return;
  }
  out->pObj = obj;
  out->flags = 0;
  out->kind = KIND_OBJECT;
}
double ReadReal(RValue* v) { return v->Kind() == KIND_REAL ? v->val : RValue_ToReal(v); }
// Rule 9: the elements of a fixed-length array, as reals. An element's
// valueOf may resize or free the array: struct elements are converted from
// counted copies with nothing held (ScriptArray_ReadReals), and the numbers
// are what the elements held when the write began. False, with the member's
// error raised, for anything but an array of exactly n.
bool ReadFixedReals(RValue* v, int32_t n, const char* member, double* out) {
  RefDynamicArrayOfRValue* a = v->Kind() == KIND_ARRAY ? v->pArray : nullptr;
  if (!a || !a->m_pArray || a->m_length != n) {
    VM_Error("Invalid array passed to %s property", member);
    return false;
  }
  // The numbers are gathered here first, so out is written only when all n conversions worked. The
  // callers return on false before they touch their own fields, which leaves the old colour or
  // matrix whole.
  std::vector<double> reals;
  if (!ScriptArray_ReadReals(v, &reals) || reals.size() != size_t(n)) return false;  // (never: checked above)
  std::copy(reals.begin(), reals.end(), out);
  return true;
}
void SetText(RValue* out, const char* text) { out->SetString(text ? text : ""); }
void ReplaceText(char** field, RValue* value) {
  const char* text = KXGetString(value, 0);
  // The copy is made before the old text is freed, so the source may still be read even if it
  // depends on the old text. The field owns its storage, which must come from the allocator
  // KX_FREE belongs to. A value without text leaves the field null, and SetText reads that back as
  // an empty string.
  char* copy = text ? ChunkCursor_CopyText(text) : nullptr;
  KX_FREE(*field);
  *field = copy;
}

template <typename T>
T* Self(KXObjectBase* self) {
  // The cast is unchecked. What makes it right is that the Init functions attach a routine only to
  // objects of the class it names; a routine put into another class's table would read and write
  // the wrong fields.
  return static_cast<T*>(self);
}

// Rule 7: children whole as a new array, or the one at an index.
void GetChildren(RValue* out, int32_t index, KXObjectBase* const* items, int32_t n, const char* indexError) {
  if (index == ARRAY_NO_INDEX) {
    Sequence_MakeObjectArray(out, items, n);
    return;
  }
  // The whole read is handled above, so only element indexes reach this test. With 3 items, index
  // 2 gives items[2], while 3 and -1 raise the error and give -1.
  if (index < 0 || index >= n) {
    VM_Error(indexError, index, n);
    SetReal(out, -1);
    return;
  }
  SetObjectOrMinusOne(out, items[index]);
}
// Both texts take the index first and the element count second, the order in which GetChildren
// passes them. A new text for GetChildren needs the same two placeholders in the same order.
constexpr const char* kIndexError = "trying to access index %d from an array with %d elements";
constexpr const char* kEntryError = "Trying to access entry %d in an array with %d elements";

// Rule 8, steps 1 to 4: the objects of a whole write, in array order. False
// (with the error raised when there is one) when nothing is to change.
bool ReadChildArray(RValue* value, int32_t index, const char* member, int32_t kind, const char* entryError,
                    std::vector<KXObjectBase*>& out) {
  if (index != ARRAY_NO_INDEX) {
    VM_Error("Can't currently set an individual element of the %s property", member);
    return false;
  }
  // A value that is no array is ignored without an error, unlike an element write or a wrong
  // entry, which both raise one.
  if (value->Kind() != KIND_ARRAY || !value->pArray) return false;
  RefDynamicArrayOfRValue* array = value->pArray;
  const int32_t n = array->m_length;
  if (n > 0 && !array->m_pArray) {
    VM_Error("Invalid array passed to %s property", member);
    return false;
  }
  // An empty array passes with an empty list, so writing one empties the member. On a false result
  // out may hold the entries before the bad one, so callers use it only after true. Duplicates are
  // not looked for here; the tracks setter does that itself.
  out.clear();
  out.reserve(size_t(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) {
    const RValue& e = array->m_pArray[i];
    // Matching the object kind exactly is what allows the callers to cast the collected pointers
    // to their class without another test.
    if (e.Kind() != KIND_OBJECT || !e.pObj || e.pObj->m_objectKind != kind) {
      // The entry text has its own placeholder for the position, so it is filled in here first and
      // then handed on as plain text.
      char text[160];
      std::snprintf(text, sizeof text, entryError, i);
      VM_Error("%s", text);
      return false;
    }
    out.push_back(e.pObj);
  }
  return true;
}

// Rule 6: an enumeration refuses values outside 0..last with a console line.
bool ReadEnum(RValue* value, int32_t last, const char* message, int32_t* out) {
  const int32_t v = RValue_ToInt32(value);
  // The unsigned comparison refuses negative values as well: with last 2, the values 0, 1 and 2
  // pass, while -1 turns into 4294967295 and fails. A refused value leaves the target as it was.
  if (uint32_t(v) > uint32_t(last)) {
    ErrorConsole->Output(message, value->Kind() == KIND_REAL ? value->val : RValue_ToReal(value));
    return false;
  }
  *out = v;
  return true;
}

// A float field read and written by rule 3 without checks.
template <typename T, float T::*F>
void GetFloat(KXObjectBase* self, KXObjectBase*, RValue* out, int argc, RValue** args) {
  if (Whole(GetterIndex(argc, args))) SetReal(out, Self<T>(self)->*F);
}
// The generic setters store the converted value with no range check and no change stamp. Members
// with a limit or a cached use, such as loopmode or the x of a curve point, have setters of their
// own further down.
template <typename T, float T::*F>
void SetFloat(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) {
  if (Whole(SetterIndex(args))) Self<T>(self)->*F = float(ReadReal(args[0]));
}
template <typename T, int32_t T::*F>
void GetInt(KXObjectBase* self, KXObjectBase*, RValue* out, int argc, RValue** args) {
  if (Whole(GetterIndex(argc, args))) SetReal(out, Self<T>(self)->*F);
}
template <typename T, int32_t T::*F>
void SetInt(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) {
  if (Whole(SetterIndex(args))) Self<T>(self)->*F = RValue_ToInt32(args[0]);
}
template <typename T, uint8_t T::*F>
void GetFlag(KXObjectBase* self, KXObjectBase*, RValue* out, int argc, RValue** args) {
  if (Whole(GetterIndex(argc, args))) SetReal(out, (Self<T>(self)->*F) ? 1 : 0);
}
// Whatever the script passes is reduced to 1 or 0 before it is stored.
template <typename T, uint8_t T::*F>
void SetFlag(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) {
  if (Whole(SetterIndex(args))) Self<T>(self)->*F = RValue_ToBool(args[0]) ? 1 : 0;
}
template <typename T, char* T::*F>
void GetName(KXObjectBase* self, KXObjectBase*, RValue* out, int argc, RValue** args) {
  if (Whole(GetterIndex(argc, args))) SetText(out, Self<T>(self)->*F);
}
template <typename T, char* T::*F>
void SetName(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) {
  if (Whole(SetterIndex(args))) ReplaceText(&(Self<T>(self)->*F), args[0]);
}

// The two macros spell out the signature that the property tables expect. A setter has no name for
// its result or argument count, so its body can use only self and args. Both macros are undefined
// again after the last routine.
#define ROUTINE(name) void name(KXObjectBase* self, KXObjectBase*, RValue* out, int argc, RValue** args)
#define SETTER(name) void name(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args)

// ---- keyframe lists (sequences, tracks, stores) -----------------------------------------------

void GetStoreKeyframes(RValue* out, int32_t index, CKeyFrameStore* store) {
  if (!store) {
    // Without a store the whole read gives -1, while an indexed read raises the error from Whole
    // and leaves the result untouched.
    if (Whole(index)) SetReal(out, -1);
    return;
  }
  // The frame of a keyframe may have been written since the last sort. Ordering the store first
  // makes both the whole array and the single indexes follow ascending keys.
  store->KeepOrder();
  // The cast reads an array of Keyframe pointers as base pointers. That holds only while the
  // KXObjectBase part lies at the start of a Keyframe; a second base placed before it would break
  // this and the similar casts for channels and points.
  GetChildren(out, index, reinterpret_cast<KXObjectBase* const*>(store->keyframes), store->count, kIndexError);
}

// The keyframes rule: the store takes the keyframes of the array, kept in
// ascending key order (the searches bisect), and a new stamp so cached
// parameter rows are rebuilt.
void SetStoreKeyframes(RValue* value, int32_t index, CKeyFrameStore* store, const char* missing) {
  // Tested before the store, so an element write raises the same error whether or not there is a
  // store.
  if (index != ARRAY_NO_INDEX) {
    VM_Error("Can't currently set an individual element of the keyframes property");
    return;
  }
  if (!store) {
    // The store's own property passes null for the text, since there the store is the object
    // itself.
    if (missing) VM_Error("%s", missing);
    return;
  }
  std::vector<KXObjectBase*> items;
  if (!ReadChildArray(value, ARRAY_NO_INDEX, "keyframes", OBJKIND_KEYFRAME,
                      "Invalid value found in keyframe array passed to keyframes property", items))
    return;
  // The readers take a keyframe's keys for the kind of its store.
  for (size_t i = 0; i < items.size(); ++i)
    if (static_cast<Keyframe*>(items[i])->keyKind != store->keyKind) {
      // This check also runs before anything is written, so one wrong entry leaves the old list
      // whole.
      VM_Error("Entry %d in array passed to keyframes property is a keyframe of another kind than the track's",
               int32_t(i));
      return;
    }
  // A stable sort keeps keyframes with equal keys in the order of the script's array: keys 5, 0, 5
  // come out as 0, the first 5, the second 5. The comparison needs keys that can be ordered, which
  // is one reason why SetKeyframeFrame refuses NaN.
  std::stable_sort(items.begin(), items.end(), [](KXObjectBase* a, KXObjectBase* b) {
    return static_cast<Keyframe*>(a)->key < static_cast<Keyframe*>(b)->key;
  });
  const int32_t n = int32_t(items.size());
  // The storage only grows here. Five keyframes in a store with room for 4 raise the capacity to
  // 8, while a shorter list keeps the larger block. Entries past count then still hold old
  // pointers, so readers must stop at count. An empty array skips the allocation.
  if (store->capacity < n) {
    const int32_t capacity = int32_t(Support_NextPowerOf2(uint32_t(n)));
    store->keyframes = static_cast<Keyframe**>(KX_REALLOC(store->keyframes, sizeof(Keyframe*) * size_t(capacity)));
    store->capacity = capacity;
  }
  store->count = n;
  for (int32_t i = 0; i < n; ++i) {
    store->keyframes[i] = static_cast<Keyframe*>(items[size_t(i)]);
    // The collector has to be told of each reference put into an object it tracks; without this it
    // could miss a keyframe that is reachable only through this store.
    GC_WriteBarrier(store, items[size_t(i)]);
  }
  store->MarkChanged();
}

// ---- sequences -------------------------------------------------------------------------------

SETTER(SetSequenceLoopmode) {
  if (!Whole(SetterIndex(args))) return;
  // The result can be ignored because ReadEnum writes loopmode only when the value is 0, 1 or 2.
  ReadEnum(args[0], 2, "Trying to set loopmode property of sequence to out-of-bounds value %f\n",
           &Self<CSequence>(self)->loopmode);
}
SETTER(SetSequenceSpeedType) {
  if (!Whole(SetterIndex(args))) return;
  ReadEnum(args[0], 1, "Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
           &Self<CSequence>(self)->playbackSpeedType);
}
SETTER(SetSequenceLength) {
  if (!Whole(SetterIndex(args))) return;
  const float v = float(ReadReal(args[0]));
  Self<CSequence>(self)->length = v < 0 ? 0 : v;
}
SETTER(SetSequenceVolume) {
  if (!Whole(SetterIndex(args))) return;
  const float v = float(ReadReal(args[0]));
  // Written as v > 0 so that NaN, which fails every ordered comparison, ends up as 0 together with
  // the negative values.
  Self<CSequence>(self)->volume = v > 0 ? v : 0;
}
ROUTINE(GetSequenceMessages) {
  // Takes no index, unlike the keyframes property of a track: the script has to read the whole
  // array and pick an element from that.
  if (Whole(GetterIndex(argc, args))) GetStoreKeyframes(out, ARRAY_NO_INDEX, Self<CSequence>(self)->messageEventKeyframes);
}
SETTER(SetSequenceMessages) {
  SetStoreKeyframes(args[0], SetterIndex(args), Self<CSequence>(self)->messageEventKeyframes,
                    "Sequence data is corrupted");
}
ROUTINE(GetSequenceMoments) {
  if (Whole(GetterIndex(argc, args))) GetStoreKeyframes(out, ARRAY_NO_INDEX, Self<CSequence>(self)->momentKeyframes);
}
SETTER(SetSequenceMoments) {
  SetStoreKeyframes(args[0], SetterIndex(args), Self<CSequence>(self)->momentKeyframes, "Sequence data is corrupted");
}

// A track list from its last entry back through the previous siblings.
std::vector<KXObjectBase*> TrackList(CSequenceBaseTrack* last) {
  std::vector<KXObjectBase*> list;
  // Tracks linked in the order A, B, C are collected as C, B, A.
  for (CSequenceBaseTrack* t = last; t; t = t->prevSibling) list.push_back(t);
  return list;
}

// The tracks rule: the list is rebuilt from the array. A sequence appends
// in array order, a track in reverse array order (its children then read
// back in array order).
void SetTrackList(KXObjectBase* owner, CSequenceBaseTrack** first, CSequenceBaseTrack** last,
                  CSequenceBaseTrack* parent, RValue* value, int32_t index) {
  std::vector<KXObjectBase*> items;
  if (!ReadChildArray(value, index, "tracks", OBJKIND_SEQUENCE_TRACK,
                      "Entry %d in array passed to tracks property is not a track", items))
    return;
  // A track sits in one list at most and never in a list under itself:
  // either would make the lists circular, and every walk over them endless.
  std::unordered_set<KXObjectBase*> seen;
  seen.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    auto* track = static_cast<CSequenceBaseTrack*>(items[i]);
    // The insertion fails when the same track came earlier in this array. The owner test catches a
    // track held by another list. A track already in this owner's list passes, because that list
    // is released before the new one is built.
    if (!seen.insert(track).second || (track->listOwner && track->listOwner != owner)) {
      VM_Error("Entry %d in array passed to tracks property is already in a track list", int32_t(i));
      return;
    }
    // Only a track passes itself as parent. A sequence passes null, as it cannot sit below one of
    // its own tracks in these lists.
    if (parent && SequenceTrack_IsAncestor(track, parent)) {
      VM_Error("Entry %d in array passed to tracks property holds the track it is added to", int32_t(i));
      return;
    }
  }
  // The tracks of the old list leave it.
  SequenceTrack_ReleaseList(first, last, parent);
  // Worked through for the array A, B, C on a track: reversed and appended, the list runs C, B, A,
  // and TrackList, walking back from the last entry, reads A, B, C. A sequence appends A, B, C
  // unreversed, so its tracks read back as C, B, A.
  if (parent) std::reverse(items.begin(), items.end());
  // Sibling links left over from an earlier list would tie the new list to tracks outside it, so
  // they are cleared on all the tracks before the first one is appended.
  for (KXObjectBase* item : items) {
    auto* track = static_cast<CSequenceBaseTrack*>(item);
    track->prevSibling = track->nextSibling = nullptr;
  }
  for (KXObjectBase* item : items) {
    auto* track = static_cast<CSequenceBaseTrack*>(item);
    // A track directly under a sequence gets a null parent; the sequence is known to it only
    // through the owner handed to SequenceTrack_Append.
    track->parent = parent;
    SequenceTrack_Append(owner, first, last, track);
  }
}

ROUTINE(GetSequenceTracks) {
  // The list is built anew for each read, so an indexed read also walks all the siblings. Index 0
  // is the sequence's last track, because the walk starts there.
  const std::vector<KXObjectBase*> list = TrackList(Self<CSequence>(self)->lastTrack);
  GetChildren(out, GetterIndex(argc, args), list.data(), int32_t(list.size()), kIndexError);
}
SETTER(SetSequenceTracks) {
  auto* s = Self<CSequence>(self);
  SetTrackList(s, &s->firstTrack, &s->lastTrack, nullptr, args[0], SetterIndex(args));
}

// ---- tracks -----------------------------------------------------------------------------------

SETTER(SetTrackName) {
  if (!Whole(SetterIndex(args))) return;
  auto* t = Self<CSequenceBaseTrack>(self);
  ReplaceText(&t->name, args[0]);
  // Has to come after the new name is in place, so that a sub type that depends on the name is
  // worked out from the new text.
  t->UpdateSubType();
}
ROUTINE(GetTrackTraits) {
  // Traits read back as a 32-bit integer value, while type and subType go through GetInt and read
  // as reals.
  if (Whole(GetterIndex(argc, args))) *out = RValue_Int32(Self<CSequenceBaseTrack>(self)->traits);
}
ROUTINE(GetTrackTracks) {
  const std::vector<KXObjectBase*> list = TrackList(Self<CSequenceBaseTrack>(self)->lastChild);
  GetChildren(out, GetterIndex(argc, args), list.data(), int32_t(list.size()), kIndexError);
}
SETTER(SetTrackTracks) {
  auto* t = Self<CSequenceBaseTrack>(self);
  // The track is both owner and parent here, which turns on the ancestor check and the reversal in
  // SetTrackList.
  SetTrackList(t, &t->firstChild, &t->lastChild, t, args[0], SetterIndex(args));
}
ROUTINE(GetTrackVisible) {
  if (Whole(GetterIndex(argc, args))) SetReal(out, Self<CSequenceBaseTrack>(self)->IsVisible() ? 1 : 0);
}
SETTER(SetTrackVisible) {
  if (Whole(SetterIndex(args))) Self<CSequenceBaseTrack>(self)->SetVisible(RValue_ToBool(args[0]));
}
ROUTINE(GetTrackEnabled) {
  if (Whole(GetterIndex(argc, args))) SetReal(out, Self<CSequenceBaseTrack>(self)->IsEnabled() ? 1 : 0);
}
SETTER(SetTrackEnabled) {
  if (Whole(SetterIndex(args))) Self<CSequenceBaseTrack>(self)->SetEnabled(RValue_ToBool(args[0]));
}
ROUTINE(GetTrackLinked) {
  if (Whole(GetterIndex(argc, args))) SetReal(out, Self<CSequenceBaseTrack>(self)->GetLinkedTrack() ? 1 : 0);
}
ROUTINE(GetTrackLinkedTrack) {
  if (Whole(GetterIndex(argc, args))) SetObjectOrMinusOne(out, Self<CSequenceBaseTrack>(self)->GetLinkedTrack());
}
ROUTINE(GetTrackKeyframes) {
  GetStoreKeyframes(out, GetterIndex(argc, args), Self<CSequenceBaseTrack>(self)->ResolveKeyframeStore());
}
SETTER(SetTrackKeyframes) {
  // Reading and writing both go through ResolveKeyframeStore, so a script changes the same store
  // that it reads from. If there is none, the write ends in the error given here, while the read
  // gives -1.
  SetStoreKeyframes(args[0], SetterIndex(args), Self<CSequenceBaseTrack>(self)->ResolveKeyframeStore(),
                    "Track data is corrupted");
}
ROUTINE(GetClipMask) {
  if (Whole(GetterIndex(argc, args))) SetObjectOrMinusOne(out, Self<CSequenceClipMaskTrack>(self)->maskTrack);
}
ROUTINE(GetClipSubject) {
  if (Whole(GetterIndex(argc, args))) SetObjectOrMinusOne(out, Self<CSequenceClipMaskTrack>(self)->subjectTrack);
}
// A mask or subject track of the kind, or null.
CSequenceBaseTrack* TrackOfKind(RValue* v, int32_t trackType) {
  // The order of the tests matters: the object must be known to be a track before the cast,
  // because type exists only on that class.
  if (v->Kind() != KIND_OBJECT || !v->pObj || v->pObj->m_objectKind != OBJKIND_SEQUENCE_TRACK) return nullptr;
  auto* t = static_cast<CSequenceBaseTrack*>(v->pObj);
  return t->type == trackType ? t : nullptr;
}
SETTER(SetClipMask) {
  if (!Whole(SetterIndex(args))) return;
  CSequenceBaseTrack* t = TrackOfKind(args[0], TRACK_CLIPMASK_MASK);
  // A track holding the clip mask would make the walks through it endless.
  if (!t || SequenceTrack_IsAncestor(t, Self<CSequenceBaseTrack>(self))) {
    VM_Error("Attempting to set mask track to an invalid value");
    return;
  }
  // The mask is held as a plain reference. Its parent, owner and sibling links are not changed
  // here, unlike those of tracks given to the tracks property.
  Self<CSequenceClipMaskTrack>(self)->maskTrack = t;
  GC_WriteBarrier(self, t);
}
SETTER(SetClipSubject) {
  if (!Whole(SetterIndex(args))) return;
  CSequenceBaseTrack* t = TrackOfKind(args[0], TRACK_CLIPMASK_SUBJECT);
  // A track holding the clip mask would make the walks through it endless.
  if (!t || SequenceTrack_IsAncestor(t, Self<CSequenceBaseTrack>(self))) {
    VM_Error("Attempting to set subject track to an invalid value");
    return;
  }
  Self<CSequenceClipMaskTrack>(self)->subjectTrack = t;
  GC_WriteBarrier(self, t);
}
SETTER(SetTrackInterpolation) {
  if (!Whole(SetterIndex(args))) return;
  auto* t = Self<CSequenceParameterTrack>(self);
  // A new stamp follows only an accepted value, so a refused write does not make cached rows look
  // old.
  if (ReadEnum(args[0], 1, "Trying to set interpolation property of track to out-of-bounds value %f\n",
               &t->interpolation))
    t->MarkChanged();
}

// ---- stores and keyframes --------------------------------------------------------------------

ROUTINE(GetStoreKeyframesMember) { GetStoreKeyframes(out, GetterIndex(argc, args), Self<CKeyFrameStore>(self)); }
SETTER(SetStoreKeyframesMember) {
  SetStoreKeyframes(args[0], SetterIndex(args), Self<CKeyFrameStore>(self), nullptr);
}

// A keyframe's key stays a finite number (the store searches rely on it).
SETTER(SetKeyframeFrame) {
  if (!Whole(SetterIndex(args))) return;
  const double v = ReadReal(args[0]);
  auto* k = Self<Keyframe>(self);
  // The test is made after narrowing to float: 1e300 is finite as a double but not as a float.
  // Writing the key it already has returns early, which saves both a new stamp and a fresh order
  // check in the stores.
  if (!std::isfinite(float(v)) || float(v) == k->key) return;
  k->key = float(v);
  k->MarkChanged();
  // The stores holding it sort themselves again before their next search.
  ++g_SequenceModel.keyOrderEpoch;
}
SETTER(SetKeyframeLength) {
  if (!Whole(SetterIndex(args))) return;
  const double v = ReadReal(args[0]);
  // A length that is not finite is dropped without an error, and the old one stays.
  if (std::isfinite(float(v))) Self<Keyframe>(self)->length = float(v);
}

// The channels of a keyframe: whole, sorted by channel; by index, in map
// slot order.
ROUTINE(GetKeyframeChannels) {
  auto* k = Self<Keyframe>(self);
  std::vector<KXObjectBase*> keys;
  // NextEntry moves this cursor itself and gives null at the end of the map, so the loop body must
  // leave the cursor alone.
  int32_t cursor = 0;
  while (TrackKeyMap::Entry* e = k->channels->NextEntry(cursor))
    if (e->value) keys.push_back(e->value);
  // Only the whole read is sorted, so element 0 of the whole array and the key at index 0 may be
  // different keys.
  const int32_t index = GetterIndex(argc, args);
  if (index == ARRAY_NO_INDEX)
    std::stable_sort(keys.begin(), keys.end(), [](KXObjectBase* a, KXObjectBase* b) {
      return static_cast<CTrackKeyBase*>(a)->channel < static_cast<CTrackKeyBase*>(b)->channel;
    });
  GetChildren(out, index, keys.data(), int32_t(keys.size()), kIndexError);
}
SETTER(SetKeyframeChannels) {
  std::vector<KXObjectBase*> items;
  if (!ReadChildArray(args[0], SetterIndex(args), "channels", OBJKIND_TRACK_KEY,
                      "Entry %d in array passed to channels property is not an keyframe channel", items))
    return;
  auto* k = Self<Keyframe>(self);
  // The readers take a key for the kind of its keyframe.
  for (size_t i = 0; i < items.size(); ++i)
    if (static_cast<CTrackKeyBase*>(items[i])->keyKind != k->keyKind) {
      VM_Error("Entry %d in array passed to channels property is a channel of another kind than the keyframe's",
               int32_t(i));
      return;
    }
  // Nothing is cleared until all the entries have passed both the object kind and the key kind
  // test. The slot of a key in the map is then chosen from the channel it holds at this moment.
  k->channels->Clear();
  for (KXObjectBase* item : items) {
    auto* key = static_cast<CTrackKeyBase*>(item);
    k->channels->Insert(key->channel, key);
    GC_WriteBarrier(k, key);
  }
  k->MarkChanged();
}

// ---- track keys ------------------------------------------------------------------------------

// The key stops following a curve (its own value was written).
void DropCurve(CCurveTrackKey* key) {
  // The table reference and the embedded curve are reset together, because GetKeyCurve looks at
  // both and would otherwise still find the old curve. Callers store their value first; the stamp
  // taken at the end then covers both changes, so they need none of their own.
  key->curve = SlotRef();
  key->hasEmbeddedCurve = 0;
  key->embeddedCurve = nullptr;
  key->MarkChanged();
}

SETTER(SetBoolKeyValue) {
  if (!Whole(SetterIndex(args))) return;
  // Bool keys get no curve property, so there is no curve to drop and the setter takes the stamp
  // itself.
  Self<CBoolTrackKey>(self)->value = RValue_ToBool(args[0]) ? 1 : 0;
  Self<CBoolTrackKey>(self)->MarkChanged();
}
SETTER(SetRealKeyValue) {
  if (!Whole(SetterIndex(args))) return;
  Self<CRealTrackKey>(self)->value = float(ReadReal(args[0]));
  DropCurve(Self<CRealTrackKey>(self));
}

// A packed colour 0xAABBGGRR as alpha, red, green, blue in 0..1.
float ColourByte(uint32_t colour, int32_t i) {
  // Index order is alpha, red, green, blue. For 0x80FF4000, index 0 shifts by 24 and gives 0x80,
  // so 128 / 255 or about 0.502; index 1 gives red 0, index 2 gives green 0x40 or about 0.251, and
  // index 3 gives blue 1.
  static const int kShift[4] = {24, 0, 8, 16};
  return float((colour >> kShift[i]) & 0xFF) / 255.0f;
}
ROUTINE(GetColourKeyColour) {
  const uint32_t c = uint32_t(Self<CColorTrackKey>(self)->colour);
  const int32_t index = GetterIndex(argc, args);
  if (index == ARRAY_NO_INDEX) {
    MakeRealArray(out, 4, double(ColourByte(c, 0)), double(ColourByte(c, 1)), double(ColourByte(c, 2)),
                  double(ColourByte(c, 3)));
    return;
  }
  // The unsigned comparison refuses negative indexes too. A bad index leaves out untouched here,
  // while GetChildren would set it to -1.
  if (uint32_t(index) >= 4) {
    VM_Error("trying to access index %d from an array with 4 elements", index);
    return;
  }
  SetReal(out, ColourByte(c, index));
}
SETTER(SetColourKeyColour) {
  if (!Whole(SetterIndex(args))) return;
  RValue* v = args[0];
  uint32_t packed;
  if (v->Kind() == KIND_ARRAY) {
    double e[4];
    if (!ReadFixedReals(v, 4, "color", e)) return;
    uint32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint32_t(Saturate_ToInt32(e[i] * 255.0)) & 0xFF;
    // The array holds alpha first, so b[0] goes to the top byte and red to the lowest. Opaque red,
    // written as 1, 1, 0, 0, becomes 0xFF0000FF.
    packed = b[1] | b[2] << 8 | b[3] << 16 | b[0] << 24;
  } else {
    // Anything but an array is taken as a colour that is already packed.
    packed = uint32_t(RValue_ToInt32(v));
  }
  Self<CColorTrackKey>(self)->colour = int32_t(packed);
  DropCurve(Self<CColorTrackKey>(self));
}

ROUTINE(GetKeyCurve) {
  if (!Whole(GetterIndex(argc, args))) return;
  auto* k = Self<CCurveTrackKey>(self);
  // An embedded curve comes before the table: the table is asked only when the flag is off or the
  // pointer is null.
  if (k->hasEmbeddedCurve && k->embeddedCurve)
    SetObjectOrMinusOne(out, k->embeddedCurve);
  else
    SetObjectOrMinusOne(out, k->GetTableCurve());
}
SETTER(SetKeyCurve) {
  if (!Whole(SetterIndex(args))) return;
  auto* k = Self<CCurveTrackKey>(self);
  RValue* v = args[0];
  // Stays null in two cases that end in the same error below: an object that is not an animation
  // curve, and an index for which the table gives no curve. A value that is no object is read as a
  // table index.
  CAnimCurve* curve = nullptr;
  if (v->Kind() == KIND_OBJECT && v->pObj && v->pObj->m_objectKind == OBJKIND_ANIMCURVE)
    curve = static_cast<CAnimCurve*>(v->pObj);
  else if (v->Kind() != KIND_OBJECT)
    curve = CAnimCurveManager::GetCurve(RValue_ToInt32(v));
  if (!curve) {
    VM_Error("Invalid curve passed to curve property of keyframe channel");
    return;
  }
  // A curve with index -1 has no table slot to refer to, so the key points at it directly. Any
  // other curve is held by slot reference. Each branch clears the other form, so a key does not
  // follow two curves at once.
  if (curve->index == -1) {
    k->embeddedCurve = curve;
    k->hasEmbeddedCurve = 1;
    k->curve = SlotRef();
  } else {
    k->curve = SlotRef_To(curve);
    k->hasEmbeddedCurve = 0;
    k->embeddedCurve = nullptr;
  }
  GC_WriteBarrier(k, curve);
  k->MarkChanged();
}

ROUTINE(GetMessageEvents) {
  auto* k = Self<CMessageEventKey>(self);
  const int32_t index = GetterIndex(argc, args);
  if (index == ARRAY_NO_INDEX) {
    RValue_SetNewArray(out);
    // When the resize fails, the result stays an array and no element is touched.
    if (!out->pArray->Resize(k->messageCount)) return;
    for (int32_t i = 0; i < k->messageCount; ++i) out->pArray->Element(i)->SetString(k->messages[i] ? k->messages[i] : "");
    return;
  }
  // An indexed read raises an error outside the list and leaves out as it was; with 2 messages the
  // valid indexes are 0 and 1.
  if (index < 0 || index >= k->messageCount) {
    VM_Error(kEntryError, index, k->messageCount);
    return;
  }
  SetText(out, k->messages[index]);
}
SETTER(SetMessageEvents) {
  const int32_t index = SetterIndex(args);
  if (index != ARRAY_NO_INDEX) {
    VM_Error("Can't currently set an individual element of the events property");
    return;
  }
  RValue* v = args[0];
  if (v->Kind() != KIND_ARRAY || !v->pArray) return;
  RefDynamicArrayOfRValue* a = v->pArray;
  const int32_t n = a->m_length;
  if (n >= 1 && !a->m_pArray) {
    VM_Error("Invalid array passed to events property");
    return;
  }
  // All the entries are checked before the old messages are freed, so one entry that is not a
  // string leaves the key's list whole.
  for (int32_t i = 0; i < n; ++i) {
    const RValue& e = a->m_pArray[i];
    if (e.Kind() != KIND_STRING || !e.pRefString) {
      VM_Error("Entry %d in array passed to events property is not a string", i);
      return;
    }
  }
  auto* k = Self<CMessageEventKey>(self);
  // The key owns each string as well as the table of pointers, so the strings go first, while the
  // table can still be read.
  for (int32_t i = 0; i < k->messageCount; ++i) KX_FREE(k->messages[i]);
  KX_FREE(k->messages);
  // An empty array leaves a null table and a count of zero, which the loops over the messages
  // accept.
  k->messages = n > 0 ? static_cast<char**>(KX_ALLOC(sizeof(char*) * size_t(n))) : nullptr;
  k->messageCount = n;
  // The texts are copied, so the key does not depend on the script's array or its strings after
  // this.
  for (int32_t i = 0; i < n; ++i) k->messages[i] = ChunkCursor_CopyText(KXGetString(&a->m_pArray[i], 0));
}

ROUTINE(GetSequenceKeySequence) {
  if (Whole(GetterIndex(argc, args)))
    SetObjectOrMinusOne(out, Self<CSequenceTrackKey>(self)->GetSequence());
}
SETTER(SetSequenceKeySequence) {
  if (!Whole(SetterIndex(args))) return;
  RValue* v = args[0];
  CSequence* s = nullptr;
  // An object goes through Sequence_FromObject and any other value is read as a table index. Both
  // ways end in the one null test below, so nothing is stored unless a sequence was found.
  if (v->Kind() == KIND_OBJECT)
    s = Sequence_FromObject(v->pObj);
  else
    s = CSequenceManager::GetSequence(RValue_ToInt32(v));
  if (!s) {
    VM_Error("Invalid sequence passed to sequence property of keyframe channel");
    return;
  }
  Self<CSequenceTrackKey>(self)->SetSequence(s);
}
SETTER(SetStringKeyValue) {
  if (!Whole(SetterIndex(args))) return;
  ReplaceText(&Self<CStringTrackKey>(self)->value, args[0]);
  Self<CStringTrackKey>(self)->MarkChanged();
}

// ---- sequence instances ----------------------------------------------------------------------

ROUTINE(GetInstanceSequence) {
  if (!Whole(GetterIndex(argc, args))) return;
  auto* inst = Self<CSequenceInstance>(self);
  // The instance keeps a table index and not a pointer, so the sequence is looked up on each read.
  // If the table has none for that index, the script gets the index itself as a real.
  if (CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex))
    SetObjectOrMinusOne(out, s);
  else
    SetReal(out, inst->sequenceIndex);
}
SETTER(SetInstanceSequence) {
  if (!Whole(SetterIndex(args))) return;
  RValue* v = args[0];
  auto* inst = Self<CSequenceInstance>(self);
  // Each refusal below prints a console line and returns, and the instance then keeps the sequence
  // it had.
  CSequence* s = nullptr;
  if (v->Kind() == KIND_OBJECT) {
    if (!v->pObj) {
      ErrorConsole->Output("sequence property - invalid sequence specified\n");
      return;
    }
    if (v->pObj->m_objectKind != OBJKIND_SEQUENCE) {
      ErrorConsole->Output("sequence property - specified object is not a sequence\n");
      return;
    }
    s = Sequence_FromObject(v->pObj);
    if (!s) {
      ErrorConsole->Output("sequence property - specified sequence does not exist\n");
      return;
    }
  } else {
    s = CSequenceManager::GetSequence(RValue_ToInt32(v));
    if (!s) {
      ErrorConsole->Output("sequence property - specified sequence does not exist\n");
      return;
    }
  }
  // Only the index is stored. The head position stays where it was and is not fitted to the length
  // of the new sequence here.
  inst->sequenceIndex = s->index;
  GC_WriteBarrier(inst, s);
  ErrorConsole->Output("setting sequence ID %d!!!\n", s->index);
}
SETTER(SetInstanceHead) {
  if (!Whole(SetterIndex(args))) return;
  auto* inst = Self<CSequenceInstance>(self);
  float v = float(ReadReal(args[0]));
  // The negated test sends NaN to 0 along with negative values.
  if (!(v > 0)) v = 0;
  // With a sequence of length 60, a write of 75 becomes 60 and 20 stays 20. If the sequence is not
  // found there is no upper limit, and only the lower one applies.
  if (CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex))
    if (!(v < s->length)) v = s->length;
  // Both positions take the new value, so the jump leaves no distance between the last position
  // and the current one.
  inst->headPosition = inst->lastHeadPosition = v;
}
SETTER(SetInstanceDirection) {
  if (!Whole(SetterIndex(args))) return;
  const double v = ReadReal(args[0]);
  // Only the sign counts: 2.5 gives 1 and -0.1 gives -1. Zero and NaN fail both tests and leave
  // the direction as it was.
  if (v > 0) Self<CSequenceInstance>(self)->headDirection = 1;
  if (v < 0) Self<CSequenceInstance>(self)->headDirection = -1;
}
SETTER(SetInstanceVolume) {
  if (!Whole(SetterIndex(args))) return;
  const float v = float(ReadReal(args[0]));
  Self<CSequenceInstance>(self)->volume = v > 0 ? v : 0;
}
void GetNodeList(RValue* out, int32_t index, TrackEvalNode* first) {
  std::vector<KXObjectBase*> list;
  // The chain of next links is copied into a list first, so that active tracks follow the same
  // whole and indexed rules in GetChildren as the other children.
  for (TrackEvalNode* n = first; n; n = n->next) list.push_back(n);
  GetChildren(out, index, list.data(), int32_t(list.size()), kIndexError);
}
ROUTINE(GetInstanceActiveTracks) {
  GetNodeList(out, GetterIndex(argc, args), Self<CSequenceInstance>(self)->firstEvalNode);
}
// The id of the element of the current room playing the instance, -1.
ROUTINE(GetInstanceElementId) {
  if (!Whole(GetterIndex(argc, args))) return;
  auto* inst = Self<CSequenceInstance>(self);
  // Written before any lookup, so each early return below already has its result in place.
  SetReal(out, -1);
  const SequenceWorld& world = SequenceWorld_Get();
  CRoom* room = world.currentRoom ? world.currentRoom() : nullptr;
  // The world's hooks may be unset; without a room or either lookup the id stays -1.
  if (!room || !world.findElement || !world.elementIds) return;
  SequenceElementInfo info;
  // The cached id is used only if the current room still has that element and the element still
  // plays this instance. Both can change between reads, for example when the current room changes.
  if (inst->cachedElementId != -1 && world.findElement(room, inst->cachedElementId, &info) &&
      info.instanceSlot == inst->index) {
    SetReal(out, inst->cachedElementId);
    return;
  }
  // Cleared before the search, so that a search without a match does not leave an outdated id
  // behind.
  inst->cachedElementId = -1;
  int32_t count = 0;
  const int32_t* ids = world.elementIds(room, &count);
  for (int32_t i = 0; i < count; ++i) {
    // The first matching element wins, and its id is kept so that the next read can skip the
    // search.
    if (world.findElement(room, ids[i], &info) && info.instanceSlot == inst->index) {
      inst->cachedElementId = ids[i];
      SetReal(out, ids[i]);
      return;
    }
  }
}
// A global built-in variable's current value.
void ReadBuiltin(RValue* out, const char* name) {
  const int id = Variable_BuiltIn_Find(name);
  CBuiltinVariable* v = id >= 0 ? Variable_BuiltIn_Record(id) : nullptr;
  // An unknown name or a variable without a getter also leaves this -1, so a script reads a number
  // in these cases too. The value is converted before it is freed, since a getter may have put
  // something other than a real in it.
  RValue value = RValue_Real(-1);
  if (v && v->getter) (void)v->getter(nullptr, ARRAY_NO_INDEX, &value);  // (refused: the -1 stays)
  SetReal(out, RValue_ToReal(&value));
  RValue_Free(&value);
}
ROUTINE(GetInstanceAsyncLoad) {
  // The value comes from a global variable and not from the instance, so at a given moment it does
  // not depend on which instance is asked. The event_data property works the same way.
  if (Whole(GetterIndex(argc, args))) ReadBuiltin(out, "async_load");
}
ROUTINE(GetInstanceEventData) {
  if (Whole(GetterIndex(argc, args))) ReadBuiltin(out, "event_data");
}

// ---- evaluation nodes ------------------------------------------------------------------------

void RebuildNodeMatrix(TrackEvalNode* n) {
  // The matrix is worked out again from all eight transform fields. A later write to any transform
  // property therefore replaces what a script put into the matrix property; to keep a matrix of
  // its own, a script has to write it last.
  Sequence_BuildNodeMatrix(n->matrix, n->posx, n->posy, n->scalex, n->scaley, n->rotation, n->xorigin, n->yorigin);
}
template <float TrackEvalNode::*F>
void SetNodeTransform(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) {
  if (!Whole(SetterIndex(args))) return;
  auto* n = Self<TrackEvalNode>(self);
  n->*F = float(ReadReal(args[0]));
  // F is a template constant, so each instantiation has its answer fixed. Only the two origins are
  // recorded as set by script; position, scale and rotation change just the field and the matrix.
  if (F == &TrackEvalNode::xorigin) n->setByScript |= SETBY_XORIGIN;
  if (F == &TrackEvalNode::yorigin) n->setByScript |= SETBY_YORIGIN;
  RebuildNodeMatrix(n);
}
// For the members a script may override without touching the matrix: width, height, imageindex and
// imagespeed are no inputs of RebuildNodeMatrix. The bit records that the value came from a
// script, and different members pass different bits.
template <float TrackEvalNode::*F, uint8_t Bit>
void SetNodeScriptValue(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) {
  if (!Whole(SetterIndex(args))) return;
  auto* n = Self<TrackEvalNode>(self);
  n->*F = float(ReadReal(args[0]));
  n->setByScript |= Bit;
}
ROUTINE(GetNodeMatrix) {
  auto* n = Self<TrackEvalNode>(self);
  const int32_t index = GetterIndex(argc, args);
  if (index == ARRAY_NO_INDEX) {
    // The script gets a copy, so changing an element of the returned array does not reach the
    // node. It has to write the property itself, whole or by index.
    RValue_SetNewArray(out);
    if (!out->pArray->Resize(16)) return;
    for (int i = 0; i < 16; ++i) *out->pArray->Element(i) = RValue_Real(n->matrix[i]);
    return;
  }
  if (uint32_t(index) >= 16) {
    VM_Error("trying to access index %d from an array with 16 elements", index);
    return;
  }
  SetReal(out, n->matrix[index]);
}
// Set after each accepted matrix write, whether whole or of one element; refused writes return
// before it.
constexpr uint32_t kMatrixBits = 0x8C100;
SETTER(SetNodeMatrix) {
  auto* n = Self<TrackEvalNode>(self);
  const int32_t index = SetterIndex(args);
  RValue* v = args[0];
  if (index != ARRAY_NO_INDEX) {
    if (uint32_t(index) >= 16) {
      VM_Error("Trying to access index %d from an array with 16 elements", index);
      return;
    }
    n->matrix[index] = float(ReadReal(v));
  } else {
    // The numbers are read into a local array, so an array of the wrong length leaves the node's
    // matrix unchanged.
    double e[16];
    if (!ReadFixedReals(v, 16, "matrix", e)) return;
    for (int i = 0; i < 16; ++i) n->matrix[i] = float(e[i]);
  }
  n->setMask |= kMatrixBits;
}
// Colours are stored red, green, blue, alpha and read whole as alpha, red,
// green, blue.
void GetNodeColour(RValue* out, int32_t index, const float c[4]) {
  // An index addresses the stored order, so index 0 is red although element 0 of the whole array
  // is alpha. This differs from the colour of a track key, where index 0 is alpha in both forms.
  if (index == ARRAY_NO_INDEX) {
    MakeRealArray(out, 4, double(c[3]), double(c[0]), double(c[1]), double(c[2]));
    return;
  }
  if (uint32_t(index) >= 4) {
    VM_Error("trying to access index %d from an array with 4 elements", index);
    return;
  }
  SetReal(out, c[index]);
}
void SetNodeColour(TrackEvalNode* n, float c[4], RValue* v, int32_t index, const char* member, uint32_t bits) {
  if (index != ARRAY_NO_INDEX) {
    if (uint32_t(index) >= 4) {
      VM_Error("Trying to access index %d from an array with 4 elements", index);
      return;
    }
    c[index] = float(ReadReal(v));
    return;
  }
  if (v->Kind() == KIND_ARRAY) {
    double e[4];
    if (!ReadFixedReals(v, 4, member, e)) return;
    // Turns the script's order into the stored one: alpha 1, red 0.5, green 0.25, blue 0 is stored
    // as 0.5, 0.25, 0, 1.
    c[0] = float(e[1]), c[1] = float(e[2]), c[2] = float(e[3]), c[3] = float(e[0]);
  } else {
    const uint32_t packed = uint32_t(RValue_ToInt32(v));
    // Red sits in the lowest byte, so the loop fills the parts in their stored order. 0xFF000080
    // gives red 128 / 255 or about 0.502, green 0, blue 0 and alpha 1.
    for (int i = 0; i < 4; ++i) c[i] = float((packed >> (8 * i)) & 0xFF) / 255.0f;
  }
  // Reached by both forms of a whole write, the array and the packed number. Each colour property
  // passes its own bits.
  n->setMask |= bits;
}
ROUTINE(GetNodeMultiply) { GetNodeColour(out, GetterIndex(argc, args), Self<TrackEvalNode>(self)->colormultiply); }
SETTER(SetNodeMultiply) {
  auto* n = Self<TrackEvalNode>(self);
  SetNodeColour(n, n->colormultiply, args[0], SetterIndex(args), "colorMultiply", 0x100400);
}
ROUTINE(GetNodeAdd) { GetNodeColour(out, GetterIndex(argc, args), Self<TrackEvalNode>(self)->coloradd); }
SETTER(SetNodeAdd) {
  auto* n = Self<TrackEvalNode>(self);
  SetNodeColour(n, n->coloradd, args[0], SetterIndex(args), "colorAdd", 0x200);
}
// An asset member: the field when the node's track is of the kind, else the
// fallback.
template <int32_t TrackEvalNode::*F, int32_t Kind, int32_t Fallback>
void GetNodeAsset(KXObjectBase* self, KXObjectBase*, RValue* out, int argc, RValue** args) {
  // One asset field serves several kinds of track: assetIndex is read as a sprite, an emitter or
  // an instance. The kind test keeps, for example, an emitter index from being read as a sprite. A
  // node without a track, or with one of another kind, gives the fallback, which is -4 for
  // instanceID and -1 for the others.
  if (!Whole(GetterIndex(argc, args))) return;
  auto* n = Self<TrackEvalNode>(self);
  SetReal(out, n->track && n->track->type == Kind ? n->*F : Fallback);
}
ROUTINE(GetNodeSequence) {
  if (!Whole(GetterIndex(argc, args))) return;
  auto* n = Self<TrackEvalNode>(self);
  // The sequence pointer is handed out only for a sequence track; for other nodes the null becomes
  // -1.
  SetObjectOrMinusOne(out, n->track && n->track->type == TRACK_SEQUENCE ? n->assetSequence : nullptr);
}
ROUTINE(GetNodeTrack) {
  if (Whole(GetterIndex(argc, args))) SetObjectOrMinusOne(out, Self<TrackEvalNode>(self)->track);
}
ROUTINE(GetNodeParent) {
  if (Whole(GetterIndex(argc, args))) SetObjectOrMinusOne(out, Self<TrackEvalNode>(self)->parent);
}
ROUTINE(GetNodeActiveTracks) { GetNodeList(out, GetterIndex(argc, args), Self<TrackEvalNode>(self)->activeTracks); }

// ---- animation curves ------------------------------------------------------------------------

SETTER(SetCurveName) {
  if (!Whole(SetterIndex(args))) return;
  auto* c = Self<CAnimCurve>(self);
  ReplaceText(&c->name, args[0]);
  // Called for its effect and not for its answer: it folds in the stamps of the channels if that
  // is due, before MarkChanged writes the curve's own new stamp.
  c->ChangedSince(c->changeStamp);
  c->MarkChanged();
}
ROUTINE(GetCurveChannels) {
  auto* c = Self<CAnimCurve>(self);
  GetChildren(out, GetterIndex(argc, args), reinterpret_cast<KXObjectBase* const*>(c->channels), c->channelCount,
              kEntryError);
}
SETTER(SetCurveChannels) {
  std::vector<KXObjectBase*> items;
  if (!ReadChildArray(args[0], SetterIndex(args), "channels", OBJKIND_ANIMCURVE_CHANNEL,
                      "Entry %d in array passed to channels property is not an animation curve channel", items))
    return;
  auto* c = Self<CAnimCurve>(self);
  const int32_t n = int32_t(items.size());
  // The new list is built apart from the old one, and an empty array gives a null list with a
  // count of zero.
  auto* list = n ? static_cast<CAnimCurveChannel**>(KX_ALLOC(sizeof(CAnimCurveChannel*) * size_t(n))) : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    list[i] = static_cast<CAnimCurveChannel*>(items[size_t(i)]);
    GC_WriteBarrier(c, list[i]);
  }
  // Only the table of pointers is freed. The channels themselves belong to the collector, so those
  // that also appear in the new list stay valid.
  KX_FREE(c->channels);
  c->channels = list;
  c->channelCount = n;
  c->ChangedSince(c->changeStamp);
  c->MarkChanged();
}
SETTER(SetChannelName) {
  if (!Whole(SetterIndex(args))) return;
  auto* ch = Self<CAnimCurveChannel>(self);
  ReplaceText(&ch->name, args[0]);
  // A name has no part in the shape of the curve, so the cache is not cleared as it is in the
  // shape and point setters. If it is already out of date, it is rebuilt before the new stamp is
  // taken.
  if (ch->CacheOutOfDate()) ch->BuildCache(false, true, true);
  ch->MarkChanged();
}
template <int32_t CAnimCurveChannel::*F>
void SetChannelShape(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) {
  if (!Whole(SetterIndex(args))) return;
  auto* ch = Self<CAnimCurveChannel>(self);
  ch->*F = RValue_ToInt32(args[0]);
  // The cached values were worked out from the old type or iterations, so they are dropped in the
  // same step as the write.
  ch->cache.Clear();
  ch->MarkChanged();
}
ROUTINE(GetChannelPoints) {
  auto* ch = Self<CAnimCurveChannel>(self);
  GetChildren(out, GetterIndex(argc, args), reinterpret_cast<KXObjectBase* const*>(ch->points), ch->pointCount,
              kEntryError);
}
SETTER(SetChannelPoints) {
  std::vector<KXObjectBase*> items;
  if (!ReadChildArray(args[0], SetterIndex(args), "points", OBJKIND_CURVE_POINT,
                      "Entry %d in array passed to points property is not a point", items))
    return;
  auto* ch = Self<CAnimCurveChannel>(self);
  const int32_t n = int32_t(items.size());
  auto* list = n ? static_cast<CCurvePoint**>(KX_ALLOC(sizeof(CCurvePoint*) * size_t(n))) : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    list[i] = static_cast<CCurvePoint*>(items[size_t(i)]);
    GC_WriteBarrier(ch, list[i]);
  }
  KX_FREE(ch->points);
  // The points stay in the order of the script's array. Unlike keyframes, they are not sorted
  // here.
  ch->points = list;
  ch->pointCount = n;
  // The cache was worked out from the replaced points and must not outlive them.
  ch->cache.Clear();
  ch->MarkChanged();
}
template <float CCurvePoint::*F>
void SetPointField(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) {
  if (!Whole(SetterIndex(args))) return;
  Self<CCurvePoint>(self)->*F = float(ReadReal(args[0]));
  // Only the point's own stamp moves, as the setter has no link to the channel holding it. A
  // holder sees the change once it folds in the stamps of its children.
  Self<CCurvePoint>(self)->MarkChanged();
}

#undef ROUTINE
#undef SETTER

// One row of a property table. A null setter is used for members that have no write routine, such
// as the type of a track. A getter is given in all the tables below.
struct Member {
  const char* name;
  NativeRoutine getter;
  NativeRoutine setter;
};

// The members are the object's as a struct's are: enumerable (listed by
// Object.keys, for-in and JSON.stringify), not configurable.
template <size_t N>
void Attach(KXObjectBase* object, const char* className, const Member (&members)[N]) {
  // Replaces the general class name given by Sequence_InitObjectProperties, so that call has to
  // come first. The number of rows is taken from the array type, and a table needs no end mark.
  object->SetClassName(className);
  for (const Member& m : members) object->AddProperty(m.name, m.getter, m.setter, FLAG_ENUMERABLE);
}
// For members that only some kinds of a class have. It leaves the class name alone, so it is
// called after Attach on the same object.
template <size_t N>
void AttachMore(KXObjectBase* object, const Member (&members)[N]) {
  for (const Member& m : members) object->AddProperty(m.name, m.getter, m.setter, FLAG_ENUMERABLE);
}

}  // namespace

KXObjectBase* Sequence_SharedPrototype() {
  if (!g_sharedPrototype) {
    RValue v;
    v.SetNewObject();
    KXObjectBase* proto = v.pObj;
    // Made a root straight away, so that a collection started by the calls below cannot free an
    // object that nothing else refers to yet.
    GCRoots_Add(proto);
    proto->m_flags |= OBJFLAG_EXTENSIBLE;
    proto->SetClassName("[[Object]]");
    // Ends the prototype chain here.
    proto->SetRunnerPrototype(nullptr);
    proto->SetGetOwnHook(JS_Object_GetOwnProperty);
    if (KXObjectBase* fn = JS_CreateBuiltinFunction(F_StructToString, 0, false)) proto->AddObject("toString", fn, 6);
    // Stored only once the object is set up, so later calls find it complete. If the toString
    // function could not be created, the prototype simply goes without it.
    g_sharedPrototype = proto;
  }
  return g_sharedPrototype;
}

void Sequence_ReleaseSharedPrototype() {
  // Giving up the root lets the collector free the prototype once no object refers to it. Clearing
  // the pointer makes a second release do nothing, and a later request builds a new prototype.
  if (g_sharedPrototype) GCRoots_Remove(g_sharedPrototype);
  g_sharedPrototype = nullptr;
}

// The common first step of the Init functions. It must run before Attach, which overwrites the
// class name set here. The first object prepared this way also causes the shared prototype to be
// built.
void Sequence_InitObjectProperties(KXObjectBase* object) {
  object->m_flags |= OBJFLAG_EXTENSIBLE;
  object->SetClassName("Object");
  JS_SetDefaultHooks(object);
  object->SetRunnerPrototype(Sequence_SharedPrototype());
}

void Sequence_InitSequenceProperties(CSequence* s) {
  Sequence_InitObjectProperties(s);
  // The table is built once and shared by all sequences, while the properties are added to each
  // object. Members with a limit on their values use a setter of their own in place of the generic
  // one.
  static const Member kMembers[] = {
      {"name", GetName<CSequence, &CSequence::name>, SetName<CSequence, &CSequence::name>},
      {"loopmode", GetInt<CSequence, &CSequence::loopmode>, SetSequenceLoopmode},
      {"playbackSpeed", GetFloat<CSequence, &CSequence::playbackSpeed>,
       SetFloat<CSequence, &CSequence::playbackSpeed>},
      {"playbackSpeedType", GetInt<CSequence, &CSequence::playbackSpeedType>, SetSequenceSpeedType},
      {"length", GetFloat<CSequence, &CSequence::length>, SetSequenceLength},
      {"xorigin", GetFloat<CSequence, &CSequence::xorigin>, SetFloat<CSequence, &CSequence::xorigin>},
      {"yorigin", GetFloat<CSequence, &CSequence::yorigin>, SetFloat<CSequence, &CSequence::yorigin>},
      {"volume", GetFloat<CSequence, &CSequence::volume>, SetSequenceVolume},
      {"messageEventKeyframes", GetSequenceMessages, SetSequenceMessages},
      {"momentKeyframes", GetSequenceMoments, SetSequenceMoments},
      {"tracks", GetSequenceTracks, SetSequenceTracks},
  };
  Attach(s, "Sequence", kMembers);
}

void Sequence_InitTrackProperties(CSequenceBaseTrack* t) {
  Sequence_InitObjectProperties(t);
  // Visible and enabled go through methods of the track instead of a field, and traits pairs its
  // own getter with the generic integer setter.
  static const Member kMembers[] = {
      {"type", GetInt<CSequenceBaseTrack, &CSequenceBaseTrack::type>, nullptr},
      {"name", GetName<CSequenceBaseTrack, &CSequenceBaseTrack::name>, SetTrackName},
      {"subType", GetInt<CSequenceBaseTrack, &CSequenceBaseTrack::subType>, nullptr},
      {"traits", GetTrackTraits, SetInt<CSequenceBaseTrack, &CSequenceBaseTrack::traits>},
      {"tracks", GetTrackTracks, SetTrackTracks},
      {"visible", GetTrackVisible, SetTrackVisible},
      {"enabled", GetTrackEnabled, SetTrackEnabled},
      {"linked", GetTrackLinked, nullptr},
      {"linkedTrack", GetTrackLinkedTrack, nullptr},
      {"keyframes", GetTrackKeyframes, SetTrackKeyframes},
  };
  Attach(t, "SequenceTrack", kMembers);
  // The extra members are cast to classes that only these kinds of track have, so the type must
  // already be set when this runs. Tracks of other kinds keep just the common members.
  if (t->type == TRACK_CLIPMASK) {
    static const Member kClip[] = {{"mask", GetClipMask, SetClipMask}, {"subject", GetClipSubject, SetClipSubject}};
    AttachMore(t, kClip);
  } else if (t->type == TRACK_REAL || t->type == TRACK_COLOUR) {
    static const Member kParameter[] = {
        {"interpolation", GetInt<CSequenceParameterTrack, &CSequenceParameterTrack::interpolation>,
         SetTrackInterpolation}};
    AttachMore(t, kParameter);
  }
}

void Sequence_InitKeyframeStoreProperties(CKeyFrameStore* store) {
  Sequence_InitObjectProperties(store);
  static const Member kMembers[] = {{"keyframes", GetStoreKeyframesMember, SetStoreKeyframesMember}};
  Attach(store, "SequenceKeyframeStore", kMembers);
}

void Sequence_InitKeyframeProperties(Keyframe* k) {
  Sequence_InitObjectProperties(k);
  // The frame property is the field named key. Its setter differs from the generic one because the
  // order of the stores depends on it.
  static const Member kMembers[] = {
      {"frame", GetFloat<Keyframe, &Keyframe::key>, SetKeyframeFrame},
      {"length", GetFloat<Keyframe, &Keyframe::length>, SetKeyframeLength},
      {"stretch", GetFlag<Keyframe, &Keyframe::stretch>, SetFlag<Keyframe, &Keyframe::stretch>},
      {"disabled", GetFlag<Keyframe, &Keyframe::disabled>, SetFlag<Keyframe, &Keyframe::disabled>},
      {"channels", GetKeyframeChannels, SetKeyframeChannels},
  };
  Attach(k, "SequenceKeyframe", kMembers);
}

void Sequence_InitKeyframeDataProperties(CTrackKeyBase* key) {
  Sequence_InitObjectProperties(key);
  static const Member kMembers[] = {
      {"channel", GetInt<CTrackKeyBase, &CTrackKeyBase::channel>, SetInt<CTrackKeyBase, &CTrackKeyBase::channel>}};
  Attach(key, "SequenceKeyframeData", kMembers);
  // The kind picks the table, and with it the class that the routines cast to, so keyKind must
  // hold its final value before this call. A kind with no case here keeps only the channel member.
  switch (key->keyKind) {
    case KEY_AUDIO: {
      static const Member k[] = {
          {"soundIndex", GetInt<CAudioTrackKey, &CAudioTrackKey::soundIndex>,
           SetInt<CAudioTrackKey, &CAudioTrackKey::soundIndex>},
          {"emitterIndex", GetInt<CAudioTrackKey, &CAudioTrackKey::emitterIndex>,
           SetInt<CAudioTrackKey, &CAudioTrackKey::emitterIndex>},
          {"playbackMode", GetInt<CAudioTrackKey, &CAudioTrackKey::playbackMode>,
           SetInt<CAudioTrackKey, &CAudioTrackKey::playbackMode>}};
      AttachMore(key, k);
      break;
    }
    case KEY_BOOL: {
      static const Member k[] = {{"value", GetFlag<CBoolTrackKey, &CBoolTrackKey::value>, SetBoolKeyValue}};
      AttachMore(key, k);
      break;
    }
    case KEY_COLOUR: {
      // Both spellings share one pair of routines, so a colour written under one name is read back
      // under the other.
      static const Member k[] = {{"color", GetColourKeyColour, SetColourKeyColour},
                                 {"colour", GetColourKeyColour, SetColourKeyColour},
                                 {"curve", GetKeyCurve, SetKeyCurve}};
      AttachMore(key, k);
      break;
    }
    case KEY_GRAPHIC: {
      static const Member k[] = {{"spriteIndex", GetInt<CGraphicTrackKey, &CGraphicTrackKey::spriteIndex>,
                                  SetInt<CGraphicTrackKey, &CGraphicTrackKey::spriteIndex>}};
      AttachMore(key, k);
      break;
    }
    case KEY_INSTANCE: {
      static const Member k[] = {{"objectIndex", GetInt<CInstanceTrackKey, &CInstanceTrackKey::objectIndex>,
                                  SetInt<CInstanceTrackKey, &CInstanceTrackKey::objectIndex>}};
      AttachMore(key, k);
      break;
    }
    case KEY_MESSAGE: {
      static const Member k[] = {{"events", GetMessageEvents, SetMessageEvents}};
      AttachMore(key, k);
      break;
    }
    case KEY_REAL: {
      // Writing value drops the curve, while writing curve leaves the stored value in place.
      static const Member k[] = {{"value", GetFloat<CRealTrackKey, &CRealTrackKey::value>, SetRealKeyValue},
                                 {"curve", GetKeyCurve, SetKeyCurve}};
      AttachMore(key, k);
      break;
    }
    case KEY_SEQUENCE: {
      static const Member k[] = {{"sequence", GetSequenceKeySequence, SetSequenceKeySequence}};
      AttachMore(key, k);
      break;
    }
    case KEY_SPRITE_FRAMES: {
      static const Member k[] = {{"imageIndex", GetInt<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::imageIndex>,
                                  SetInt<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::imageIndex>}};
      AttachMore(key, k);
      break;
    }
    case KEY_STRING: {
      static const Member k[] = {{"value", GetName<CStringTrackKey, &CStringTrackKey::value>, SetStringKeyValue}};
      AttachMore(key, k);
      break;
    }
    case KEY_MOMENT:  // its "event" is a plain member (track_keys)
      break;
  }
}

void Sequence_InitInstanceProperties(CSequenceInstance* inst) {
  Sequence_InitObjectProperties(inst);
  // The rows with a null setter, from paused down to event_data, give a script no routine to write
  // them. Playback is steered through the head, speed and volume members.
  static const Member kMembers[] = {
      {"sequence", GetInstanceSequence, SetInstanceSequence},
      {"headPosition", GetFloat<CSequenceInstance, &CSequenceInstance::headPosition>, SetInstanceHead},
      {"headDirection", GetFloat<CSequenceInstance, &CSequenceInstance::headDirection>, SetInstanceDirection},
      {"speedScale", GetFloat<CSequenceInstance, &CSequenceInstance::speedScale>,
       SetFloat<CSequenceInstance, &CSequenceInstance::speedScale>},
      {"volume", GetFloat<CSequenceInstance, &CSequenceInstance::volume>, SetInstanceVolume},
      {"paused", GetFlag<CSequenceInstance, &CSequenceInstance::paused>, nullptr},
      {"finished", GetFlag<CSequenceInstance, &CSequenceInstance::finished>, nullptr},
      {"activeTracks", GetInstanceActiveTracks, nullptr},
      {"elementID", GetInstanceElementId, nullptr},
      {"async_load", GetInstanceAsyncLoad, nullptr},
      {"event_data", GetInstanceEventData, nullptr},
  };
  Attach(inst, "SequenceInstance", kMembers);
}

void Sequence_InitEvalNodeProperties(TrackEvalNode* node) {
  Sequence_InitObjectProperties(node);
  using N = TrackEvalNode;
  // The choice of setter decides what else a write does. The transform members rebuild the matrix,
  // gain, pitch and falloff just store the number, and width, height and the image members also
  // set their script bit. A new member has to be put in the right group.
  static const Member kMembers[] = {
      {"posx", GetFloat<N, &N::posx>, SetNodeTransform<&N::posx>},
      {"posy", GetFloat<N, &N::posy>, SetNodeTransform<&N::posy>},
      {"rotation", GetFloat<N, &N::rotation>, SetNodeTransform<&N::rotation>},
      {"scalex", GetFloat<N, &N::scalex>, SetNodeTransform<&N::scalex>},
      {"scaley", GetFloat<N, &N::scaley>, SetNodeTransform<&N::scaley>},
      {"xorigin", GetFloat<N, &N::xorigin>, SetNodeTransform<&N::xorigin>},
      {"yorigin", GetFloat<N, &N::yorigin>, SetNodeTransform<&N::yorigin>},
      {"gain", GetFloat<N, &N::gain>, SetFloat<N, &N::gain>},
      {"pitch", GetFloat<N, &N::pitch>, SetFloat<N, &N::pitch>},
      {"falloff", GetFloat<N, &N::falloff>, SetFloat<N, &N::falloff>},
      {"width", GetFloat<N, &N::width>, SetNodeScriptValue<&N::width, SETBY_WIDTH>},
      {"height", GetFloat<N, &N::height>, SetNodeScriptValue<&N::height, SETBY_HEIGHT>},
      {"imageindex", GetFloat<N, &N::imageindex>, SetNodeScriptValue<&N::imageindex, SETBY_IMAGEINDEX>},
      {"imagespeed", GetFloat<N, &N::imagespeed>, SetNodeScriptValue<&N::imagespeed, SETBY_IMAGESPEED>},
      {"matrix", GetNodeMatrix, SetNodeMatrix},
      {"colormultiply", GetNodeMultiply, SetNodeMultiply},
      {"colourmultiply", GetNodeMultiply, SetNodeMultiply},
      {"coloradd", GetNodeAdd, SetNodeAdd},
      {"colouradd", GetNodeAdd, SetNodeAdd},
      {"spriteIndex", GetNodeAsset<&N::assetIndex, TRACK_GRAPHIC, -1>, nullptr},
      {"emitterIndex", GetNodeAsset<&N::assetIndex, TRACK_AUDIO, -1>, nullptr},
      {"soundIndex", GetNodeAsset<&N::assetIndex2, TRACK_AUDIO, -1>, nullptr},
      {"instanceID", GetNodeAsset<&N::assetIndex, TRACK_INSTANCE, -4>, nullptr},
      {"sequenceID", GetNodeAsset<&N::assetIndex2, TRACK_SEQUENCE, -1>, nullptr},
      {"sequence", GetNodeSequence, nullptr},
      {"track", GetNodeTrack, nullptr},
      {"parent", GetNodeParent, nullptr},
      {"activeTracks", GetNodeActiveTracks, nullptr},
  };
  Attach(node, "SequenceEvalNode", kMembers);
}

void AnimCurve_InitCurveProperties(CAnimCurve* curve) {
  Sequence_InitObjectProperties(curve);
  // Both setters stamp the curve, so a rename counts as a change just as a new set of channels
  // does.
  static const Member kMembers[] = {{"name", GetName<CAnimCurve, &CAnimCurve::name>, SetCurveName},
                                    {"channels", GetCurveChannels, SetCurveChannels}};
  Attach(curve, "AnimationCurve", kMembers);
}

void AnimCurve_InitChannelProperties(CAnimCurveChannel* channel) {
  Sequence_InitObjectProperties(channel);
  using C = CAnimCurveChannel;
  // Type and iterations share the setter that clears the cache, because both alter the values
  // worked out from the points; the name has its own.
  static const Member kMembers[] = {{"name", GetName<C, &C::name>, SetChannelName},
                                    {"type", GetInt<C, &C::type>, SetChannelShape<&C::type>},
                                    {"iterations", GetInt<C, &C::iterations>, SetChannelShape<&C::iterations>},
                                    {"points", GetChannelPoints, SetChannelPoints}};
  Attach(channel, "AnimationCurveChannel", kMembers);
}

void AnimCurve_InitPointProperties(CCurvePoint* point) {
  Sequence_InitObjectProperties(point);
  // Both fields use the stamping setter, since a moved point changes the curve as much as a new
  // value does.
  static const Member kMembers[] = {{"posx", GetFloat<CCurvePoint, &CCurvePoint::x>, SetPointField<&CCurvePoint::x>},
                                    {"value", GetFloat<CCurvePoint, &CCurvePoint::value>,
                                     SetPointField<&CCurvePoint::value>}};
  Attach(point, "CurvePoint", kMembers);
}
