// Animation state, bounds and clipping of our own skeleton runtime.
#include "anim/skeleton_state.h"

#include <algorithm>
#include <cmath>

#include "anim/skeleton_constraints.h"

// Mix times are directional: the time from one animation to another says nothing about the way
// back, which needs an entry of its own. Setting a pair again overwrites its time.
void SkStateData::SetMix(const SkAnimation* from, const SkAnimation* to, float seconds) {
  if (from && to) mixes[{from, to}] = seconds;
}

float SkStateData::GetMix(const SkAnimation* from, const SkAnimation* to) const {
  const auto it = mixes.find({from, to});
  return it == mixes.end() ? defaultMix : it->second;
}

// The entry returned stays owned by the track, so the pointer is good only until that entry is
// replaced without a mix, cleared or faded out.
SkTrackEntry* SkAnimationState::SetAnimation(int32_t track, const SkAnimation* animation, bool loop) {
  if (track < 0 || track >= kSkeletonTrackLimit || !animation) return nullptr;
  // Tracks skipped over by the growth stay null, and Update and Apply pass over them.
  if (size_t(track) >= m_tracks.size()) m_tracks.resize(size_t(track) + 1);
  auto entry = std::make_unique<SkTrackEntry>();
  entry->animation = animation;
  entry->loop = loop;
  std::unique_ptr<SkTrackEntry>& current = m_tracks[size_t(track)];
  if (current) {
    // With a mix time of 0 the old entry isn't kept: the assignment below destroys it and the new
    // pose shows at once.
    entry->mixDuration = m_data ? m_data->GetMix(current->animation, animation) : 0;
    if (entry->mixDuration > 0) {
      // Only one level of mixing is kept: the entry mixes out of what the
      // track shows now.
      current->mixingFrom.reset();
      entry->mixingFrom = std::move(current);
    }
  }
  current = std::move(entry);
  return current.get();
}

void SkAnimationState::ClearTrack(int32_t track) {
  // The slot stays in the vector, so TrackCount doesn't shrink and the higher tracks keep their
  // numbers.
  if (track >= 0 && size_t(track) < m_tracks.size()) m_tracks[size_t(track)].reset();
}

SkTrackEntry* SkAnimationState::GetCurrent(int32_t track) const {
  if (track < 0 || size_t(track) >= m_tracks.size()) return nullptr;
  return m_tracks[size_t(track)].get();
}

void SkAnimationState::Update(float seconds) {
  for (auto& entry : m_tracks) {
    if (!entry) continue;
    entry->trackTime += seconds;
    if (entry->mixingFrom) {
      entry->mixTime += seconds;
      // The entry being left keeps playing during the fade. With a mix of 0.5 seconds, two updates
      // of 0.25 bring mixTime to 0.5 and drop it.
      entry->mixingFrom->trackTime += seconds;
      if (entry->mixTime >= entry->mixDuration) entry->mixingFrom.reset();
    }
  }
}

void SkAnimationState::Apply(SkSkeleton& skeleton) {
  skeleton.SetBonesToSetupPose();
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    SkTrackEntry* entry = m_tracks[i].get();
    if (!entry || !entry->animation) continue;
    SkTrackEntry* from = entry->mixingFrom.get();
    if (from) {
      // The pose of the entry mixed out of, over what lies below this track.
      m_below = skeleton.bones;
      m_belowConstraints = skeleton.constraints;
      // The null event list keeps the outgoing entry from reporting events.
      SkAnimation_Apply(*from->animation, skeleton, from->trackTime, from->trackTime, from->loop, nullptr, 1);
      // The swap keeps the old pose without a copy but leaves the skeleton with stale scratch
      // values, so the saved ones must be put back before the new entry is applied.
      m_from.swap(skeleton.bones);
      std::swap(m_fromConstraints, skeleton.constraints);
      skeleton.bones = m_below;
      skeleton.constraints = m_belowConstraints;
    }
    // Emptied for each track, so that the listener gets events under the number of the track that
    // reached them.
    m_events.clear();
    SkAnimation_Apply(*entry->animation, skeleton, entry->eventsLast, entry->trackTime, entry->loop, &m_events, 1);
    if (from) {
      // Cross-fade from the old pose to the new one over the mix time.
      const float alpha = entry->mixDuration > 0 ? std::min(1.0f, entry->mixTime / entry->mixDuration) : 1;
      for (size_t b = 0; b < skeleton.bones.size(); ++b) {
        SkBone& to = skeleton.bones[b];
        const SkBone& old = m_from[b];
        // Turns the short way round: from 350 to 10 degrees the difference is -340, which becomes
        // 20, so half way through the fade the bone stands at 360 and not at 180.
        float turn = std::fmod(to.rotation - old.rotation, 360.0f);
        if (turn > 180) turn -= 360;
        if (turn < -180) turn += 360;
        to.rotation = old.rotation + turn * alpha;
        to.x = old.x + (to.x - old.x) * alpha, to.y = old.y + (to.y - old.y) * alpha;
        to.scaleX = old.scaleX + (to.scaleX - old.scaleX) * alpha;
        to.scaleY = old.scaleY + (to.scaleY - old.scaleY) * alpha;
        to.shearX = old.shearX + (to.shearX - old.shearX) * alpha;
        to.shearY = old.shearY + (to.shearY - old.shearY) * alpha;
      }
      SkConstraints_Mix(skeleton.constraints, m_fromConstraints, alpha);
    }
    // A time moved back by hand starts afresh: nothing between is fired.
    entry->eventsLast = entry->trackTime;
    // eventsLast has already moved on, so without a listener the events are dropped, not saved up,
    // and an Apply called by the listener doesn't fire them again. The entry isn't touched after
    // this point, as a listener may replace it.
    if (!m_listener || m_events.empty()) continue;
    // The listener runs scripts, which may pose this state again.
    const std::vector<SkFiredEvent> events = std::move(m_events);
    m_events.clear();
    for (const SkFiredEvent& e : events) m_listener(m_user, int32_t(i), e);
  }
}

