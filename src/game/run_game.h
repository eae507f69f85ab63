// Game start and end: the room-change code that the room and game commands
// write and the frame loop carries out, and the game-running and frame-paused
// flags. Room entry and exit are in game/run_room.
//
// A room entered afresh runs, for each placed instance in creation order,
// its pre-create event, pre-create code, create event and creation code;
// then game start (first room of a game only), the room's creation code and
// room start. A persistent room revisited runs room start only. Leaving runs
// room end on every instance and, when the game ends, clean-up on the
// persistent instances and game end, all with the room-change code reading
// -1.
#pragma once
#include <cstddef>
#include <cstdint>

// Room-change codes besides room indices.
enum : int32_t {
  ROOM_CHANGE_NONE = -1,
  ROOM_CHANGE_END_GAME = -100,
  ROOM_CHANGE_RESTART_GAME = -200,
  ROOM_CHANGE_LOAD_GAME = -300,
  ROOM_CHANGE_ABORT_GAME = -400,
};

struct RunGameState {
  int32_t roomIndex = 0;        // the script variable `room`
  int32_t newRoom = ROOM_CHANGE_NONE;  // the room-change code
  bool gameRunning = false;
  bool framePaused = false;     // the step is skipped (waiting for, or paused by, the debugger)
};

extern RunGameState g_RunGame;

inline int32_t Run_RoomIndex() { return g_RunGame.roomIndex; }
// The room-change code: -1 none, a room index, or one of the codes above.
inline int32_t Run_NewRoom() { return g_RunGame.newRoom; }
inline void Run_SetNewRoom(int32_t code) { g_RunGame.newRoom = code; }
inline bool Run_GameRunning() { return g_RunGame.gameRunning; }
inline void Run_SetGameRunning(bool running) { g_RunGame.gameRunning = running; }
inline bool Run_FramePaused() { return g_RunGame.framePaused; }
inline void Run_SetFramePaused(bool paused) { g_RunGame.framePaused = paused; }

// Starts the game once after PrepareGame: enters the first room, sets the
// game-running flag and starts the frame clock.
void Run_Start();
// Builds the event lists, runs the extensions' init functions and enters the
// first room of the room order (again after a restart).
void Run_StartGame();
// Enters a room (first: the first room of a game).
void Run_StartRoom(int32_t index, bool first);
// Leaves the current room (gameEnd: the game ends with it).
void Run_EndRoom(bool gameEnd);
// The room-change code's room switch.
void SwitchRoom(int32_t index);
// Leaves the room with the game-end events and frees every live room.
void Run_EndGame();
// The run values a game starts with (end of game preparation).
void Run_ResetGameGlobals();
// The shell's name for Run_FreeCarriedInstances (shutdown).
void Run_FreeAllInstances();

// Empties the deferred instance lists (start-up).
void Run_ClearPendingLists();
