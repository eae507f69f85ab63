// The state of a run that the world and the frame loop share: the room
// being played, the room-change code that room and game commands set and the
// frame loop carries out at the end of the frame, the game-running and
// frame-paused flags, the live-room table (a room's live object, kept between
// visits while the room is persistent) and the persistent instances carried
// from one room into the next. Room entry and exit (game/room_entry) drive it.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;
constexpr int32_t ROOM_CHANGE_RESTART = -200;
constexpr int32_t ROOM_CHANGE_LOAD = -300;
constexpr int32_t ROOM_CHANGE_ABORT = -400;

struct RunState {
  CRoom** liveRooms = nullptr;  // by room index; null while a room has no live object
  int32_t liveRoomCount = 0;
  // The persistent instances that leave one room and enter the next, with
  // the names of their layers (owned copies, may be null).
  CInstance** carried = nullptr;
  char** carriedLayers = nullptr;
  int32_t carriedCount = 0;
  int32_t carriedCapacity = 0;
  int32_t roomChangeCode = ROOM_CHANGE_NONE;
  int32_t roomIndex = -1;
  bool gameRunning = false;
  bool framePaused = false;
  int32_t transitionKind = 0;  // transition_kind: cleared by every room request
};

RunState& Run_State();

// The index of the room being played (-1 before the first room).
int32_t Run_RoomIndex();
// The pending room-change code of the frame loop: -1 none, a room index to
// switch to, -100 and -400 end the game, -200 restarts it, -300 loads the
// queued saved game.
int32_t Run_RoomChangeCode();
void Run_SetRoomChangeCode(int32_t code);
// The game-running flag: set by Run_Start, cleared when the game ends.
bool Run_GameRunning();
void Run_SetGameRunning(bool running);
// The frame-paused flag: while set the frame skips the step (waiting for, or
// paused by, the debugger).
bool Run_FramePaused();
void Run_SetFramePaused(bool paused);
// Grows the live-room table to n entries (new ones null).
void Run_SetLiveRoomCount(int32_t n);
// Empties the carried list (its layer names are freed), keeping its storage.
void Run_ClearCarried();
void Run_ReserveCarried(int32_t capacity);
// Appends a carried instance with a copy of its layer's name (may be null).
void Run_AppendCarried(CInstance* inst, const char* layerName);
// Whether a carried instance has that id.
bool Run_IsCarriedInstanceId(int32_t id);
// Takes every carried instance out of the room's lists, keeping its object.
void Run_TakeCarriedInstancesOutOf(CRoom* room);
// Destroys every live room: at the game's end with cleanUp, each after the
// clean-up events of the instances that go with it (CRoom::CleanUpInstances;
// a script error raised there passes on, the rooms left as they are); at
// shutdown (Room_FreeAll) without events.
void Run_FreeLiveRooms(bool cleanUp);
// Ends the carried instances (shutdown): each gives back its hold and
// leaves the world (CInstance_LeaveToCollector).
void Run_FreeCarriedInstances();
// Ends every instance of the run list (shutdown).
void Run_FreeAllInstances();
