/*
 * Gives sequence tracks their ids, joins them into sibling lists and finds the keyframes they
 * play. Construction enters a track in one id map for the whole module, link tags look their
 * targets up there, and release takes the entry out again. Keyframe counts and range queries first
 * follow link tags to the end of the chain and read the store found there. Tracks, stores and
 * curves are collected objects, so Mark must reach them and new pointers between them go through
 * write barriers; names, tags and the curve array are plain memory that the destructor frees.
 */
#include "anim/sequence_track.h"

#include <strings.h>

#include <algorithm>

#include "anim/anim_curve.h"
#include "anim/parameter_track.h"
#include "anim/sequence.h"
#include "anim/sequence_properties.h"
#include "base/id_counter.h"
#include "base/memory_manager.h"
#include "value/gc.h"

namespace {

// Module state: the track ids.
struct SequenceTrackIds {
  int32_t counter = 0;
  CHashMap<int32_t, CSequenceBaseTrack*> map;  // made with 128 slots on first use
};
SequenceTrackIds g_trackIds;

// A link chain longer than this is taken for one that comes back on itself.
constexpr int32_t kMaxLinkChain = 256;

struct SubTypeName {
  const char* name;
  int32_t subType;
};
// Matched without regard to case by UpdateSubType. No entry may use 0, which stands for no match.
constexpr SubTypeName kSubTypes[] = {
    {"position", 14},  {"scale", 15},          {"gain", 5},     {"pitch", 6},
    {"falloff", 7},    {"rotation", 8},        {"blend_add", 9}, {"blend_multiply", 10},
    {"mask", 12},      {"subject", 13},        {"origin", 16},  {"image_speed", 17},
    {"image_index", 18}, {"image_angle", 19},  {"image_blend", 20},
};

}  // namespace

int32_t SequenceTrack_NextId() { return IdCounter_Take(g_trackIds.counter, 0); }

CSequenceBaseTrack* SequenceTrack_Find(int32_t id) {
  CSequenceBaseTrack** t = g_trackIds.map.Find(id);
  return t ? *t : nullptr;
}

// Tracks made earlier keep their old ids, so an old and a new track can share one until the old is
// released.
void SequenceTrack_ResetIds() {
  g_trackIds.counter = 0;
  g_trackIds.map.Clear();
}

// ---- tracks ---------------------------------------------------------------------------------

CSequenceBaseTrack::CSequenceBaseTrack(int32_t trackType) : id(SequenceTrack_NextId()), type(trackType) {
  m_objectKind = OBJKIND_SEQUENCE_TRACK;
  Sequence_InitTrackProperties(this);
  if (g_trackIds.map.Capacity() == 0) g_trackIds.map.Init(128);
  // The map holds a bare pointer that nothing here marks, so Release has to take the entry out
  // before the track's memory goes.
  g_trackIds.map.Insert(id, this);
}

// Only plain memory goes here. The curves in the array and the id map entry are given up in
// Release, which PreFree and Free run.
CSequenceBaseTrack::~CSequenceBaseTrack() {
  KX_FREE(name);
  KX_FREE(ownedResources);
  if (tags) {
    int32_t cursor = 0;
    while (TrackTagMap::Entry* e = tags->NextEntry(cursor)) delete e->value;
    delete tags;
  }
}

bool CSequenceBaseTrack::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  for (int32_t i = 0; i < ownedResourceCount; ++i)
    if (ownedResources[i]) GC_PushMarkList(ownedResources[i], false);
  if (parent) GC_PushMarkList(parent, false);
  if (listOwner) GC_PushMarkList(listOwner, false);
  for (CSequenceBaseTrack* c = lastChild; c; c = c->prevSibling) GC_PushMarkList(c, false);
  // Only earlier siblings are pushed. Later ones are reached through the list owner when that is a
  // track, whose own Mark starts at its last child.
  for (CSequenceBaseTrack* s = prevSibling; s; s = s->prevSibling) GC_PushMarkList(s, false);
  // Passing false keeps marking from searching the id map or storing a newly found link in the
  // middle of a collection.
  CSequenceBaseTrack* end = LinkChainEnd(false);
  if (CKeyFrameStore* store = end->GetKeyframeStore()) GC_PushMarkList(store, false);
  // A linked track still holds its own store, which walks of the track read.
  if (CKeyFrameStore* own = GetKeyframeStore()) GC_PushMarkList(own, false);
  // One link is enough: the linked track pushes the next one in its own Mark.
  if (tags)
    if (TrackTag** link = tags->Find(TAG_LINK))
      if (CSequenceBaseTrack* linked = static_cast<TagLink*>(*link)->linkedTrack) GC_PushMarkList(linked, false);
  return true;
}

