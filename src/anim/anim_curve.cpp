/*
 * Loads animation curves from game data into a slot table and turns each channel's points into a
 * sample list, from which values are read by position. Loading only fills in and stamps the
 * points; the samples are built on demand, and again once a point's stamp passes its channel's.
 * Curves, channels and points belong to the garbage collector: the table roots its curves, a curve
 * marks its channels and a channel its points, while the destructors free just names, arrays and
 * samples. Spline builds share one scratch buffer, so two builds must not overlap.
 */
#include "anim/anim_curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "anim/sequence_properties.h"
#include "base/console.h"
#include "base/game_data.h"
#include "base/memory_manager.h"
#include "value/gc.h"

CAnimCurveManager g_AnimCurveManager;

namespace {

// Control points as (x, y) pairs for the spline: one scratch list reused by
// every build.
struct SplineScratch {
  // A CurveSample serves as the pair here, its `value` holding y.
  CurveSample* pairs = nullptr;
  int32_t capacity = 0;
  ~SplineScratch() { KX_FREE(pairs); }
  // Grows to exactly n and never shrinks. BuildCache overwrites the first n pairs before reading
  // them, so old contents do not matter.
  void Reserve(int32_t n) {
    if (n <= capacity) return;
    pairs = static_cast<CurveSample*>(KX_REALLOC(pairs, sizeof(CurveSample) * size_t(n)));
    capacity = n;
  }
};
SplineScratch g_scratch;

struct Pair {
  float x, y;
};

// The centripetal knot step between two pairs.
double KnotStep(Pair a, Pair b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  float d = dx * dx + dy * dy;
  // Coinciding points would give a zero step, and so a zero divisor in Blend. With 0.0001 the
  // distance counts as 0.01 and the step becomes 0.1. The first span of every spline relies on
  // this, because its p0 and p1 are the same point.
  if (d == 0.0f) d = 0.0001f;
  // The step is the square root of the distance: points 3 apart in x and 4 in y have d = 25,
  // distance 5 and a step of about 2.24.
  return std::pow(std::sqrt(double(d)), 0.5);
}

// (wa A + wb B) / div, each coordinate rounded to f32.
Pair Blend(double wa, Pair a, double wb, Pair b, double div) {
  return {float((wa * a.x + wb * b.x) / div), float((wa * a.y + wb * b.y) / div)};
}

}  // namespace

// ---- samples ---------------------------------------------------------------------

void CurveSampleList::Free() {
  KX_FREE(items);
  items = nullptr;
  count = capacity = 0;
}

void CurveSampleList::Add(float x, float value) {
  if (count >= capacity) {
    // At the bound the sample is dropped silently and callers may go on adding. Below it the
    // capacity runs 1, 2, 4 and so on to exactly 2^20, so the doubling cannot overflow.
    if (capacity >= kMaxCurveSamples) return;
    const int32_t grown = capacity ? std::min(capacity * 2, kMaxCurveSamples) : 1;
    items = static_cast<CurveSample*>(KX_REALLOC(items, sizeof(CurveSample) * size_t(grown)));
    capacity = grown;
  }
  items[count++] = {x, value};
}

// ---- points and channels -------------------------------------------------------------

CCurvePoint::CCurvePoint() {
  m_objectKind = OBJKIND_CURVE_POINT;
  AnimCurve_InitPointProperties(this);
}

CAnimCurveChannel::CAnimCurveChannel() {
  m_objectKind = OBJKIND_ANIMCURVE_CHANNEL;
  AnimCurve_InitChannelProperties(this);
}

CAnimCurveChannel::~CAnimCurveChannel() {
  cache.Free();
  KX_FREE(name);
  KX_FREE(points);
}

bool CAnimCurveChannel::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  for (int32_t i = 0; i < pointCount; ++i)
    if (points[i]) GC_PushMarkList(points[i], false);
  return true;
}

void CAnimCurveChannel::UpdateChildStamps() {
  const int32_t entry = changeStamp;
  for (int32_t i = 0; i < pointCount; ++i) {
    if (points[i] && points[i]->ChangedSince(entry)) {
      // One rebuild reads every point and folds in all their stamps, so the first changed point
      // settles it.
      BuildCache(false, true, true);
      return;
    }
  }
}

