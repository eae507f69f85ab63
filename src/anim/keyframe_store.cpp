/*
 * Keeps keyframes in key order and finds, by bisection, the one that holds a time or the run that
 * the head crossed. Bisection needs a sorted array, so the searches call KeepOrder before they
 * read it, while SpanEnd relies on its caller having done so. Change stamps are folded upwards,
 * from a channel's key or its curve to the keyframe and from there to the store. Keyframes and
 * keys belong to the garbage collector, so Mark reports them and AddKeyframe passes new references
 * through the write barrier.
 */
#include "anim/keyframe_store.h"

#include <algorithm>
#include <cmath>

#include "anim/anim_curve.h"
#include "anim/sequence_properties.h"
#include "base/memory_manager.h"
#include "value/gc.h"

namespace {

// A stretched last keyframe lasts this many frames in the time searches.
constexpr float kStretchedLastSpan = 2147483648.0f;

// The last keyframe whose key is at or below x (strict: below x); 0 when none.
int32_t LastAtOrBelow(Keyframe* const* keys, int32_t count, float x, bool strict) {
  // Index 0 is returned without being tested, so a caller must check for itself that the first key
  // qualifies. With keys 0, 10, 20 and x 15, mid 1 raises lo to 1, mid 2 lowers hi to 2, and mid
  // falls back to 1, the answer.
  int32_t lo = 0, hi = count, mid = count / 2;
  while (mid != lo) {
    const bool moveLow = strict ? keys[mid]->key < x : !(keys[mid]->key > x);
    if (moveLow)
      lo = mid;
    else
      hi = mid;
    mid = (lo + hi) / 2;
  }
  return lo;
}

}  // namespace

void TrackKeyMap_Free(TrackKeyMap* map) { delete map; }

// ---- keyframes --------------------------------------------------------------------------

Keyframe::Keyframe(TrackKeyKind kind) : keyKind(kind), channels(new TrackKeyMap(1)) {
  m_objectKind = OBJKIND_KEYFRAME;
  Sequence_InitKeyframeProperties(this);
}

Keyframe::~Keyframe() { delete channels; }

bool Keyframe::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  int32_t cursor = 0;
  while (TrackKeyMap::Entry* e = channels->NextEntry(cursor))
    if (e->value) GC_PushMarkList(e->value, false);
  return true;
}

void Keyframe::UpdateChildStamps() {
  const int32_t entry = changeStamp;
  int32_t cursor = 0;
  while (TrackKeyMap::Entry* e = channels->NextEntry(cursor)) {
    if (!e->value) continue;
    CSequenceBaseClass* child = e->value;
    // A real keyframe follows the curves of the table its keys name.
    if (keyKind == KEY_REAL) child = static_cast<CRealTrackKey*>(e->value)->GetTableCurve();
    if (child && child->ChangedSince(entry)) changeStamp = std::max(changeStamp, child->changeStamp);
  }
}

CTrackKeyBase* Keyframe::GetFirstChannel() const {
  if (!channels || channels->Count() < 0 || channels->Capacity() == 0) return nullptr;
  int32_t cursor = 0;
  TrackKeyMap::Entry* e = channels->NextEntry(cursor);
  return e ? e->value : nullptr;
}

CTrackKeyBase* Keyframe::GetChannel(int32_t channel) const {
  CTrackKeyBase** key = channels ? channels->Find(channel) : nullptr;
  return key ? *key : nullptr;
}

void Keyframe::BarrierChannels() {
  int32_t cursor = 0;
  while (TrackKeyMap::Entry* e = channels->NextEntry(cursor)) GC_WriteBarrier(this, e->value);
}

// ---- stores ------------------------------------------------------------------------------

CKeyFrameStore::CKeyFrameStore(TrackKeyKind kind) : keyKind(kind), m_orderEpoch(g_SequenceModel.keyOrderEpoch) {
  m_objectKind = OBJKIND_KEYFRAME_STORE;
  Sequence_InitKeyframeStoreProperties(this);
}

// Only the pointer array is freed; the keyframes are left to the collector, since other stores may
// hold them too.
CKeyFrameStore::~CKeyFrameStore() { KX_FREE(keyframes); }

bool CKeyFrameStore::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  for (int32_t i = 0; i < count; ++i) GC_PushMarkList(keyframes[i], false);
  return true;
}

void CKeyFrameStore::UpdateChildStamps() {
  const int32_t entry = changeStamp;
  for (int32_t i = 0; i < count; ++i)
    if (keyframes[i]->ChangedSince(entry)) changeStamp = std::max(changeStamp, keyframes[i]->changeStamp);
}

