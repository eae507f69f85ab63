// Keyframes and keyframe stores. A keyframe (object kind 14, class
// "SequenceKeyframe") starts at its key (a frame), lasts `length` frames (or,
// stretched, until the next keyframe) and holds one track key per channel. A
// store (kind 13, class "SequenceKeyframeStore") holds keyframes of one key
// kind sorted by ascending key; one class serves every key kind.
//
// Invariant: a store's keyframes are sorted by key and every key is a
// finite number. AddKeyframe keeps it (a keyframe whose key or length is not
// finite is refused, and so is a key already present). A script may write a
// keyframe's key while the keyframe sits in any number of stores: the write
// advances the model's key-order epoch, and every store sorts itself again
// (KeepOrder) before it is searched or read in order.
#pragma once
#include <cstdint>

#include "anim/track_keys.h"
#include "base/hash_map.h"

using TrackKeyMap = CHashMap<int32_t, CTrackKeyBase*>;

class Keyframe final : public CSequenceBaseClass {
 public:
  explicit Keyframe(TrackKeyKind kind);
  ~Keyframe() override;
  bool Mark(uint32_t* bitmap, int bitCount) override;
  // Folds in the keys of its channels; a real keyframe asks the curves its
  // keys name instead.
  void UpdateChildStamps() override;

  // The key in the lowest occupied slot of the channel map, or null.
  CTrackKeyBase* GetFirstChannel() const;
  CTrackKeyBase* GetFirstChannelEntry() const { return GetFirstChannel(); }
  // The key of a channel, or null.
  CTrackKeyBase* GetChannel(int32_t channel) const;
  // Runs the write barrier from the keyframe to every key of its map.
  void BarrierChannels();

  float key = 0;     // the frame it starts at
  float length = 0;  // in frames
  uint8_t stretch = 0;
  uint8_t disabled = 0;
  TrackKeyKind keyKind;
  TrackKeyMap* channels;  // owned; made with one slot
};

class IKeyframeStore : public CSequenceBaseClass {
 public:
  virtual int32_t GetKeyframeCount() = 0;
  // The keyframes the head crossed going from `from` to `to` under the loop
  // mode: up to two ranges (first[i], last[i]), -1 when empty; a range whose
  // first index is above its last was crossed backwards.
  virtual bool GetKeyframesInRange(int32_t loopmode, float speed, float length, float from, float to,
                                   float direction, int32_t first[2], int32_t last[2], bool endFlag) = 0;
};

class CKeyFrameStore final : public IKeyframeStore {
 public:
  explicit CKeyFrameStore(TrackKeyKind kind);
  ~CKeyFrameStore() override;
  bool Mark(uint32_t* bitmap, int bitCount) override;
  void UpdateChildStamps() override;

  int32_t GetKeyframeCount() override { return count; }
  bool GetKeyframesInRange(int32_t loopmode, float speed, float length, float from, float to, float direction,
                           int32_t first[2], int32_t last[2], bool endFlag) override;

  // Inserts a keyframe in key order, taking over the channel map. It refuses
  // a key already present, a key or length that is not a finite number, and
  // keys of another kind than the store's: the map is then freed and its
  // keys are left to the collector. True when inserted.
  [[nodiscard]] bool AddKeyframe(float key, float length, bool stretch, bool disabled, TrackKeyMap* channels);

  // One stretch of the timeline, from `from` to `to`: the first and last
  // keyframe crossed (exchanged when the search runs backwards).
  bool FindKeyframesBetween(float from, float to, int32_t* first, int32_t* last, float direction, bool endFlag,
                            float sequenceLength) const;
  // The keyframe whose span holds the time, or -1; a time equal to the end
  // time at the very end of the last keyframe still finds it.
  int32_t FindKeyframeAt(float time, float endTime) const;
  Keyframe* GetKeyframeAt(float time, float endTime) const;
  // The keyframe holding the time and the one after it (each null when none).
  void FindKeyframePair(float time, Keyframe** current, Keyframe** next) const;
  // The drawing length of keyframe i (0 outside the store).
  float GetKeyLength(int32_t index, float endTime) const;
  // The end of keyframe i's span in the time searches.
  float SpanEnd(int32_t index) const;
  // Sorts the keyframes by key again (stable) when a key was written since
  // the store last looked.
  void KeepOrder() const;

  Keyframe** keyframes = nullptr;  // owned array, sorted by key
  int32_t count = 0;
  int32_t capacity = 0;
  TrackKeyKind keyKind;

 private:
  mutable uint32_t m_orderEpoch;
};

// Frees a channel map that no keyframe took (its keys are collectable and
// left to the collector).
void TrackKeyMap_Free(TrackKeyMap* map);
