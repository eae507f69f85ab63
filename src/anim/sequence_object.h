// CSequenceBaseClass: the collectable base of every object a sequence is made
// of (sequences, their running instances, tracks, keyframe stores,
// keyframes, track keys, animation curves with their channels and points,
// and the evaluation nodes). Object kinds 7 to 17 name the classes.
//
// Change stamps: Sequence_ChangeCounter only ever grows by one. Every
// construction takes its value into both stamps of the new object and
// advances it. An object's changeStamp is the counter value at its last
// change, raised to the stamps of its children when they are folded in
// (UpdateChildStamps, at most once per counter value); ChangedSince(s)
// answers whether anything under the object changed after stamp s. The
// evaluator keeps caches and rebuilds them only when the stamps say so.
//
// Lifetimes: no sequence object is deleted by the objects that hold it. The
// sequence and curve tables hold their entries as collector roots; every
// other object lives while something reachable refers to it, and the
// collector frees it (Free alone, or PreFree on the main thread and then
// FreeDeferred on the collector's thread). Destructors therefore free only
// plain storage the object owns and touch no shared table.
#pragma once
#include <cstdint>

#include "value/object_base.h"

enum : int32_t {
  OBJKIND_SEQUENCE = 7,
  OBJKIND_SEQUENCE_INSTANCE = 8,
  OBJKIND_SEQUENCE_TRACK = 9,
  OBJKIND_ANIMCURVE = 10,
  OBJKIND_ANIMCURVE_CHANNEL = 11,
  OBJKIND_CURVE_POINT = 12,
  OBJKIND_KEYFRAME_STORE = 13,
  OBJKIND_KEYFRAME = 14,
  OBJKIND_TRACK_KEY = 15,
  OBJKIND_TRACK_EVAL_NODE = 17,
};

// Module state of the object model.
struct SequenceModelState {
  int32_t changeCounter = 1;
  // Advances whenever a keyframe's key is written: stores check their order
  // again before their next search.
  uint32_t keyOrderEpoch = 0;
};
extern SequenceModelState g_SequenceModel;

inline int32_t Sequence_ChangeCounter() { return g_SequenceModel.changeCounter; }

class CSequenceBaseClass : public KXObjectBase {
 public:
  CSequenceBaseClass();
  ~CSequenceBaseClass() override;

  // Releases the contents and deletes the object (the collector has taken
  // it out of its table first).
  void Free(bool keepMap) override;
  void FreeDeferred(bool keepMap, DeferralRecord* record) override;

  // Folds the children's stamps into changeStamp (nothing by default).
  virtual void UpdateChildStamps() {}
  // Whether anything under the object changed after the stamp.
  bool ChangedSince(int32_t stamp);
  // The object takes the current counter value, which then advances; the
  // new counter value is returned.
  int32_t MarkChanged();

  int32_t changeStamp = 0;
  int32_t childCheckStamp = 0;
};

// The object kind of a value's object, -1 when the value holds no object.
int32_t Sequence_ObjectKind(const KXObjectBase* obj);

// The result becomes an array value holding a new script array of exactly
// `count` items, each an object value referring to one of the objects.
void Sequence_MakeObjectArray(RValue* result, KXObjectBase* const* objects, int32_t count);
