// Shared fixture of the sequence tests: a fresh global object and root
// container per test, the error console captured, and every sequence table,
// track id and collected object freed again afterwards (the full collection
// at the end runs every class's release under the sanitizers).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/keyframe_store.h"
#include "anim/parameter_track.h"
#include "anim/sequence.h"
#include "anim/sequence_events.h"
#include "anim/sequence_track.h"
#include "base/console.h"
#include "base/game_data.h"
#include "base/memory_manager.h"
#include "game/game_chunks.h"
#include "support/captured_console.h"
#include "support/value_globals.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "vm/vm_error.h"

class AnimTest : public ::testing::Test {
 protected:
  CapturedConsole error;
  tagIConsole* savedError = nullptr;

  void SetUp() override {
    savedError = ErrorConsole;
    ErrorConsole = &error;
    Code_Variable_Init(0, 0, 0);
    g_GC.generational = true;
    g_GC.enabled = true;
    g_GC.multithreadWanted = g_GC.multithreadInForce = false;
    g_GC.gameRunning = true;
    g_GC.stressMode = false;
    GC_CreateGlobals(0);
    Sequence_FreeTables();
  }

  void TearDown() override {
    Sequence_FreeTables();
    ValueGlobals_FreeAll();
    GameData_SetImage(nullptr, 0);
    ErrorConsole = savedError;
  }

  // A channel map of one key per channel.
  static TrackKeyMap* Channels(std::initializer_list<CTrackKeyBase*> keys) {
    auto* map = new TrackKeyMap(1);
    for (CTrackKeyBase* k : keys) map->Insert(k->channel, k);
    return map;
  }
  static CTrackKeyBase* Key(TrackKeyKind kind, int32_t channel = 0) {
    CTrackKeyBase* k = TrackKey_New(kind);
    k->channel = channel;
    return k;
  }
  static CRealTrackKey* RealKey(float value, int32_t channel = 0) {
    auto* k = static_cast<CRealTrackKey*>(Key(KEY_REAL, channel));
    k->value = value;
    return k;
  }
  static CColorTrackKey* ColourKey(uint32_t colour) {
    auto* k = static_cast<CColorTrackKey*>(Key(KEY_COLOUR));
    k->colour = int32_t(colour);
    return k;
  }
  // A keyframe with one key of the store's kind.
  static bool Add(CKeyFrameStore* store, float key, float length, bool stretch = false) {
    return store->AddKeyframe(key, length, stretch, false, Channels({Key(store->keyKind)}));
  }
  // A sequence in the table (a root) of the given length and loop mode.
  static CSequence* MakeSequence(float length, int32_t loopmode = SEQUENCE_LOOP_ONCE, float speed = 1,
                                 int32_t speedType = 1) {
    CSequence* s = CSequenceManager::CreateSequence();
    s->length = length;
    s->loopmode = loopmode;
    s->playbackSpeed = speed;
    s->playbackSpeedType = speedType;
    return s;
  }
  // A named track made a child of the parent (or a top track of the sequence).
  static CSequenceBaseTrack* MakeTrack(int32_t type, const char* name, CSequence* sequence,
                                       CSequenceBaseTrack* parent = nullptr) {
    CSequenceBaseTrack* t = SequenceTrack_New(type);
    if (name) {
      t->name = static_cast<char*>(KX_ALLOC(std::strlen(name) + 1));
      std::strcpy(t->name, name);
      t->UpdateSubType();
    }
    if (parent)
      parent->AddChild(t);
    else
      sequence->AddTrack(t);
    return t;
  }
};
