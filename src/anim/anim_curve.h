// Animation curves: a named set of channels, each a list of points (x,
// value) with an interpolation type. The ACRV chunk carries the game's
// curves; sequence tracks and keys carry curves embedded in their SEQN data.
// The curve table (CAnimCurveManager) holds its curves as collector roots.
//
// A channel keeps a cache of samples built from its control points: the
// points themselves for type 0 (linear), a centripetal Catmull-Rom spline
// for every other type. The cache is rebuilt when a point's stamp shows a
// change since the channel's (see anim/sequence_object.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "anim/chunk_cursor.h"
#include "anim/sequence_object.h"
#include "anim/slot_ref.h"

// One sample of a cached curve: not a script object.
struct CurveSample {
  float x;
  float value;
};

// A growable list of samples (capacity doubling from 1, at most
// kMaxCurveSamples entries: a longer list stops growing). Plain data: its
// holder frees it.
struct CurveSampleList {
  CurveSample* items;
  int32_t count;
  int32_t capacity;
  void Clear() { count = 0; }
  void Add(float x, float value);
  void Free();
};
constexpr int32_t kMaxCurveSamples = 1 << 20;
// A channel's spline samples each span at most this many times.
constexpr int32_t kMaxCurveIterations = 1024;

class CCurvePoint final : public CSequenceBaseClass {
 public:
  CCurvePoint();
  float x = 0;
  float value = 0;
  uint32_t third = 0;  // the file's third word, kept as read
};

class CAnimCurveChannel final : public CSequenceBaseClass {
 public:
  CAnimCurveChannel();
  ~CAnimCurveChannel() override;
  bool Mark(uint32_t* bitmap, int bitCount) override;
  // Folds the points in; a changed point rebuilds the cache.
  void UpdateChildStamps() override;

  // Rebuilds the cache (every caller passes closed false, clamp x true,
  // normalise true).
  void BuildCache(bool closed, bool clampX, bool normalise);
  // True when the cache is empty or a point changed since the channel's stamp.
  bool CacheOutOfDate();
  // The cache, rebuilt first when out of date.
  const CurveSampleList& GetCache();
  // The value at a position in [0, 1] (clamped), read from the cache.
  float Evaluate(float position);

  char* name = nullptr;  // owned
  int32_t type = 0;
  int32_t iterations = 16;
  int32_t pointCount = 0;
  CCurvePoint** points = nullptr;  // owned array of exactly pointCount
  CurveSampleList cache{};

 private:
  void RebuildWhenOutOfDate();
};

class CAnimCurve final : public CSequenceBaseClass {
 public:
  CAnimCurve();
  ~CAnimCurve() override;
  bool Mark(uint32_t* bitmap, int bitCount) override;
  // Takes the curve out of the curve table (when it is there) and the roots.
  void Free(bool keepMap) override;
  void PreFree() override;
  void UpdateChildStamps() override;

  int32_t index = -1;    // slot in the curve table, -1 outside it
  uint64_t generation = 0;  // the table's generation when it took its slot (anim/slot_ref.h)
  char* name = nullptr;  // owned; null for embedded curves
  int32_t channelCount = 0;
  CAnimCurveChannel** channels = nullptr;  // owned array of exactly channelCount
  uint8_t fromGameFile = 0;

 private:
  bool m_released = false;  // left the table and the roots
};

// The curve table: slots of curves (null when empty), the number of live
// curves and the array's length.
class CAnimCurveManager {
 public:
  // A new curve in the first free slot (the array doubles from 1 when full),
  // made a collector root; null when none can be made.
  static CAnimCurve* CreateCurve();
  // Empties the curve's slot (when found), lowers the live count by one and
  // hands the curve to the collector.
  static void DeleteCurve(CAnimCurve* curve);
  // The curve of a slot, null outside the table.
  static CAnimCurve* GetCurve(int32_t index);
  // The curve a reference names: null once that curve left the table,
  // whatever its slot holds now.
  static CAnimCurve* GetCurve(SlotRef ref);
  static CAnimCurve* FindCurveByName(const char* name);
  static bool ContainsCurve(const KXObjectBase* object);
  // Removes every curve from the roots, frees the array, counts become 0.
  static void Clear();

  CAnimCurve** curves = nullptr;
  int32_t count = 0;
  int32_t length = 0;
  uint64_t generation = 0;  // advances whenever a curve leaves the table
};
extern CAnimCurveManager g_AnimCurveManager;

// ACRV reader: every curve of the chunk into the table. Damage (a count or
// offset that leaves the chunk) ends the read with GameData_Damaged.
void AnimCurve_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// An embedded curve body at the cursor: a skipped word, the channel count,
// the channels; the cursor moves past its last point. With `inTable` the
// curve is made in the curve table, otherwise it stands alone (index -1).
CAnimCurve* AnimCurve_LoadEmbedded(ChunkCursor* cursor, bool inTable);
bool AnimCurve_Exists(int32_t index);
// The index of the first curve, in slot order, with exactly that name; -1.
int32_t AnimCurve_FindByName(const char* name);
inline int32_t AnimCurve_Find(const char* name) { return AnimCurve_FindByName(name); }
// The name of a curve, null when the index names none.
const char* AnimCurve_GetName(int32_t index);