void CAnimCurveChannel::BuildCache(bool closed, bool clampX, bool normalise) {
  cache.Clear();
  const int32_t n = pointCount;
  // Raises the channel's stamp to that of its newest point, so that CacheOutOfDate no longer takes
  // the points just read for changed ones.
  auto stampPoints = [&] {
    for (int32_t i = 0; i < n; ++i)
      if (points[i]) changeStamp = std::max(changeStamp, points[i]->changeStamp);
  };
  // A missing point counts as (0, 0), which keeps the indices of the others in place.
  auto pointAt = [&](int32_t i) { return points[i] ? Pair{points[i]->x, points[i]->value} : Pair{0, 0}; };
  if (type == 0) {
    for (int32_t i = 0; i < n; ++i) cache.Add(pointAt(i).x, pointAt(i).y);
    stampPoints();
    return;
  }
  // The cache stays empty here, so Evaluate answers 0, and each later read tries the build, and
  // prints the message, again.
  if (n < 2) {
    ErrorConsole->Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required");
    return;
  }
  g_scratch.Reserve(n);
  float scale = 1.0f, offset = 0.0f;
  float lowest = FLT_MAX, highest = FLT_MIN;
  // Values are shifted to start at 0 and, when they spread over more than 1, divided by the
  // spread. Values from 10 to 60 give offset 10 and scale 50, so 35 is splined as 0.5 and comes
  // back as 0.5 * 50 + 10. This alters the knot steps, which depend on the distance in both x and
  // y.
  if (normalise) {
    for (int32_t i = 0; i < n; ++i) {
      lowest = std::min(lowest, pointAt(i).y);
      highest = std::max(highest, pointAt(i).y);
    }
    float range = highest - lowest;
    if (range > 1.0f) {
      scale = range;
    } else {
      range = 1.0f;
    }
    offset = lowest;
    for (int32_t i = 0; i < n; ++i) g_scratch.pairs[i] = {pointAt(i).x, (pointAt(i).y - lowest) / range};
  } else {
    for (int32_t i = 0; i < n; ++i) g_scratch.pairs[i] = {pointAt(i).x, pointAt(i).y};
  }
  auto scratch = [&](int32_t i) { return Pair{g_scratch.pairs[i].x, g_scratch.pairs[i].value}; };

  // Each h samples the span from point h + 1 to point h + 2. An open channel of 4 points has last
  // = 1, so h takes -1 and 0 and samples the spans 0-1 and 1-2; point 3 is added after the loop.
  const int32_t last = closed ? n : (n >= 3 ? n - 3 : 0);
  for (int32_t h = -1; h < last || h == -1; ++h) {
    // p1 and p2 bound the span, p0 and p3 only shape it. At h = -1 the first point stands in for
    // its missing predecessor. Indices past the end wrap round: with 2 points, i3 = 2 becomes 0.
    int32_t i0 = std::max(h, 0), i1 = h + 1, i2 = h + 2, i3 = h + 3;
    if (i1 >= n) {
      i1 -= n, i2 -= n, i3 -= n;
    } else if (i2 >= n) {
      i2 -= n, i3 -= n;
    } else if (i3 >= n) {
      i3 -= n;
    }
    const Pair p0 = scratch(i0), p1 = scratch(i1), p2 = scratch(i2), p3 = scratch(i3);
    const double t1 = KnotStep(p0, p1);
    const double t2 = t1 + KnotStep(p1, p2);
    const double t3 = t2 + KnotStep(p2, p3);
    // A channel whose iterations are not positive samples each span once; a
    // huge count is held to a bound, so that a damaged count cannot flood
    // the cache.
    const int32_t steps = std::min(iterations, kMaxCurveIterations);
    // An infinite step ends the loop after its first sample, at t1, which is p1 itself.
    const double dt = steps > 0 ? (t2 - t1) / steps : INFINITY;
    float previousX = p1.x;
    int32_t taken = 0;
    // Counting the samples as well as comparing t holds a span to steps + 1 of them, even when dt
    // is too small to move t.
    for (double t = t1; t <= t2 && taken <= std::max(steps, 0); t += dt, ++taken) {
      // Repeated linear blends over the knots 0, t1, t2 and t3. At t = t1 they reduce to p1 and at
      // t = t2 to p2, so the curve passes through its control points.
      const Pair a1 = Blend(t1 - t, p0, t, p1, t1);
      const Pair a2 = Blend(t2 - t, p1, t - t1, p2, t2 - t1);
      const Pair a3 = Blend(t3 - t, p2, t - t2, p3, t3 - t2);
      const Pair b1 = Blend(t2 - t, a1, t, a2, t2);
      const Pair b2 = Blend(t3 - t, a2, t - t1, a3, t3 - t1);
      Pair c = Blend(t2 - t, b1, t - t1, b2, t2 - t1);
      // Keeps x from running backwards or past the span's end, since the binary search in Evaluate
      // needs samples in ascending x.
      if (clampX) {
        if (c.x <= previousX) c.x = previousX;
        if (c.x >= p2.x) c.x = p2.x;
      }
      previousX = c.x;
      cache.Add(c.x, c.y * scale + offset);
    }
  }
  // The end point is taken from the channel, not the scratch list, so it needs no scaling back.
  if (!closed) cache.Add(pointAt(n - 1).x, pointAt(n - 1).y);
  stampPoints();
}

