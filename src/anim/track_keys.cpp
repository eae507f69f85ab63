/*
 * Creates, garbage-marks and releases track keys. TrackKey_New picks the class for a kind, and the
 * shared base constructor stamps the object kind and sets up the keyframe-data properties. Keys
 * that name a sequence or a table curve hold a slot reference and look it up through its manager
 * at each use. Their Mark overrides push whatever that lookup finds, so the collector reaches it
 * through the key.
 */
#include "anim/track_keys.h"

#include "anim/anim_curve.h"
#include "anim/sequence.h"
#include "anim/sequence_properties.h"
#include "base/memory_manager.h"
#include "value/gc.h"

CTrackKeyBase::CTrackKeyBase(TrackKeyKind kind) : keyKind(kind) {
  m_objectKind = OBJKIND_TRACK_KEY;
  Sequence_InitKeyframeDataProperties(this);
}

bool CSequenceTrackKey::Mark(uint32_t* bitmap, int bitCount) {
  // When the base mark returns false, nothing the key refers to is pushed.
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  if (CSequence* s = GetSequence()) GC_PushMarkList(s, false);
  return true;
}

CSequence* CSequenceTrackKey::GetSequence() const { return CSequenceManager::GetSequence(sequence); }

void CSequenceTrackKey::SetSequence(CSequence* s) {
  sequence = SlotRef_To(s);
  // Tells the collector of the new link from this key to the sequence.
  GC_WriteBarrier(this, s);
}

CStringTrackKey::~CStringTrackKey() { KX_FREE(value); }

CMessageEventKey::~CMessageEventKey() {
  for (int32_t i = 0; i < messageCount; ++i) KX_FREE(messages[i]);
  KX_FREE(messages);
}

CMomentEventKey::CMomentEventKey() : CTrackKeyBase(KEY_MOMENT) { AddReal("event", -1, 0); }

CMomentEventKey::~CMomentEventKey() { KX_FREE(eventName); }

bool CCurveTrackKey::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  if (CAnimCurve* c = GetTableCurve()) GC_PushMarkList(c, false);
  if (embeddedCurve) GC_PushMarkList(embeddedCurve, false);
  return true;
}

// A set flag rules out the table, even when embeddedCurve is null.
CAnimCurve* CCurveTrackKey::GetCurve() const { return hasEmbeddedCurve ? embeddedCurve : GetTableCurve(); }

CAnimCurve* CCurveTrackKey::GetTableCurve() const { return CAnimCurveManager::GetCurve(curve); }

CTrackKeyBase* TrackKey_New(TrackKeyKind kind) {
  switch (kind) {
    case KEY_AUDIO: return new CAudioTrackKey();
    case KEY_BOOL: return new CBoolTrackKey();
    case KEY_COLOUR: return new CColorTrackKey();
    case KEY_GRAPHIC: return new CGraphicTrackKey();
    case KEY_INSTANCE: return new CInstanceTrackKey();
    case KEY_MESSAGE: return new CMessageEventKey();
    case KEY_MOMENT: return new CMomentEventKey();
    case KEY_REAL: return new CRealTrackKey();
    case KEY_SEQUENCE: return new CSequenceTrackKey();
    case KEY_SPRITE_FRAMES: return new CSpriteFramesTrackKey();
    case KEY_STRING: return new CStringTrackKey();
  }
  // Reached only by a value outside the enum's kinds, so callers must expect null.
  return nullptr;
}
