// Tracks the sequence manager evaluates in 1 ms: one room element plays a
// looping sequence of graphic tracks, each moved by an interpolated position
// track and tinted by a colour track, so every frame recomputes every node.
// The figure is the tracks evaluated per millisecond of update work (the
// graphic tracks and their parameter tracks all count).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/keyframe_store.h"
#include "anim/parameter_track.h"
#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "anim/sequence_world.h"
#include "anim/track_keys.h"
#include "base/memory_manager.h"
#include "value/code_variable.h"
#include "value/gc.h"

namespace {

constexpr int32_t kGraphicTracks = 200;
// An arbitrary non-null address that serves only as an identity: the callbacks installed in main
// ignore the room they receive, so nothing here reads through it.
CRoom* const kRoom = reinterpret_cast<CRoom*>(uintptr_t(0x1000));
int32_t g_elementId = 1;
// Holds -1 until main stores the instance's index; findElement then reports it for the element.
int32_t g_slot = -1;

// Files each key under its own channel, so a key's channel has to be set before it is passed in.
TrackKeyMap* Keys(std::initializer_list<CTrackKeyBase*> keys) {
  auto* map = new TrackKeyMap(1);
  for (CTrackKeyBase* k : keys) map->Insert(k->channel, k);
  return map;
}

CTrackKeyBase* Real(float value, int32_t channel) {
  auto* k = static_cast<CRealTrackKey*>(TrackKey_New(KEY_REAL));
  k->channel = channel;
  k->value = value;
  return k;
}

// The track gets its own copy of the name, with one byte more for the terminator. With a null
// parent the track is left unattached, and the caller must add it to a sequence.
CSequenceBaseTrack* Track(int32_t type, const char* name, CSequenceBaseTrack* parent) {
  CSequenceBaseTrack* t = SequenceTrack_New(type);
  t->name = static_cast<char*>(KX_ALLOC(std::strlen(name) + 1));
  std::strcpy(t->name, name);
  t->UpdateSubType();
  if (parent) parent->AddChild(t);
  return t;
}

CSequence* BuildSequence() {
  CSequence* s = CSequenceManager::CreateSequence();
  s->length = 120;
  s->loopmode = SEQUENCE_LOOP;
  s->playbackSpeed = 1;
  s->playbackSpeedType = 1;
  for (int32_t i = 0; i < kGraphicTracks; ++i) {
    CSequenceBaseTrack* graphic = Track(TRACK_GRAPHIC, "graphic", nullptr);
    s->AddTrack(graphic);
    auto* position = static_cast<CSequenceParameterTrack*>(Track(TRACK_REAL, "position", graphic));
    // Between frames 0 and 120 channel 0 goes from 0 to i and channel 1 from 0 to 100, so the end
    // position differs by track: (0, 100) for the first, (199, 100) for the last.
    position->interpolation = 1;
    (void)position->keyframes->AddKeyframe(0, 1, false, false, Keys({Real(0, 0), Real(0, 1)}));
    (void)position->keyframes->AddKeyframe(120, 1, false, false, Keys({Real(float(i), 0), Real(100, 1)}));
    auto* colour = static_cast<CSequenceParameterTrack*>(Track(TRACK_COLOUR, "blend_multiply", graphic));
    colour->interpolation = 1;
    auto* white = static_cast<CColorTrackKey*>(TrackKey_New(KEY_COLOUR));
    white->colour = int32_t(0xFFFFFFFFu);
    auto* black = static_cast<CColorTrackKey*>(TrackKey_New(KEY_COLOUR));
    black->colour = int32_t(0xFF000000u);
    (void)colour->keyframes->AddKeyframe(0, 1, false, false, Keys({white}));
    (void)colour->keyframes->AddKeyframe(120, 1, false, false, Keys({black}));
  }
  return s;
}

}  // namespace

int main(int, char**) {
  Code_Variable_Init(0, 0, 0);
  g_GC.generational = true;
  g_GC.enabled = true;
  g_GC.gameRunning = true;
  GC_CreateGlobals(0);

  CSequence* s = BuildSequence();
  CSequenceInstance* instance = CSequenceManager::CreateInstance();
  instance->sequenceIndex = s->index;
  g_slot = instance->index;
  SequenceWorld world;
  world.currentRoom = [] { return kRoom; };
  // The result is a pointer to the ids, so it must refer to storage that outlives the call, here a
  // global.
  world.elementIds = [](CRoom*, int32_t* count) -> const int32_t* {
    *count = 1;
    return &g_elementId;
  };
  world.findElement = [](CRoom*, int32_t id, SequenceElementInfo* out) -> bool {
    out->id = id;
    out->instanceSlot = g_slot;
    return true;
  };
  SequenceWorld_Install(world);

  // Each graphic track brings a position and a colour track: 200 * 3 = 600.
  const int32_t tracksPerFrame = kGraphicTracks * 3;
  using Clock = std::chrono::steady_clock;
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    int64_t frames = 0;
    double elapsed = 0;
    // The clock is read once per 64 updates, which keeps its cost out of the figure; a run
    // therefore ends on a whole batch, at or just past 0.2 s.
    while (elapsed < 0.2) {
      for (int i = 0; i < 64; ++i) CSequenceManager::UpdateRoom(kRoom);
      frames += 64;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    // For example, 6,400 frames in 0.2 s give 6,400 * 600 / 200 = 19,200 tracks per ms.
    const double perMs = double(frames) * tracksPerFrame / (elapsed * 1000.0);
    if (perMs > best) best = perMs;
  }
  std::printf("bench_sequences: %.0f tracks evaluated per ms (%d tracks a frame, best of 5)\n", best,
              tracksPerFrame);
  SequenceWorld_Install(SequenceWorld());
  Sequence_FreeTables();
  return 0;
}
