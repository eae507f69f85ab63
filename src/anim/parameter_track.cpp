/*
 * Turns a track's keyframes into one cached polyline per row and reads values off it at the head.
 * Evaluate first asks HasKeyframes, then EvaluateRow, which has BuildCachedCurve refill stale rows
 * before it bisects the points; a colour does this for four rows and packs the results. The rows
 * share one pair of stamps, so they have to be refreshed together.
 */
#include "anim/parameter_track.h"

#include <algorithm>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/saturate.h"

float Colour_ChannelValue(uint32_t colour, int32_t row) {
  switch (row) {
    case 0: return float((colour >> 24) & 0xFF) / 255.0f;
    case 1: return float(colour & 0xFF) / 255.0f;
    case 2: return float((colour >> 8) & 0xFF) / 255.0f;
    case 3: return float((colour >> 16) & 0xFF) / 255.0f;
    default: return 0.0f;
  }
}

CSequenceParameterTrack::CSequenceParameterTrack(int32_t trackType, TrackKeyKind keyKind)
    : CSequenceKeyedTrack(trackType, keyKind) {}

CSequenceParameterTrack::~CSequenceParameterTrack() {
  // The rows sit in raw memory from KX_REALLOC, where no destructor runs, so each sample list is
  // freed by hand.
  for (int32_t i = 0; i < cachedRowCount; ++i) cachedRows[i].points.Free();
  KX_FREE(cachedRows);
}

bool CSequenceParameterTrack::CachedCurveChangedSince(int32_t stamp) {
  CKeyFrameStore* store = ResolveKeyframeStore();
  return store && store->ChangedSince(stamp);
}

int32_t CSequenceParameterTrack::GetCachedCurveStamp() {
  CKeyFrameStore* store = ResolveKeyframeStore();
  return store ? store->changeStamp : -1;
}

void CSequenceParameterTrack::AddCurvePoints(CAnimCurve* curve, int32_t channelIndex, int32_t row, float start,
                                             float span, float scale) {
  CAnimCurveChannel* channel = curve->channels[channelIndex];
  if (!channel) return;
  const CurveSampleList& samples = channel->GetCache();
  CurveSampleList& out = cachedRows[row].points;
  // A sample at x 0.5, in a keyframe at frame 10 with span 20, lands on frame 20.
  for (int32_t i = 0; i < samples.count; ++i)
    out.Add(samples.items[i].x * span + start, samples.items[i].value * scale);
}

void CSequenceParameterTrack::BuildCachedCurve(int32_t row, float length) {
  if (row < 0 || row >= kMaxParameterRows) return;
  if (row >= cachedRowCount) {
    cachedRows = static_cast<ParameterRow*>(KX_REALLOC(cachedRows, sizeof(ParameterRow) * size_t(row + 1)));
    for (int32_t i = cachedRowCount; i <= row; ++i) cachedRows[i] = ParameterRow{};
    cachedRowCount = row + 1;
  }
  CurveSampleList& out = cachedRows[row].points;
  out.Clear();
  // This is set even when there is no store; EvaluateRow also tests the point count, so an empty
  // row is tried again at the next evaluation.
  cachedRows[row].built = true;
  CKeyFrameStore* store = ResolveKeyframeStore();
  if (!store) return;
  store->KeepOrder();
  const bool colour = IsColour();
  const float xEnd = length + 1.0f;
  for (int32_t i = 0; i < store->count; ++i) {
    const Keyframe* frame = store->keyframes[i];
    const Keyframe* next = i + 1 < store->count ? store->keyframes[i + 1] : nullptr;
    const float at = frame->key;
    CTrackKeyBase* key = frame->GetChannel(row);
    if (!key) {
      key = frame->GetFirstChannel();
      // One colour key carries all four rows, but a plain real value belongs to its own channel
      // alone. Another channel's real key can therefore stand in only when it refers to a curve.
      if (key && !colour && !static_cast<CCurveTrackKey*>(key)->RefersToCurve()) key = nullptr;
    }
    if (!key || (key->keyKind != KEY_REAL && key->keyKind != KEY_COLOUR)) continue;
    auto* curveKey = static_cast<CCurveTrackKey*>(key);
    if (curveKey->RefersToCurve()) {
      // This length also stays in force for a stretched keyframe whose successor has the same key.
      float span = float(Saturate_ToInt32(frame->length));
      if (frame->stretch) {
        if (!next) {
          if (xEnd <= 0) continue;
          span = float(Saturate_ToInt32(xEnd - at));
        } else if (next->key > at) {
          span = float(Saturate_ToInt32(next->key - at));
        }
      }
      CAnimCurve* curve = curveKey->GetCurve();
      if (!curve) {
        ErrorConsole->Output("Could not find anim curve.\n");
        continue;
      }
      // A curve with too few channels lends its last one, so a single channel serves every row; a
      // curve with none gives -1 and is skipped.
      const int32_t channel = row < curve->channelCount ? row : curve->channelCount - 1;
      if (channel < 0) continue;
      // The factor is 1/255, so a colour curve's sample of 255 becomes 1, the scale
      // Colour_ChannelValue uses.
      AddCurvePoints(curve, channel, row, at, span, colour ? 0.003921569f : 1.0f);
      continue;
    }
    const float v = colour ? Colour_ChannelValue(uint32_t(static_cast<CColorTrackKey*>(key)->colour), row)
                           : static_cast<CRealTrackKey*>(key)->value;
    out.Add(at, v);
    // The point that holds the value to the keyframe's end (a colour ends a
    // frame earlier).
    const float inset = colour ? 1.0f : 0.0f;
    if (!frame->stretch) {
      // A keyframe at 10 with length 5 gets a second point at 15, or at 14 for a colour.
      if (frame->length > 1) out.Add(at + frame->length - inset, v);
    } else if (!next) {
      if (xEnd - at > 1) out.Add(xEnd, v);
    } else if (next->key > at + 1) {
      out.Add(next->key - inset, v);
    }
  }
}

