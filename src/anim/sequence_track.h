// Tracks (object kind 9, class "SequenceTrack"): a sequence is a tree of
// tracks, each animating one thing. Most kinds hold a keyframe store; the
// real and colour tracks are parameter tracks (anim/parameter_track.h).
//
// Track ids: every track takes the next id when it is made and is entered in
// the id map under it, so the tracks of a game file get 0, 1, 2 ... in the
// order the SEQN reader makes them (link tags name their targets by these).
// The counter and the map start again with the sequence tables
// (SequenceTrack_ResetIds), so a game read a second time in one process
// resolves its links as the first time did.
//
// Tags: a link tag makes a track take its keyframes from another track (the
// store at the end of the link chain); a chain that comes back to a track it
// passed is treated as no link. Invisible and disable tags hide and disable.
#pragma once
#include <cstdint>

#include "anim/keyframe_store.h"
#include "base/hash_map.h"

class CAnimCurve;
class CSequence;

enum SequenceTrackType : int32_t {
  TRACK_GRAPHIC = 1,
  TRACK_AUDIO = 2,
  TRACK_REAL = 3,
  TRACK_COLOUR = 4,
  TRACK_BOOL = 5,
  TRACK_STRING = 6,
  TRACK_SEQUENCE = 7,
  TRACK_CLIPMASK = 8,
  TRACK_CLIPMASK_MASK = 9,
  TRACK_CLIPMASK_SUBJECT = 10,
  TRACK_GROUP = 11,
  TRACK_SPRITE_FRAMES = 13,
  TRACK_INSTANCE = 14,
};

enum : int32_t { TAG_LINK = 0, TAG_INVISIBLE = 1, TAG_DISABLE = 2 };

// A track's tag: plain storage owned by its track.
class TrackTag {
 public:
  explicit TrackTag(int32_t k) : kind(k) {}
  virtual ~TrackTag() = default;
  int32_t kind;
};
class TagLink final : public TrackTag {
 public:
  explicit TagLink(int32_t target) : TrackTag(TAG_LINK), targetId(target) {}
  ~TagLink() override { linkedTrack = nullptr; }
  int32_t targetId;
  class CSequenceBaseTrack* linkedTrack = nullptr;  // resolved on first use
};
class TagInvisible final : public TrackTag {
 public:
  TagInvisible() : TrackTag(TAG_INVISIBLE) {}
};
class TagDisable final : public TrackTag {
 public:
  TagDisable() : TrackTag(TAG_DISABLE) {}
};
using TrackTagMap = CHashMap<int32_t, TrackTag*>;

class CSequenceBaseTrack : public CSequenceBaseClass {
 public:
  explicit CSequenceBaseTrack(int32_t trackType);
  ~CSequenceBaseTrack() override;
  bool Mark(uint32_t* bitmap, int bitCount) override;
  // Both release the owned curves and the track's id, once.
  void Free(bool keepMap) override;
  void PreFree() override;

  // The address of the store field, and the store; null for kinds without one.
  virtual CKeyFrameStore** GetKeyframeStoreRef() { return nullptr; }
  virtual CKeyFrameStore* GetKeyframeStore() { return nullptr; }

  // The track the link tag names (resolved and cached on first use), or null.
  CSequenceBaseTrack* GetLinkedTrack();
  // The store at the end of the link chain (the track's own without a link).
  CKeyFrameStore* ResolveKeyframeStore();
  // The last track of the link chain (this track when it has no link).
  // `resolve` resolves links not looked up yet; marking passes false.
  CSequenceBaseTrack* LinkChainEnd(bool resolve);
  int32_t GetKeyframeCount();
  bool IsEnabled() const { return !HasTag(TAG_DISABLE); }
  bool IsVisible() const { return !HasTag(TAG_INVISIBLE); }
  void SetEnabled(bool enabled) { SetFlagTag(TAG_DISABLE, !enabled); }
  void SetVisible(bool visible) { SetFlagTag(TAG_INVISIBLE, !visible); }
  bool HasTag(int32_t kind) const { return tags && tags->Contains(kind); }
  // Enters a tag under its kind (a tag already there is deleted).
  void AddTag(TrackTag* tag);
  // The sub type from the name (0 for none or an unknown name).
  void UpdateSubType();
  void AddChild(CSequenceBaseTrack* child);
  void AddOwnedResource(CAnimCurve* curve);
  // The first owned curve whose index is the given one, or null.
  CAnimCurve* FindOwnedCurve(int32_t curveIndex) const;
  // The keyframes of the resolved store that the head crossed from the last
  // head (the sequence's loop mode and speed times the scale).
  bool GetKeyframesInRange(float head, float lastHead, float direction, float scale, CSequence* sequence,
                           int32_t first[2], int32_t last[2]);