void CKeyFrameStore::KeepOrder() const {
  if (m_orderEpoch == g_SequenceModel.keyOrderEpoch) return;
  m_orderEpoch = g_SequenceModel.keyOrderEpoch;
  auto before = [](const Keyframe* a, const Keyframe* b) { return a->key < b->key; };
  // Written keys can become equal, and the stable sort then keeps those keyframes in their present
  // order. An index taken before a sort may name another keyframe after it.
  if (!std::is_sorted(keyframes, keyframes + count, before)) std::stable_sort(keyframes, keyframes + count, before);
}

bool CKeyFrameStore::AddKeyframe(float key, float length, bool stretch, bool disabled, TrackKeyMap* map) {
  (void)disabled;
  KeepOrder();  // a loaded keyframe starts enabled: only scripts disable keyframes
  const bool present = count > 0 && keyframes[LastAtOrBelow(keyframes, count, key, false)]->key == key;
  // Every key a store holds is of its kind: a track linked to a track of
  // another kind gives it no keyframes.
  bool foreign = false;
  int32_t cursor = 0;
  while (TrackKeyMap::Entry* e = map->NextEntry(cursor)) foreign |= !e->value || e->value->keyKind != keyKind;
  // The refusal comes before any allocation or shifting, so a false result adds nothing to the
  // store. A null key in the map counts as foreign.
  if (present || foreign || !std::isfinite(key) || !std::isfinite(length)) {
    TrackKeyMap_Free(map);
    return false;
  }
  if (count + 1 > capacity) {
    const int32_t grown = capacity ? capacity * 2 : 1;
    keyframes = static_cast<Keyframe**>(KX_REALLOC(keyframes, sizeof(Keyframe*) * size_t(grown)));
    capacity = grown;
  }
  // Before the first keyframe whose key is above the new one.
  int32_t at = count;
  if (count > 0) {
    at = LastAtOrBelow(keyframes, count, key, false);
    // The search also gives 0 when the new key lies below them all, and then it must go in front.
    // With keys 0, 10, 20, a new key 15 finds index 1 and goes in at 2.
    if (!(keyframes[at]->key > key)) ++at;
  }
  auto* frame = new Keyframe(keyKind);
  frame->key = key;
  frame->length = length;
  frame->stretch = stretch;
  delete frame->channels;
  frame->channels = map;
  frame->BarrierChannels();
  for (int32_t i = count; i > at; --i) keyframes[i] = keyframes[i - 1];
  keyframes[at] = frame;
  ++count;
  GC_WriteBarrier(this, frame);
  frame->MarkChanged();
  MarkChanged();
  if (keyKind == KEY_REAL) {
    int32_t cursor = 0;
    // BarrierChannels covered the keys themselves; the curves that real keys name are reported
    // here, from the store.
    while (TrackKeyMap::Entry* e = map->NextEntry(cursor))
      if (e->value) GC_WriteBarrier(this, static_cast<CRealTrackKey*>(e->value)->GetTableCurve());
  }
  return true;
}

// ---- searches ------------------------------------------------------------------------------

bool CKeyFrameStore::FindKeyframesBetween(float from, float to, int32_t* first, int32_t* last, float direction,
                                          bool endFlag, float sequenceLength) const {
  KeepOrder();
  if (count == 0) return false;
  const float lo = std::min(from, to), hi = std::max(from, to);
  const bool reversed = from > to;
  // Forward steps include their low edge and leave out the high one, so of the steps 0 to 5 and 5
  // to 10 only the second finds a keyframe starting at 5. Backward steps do the opposite. With
  // endFlag, the far edge is included as well when it is the sequence's own end, or frame 0 going
  // backwards.
  bool lowIncluded, highIncluded;
  if (direction > 0) {
    lowIncluded = true;
    highIncluded = endFlag && hi == sequenceLength;
  } else {
    highIncluded = true;
    lowIncluded = endFlag && lo == 0.0f;
  }
  const float firstKey = keyframes[0]->key;
  if (highIncluded ? firstKey > hi : firstKey >= hi) return false;
  const Keyframe* lastFrame = keyframes[count - 1];
  if (!lastFrame->stretch) {
    const float end = lastFrame->key + lastFrame->length;
    if (lo > end || (lo == end && !lowIncluded)) return false;
  }
  int32_t a = LastAtOrBelow(keyframes, count, lo, false);
  const float aEnd = keyframes[a]->key + keyframes[a]->length;
  if (lo > aEnd || (lo == aEnd && !lowIncluded)) ++a;
  // With keys 0, 10, 20 of length 1, going forward from 5 to 20 without endFlag, keyframe 0 ended
  // at 1, so a becomes 1; key 20 is not strictly below 20, so b is 1 as well.
  const int32_t b = LastAtOrBelow(keyframes, count, hi, !highIncluded);
  // The whole range lies in a gap: in the same store, 3 to 7 gives a 1 and b 0.
  if (b < a) return false;
  *first = reversed ? b : a;
  *last = reversed ? a : b;
  return true;
}