bool CAnimCurveChannel::CacheOutOfDate() {
  if (cache.count == 0) return true;
  // The counter has not passed the last check that found the cache current, so the walk over the
  // points can be skipped.
  if (childCheckStamp >= Sequence_ChangeCounter()) return false;
  // Only an up-to-date answer is remembered: a stale cache stays stale for
  // every asker until it is rebuilt.
  for (int32_t i = 0; i < pointCount; ++i)
    if (points[i] && points[i]->ChangedSince(changeStamp)) return true;
  childCheckStamp = Sequence_ChangeCounter();
  return false;
}

void CAnimCurveChannel::RebuildWhenOutOfDate() {
  if (!CacheOutOfDate()) return;
  BuildCache(false, true, true);
  // The channel takes a stamp of its own: a stamp equal to the counter's
  // current value would be the very stamp the next changed point takes, and
  // that change would go unseen.
  MarkChanged();
}

const CurveSampleList& CAnimCurveChannel::GetCache() {
  RebuildWhenOutOfDate();
  return cache;
}

float CAnimCurveChannel::Evaluate(float position) {
  RebuildWhenOutOfDate();
  const int32_t n = cache.count;
  if (n == 0) return 0.0f;
  if (n == 1) return cache.items[0].value;
  const float x = std::clamp(position, 0.0f, 1.0f);
  // Finds the last sample at or before x, stopping at n - 2 so that mid + 1 exists. With samples
  // at 0, 0.25, 0.5 and 1 and x = 0.6, mid goes 1, 2 and stays at 2, and the result lies a fifth
  // of the way from sample 2 to sample 3. Type 0 samples are the points in stored order, so those
  // must already ascend in x.
  int32_t lo = 0, hi = n - 1, mid = hi >> 1;
  if (mid != 0) {
    do {
      if (cache.items[mid].x > x)
        hi = mid;
      else
        lo = mid;
      mid = (lo + hi) / 2;
    } while (mid != lo);
  }
  const CurveSample a = cache.items[mid], b = cache.items[mid + 1];
  // Neighbouring spans repeat their shared point, and clamping can repeat an x; the division below
  // would then be by zero.
  if (a.x == b.x) return a.value;
  return (x - a.x) / (b.x - a.x) * (b.value - a.value) + a.value;
}

// ---- curves --------------------------------------------------------------------------

CAnimCurve::CAnimCurve() {
  m_objectKind = OBJKIND_ANIMCURVE;
  AnimCurve_InitCurveProperties(this);
}

CAnimCurve::~CAnimCurve() {
  KX_FREE(name);
  KX_FREE(channels);
}