bool CSequenceParameterTrack::EvaluateRow(int32_t row, float head, float length, float* out) {
  if (!out || row < 0 || row >= kMaxParameterRows) return false;
  bool rebuild = row >= cachedRowCount || !cachedRows[row].built || cachedRows[row].points.count == 0;
  if (!rebuild && childCheckStamp < Sequence_ChangeCounter()) {
    rebuild = CachedCurveChangedSince(changeStamp);
    childCheckStamp = Sequence_ChangeCounter();
  }
  if (rebuild) {
    const int32_t previousRows = cachedRowCount;
    const int32_t rows = std::max(cachedRowCount, row + 1);
    // Rows already built are all rebuilt, not just the requested one: once the shared stamps are
    // raised, another row would no longer notice the change.
    for (int32_t i = 0; i < rows; ++i)
      if (i >= previousRows || cachedRows[i].built) BuildCachedCurve(i, length);
    changeStamp = std::max(changeStamp, GetCachedCurveStamp());
  }
  const CurveSampleList& points = cachedRows[row].points;
  const int32_t n = points.count;
  if (n == 0) return false;
  if (head < points.items[0].x) {
    *out = points.items[0].value;
    return true;
  }
  if (head > points.items[n - 1].x) {
    *out = points.items[n - 1].value;
    return true;
  }
  // Finds the last point at or before the head. Where a held real value ends on the next
  // keyframe's frame, two points share an x, and the later one, the new keyframe's, wins.
  int32_t lo = 0, hi = n, mid = n / 2;
  while (mid != lo) {
    if (points.items[mid].x > head)
      hi = mid;
    else
      lo = mid;
    mid = (lo + hi) / 2;
  }
  const CurveSample a = points.items[lo];
  // Between points (10, 0) and (20, 1), head 15 gives f 0.5 and the value 0.5; without
  // interpolation it stays 0 until frame 20.
  if (interpolation && lo < n - 1) {
    const CurveSample b = points.items[lo + 1];
    const float gap = b.x - a.x;
    const float f = gap > 0 ? (head - a.x) / gap : 0.0f;
    *out = (1.0f - f) * a.value + f * b.value;
  } else {
    *out = a.value;
  }
  return true;
}

namespace {
bool HasKeyframes(CSequenceParameterTrack* track) {
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  return track->IsEnabled() && store && store->count > 0;
}
}  // namespace

bool CSequenceRealTrack::Evaluate(int32_t row, float head, float length, double* out) {
  if (!HasKeyframes(this)) return false;
  float v;
  if (!EvaluateRow(row, head, length, &v)) return false;
  *out = v;
  return true;
}

bool CSequenceColorTrack::Evaluate(int32_t, float head, float length, double* out) {
  if (!HasKeyframes(this)) return false;
  // Indexed by row: alpha, red, green, blue. Alpha 1 and red 1 with the others 0 pack to
  // 0xFF0000FF.
  uint32_t bytes[4];
  for (int32_t r = 0; r < 4; ++r) {
    float v = 1.0f;
    if (!EvaluateRow(r, head, length, &v)) return false;
    // Above 1 gives 255, below 0 gives 0.
    bytes[r] = uint32_t(std::clamp(Saturate_ToInt32(double(v) * 255.0), 0, 255));
  }
  *out = double(bytes[0] << 24 | bytes[3] << 16 | bytes[2] << 8 | bytes[1]);
  return true;
}