bool CKeyFrameStore::GetKeyframesInRange(int32_t loopmode, float speed, float length, float from, float to,
                                         float direction, int32_t first[2], int32_t last[2], bool endFlag) {
  // FindKeyframesBetween leaves its outputs alone when it finds nothing, so these values survive
  // as the mark of an empty range.
  first[0] = first[1] = last[0] = last[1] = -1;
  const float d = direction;
  auto search = [&](int k, float a, float b, float dir, bool flag, float len) {
    FindKeyframesBetween(a, b, &first[k], &last[k], dir, flag, len);
  };
  switch (loopmode) {
    case 0:
      search(0, from, to, d, endFlag, length);
      break;
    case 1:
      if ((d > 0 && from <= to) || (d <= 0 && from >= to)) {
        search(0, from, to, d, endFlag, length);
      } else if (d > 0) {
        // With endFlag, a step that arrived exactly at the end has already included that edge, so
        // a step starting there searches only the part after the wrap.
        if (!(endFlag && from == length)) search(0, from, length, d, endFlag, length);
        search(1, 0.0f, to, d, endFlag, length);
      } else {
        if (!(endFlag && from == 0.0f)) search(0, from, 0.0f, d, endFlag, length);
        search(1, length, to, d, endFlag, length);
      }
      break;
    case 2: {
      // A move along the direction and at least this long counts as a straight pass; any other
      // counts as a turn at the end the direction now points away from. At speed 2 the threshold
      // is 0.495. Going from 3 to 2 with a positive direction searches 3 down to 0 with the
      // direction negated, then 0 up to 2.
      const float step = speed > 0 ? 0.99f * (1.0f / speed) : 0.0f;
      if (d > 0 && from <= to && to - from >= step) {
        search(0, from, to, d, false, -1.0f);
      } else if (d > 0) {
        if (!(endFlag && from == 0.0f)) search(0, from, 0.0f, -d, false, -1.0f);
        search(1, 0.0f, to, d, endFlag, length);
      } else if (from >= to && from - to >= step) {
        search(0, from, to, d, false, -1.0f);
      } else {
        if (!(endFlag && from == length)) search(0, from, length, -d, false, -1.0f);
        search(1, length, to, d, endFlag, length);
      }
      break;
    }
    default:
      return false;
  }
  return first[0] != -1 || first[1] != -1;
}

float CKeyFrameStore::SpanEnd(int32_t i) const {
  const Keyframe* k = keyframes[i];
  if (!k->stretch) return k->key + k->length;
  return i + 1 < count ? keyframes[i + 1]->key : k->key + kStretchedLastSpan;
}

int32_t CKeyFrameStore::FindKeyframeAt(float time, float endTime) const {
  KeepOrder();
  if (count == 0) return -1;
  // A span leaves out its end: key 10 with length 5 holds 10 but not 15.
  auto holds = [&](int32_t i) { return keyframes[i]->key <= time && time < SpanEnd(i); };
  int32_t lo = 0, hi = count, mid = count / 2;
  while (mid != lo) {
    if (holds(mid)) return mid;
    if (keyframes[mid]->key > time)
      hi = mid;
    else
      lo = mid;
    mid = (lo + hi) / 2;
  }
  if (holds(mid)) return mid;
  // With key 50, length 10 and end time 60, time 60 is outside the half-open span, yet it still
  // finds this last keyframe.
  if (mid == count - 1 && time == endTime && SpanEnd(mid) == endTime) return mid;
  return -1;
}

Keyframe* CKeyFrameStore::GetKeyframeAt(float time, float endTime) const {
  const int32_t i = FindKeyframeAt(time, endTime);
  return i < 0 ? nullptr : keyframes[i];
}

void CKeyFrameStore::FindKeyframePair(float time, Keyframe** current, Keyframe** next) const {
  *current = *next = nullptr;
  // The same search without the very-end rule (no time equals NaN).
  const int32_t i = FindKeyframeAt(time, NAN);
  // In a gap between spans both results stay null, even when a later keyframe exists.
  if (i < 0) return;
  *current = keyframes[i];
  if (i + 1 < count) *next = keyframes[i + 1];
}

float CKeyFrameStore::GetKeyLength(int32_t index, float endTime) const {
  KeepOrder();
  if (index < 0 || index >= count) return 0.0f;
  const Keyframe* k = keyframes[index];
  if (!k->stretch) return k->length;
  const float end = index + 1 < count ? keyframes[index + 1]->key : endTime;
  // A stretched keyframe at 10 followed by one at 20 gives 9, one less than the distance between
  // the keys.
  return end - k->key - 1.0f;
}