// PreFree and Free may both run for one track, so the flag keeps its curves from being deleted
// twice. The array itself stays until the destructor.
void CSequenceBaseTrack::Release() {
  if (m_released) return;
  m_released = true;
  for (int32_t i = 0; i < ownedResourceCount; ++i) CAnimCurveManager::DeleteCurve(ownedResources[i]);
  // The id map may already hold a newer track under this id (after the ids
  // started again): only this track's own entry goes.
  int32_t slot = g_trackIds.map.FindIndex(id);
  if (slot >= 0 && g_trackIds.map.EntryAt(slot).value == this) g_trackIds.map.RemoveAt(slot);
}

void CSequenceBaseTrack::PreFree() { Release(); }

void CSequenceBaseTrack::Free(bool keepMap) {
  Release();
  CSequenceBaseClass::Free(keepMap);
}

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack() {
  if (!tags) return nullptr;
  TrackTag** found = tags->Find(TAG_LINK);
  if (!found) return nullptr;
  auto* link = static_cast<TagLink*>(*found);
  // A failed lookup leaves the field null and is tried again on the next call, so a link may name
  // a track that is made later. A found target is kept and not looked up again, even after the ids
  // restart.
  if (!link->linkedTrack) {
    link->linkedTrack = SequenceTrack_Find(link->targetId);
    // The tag is not a collected object, so the barrier names the track, whose Mark follows the
    // link on the tag's behalf.
    GC_WriteBarrier(this, link->linkedTrack);
  }
  return link->linkedTrack;
}

// Follows one link each step: for A linked to B linked to C it returns C. A chain of 255 links
// still ends on the 256th step; a longer one, or a loop such as A to B to A, uses up the steps and
// yields the starting track, so the caller falls back to that track's own store.
CSequenceBaseTrack* CSequenceBaseTrack::LinkChainEnd(bool resolve) {
  CSequenceBaseTrack* t = this;
  for (int32_t steps = 0; steps < kMaxLinkChain; ++steps) {
    CSequenceBaseTrack* next = nullptr;
    if (resolve) {
      next = t->GetLinkedTrack();
    } else if (t->tags) {
      if (TrackTag** link = t->tags->Find(TAG_LINK)) next = static_cast<TagLink*>(*link)->linkedTrack;
    }
    if (!next) return t;
    t = next;
  }
  return this;
}

CKeyFrameStore* CSequenceBaseTrack::ResolveKeyframeStore() { return LinkChainEnd(true)->GetKeyframeStore(); }

int32_t CSequenceBaseTrack::GetKeyframeCount() {
  CKeyFrameStore* store = ResolveKeyframeStore();
  return store ? store->count : 0;
}

// Takes ownership of the tag. It must be a new object, because the tag already under its kind is
// deleted before this one is entered.
void CSequenceBaseTrack::AddTag(TrackTag* tag) {
  if (!tag) return;
  if (!tags) tags = new TrackTagMap(8);
  if (TrackTag** old = tags->Find(tag->kind)) delete *old;
  tags->Insert(tag->kind, tag);
}

void CSequenceBaseTrack::SetFlagTag(int32_t kind, bool on) {
  // Past this check the state really changes, so switching off can rely on the tag being in the
  // map and its slot needs no test.
  if (HasTag(kind) == on) return;
  if (on) {
    // Any kind but TAG_DISABLE makes an invisible tag, so a further flag kind needs its own case
    // here.
    AddTag(kind == TAG_DISABLE ? static_cast<TrackTag*>(new TagDisable()) : new TagInvisible());
    return;
  }
  const int32_t slot = tags->FindIndex(kind);
  delete tags->EntryAt(slot).value;
  tags->RemoveAt(slot);
}

