// The animation state of our own skeleton runtime: tracks, each playing one
// entry that may be mixing out of the entry it replaced, mix times by
// animation pair, and the events the entries reach, handed to a listener as
// they are applied.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "anim/skeleton_pose.h"

struct SkStateData {
  const SkSkeletonData* skeletonData = nullptr;
  std::map<std::pair<const SkAnimation*, const SkAnimation*>, float> mixes;
  float defaultMix = 0;
  void SetMix(const SkAnimation* from, const SkAnimation* to, float seconds);
  float GetMix(const SkAnimation* from, const SkAnimation* to) const;
};

struct SkTrackEntry {
  const SkAnimation* animation = nullptr;
  bool loop = true;
  float trackTime = 0;
  float eventsLast = -1;  // the time up to which events were handed on
  float mixTime = 0, mixDuration = 0;
  std::unique_ptr<SkTrackEntry> mixingFrom;
};

// The tracks one animation state may hold: each is walked by every pose.
constexpr int32_t kSkeletonTrackLimit = 1024;

class SkAnimationState {
 public:
  using Listener = void (*)(void* user, int32_t track, const SkFiredEvent& event);
  explicit SkAnimationState(const SkStateData* data) : m_data(data) {}

  // Sets the animation on the track (below kSkeletonTrackLimit, else null);
  // the entry mixes out of the track's previous one when the state data
  // gives the pair a mix time.
  [[nodiscard]] SkTrackEntry* SetAnimation(int32_t track, const SkAnimation* animation, bool loop);
  void ClearTrack(int32_t track);
  void ClearTracks() { m_tracks.clear(); }
  SkTrackEntry* GetCurrent(int32_t track) const;
  int32_t TrackCount() const { return int32_t(m_tracks.size()); }
  // Advances every entry by the seconds; a mix that has run its time ends.
  void Update(float seconds);
  // Poses the skeleton: bones from their setup values, then each track in
  // order over the one below; an entry mixing out of another cross-fades
  // from that one's pose to its own by the share of the mix time gone.
  // Events reached since the last apply go to the listener (only the entry
  // being mixed in fires them).
  void Apply(SkSkeleton& skeleton);
  void SetListener(Listener listener, void* user) { m_listener = listener, m_user = user; }
  const SkStateData* Data() const { return m_data; }

 private:
  const SkStateData* m_data;
  std::vector<std::unique_ptr<SkTrackEntry>> m_tracks;
  Listener m_listener = nullptr;
  void* m_user = nullptr;
  std::vector<SkFiredEvent> m_events;  // reused
  std::vector<SkBone> m_below, m_from;  // bone values while a mix is applied
  SkConstraints m_belowConstraints, m_fromConstraints;
};

// Bounding-box polygons of a posed skeleton, their attachments and the box
// around them all.
struct SkBounds {
  std::vector<const SkAttachment*> boxes;
  std::vector<std::vector<float>> polygons;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  void Update(const SkSkeleton& skeleton);
  // The first box that holds the point (even-odd rule), null when none.
  const SkAttachment* ContainsPoint(float x, float y) const;
  bool PolygonContainsPoint(size_t polygon, float x, float y) const;
  // The first box an edge of which the segment meets, null when none.
  const SkAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;
  bool AabbContainsPoint(float x, float y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};
