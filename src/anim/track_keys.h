// Track keys: what one channel of a keyframe holds (object kind 15, class
// "SequenceKeyframeData"). Each key kind belongs to one track kind; a key
// knows its kind so that the one keyframe and store classes serve them all.
#pragma once
#include <cstdint>

#include "anim/sequence_object.h"
#include "anim/slot_ref.h"

class CAnimCurve;

enum TrackKeyKind : int32_t {
  KEY_AUDIO,
  KEY_BOOL,
  KEY_COLOUR,
  KEY_GRAPHIC,
  KEY_INSTANCE,
  KEY_MESSAGE,
  KEY_MOMENT,
  KEY_REAL,
  KEY_SEQUENCE,
  KEY_SPRITE_FRAMES,
  KEY_STRING,
};

class CTrackKeyBase : public CSequenceBaseClass {
 public:
  explicit CTrackKeyBase(TrackKeyKind kind);

  int32_t channel = -1;
  TrackKeyKind keyKind;
};

class CAudioTrackKey final : public CTrackKeyBase {
 public:
  CAudioTrackKey() : CTrackKeyBase(KEY_AUDIO) {}
  int32_t soundIndex = -1;
  int32_t emitterIndex = -1;
  int32_t playbackMode = 0;  // 0 loops
};

class CBoolTrackKey final : public CTrackKeyBase {
 public:
  CBoolTrackKey() : CTrackKeyBase(KEY_BOOL) {}
  uint8_t value = 0;
};

class CGraphicTrackKey final : public CTrackKeyBase {
 public:
  CGraphicTrackKey() : CTrackKeyBase(KEY_GRAPHIC) {}
  int32_t spriteIndex = -1;
};

class CInstanceTrackKey final : public CTrackKeyBase {
 public:
  CInstanceTrackKey() : CTrackKeyBase(KEY_INSTANCE) {}
  int32_t objectIndex = -1;
};

class CSequenceTrackKey final : public CTrackKeyBase {
 public:
  CSequenceTrackKey() : CTrackKeyBase(KEY_SEQUENCE) {}
  // The base mark, then the sequence the key names.
  bool Mark(uint32_t* bitmap, int bitCount) override;
  // The sequence the key names; null once that sequence was destroyed
  // (its slot may hold another now).
  class CSequence* GetSequence() const;
  // Names the sequence.
  void SetSequence(class CSequence* sequence);
  SlotRef sequence;  // index -1: none
};

class CSpriteFramesTrackKey final : public CTrackKeyBase {
 public:
  CSpriteFramesTrackKey() : CTrackKeyBase(KEY_SPRITE_FRAMES) {}
  int32_t imageIndex = 0;
};

class CStringTrackKey final : public CTrackKeyBase {
 public:
  CStringTrackKey() : CTrackKeyBase(KEY_STRING) {}
  ~CStringTrackKey() override;
  char* value = nullptr;  // owned
};

// The messages a message keyframe broadcasts.
class CMessageEventKey final : public CTrackKeyBase {
 public:
  CMessageEventKey() : CTrackKeyBase(KEY_MESSAGE) {}
  ~CMessageEventKey() override;
  int32_t messageCount = 0;
  char** messages = nullptr;  // owned, each owned (a message may be null)
};

// A moment keyframe's key: the member "event" holds the method it calls
// (the real -1 until Sequence_Prepare binds the named function).
class CMomentEventKey final : public CTrackKeyBase {
 public:
  CMomentEventKey();
  ~CMomentEventKey() override;
  char* eventName = nullptr;  // owned; kept only until Sequence_Prepare
};

// The two keys that may shape their value with an animation curve: the
// embedded one when the flag is set, else the curve table's entry at the
// index (-1 none).
class CCurveTrackKey : public CTrackKeyBase {
 public:
  explicit CCurveTrackKey(TrackKeyKind kind) : CTrackKeyBase(kind) {}
  // The base mark, then the table's curve it names and the embedded one.
  bool Mark(uint32_t* bitmap, int bitCount) override;
  // Whether the key names a curve at all.
  bool RefersToCurve() const { return curve.index != -1 || embeddedCurve; }
  // The curve it names, null when that is missing (a table's curve that
  // was deleted is missing, whatever took its slot).
  CAnimCurve* GetCurve() const;
  // The table's curve it names, null when none or deleted.
  CAnimCurve* GetTableCurve() const;

  int32_t hasEmbeddedCurve = 0;
  SlotRef curve;  // the table's curve; index -1: none
  CAnimCurve* embeddedCurve = nullptr;
};

class CColorTrackKey final : public CCurveTrackKey {
 public:
  CColorTrackKey() : CCurveTrackKey(KEY_COLOUR) {}
  int32_t colour = -1;  // 0xAABBGGRR
};

class CRealTrackKey final : public CCurveTrackKey {
 public:
  CRealTrackKey() : CCurveTrackKey(KEY_REAL) {}
  float value = 0;
};

// A new key of the kind.
CTrackKeyBase* TrackKey_New(TrackKeyKind kind);
