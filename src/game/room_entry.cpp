#include "game/room_entry.h"

#include <cstring>
#include <string>

#include "anim/particle_effect.h"
#include "anim/particle_system.h"
#include "audio/audio_engine.h"
#include "base/command_line.h"
#include "base/saturate.h"
#include "base/console.h"
#include "base/error_place.h"
#include "base/growable_array.h"
#include "base/window_state.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "draw/text.h"
#include "draw/room_draw.h"
#include "world/deferred_lists.h"
#include "base/game_header.h"
#include "game/run_frame.h"
#include "gfx/camera_manager.h"
#include "gfx/render_state_manager.h"
#include "input/io_main.h"
#include "input/virtual_buttons.h"
#include "net/debug_link.h"
#include "net/profiler.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "vm/code_entry.h"
#include "value/gc.h"
#include "vm/extension_package.h"
#include "vm/vm_error.h"
#include "game/run.h"
#include "world/instance_behaviour.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance_tree.h"
#include "world/instance_world.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/run_state.h"

namespace {

void FlushAndRemoveDestroyed(CRoom* room) {
  UpdateActiveLists();
  if (room) room->RemoveDestroyedInstances();
}

// Gives a carried instance its place in the new room.
void PlaceCarried(CRoom* room, CInstance* c, const char* layerName) {
  int32_t layerId = -1;
  if (layerName) {
    CLayer* layer = Layer_FindByName(room, layerName);
    if (layer) layerId = Layer_GetId(layer);
    else layerId = Layer_Create(room, Saturate_ToInt32(c->i_depth), layerName);
  }
  CInstance* placed = nullptr;
  for (CInstance* p = room->m_active.head; p; p = p->m_pNextDepth)
    if (p->i_id == c->i_id && p != c) placed = p;
  CInstance* target = placed ? placed : c;
  if (placed) {
    // The room placed an instance with this id anew: it takes over the
    // carried instance's state and c itself is dropped.
    if (g_GameHeader.newerRuntime) {
      placed->i_depth = c->i_depth;
      Layer_RemoveInstance(room, placed);
    }
    // Its tree entry was made for its own box; it is entered again below.
    InstanceTree_Remove(placed);
    CInstance_CopyFrom(placed, c, true);
    if (placed->m_pPhysicsObject && room->m_pPhysicsWorld) {
      CPhysicsWorld::DestroyBody(room->m_pPhysicsWorld, placed->m_pPhysicsObject);
      delete placed->m_pPhysicsObject;
      placed->m_pPhysicsObject = nullptr;
    }
    GCRoots_Remove(c);
  } else {
    CObject::AddInstance(c->m_pObject, c);
    CInstanceList::InsertByDepth(&room->m_active, c);
    c->SetId(c->i_id, true);
    if (CObject* obj = c->m_pObject; obj && !(obj->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED))) {
      for (CObject* a = obj->m_pParent; a; a = a->m_pParent) {
        if (a->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED)) {
          obj->m_flags |= OBJECT_TREE_TRACKED;
          break;
        }
      }
    }
  }
  if (room->m_pPhysicsWorld && target->m_pObject && target->m_pObject->m_usesPhysics)
    CInstance_CreatePhysicsFixture(target, room);
  target->m_instFlags &= ~(INSTFLAG_ON_LAYER | INSTFLAG_IN_TREE);
  target->m_instFlags |= INSTFLAG_CARRIED;
  target->m_layerId = layerId;
  Layer_AddInstance(room, target);
  if (CLayer* layer = Layer_FindById(room, target->m_layerId)) target->i_depth = float(Layer_GetDepth(layer));
  // Entered in the new room's tree, so that it collides before it first moves.
  InstanceTree_Add(target);
}

// A new game (a restart) takes no instance from the last one: the persistent
// instances its end carried off are no longer roots, and the collector frees
// them unless a script still holds them.
void ReleaseCarriedInstances() {
  RunState& s = Run_State();
  for (int32_t i = 0; i < s.carriedCount; ++i)
    if (CInstance* c = s.carried[i]) GCRoots_Remove(c);
  Run_ClearCarried();
}

// No room is entered: the game ends at the end of the frame (the error that
// says why follows).
void EnterNoRoom() {
  Room_SetCurrent(nullptr);
  Run_State().roomChangeCode = ROOM_CHANGE_ABORT;
}

// Runs a code entry on an instance as self and other.
// A placed instance's pre-create or creation code: its errors name it (the
// event context still holds the event that ran before).
void RunInstanceCode(CInstance* inst, CCode* code, const char* which) {
  if (!code) return;
  const ErrorPlaceScope place("the %s code of instance %d (object %s)", which, inst->i_id,
                              Object_GetName(inst->i_objindex));
  RValue result = RValue_Real(0);
  Code_Execute(inst, inst, code, &result);
  RValue_Free(&result);
}

}  // namespace

// ---- state ---------------------------------------------------------------------------

// ---- game start ------------------------------------------------------------------------