void CSequenceBaseTrack::UpdateSubType() {
  // Cleared first, so a track whose name was removed or is unknown does not keep its former sub
  // type. Call this again after changing the name.
  subType = 0;
  if (!name) return;
  for (const SubTypeName& s : kSubTypes)
    if (strcasecmp(name, s.name) == 0) subType = s.subType;
}

void SequenceTrack_Append(KXObjectBase* owner, CSequenceBaseTrack** first, CSequenceBaseTrack** last,
                          CSequenceBaseTrack* track) {
  // The track must be in no list: its old neighbours are not relinked, and its sibling pointers
  // are simply overwritten. The parent is left alone, which AddChild sets itself.
  track->prevSibling = *last;
  track->nextSibling = nullptr;
  if (*last)
    (*last)->nextSibling = track;
  else
    *first = track;
  // Both barriers must run before *last moves on, while it still names the old tail. In an empty
  // list that tail is null.
  GC_WriteBarrier(track, *last);
  GC_WriteBarrier(*last, track);
  *last = track;
  GC_WriteBarrier(owner, track);
  track->listOwner = owner;
  GC_WriteBarrier(track, owner);
}

void SequenceTrack_ReleaseList(CSequenceBaseTrack** first, CSequenceBaseTrack** last,
                               const CSequenceBaseTrack* parent) {
  for (CSequenceBaseTrack* t = *last; t;) {
    // Read before the links are cleared, or the walk would stop after one track.
    CSequenceBaseTrack* previous = t->prevSibling;
    t->prevSibling = t->nextSibling = nullptr;
    t->listOwner = nullptr;
    if (t->parent == parent) t->parent = nullptr;
    t = previous;
  }
  *first = *last = nullptr;
}

// Climbs from `of` through the list owners, not the parents, and stops at a sequence or at null.
// The kind is tested before each cast because an owner need not be a track.
bool SequenceTrack_IsAncestor(const CSequenceBaseTrack* track, const CSequenceBaseTrack* of) {
  for (const KXObjectBase* o = of; o && o->m_objectKind == OBJKIND_SEQUENCE_TRACK;
       o = static_cast<const CSequenceBaseTrack*>(o)->listOwner)
    if (o == track) return true;
  return false;
}

void CSequenceBaseTrack::AddChild(CSequenceBaseTrack* child) {
  if (!child) return;
  SequenceTrack_Append(this, &firstChild, &lastChild, child);
  // Append has set the list owner; the parent is a second pointer to the same track and needs its
  // own barrier.
  child->parent = this;
  GC_WriteBarrier(child, this);
}

void CSequenceBaseTrack::AddOwnedResource(CAnimCurve* curve) {
  if (!curve) return;
  if (ownedResourceCount >= ownedResourceCapacity) {
    // Capacity goes 1, 2, 4, 8: the third curve finds 2 of 2 slots used and grows the array to 4.
    const int32_t grown = ownedResourceCapacity ? ownedResourceCapacity * 2 : 1;
    ownedResources = static_cast<CAnimCurve**>(KX_REALLOC(ownedResources, sizeof(CAnimCurve*) * size_t(grown)));
    ownedResourceCapacity = grown;
  }
  ownedResources[ownedResourceCount++] = curve;
  GC_WriteBarrier(this, curve);
}

CAnimCurve* CSequenceBaseTrack::FindOwnedCurve(int32_t curveIndex) const {
  for (int32_t i = 0; i < ownedResourceCount; ++i)
    if (ownedResources[i] && ownedResources[i]->index == curveIndex) return ownedResources[i];
  return nullptr;
}

