// Parameter tracks: the real and colour tracks whose values drive a parent
// track's position, scale, colour and the rest. Each channel (a "row": the
// real track's channels, or the colour track's alpha, red, green and blue)
// is cached as a polyline built from the keyframes: a plain key adds its
// value at its frame (held over its length), a key with an animation curve
// adds that curve channel's samples stretched over the keyframe. Evaluating
// a row is then a bisection with linear interpolation (or a hold). The rows
// are rebuilt when the keyframe store's stamps show a change, tested once
// per value of the change counter.
#pragma once
#include <cstdint>

#include "anim/anim_curve.h"
#include "anim/sequence_track.h"

// A track caches at most this many rows (channels 0 and up).
constexpr int32_t kMaxParameterRows = 64;

// One cached row: its samples, and whether it has been built.
struct ParameterRow {
  CurveSampleList points;
  bool built;
};

class CSequenceParameterTrack : public CSequenceKeyedTrack {
 public:
  CSequenceParameterTrack(int32_t trackType, TrackKeyKind keyKind);
  ~CSequenceParameterTrack() override;

  // The value of a row at the head: the real track's value, or the colour
  // track's packed colour 0xAABBGGRR (every row at once; `row` is unused).
  // False when the track is disabled or has no keyframes.
  virtual bool Evaluate(int32_t row, float head, float length, double* out) = 0;
  // Rebuilds one row from the keyframes.
  void BuildCachedCurve(int32_t row, float length);
  // Whether the keyframe store changed after the stamp (false without one).
  bool CachedCurveChangedSince(int32_t stamp);
  // The keyframe store's stamp, -1 without a store.
  int32_t GetCachedCurveStamp();
  // The row's value at the head, rebuilding the rows first when stale.
  bool EvaluateRow(int32_t row, float head, float length, float* out);

  int32_t interpolation = 0;  // non-zero: linear between samples, else held
  int32_t cachedRowCount = 0;
  ParameterRow* cachedRows = nullptr;  // owned

 private:
  void AddCurvePoints(CAnimCurve* curve, int32_t channelIndex, int32_t row, float start, float span, float scale);
  bool IsColour() const { return type == TRACK_COLOUR; }
};

class CSequenceRealTrack final : public CSequenceParameterTrack {
 public:
  CSequenceRealTrack() : CSequenceParameterTrack(TRACK_REAL, KEY_REAL) {}
  bool Evaluate(int32_t row, float head, float length, double* out) override;
};

class CSequenceColorTrack final : public CSequenceParameterTrack {
 public:
  CSequenceColorTrack() : CSequenceParameterTrack(TRACK_COLOUR, KEY_COLOUR) {}
  bool Evaluate(int32_t row, float head, float length, double* out) override;
};

// Colour rows: 0 alpha, 1 red, 2 green, 3 blue, each byte / 255 (0 for
// other rows).
float Colour_ChannelValue(uint32_t colour, int32_t row);