  int32_t id;
  int32_t type;
  char* name = nullptr;  // owned
  int32_t subType = 0;
  int32_t traits = 0;
  uint8_t applyOnce = 0;
  int32_t ownedResourceCount = 0;
  int32_t ownedResourceCapacity = 0;
  CAnimCurve** ownedResources = nullptr;  // owned array
  CSequenceBaseTrack* parent = nullptr;
  CSequenceBaseTrack* lastChild = nullptr;
  CSequenceBaseTrack* firstChild = nullptr;
  TrackTagMap* tags = nullptr;  // owned with its tags; made on first tag
  CSequenceBaseTrack* prevSibling = nullptr;
  CSequenceBaseTrack* nextSibling = nullptr;
  // The sequence or track whose list holds it (null in none). A track is in
  // one list at most, and never in the list of itself or of a track under
  // it: the walks over track lists rely on both.
  KXObjectBase* listOwner = nullptr;

 private:
  void SetFlagTag(int32_t kind, bool on);
  void Release();
  bool m_released = false;
};

// A track kind with a keyframe store of one key kind.
class CSequenceKeyedTrack : public CSequenceBaseTrack {
 public:
  CSequenceKeyedTrack(int32_t trackType, TrackKeyKind keyKind);
  CKeyFrameStore** GetKeyframeStoreRef() override { return &keyframes; }
  CKeyFrameStore* GetKeyframeStore() override { return keyframes; }
  CKeyFrameStore* keyframes;
};

class CSequenceGraphicTrack final : public CSequenceKeyedTrack {
 public:
  CSequenceGraphicTrack() : CSequenceKeyedTrack(TRACK_GRAPHIC, KEY_GRAPHIC) {}
};
class CSequenceAudioTrack final : public CSequenceKeyedTrack {
 public:
  CSequenceAudioTrack() : CSequenceKeyedTrack(TRACK_AUDIO, KEY_AUDIO) {}
};
class CSequenceBoolTrack final : public CSequenceKeyedTrack {
 public:
  CSequenceBoolTrack() : CSequenceKeyedTrack(TRACK_BOOL, KEY_BOOL) {}
};
class CSequenceStringTrack final : public CSequenceKeyedTrack {
 public:
  CSequenceStringTrack() : CSequenceKeyedTrack(TRACK_STRING, KEY_STRING) {}
};
class CSequenceSequenceTrack final : public CSequenceKeyedTrack {
 public:
  CSequenceSequenceTrack() : CSequenceKeyedTrack(TRACK_SEQUENCE, KEY_SEQUENCE) {}
};
class CSequenceInstanceTrack final : public CSequenceKeyedTrack {
 public:
  CSequenceInstanceTrack() : CSequenceKeyedTrack(TRACK_INSTANCE, KEY_INSTANCE) {}
};
class CSequenceSpriteFramesTrack final : public CSequenceKeyedTrack {
 public:
  CSequenceSpriteFramesTrack() : CSequenceKeyedTrack(TRACK_SPRITE_FRAMES, KEY_SPRITE_FRAMES) {}
  // The image index at a time: interpolated inside a keyframe and toward the
  // next one; -1 when no keyframe holds the time or follows it.
  float GetImageIndexAt(float time);
};

class CSequenceClipMaskTrack final : public CSequenceBaseTrack {
 public:
  CSequenceClipMaskTrack() : CSequenceBaseTrack(TRACK_CLIPMASK) {}
  // As a track; then, without a link, the mask and the subject.
  bool Mark(uint32_t* bitmap, int bitCount) override;
  CSequenceBaseTrack* maskTrack = nullptr;
  CSequenceBaseTrack* subjectTrack = nullptr;
};
class CSequenceClipMask_MaskTrack final : public CSequenceBaseTrack {
 public:
  CSequenceClipMask_MaskTrack() : CSequenceBaseTrack(TRACK_CLIPMASK_MASK) {}
};
class CSequenceClipMask_SubjectTrack final : public CSequenceBaseTrack {
 public:
  CSequenceClipMask_SubjectTrack() : CSequenceBaseTrack(TRACK_CLIPMASK_SUBJECT) {}
};
class CSequenceGroupTrack final : public CSequenceBaseTrack {
 public:
  CSequenceGroupTrack() : CSequenceBaseTrack(TRACK_GROUP) {}
};

// A new track of the kind (null for a kind no track has).
CSequenceBaseTrack* SequenceTrack_New(int32_t trackType);
// Appends the track to the sibling list {first, last} that `owner` (a
// sequence or a parent track) holds, with the collector's write barriers.
void SequenceTrack_Append(KXObjectBase* owner, CSequenceBaseTrack** first, CSequenceBaseTrack** last,
                          CSequenceBaseTrack* track);
// Empties the sibling list {first, last}: every track in it leaves with no
// siblings and no list owner; a parent that is `parent` is cleared.
void SequenceTrack_ReleaseList(CSequenceBaseTrack** first, CSequenceBaseTrack** last,
                               const CSequenceBaseTrack* parent);
// Whether the track is `of` itself or holds it somewhere down its lists.
bool SequenceTrack_IsAncestor(const CSequenceBaseTrack* track, const CSequenceBaseTrack* of);

// The track ids: the next id (the counter advances), the track entered
// under an id (null when none), and the fresh start with the tables.
int32_t SequenceTrack_NextId();
CSequenceBaseTrack* SequenceTrack_Find(int32_t id);
void SequenceTrack_ResetIds();