bool CAnimCurve::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  for (int32_t i = 0; i < channelCount; ++i)
    if (channels[i]) GC_PushMarkList(channels[i], false);
  return true;
}

void CAnimCurve::PreFree() {
  // Free calls PreFree again, so the flag limits the table search to one per curve.
  if (m_released) return;
  m_released = true;
  CAnimCurveManager::DeleteCurve(this);
}

void CAnimCurve::Free(bool keepMap) {
  PreFree();
  CSequenceBaseClass::Free(keepMap);
}

void CAnimCurve::UpdateChildStamps() {
  // A curve has no samples of its own, so taking the newest stamp is enough: with 5 on entry and
  // channels at 7 and 9 it ends at 9.
  const int32_t entry = changeStamp;
  for (int32_t i = 0; i < channelCount; ++i)
    if (channels[i] && channels[i]->ChangedSince(entry)) changeStamp = std::max(changeStamp, channels[i]->changeStamp);
}

// ---- the curve table -----------------------------------------------------------------------

CAnimCurve* CAnimCurveManager::CreateCurve() {
  CAnimCurveManager& m = g_AnimCurveManager;
  auto* curve = new CAnimCurve();
  // Equal counts mean no slot is free; otherwise the search below finds a gap left by a deleted
  // curve.
  if (m.count >= m.length) {
    const int32_t grown = m.length ? m.length * 2 : 1;
    m.curves = static_cast<CAnimCurve**>(KX_REALLOC(m.curves, sizeof(CAnimCurve*) * size_t(grown)));
    // The reallocated tail is uninitialised, and a null entry is what marks a slot as free.
    for (int32_t i = m.length; i < grown; ++i) m.curves[i] = nullptr;
    m.length = grown;
  }
  for (int32_t i = 0; i < m.length; ++i) {
    if (m.curves[i]) continue;
    m.curves[i] = curve;
    curve->index = i;
    // Tells apart curves that use the same slot in turn: if one took slot 2 at generation 5, its
    // removal moves the table to 6, and the next curve in slot 2 carries at least 6.
    curve->generation = m.generation;
    ++m.count;
    GCRoots_Add(curve);
    return curve;
  }
  return nullptr;  // unreachable: the table grew above; the collector takes the curve
}

void CAnimCurveManager::DeleteCurve(CAnimCurve* curve) {
  CAnimCurveManager& m = g_AnimCurveManager;
  if (!curve) return;
  // Only a curve the table holds lowers its count (a count that fell below
  // the curves it holds would stop the table from growing) and gives back
  // the table's hold (another holder's stays).
  for (int32_t i = 0; i < m.length; ++i) {
    if (m.curves[i] != curve) continue;
    m.curves[i] = nullptr;
    --m.count;
    // A script may still hold it: it names no slot any more, so it is never
    // taken for the curve that reuses the slot.
    curve->index = -1;
    // References to it name nothing from now on.
    ++m.generation;
    GCRoots_Remove(curve);
    return;
  }
}

CAnimCurve* CAnimCurveManager::GetCurve(int32_t index) {
  const CAnimCurveManager& m = g_AnimCurveManager;
  return index >= 0 && index < m.length ? m.curves[index] : nullptr;
}

CAnimCurve* CAnimCurveManager::GetCurve(SlotRef ref) { return SlotRef_Check(GetCurve(ref.index), ref); }

CAnimCurve* CAnimCurveManager::FindCurveByName(const char* name) {
  const CAnimCurveManager& m = g_AnimCurveManager;
  if (!name) return nullptr;
  for (int32_t i = 0; i < m.length; ++i)
    if (m.curves[i] && m.curves[i]->name && std::strcmp(m.curves[i]->name, name) == 0) return m.curves[i];
  return nullptr;
}

// Compares addresses only, so the object may be of any kind.
bool CAnimCurveManager::ContainsCurve(const KXObjectBase* object) {
  const CAnimCurveManager& m = g_AnimCurveManager;
  if (!object) return false;
  for (int32_t i = 0; i < m.length; ++i)
    if (m.curves[i] == object) return true;
  return false;
}