bool CSequenceBaseTrack::GetKeyframesInRange(float head, float lastHead, float direction, float scale,
                                             CSequence* sequence, int32_t first[2], int32_t last[2]) {
  // Set before the early returns, so a caller sees -1 in all four places when there is no store or
  // sequence.
  first[0] = first[1] = last[0] = last[1] = -1;
  CKeyFrameStore* store = ResolveKeyframeStore();
  if (!store || !sequence) return false;
  float speed = sequence->playbackSpeed * scale;
  // The store gets a speed that is not negative, with the sign moved into the direction. A
  // playback speed of -2 at scale 0.5 and direction 1 becomes speed 1 and direction -1.
  if (speed < 0) {
    direction = -direction;
    speed = -speed;
  }
  // The store takes the last head before the head, the reverse of this method's order.
  return store->GetKeyframesInRange(sequence->loopmode, speed, sequence->length, lastHead, head, direction, first,
                                    last, false);
}

CSequenceKeyedTrack::CSequenceKeyedTrack(int32_t trackType, TrackKeyKind keyKind)
    : CSequenceBaseTrack(trackType), keyframes(new CKeyFrameStore(keyKind)) {
  GC_WriteBarrier(this, keyframes);
}

bool CSequenceClipMaskTrack::Mark(uint32_t* bitmap, int bitCount) {
  if (!CSequenceBaseTrack::Mark(bitmap, bitCount)) return false;
  // With a link tag these two pointers are not followed, so they alone do not keep their tracks
  // alive.
  if (!HasTag(TAG_LINK)) {
    if (maskTrack) GC_PushMarkList(maskTrack, false);
    if (subjectTrack) GC_PushMarkList(subjectTrack, false);
  }
  return true;
}

float CSequenceSpriteFramesTrack::GetImageIndexAt(float time) {
  Keyframe *current = nullptr, *next = nullptr;
  keyframes->FindKeyframePair(time, &current, &next);
  auto image = [](const Keyframe* k, float* v) {
    CTrackKeyBase* key = k ? k->GetFirstChannel() : nullptr;
    if (!key || key->keyKind != KEY_SPRITE_FRAMES) return false;
    *v = float(static_cast<CSpriteFramesTrackKey*>(key)->imageIndex);
    return true;
  };
  float v = 0, w = 0;
  const bool hasCurrent = image(current, &v), hasNext = image(next, &w);
  // Before the first keyframe the next image is shown as it is, without blending.
  if (!hasCurrent) return hasNext ? w : -1.0f;
  if (!hasNext) {
    // With nothing to move toward, the index rises by one over the keyframe's length: image 3 at
    // key 10 with length 4 gives 3.5 at time 12. A zero length counts as 1 to avoid dividing by
    // zero.
    const float d = current->length != 0 ? current->length : 1.0f;
    return v + (time - current->key) / d;
  }
  // Image 2 at key 0 and image 6 at key 8 give 2 + 2/8 * 4 = 3 at time 2.
  return v + (time - current->key) / (next->key - current->key) * (w - v);
}

CSequenceBaseTrack* SequenceTrack_New(int32_t trackType) {
  switch (trackType) {
    case TRACK_GRAPHIC: return new CSequenceGraphicTrack();
    case TRACK_AUDIO: return new CSequenceAudioTrack();
    case TRACK_REAL: return new CSequenceRealTrack();
    case TRACK_COLOUR: return new CSequenceColorTrack();
    case TRACK_BOOL: return new CSequenceBoolTrack();
    case TRACK_STRING: return new CSequenceStringTrack();
    case TRACK_SEQUENCE: return new CSequenceSequenceTrack();
    case TRACK_CLIPMASK: return new CSequenceClipMaskTrack();
    case TRACK_CLIPMASK_MASK: return new CSequenceClipMask_MaskTrack();
    case TRACK_CLIPMASK_SUBJECT: return new CSequenceClipMask_SubjectTrack();
    case TRACK_GROUP: return new CSequenceGroupTrack();
    case TRACK_SPRITE_FRAMES: return new CSequenceSpriteFramesTrack();
    case TRACK_INSTANCE: return new CSequenceInstanceTrack();
    default: return nullptr;
  }
}