void Run_Start() {
  if (!Run_State().gameRunning) {
    Run_State().gameRunning = true;
    Run_StartGame();
  }
  Run_State().gameRunning = true;
  Run_State().framePaused = false;
  Run_ResetFrameTiming();
  if (g_GameHeader.debugOff == 0) {
    const RunnerCommandLine& cmd = Runner_CommandLine();
    CProfiler::Init(cmd.profileDumpFile.empty() ? nullptr : cmd.profileDumpFile.c_str(), cmd.profileDumpFrames);
  }
  Debug_GameStarted();
  if (Debug_WaitingForConnection()) {
    Run_State().framePaused = true;
    DebugConsole->Output("...Waiting for debugger to connect...\n");
  }
}

void Run_StartGame() {
  const ErrorPlaceNamed place("the game's start");
  g_RenderStateManager.Pop();
  g_RenderStateManager.Push();
  Object_BuildEventLists();
  if (!Extension_CallInitFunctions()) return;
  RunState& s = Run_State();
  if (Debug_WaitingForConnection()) return;
  for (int32_t i = 0; i < s.liveRoomCount; ++i) s.liveRooms[i] = nullptr;
  Run_SetLiveRoomCount(Room_Count());
  ReleaseCarriedInstances();
  // A game with no room to start in ends as one whose room order names a
  // room it lacks: with the error, rather than run frames in no room.
  if (Room_OrderCount() == 0) {
    EnterNoRoom();
    VM_Error("The game has no room to enter: its room order is empty");
    return;
  }
  s.roomChangeCode = Room_First();
  Run_StartRoom(s.roomChangeCode, true);
  if (s.roomChangeCode >= 0) SwitchRoom(s.roomChangeCode);
  MemoryManager::DumpMemory();
}

void SwitchRoom(int32_t index) {
  if (g_GameHeader.newerRuntime && g_GameHeader.debugOff == 0)
    Debug_AddMessage(2, "Room switch from %s to %s", Room_GetName(Run_State().roomIndex), Room_GetName(index));
  MemoryManager::LogEvent("SwitchRoom to %s", Room_GetName(index));
  Run_EndRoom(false);
  Run_StartRoom(index, false);
}

void Run_StartRoom(int32_t index, bool first) {
  const ErrorPlaceScope place(Room_Exists(index) ? "the start of room %s" : "the start of room %s, which the game lacks",
                              Room_Exists(index) ? Room_GetName(index) : std::to_string(index).c_str());
  RunState& s = Run_State();
  s.roomChangeCode = ROOM_CHANGE_NONE;
  if (first) IO_Clear();
  Effect_Clear();
  // A room index that names no room definition (a damaged game or saved
  // game) enters no room: with none to play the game ends, with the error,
  // rather than run frames that do nothing.
  if (!Room_Exists(index)) {
    EnterNoRoom();
    VM_Error("Unexisting room number: %d", index);
    return;
  }
  if (index >= s.liveRoomCount) Run_SetLiveRoomCount(index + 1);
  s.roomIndex = index;
  g_EventContext.roomIndex = index;  // error reports name the current room
  CRoom* room = s.liveRooms[index];
  Room_SetCurrent(room);
  const bool fresh = room == nullptr;
  if (!fresh) {
    for (CInstance* inst = room->m_active.head; inst; inst = inst->m_pNextDepth) {
      CObject::AddInstance(inst->m_pObject, inst);
      inst->SetId(inst->i_id, true);
      inst->m_instFlags &= ~INSTFLAG_IN_TREE;
      InstanceTree_Add(inst);
    }
    for (CInstance* inst = room->m_deactivated.head; inst; inst = inst->m_pNextDepth)
      inst->m_instFlags &= ~INSTFLAG_IN_TREE;
    InstanceTree_Rebuild(true);
  } else {
    room = new CRoom();
    s.liveRooms[index] = room;
    Room_SetCurrent(room);
    room->CopyFrom(Room_Find(index), false, true);
  }
  if (!InstanceTree_Get()) InstanceTree_Rebuild(true);
  if (g_GameHeader.newerRuntime) CCameraManager_BindRoomViews();
  Layer_PrepareRoom();
  if (g_GameHeader.newerRuntime) ParticleSystem_RoomStart();
  Room_UpdateBackBufferSize();

  for (int32_t j = 0; j < s.carriedCount; ++j) {
    if (CInstance* c = s.carried[j]) PlaceCarried(room, c, s.carriedLayers[j]);
    s.carried[j] = nullptr;
  }
  Run_ClearCarried();

  if (fresh) {
    for (int32_t k = 0; k < room->m_createdCount; ++k) {
      CInstance* inst = CInstance::Find(room->m_createdIds[k]);
      if (!inst) continue;
      if (inst->m_instFlags & INSTFLAG_CARRIED) {
        inst->m_instFlags &= ~INSTFLAG_CARRIED;
        continue;
      }
      if (inst->m_instFlags & INSTFLAG_DESTROYED) continue;
      PerformObjectEvent(inst, inst, inst->i_objindex, EVENT_PRE_CREATE, 0);
      RunInstanceCode(inst, inst->m_pPreCreateCode, "pre-create");
      PerformObjectEvent(inst, inst, inst->i_objindex, EVENT_CREATE, 0);
      RunInstanceCode(inst, inst->m_pCreationCode, "creation");
      inst->m_instFlags |= INSTFLAG_CREATED;
    }
    KX_FREE(room->m_createdIds);
    room->m_createdIds = nullptr;
    room->m_createdCount = 0;
  }
  FlushAndRemoveDestroyed(room);
  s.carriedCount = 0;
  if (first) {
    PerformEventAll(EVENT_OTHER, 2);
    FlushAndRemoveDestroyed(room);
  }
  if (fresh && room->m_pCreationCodeText && room->m_pCreationCode) {
    EventScope scope(-2, -1, -1);
    KXObjectBase* self = g_GC.globalObject;
    CInstance* scratch = nullptr;
    if (!g_GameHeader.scriptObjectModel) {
      scratch = CInstance_New(0, 0, 0, Object_InternalIndex(), false);
      GCRoots_Add(scratch);
      self = scratch;
    }
    RValue result = RValue_Real(0);
    Code_Execute(self, self, room->m_pCreationCode, &result);
    RValue_Free(&result);
    if (scratch) {
      // Left to the collector: it keeps no reference to its object, which
      // may be gone by the time the collector frees it.
      scratch->UnlinkFromLists();
      GCRoots_Remove(scratch);
    }
  }
  PerformEventAll(EVENT_OTHER, 4);
  FlushAndRemoveDestroyed(room);
}

