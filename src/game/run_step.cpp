#include "game/run_step.h"

#include "anim/particle_system.h"
#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "anim/sprite_sequences.h"
#include "base/error_place.h"
#include "base/window_state.h"
#include "base/saturate.h"
#include "base/timing.h"
#include "draw/room_draw.h"
#include "assets/sprite.h"
#include "game/async_pass.h"
#include "game/caption.h"
#include "game/debug_overlay.h"
#include "world/deferred_lists.h"
#include "game/event_passes.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "game/game_save.h"
#include "game/options.h"
#include "game/run.h"
#include "game/run_game.h"
#include "gfx/render_state_manager.h"
#include "input/io_update.h"
#include "net/networking.h"
#include "services/script_callbacks.h"
#include "net/profiler.h"
#include "services/steam_functions.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/gc.h"
#include "value/instance.h"
#include "world/event_dispatch.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_step.h"

constinit RunStepState g_RunStep;

int64_t Run_DeltaTime() { return g_RunStep.stepInterval; }

namespace {

constexpr uint32_t kBarGarbageCollector = 0xff808080;
constexpr uint32_t kBarInput = 0xff00ff00;
constexpr uint32_t kBarUpdate = 0xff0000ff;
constexpr uint32_t kBarDraw = 0xff00ffff;
constexpr uint32_t kBarScroll = 0xff008080;
constexpr int kProfilerKind = 6;
constexpr int kMarkerMovement = 5;
constexpr int32_t kEventAnimationEnd = 7;
constexpr int32_t kEventEndOfPath = 8;

// The flush after a pass; true when the pass left a room change pending.
bool FlushAndCheck() {
  UpdateActiveLists();
  return Run_RoomChangeCode() != -1;
}

// The passes of the step, in their fixed order, up to the end step. False
// when a pass left a room change pending (the step then ends at once). Each
// pass names itself to the error reports raised in it outside its events
// (the flush of the instances it made or destroyed is its own too).
bool RunPasses(CRoom* room, bool anyTimeline, bool anyOnPath) {
  {
    const ErrorPlaceNamed place("the begin-step pass");
    CSequenceManager::PerformRoomEvent(room, EVENT_STEP, 1);
    HandleStep(1);
    if (FlushAndCheck()) return false;
  }
  {
    const ErrorPlaceNamed place("the network pass");
    Network_Update();
    Steam_Update();
    if (FlushAndCheck()) return false;
  }
  if (anyTimeline) {
    const ErrorPlaceNamed place("the timeline pass");
    HandleTimelines();
    if (FlushAndCheck()) return false;
  }
  {
    const ErrorPlaceNamed place("the alarm pass");
    HandleAlarm();
    if (FlushAndCheck()) return false;
  }
  {
    const ErrorPlaceNamed place("the keyboard pass");
    HandleKeyboard();
    if (FlushAndCheck()) return false;
  }
  {
    const ErrorPlaceNamed place("the joystick pass");
    HandleJoystick();
    if (FlushAndCheck()) return false;
  }
  {
    const ErrorPlaceNamed place("the mouse pass");
    HandleMouse();
    if (FlushAndCheck()) return false;
  }
  {
    const ErrorPlaceNamed place("the sequences' update");
    CSequenceManager::UpdateRoom(room);
  }
  {
    const ErrorPlaceNamed place("the step pass");
    CSequenceManager::PerformRoomEvent(room, EVENT_STEP, 0);
    HandleStep(0);
    if (FlushAndCheck()) return false;
  }
  bool physicsStepped;
  {
    const ErrorPlaceNamed place("the movement pass");
    physicsStepped = HandleInstanceMovement(anyOnPath);
    if (FlushAndCheck()) return false;
  }
  {
    const ErrorPlaceNamed place("the other-event pass");
    HandleOther();
    if (FlushAndCheck()) return false;
  }
  {
    const ErrorPlaceNamed place("the async pass");
    HandleAsync();
    if (FlushAndCheck()) return false;
  }
  if (!physicsStepped) {
    const ErrorPlaceNamed place("the collision pass");
    HandleCollision();
    if (FlushAndCheck()) return false;
  }
  const ErrorPlaceNamed place("the end-step pass");
  CSequenceManager::PerformRoomEvent(room, EVENT_STEP, 2);
  HandleStep(2);
  return !FlushAndCheck();
}

}  // namespace