// ---- bounds ----

void SkBounds::Update(const SkSkeleton& skeleton) {
  // Polygon n belongs to boxes[n], which the queries below rely on. The polygon vectors are
  // refilled in place to reuse their memory, and `used` counts those filled this time.
  boxes.clear();
  size_t used = 0;
  // Inverted extremes let the first vertex set all four sides.
  minX = minY = 1e30f, maxX = maxY = -1e30f;
  for (const SkSlot& slot : skeleton.slots) {
    const SkAttachment* a = slot.attachment;
    if (!a || a->type != SkAttachmentType::BoundingBox) continue;
    boxes.push_back(a);
    if (polygons.size() <= used) polygons.emplace_back();
    std::vector<float>& p = polygons[used++];
    p.resize(size_t(a->worldVerticesLength));
    SkVertices_ComputeWorldVertices(a, skeleton, slot, p.data());
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      minX = std::min(minX, p[i]), maxX = std::max(maxX, p[i]);
      minY = std::min(minY, p[i + 1]), maxY = std::max(maxY, p[i + 1]);
    }
  }
  // Drops polygons left from an earlier pose that had more boxes.
  polygons.resize(used);
  if (boxes.empty()) minX = minY = maxX = maxY = 0;
}

bool SkBounds::PolygonContainsPoint(size_t polygon, float x, float y) const {
  const std::vector<float>& p = polygons[polygon];
  const size_t n = p.size() / 2;
  bool inside = false;
  // j trails i by one and starts at the last vertex, which closes the polygon.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
    // Counts the edges to the right of the point. In a square from 0 to 10, the point (5, 5) has
    // only the edge at x = 10 there, one flip, so it is inside. A horizontal edge fails the first
    // test, which keeps the division from meeting zero.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

const SkAttachment* SkBounds::ContainsPoint(float x, float y) const {
  for (size_t i = 0; i < polygons.size(); ++i)
    if (polygons[i].size() >= 6 && PolygonContainsPoint(i, x, y)) return boxes[i];
  return nullptr;
}

// Only edges count, so a segment lying wholly inside a polygon gives null.
const SkAttachment* SkBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
  for (size_t k = 0; k < polygons.size(); ++k) {
    const std::vector<float>& p = polygons[k];
    const size_t n = p.size() / 2;
    if (n < 2) continue;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const float x3 = p[2 * j], y3 = p[2 * j + 1], x4 = p[2 * i], y4 = p[2 * i + 1];
      const float den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
      // Parallel lines, or a segment of no length, have no single crossing point.
      if (den == 0) continue;
      // t is the share along the segment and u along the edge; both must lie in 0 to 1. The
      // segment (0, 5) to (20, 5) against the edge (10, 0) to (10, 10) gives den 200 and t = u =
      // 0.5, a hit.
      const float t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / den;
      const float u = -((x1 - x2) * (y1 - y3) - (y1 - y2) * (x1 - x3)) / den;
      if (t >= 0 && t <= 1 && u >= 0 && u <= 1) return boxes[k];
    }
  }
  return nullptr;
}