void Run_EndRoom(bool gameEnds) {
  RunState& s = Run_State();
  CRoom* room = Room_Current();
  if (!room) return;
  const ErrorPlaceScope place("the end of room %s", Room_GetName(s.roomIndex));
  for (RoomView* v : room->m_views)
    if (v->camera != -1) CCameraManager_SetKept(v->camera, room->m_persistent);
  if (g_GameHeader.newerRuntime) CCameraManager_EndRoom();
  FlushAndRemoveDestroyed(room);

  const int32_t savedCode = s.roomChangeCode;
  s.roomChangeCode = ROOM_CHANGE_NONE;
  PerformEventAll(EVENT_OTHER, 5);
  FlushAndRemoveDestroyed(room);
  if (gameEnds) {
    room->CleanUpPersistentInstances();
    PerformEventAll(EVENT_OTHER, 3);
    FlushAndRemoveDestroyed(room);
  }
  s.roomChangeCode = savedCode;

  ParticleSystem_RoomEnd();
  IO_ClearVirtualButtons();
  Run_ApplyActivationChanges();

  Run_ClearCarried();
  Run_ReserveCarried(10);
  for (CInstance* inst = room->m_active.head; inst; inst = inst->m_pNextDepth) {
    if (inst->m_pPhysicsObject) {
      if (room->m_pPhysicsWorld) CPhysicsWorld::DestroyBody(room->m_pPhysicsWorld, inst->m_pPhysicsObject);
      delete inst->m_pPhysicsObject;
      inst->m_pPhysicsObject = nullptr;
    }
    if ((inst->m_instFlags & INSTFLAG_PERSISTENT) &&
        !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)))
      Run_AppendCarried(inst, Layer_CarriedName(room, inst->m_layerId));
  }
  if (room->m_persistent) Run_TakeCarriedInstancesOutOf(room);
  FlushAndRemoveDestroyed(room);
  Run_MarkActiveListsChanged();

  if (room->m_persistent) {
    for (CInstance* inst = room->m_active.head; inst; inst = inst->m_pNextDepth) {
      if (inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_PERSISTENT)) continue;
      CObject::RemoveInstance(inst->m_pObject, inst);
      int32_t layerId = inst->m_layerId;
      Layer_RemoveInstance(room, inst);
      inst->m_layerId = layerId;
      CInstance_ForgetId(inst);
    }
    Layer_EndRoom();
    InstanceTree_Reset();
  } else {
    Layer_EndRoom();
    // The instances that go with the room have their clean-up events (a
    // script error raised there leaves the room as it is); the carried ones
    // leave the room's lists before it is destroyed, so that destroying the
    // room does not release them.
    room->CleanUpInstances();
    Run_TakeCarriedInstancesOutOf(room);
    if (s.roomIndex >= 0 && s.roomIndex < s.liveRoomCount && s.liveRooms[s.roomIndex] == room)
      s.liveRooms[s.roomIndex] = nullptr;
    delete room;
  }
  Run_ClearActivationChanges();
}

void Run_EndGame() {
  const ErrorPlaceNamed place("the game's end");
  try {
    Run_EndRoom(true);
    Run_FreeLiveRooms(true);
    if (Extension_CallFinalFunctions()) {
      Window_SetCursor(0);
      Audio_StopAll(true);
      GR_Text_Reset();
      g_RenderStateManager.Reset();
      InstanceTree_Reset();
      GC_Collect(3);
    }
  } catch (const KXQVLException& e) {
    VM_UnhandledException(&e.m_value);
  }
}