void Run_Step() {
  RunStepState& s = g_RunStep;
  const int64_t now = int64_t(Timing_Time());
  s.stepInterval = now - s.lastStepStamp;
  s.lastStepStamp = now;

  DebugOverlay_BeginBar(kBarGarbageCollector, "Garbage Collector");
  {
    const ErrorPlaceNamed place("the garbage collection");
    GC_Collect(-1);
  }
  DebugOverlay_EndBar();
  g_RenderStateManager.FlushAll();
  {
    const ErrorPlaceNamed place("the loading of a saved game");
    (void)Run_ApplyQueuedLoad();  // (nothing queued, or a refusal that warns itself)
  }

  DebugOverlay_BeginBar(kBarInput, "IO&Orbo");
  {
    const ErrorPlaceNamed place("the input update");
    IO_Update();
    Orbo_Update();
  }
  DebugOverlay_EndBar();

  if (g_Options.freezeWhenInactive && !Window_State().appActive) return;
  // The frame loop steps only in a room; a game whose room could not be
  // entered has none.
  CRoom* room = Room_Current();
  if (!room) return;

  DebugOverlay_BeginBar(kBarUpdate, "Update");
  bool anyTimeline = false, anyOnPath = false;
  {
    const ErrorPlaceNamed place("the animation update");
    // Animation-end events run inside this walk: like an event pass it takes
    // the next node before each visit and passes over instances made after it
    // began (an explosion that spawns the next one beside itself would
    // otherwise be animated, and ended, in the same walk without end) and
    // over those destroyed or deactivated meanwhile.
    const uint64_t stamp = Run_NewEventStamp();
    for (CInstance* inst = room->m_active.head; inst;) {
      CInstance* const next = inst->m_pNextDepth;
      if (!Run_EventEligible(inst, stamp)) {
        inst = next;
        continue;
      }
      inst->i_xprevious = inst->i_x;
      inst->i_yprevious = inst->i_y;
      if (CPathTimelineState* p = inst->m_pPathAndTimeline) {
        p->pathPositionPrevious = p->pathPosition;
        if (p->pathIndex >= 0) anyOnPath = true;
      }
      Run_AnimateInstance(inst);
      if (inst->m_instFlags & INSTFLAG_TIMELINE_RUNNING) anyTimeline = true;
      inst = next;
    }
    CRoom_UpdateLayers(room);
  }
  if (!RunPasses(room, anyTimeline, anyOnPath)) {
    DebugOverlay_EndBar();
    return;
  }
  {
    const ErrorPlaceNamed place("the particle update");
    ParticleSystem_UpdateAll();
  }
  DebugOverlay_EndBar();

  DebugOverlay_BeginBar(kBarDraw, "Draw");
  {
    const ErrorPlaceNamed place("the room's drawing pass");
    room->RemoveDestroyedInstances();
    if (DrawRoom_DrawEventsOn()) {
      DrawRoom_SetCursor(g_Caption.cursorSprite, s.stepCounter);
      DrawRoom();
      UpdateActiveLists();
    }
  }
  DebugOverlay_EndBar();

  DebugOverlay_BeginBar(kBarScroll, "Scroll");
  {
    const ErrorPlaceNamed place("the background scroll");
    CRoom_ScrollBackgrounds(room);
    UpdateActiveLists();
  }
  ++s.stepCounter;
  DebugOverlay_EndBar();
}

namespace {

// A sprite whose frames come from a sequence moves its own head through it,
// at the sequence's speed times the image speed, under its loop mode; the
// frames track gives the image index.
void AnimateBySequence(CInstance* inst, CSequence* sequence) {
  float& head = inst->m_sequenceFramePos[0];
  inst->m_sequenceFramePos[1] = head;
  const double rate =
      Sequence_FramesPerStep(sequence->playbackSpeed, sequence->playbackSpeedType, g_FrameTimer.GetFPS());
  if (Sequence_AdvanceSpriteHead(sequence, rate, inst->i_imagespeed, &head, &inst->m_sequenceHeadDirection)) {
    PerformInstanceEvent(inst, inst, EVENT_OTHER, kEventAnimationEnd);
    // The event may have deleted or replaced the sprite, and its sequence
    // with it: the frames come from the sprite the instance has now.
    sequence = Sprite_OwnSequence(Sprite_Data(inst->i_spriteindex));
  }
  if (CSequenceSpriteFramesTrack* frames = sequence ? Sequence_FramesTrack(sequence) : nullptr)
    inst->i_imageindex = frames->GetImageIndexAt(head);
}

}  // namespace

void Run_AnimateInstance(CInstance* inst) {
  CSprite* sprite = g_GameHeader.newerRuntime ? Sprite_Data(inst->i_spriteindex) : nullptr;
  if (CSequence* sequence = Sprite_OwnSequence(sprite)) {
    AnimateBySequence(inst, sequence);
    return;
  }
  float index = inst->i_imageindex;
  if (sprite && sprite->m_playbackSpeedType == 1) {
    index += sprite->m_playbackSpeed * inst->i_imagespeed;
  } else if (sprite) {
    const double fps = g_FrameTimer.GetFPS();
    if (fps != 0.0) index += float(sprite->m_playbackSpeed / fps) * inst->i_imagespeed;
  } else {
    index += inst->i_imagespeed;
  }
  // Without frames there is no animation to end.
  const int32_t frames = inst->GetImageNumber();
  bool ended = false;
  if (frames > 0) {
    if (index >= float(frames) && float(Saturate_ToInt32(index)) >= float(frames)) {
      index -= float(frames);
      ended = true;
    } else if (index < 0.0f) {
      index += float(frames);
      ended = true;
    }
  }
  inst->i_imageindex = index;
  if (ended) PerformInstanceEvent(inst, inst, EVENT_OTHER, kEventAnimationEnd);
}

bool HandleInstanceMovement(bool anyOnPath) {
  const bool profiling = Profiler_IsRunning();
  if (profiling) CProfiler::Push(kProfilerKind, kMarkerMovement);
  CRoom* room = Room_Current();
  bool stepped = false;
  if (room && room->m_pPhysicsWorld) {
    const int32_t rate = Saturate_ToInt32(FrameTimer_GameSpeed());
    PhysicsWorldUpdate(room->m_pPhysicsWorld, rate, anyOnPath);
    stepped = true;
  } else if (room) {
    const uint64_t stamp = Run_NewEventStamp();
    for (CInstance* inst = room->m_active.head; inst;) {
      CInstance* next = inst->m_pNextDepth;
      if (!(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED))) {
        inst->ApplyFrictionGravity();
        if (inst->AdvancePath() && inst->m_queryStamp <= stamp)
          PerformInstanceEvent(inst, inst, EVENT_OTHER, kEventEndOfPath);
        inst->SetPosition(inst->i_x + inst->i_hspeed, inst->i_y + inst->i_vspeed);
      }
      inst = next;
    }
  }
  if (profiling) CProfiler::Pop();
  return stepped;
}