void CAnimCurveManager::Clear() {
  CAnimCurveManager& m = g_AnimCurveManager;
  // The roots must go before the array, which is the only list here of the curves they hold.
  for (int32_t i = 0; i < m.length; ++i)
    if (m.curves[i]) GCRoots_Remove(m.curves[i]);
  KX_FREE(m.curves);
  m.curves = nullptr;
  m.count = m.length = 0;
  m.generation = 0;
}

bool AnimCurve_Exists(int32_t index) { return CAnimCurveManager::GetCurve(index) != nullptr; }

int32_t AnimCurve_FindByName(const char* name) {
  CAnimCurve* curve = CAnimCurveManager::FindCurveByName(name);
  return curve ? curve->index : -1;
}

// The text stays owned by the curve. Null also comes back for a curve that has no name.
const char* AnimCurve_GetName(int32_t index) {
  CAnimCurve* curve = CAnimCurveManager::GetCurve(index);
  return curve ? curve->name : nullptr;
}

// ---- readers -------------------------------------------------------------------------------

namespace {

// Channel count, then the channels and their points, into the curve.
void ReadChannels(CAnimCurve* curve, ChunkCursor* c) {
  // A channel record is 16 bytes before its points.
  const int32_t channelCount = c->Count(16, "curve channels");
  curve->channels = static_cast<CAnimCurveChannel**>(KX_ALLOC(sizeof(CAnimCurveChannel*) * size_t(channelCount)));
  curve->channelCount = channelCount;
  curve->MarkChanged();
  for (int32_t k = 0; k < channelCount; ++k) {
    auto* channel = new CAnimCurveChannel();
    curve->channels[k] = channel;
    // A curve from the table is already a root while it is being filled, so each child stored in
    // it is reported to the collector.
    GC_WriteBarrier(curve, channel);
    channel->name = ChunkCursor_CopyText(c->Text("curve channel name"));
    channel->type = c->I32();
    channel->iterations = c->I32();
    // A point is three 4-byte words: x, value and the third word.
    const int32_t pointCount = c->Count(12, "curve points");
    channel->points = static_cast<CCurvePoint**>(KX_ALLOC(sizeof(CCurvePoint*) * size_t(pointCount)));
    channel->pointCount = pointCount;
    channel->MarkChanged();
    for (int32_t p = 0; p < pointCount; ++p) {
      auto* point = new CCurvePoint();
      channel->points[p] = point;
      point->x = c->F32();
      point->value = c->F32();
      point->third = c->U32();
      point->MarkChanged();
      GC_WriteBarrier(channel, point);
    }
  }
}

}  // namespace

void AnimCurve_Load(const uint8_t* body, uint32_t length, uint8_t* base) {
  ChunkCursor c = ChunkCursor::Over(base, body, length, "ACRV chunk");
  c.Skip(4);
  const int32_t n = c.Count(4, "curves");
  // The offset table's place is kept apart because each Seek below moves the cursor away from it.
  const uint8_t* table = c.pos;
  for (int32_t i = 0; i < n; ++i) {
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    const uint32_t offset = GameData_U32(table + 4 * size_t(i));
    // A curve without a record keeps its slot, empty and unnamed.
    if (offset) {
      c.Seek(offset, "curve record");
      curve->name = ChunkCursor_CopyText(c.Text("curve name"));
      c.Skip(4);
      ReadChannels(curve, &c);
    }
    // The curve's number in the chunk becomes its index. This matches its slot when loading starts
    // with an empty table, as CreateCurve then fills slots 0, 1, 2 in order.
    curve->index = i;
    curve->fromGameFile = 1;
  }
}

CAnimCurve* AnimCurve_LoadEmbedded(ChunkCursor* cursor, bool inTable) {
  // Outside the table nothing here roots the curve, so the caller has to keep it reachable for the
  // collector.
  CAnimCurve* curve = inTable ? CAnimCurveManager::CreateCurve() : new CAnimCurve();
  cursor->Skip(4);
  ReadChannels(curve, cursor);
  return curve;
}
