// Game saves: the whole run state of a game (run values, global variables,
// cameras, every live room with its instances, virtual keys) as a byte
// stream, written into a file of the save area (game_save) or a script
// buffer (game_save_buffer), and queued by game_load and game_load_buffer
// to be applied at the start of the next step, before any event runs.
//
// The stream: five sections, little-endian, unpadded, through the typed
// writes of a buffer (s16, s32, f32, f64, u64, strings with their zero).
//  1. Run state: s32 version 852; s32 game_id, room, room-change code,
//     transition_kind, score, show_score, show_score chosen by the game;
//     string caption_score; s32 lives, show_lives; string caption_lives;
//     f64 health; s32 show_health; string caption_health; s32 cursor_sprite,
//     step counter, draw-event flag.
//  2. Global variables (game/global_save.h): by name, so every script
//     variable comes back whatever the variable tables hold.
//  3. Cameras: s32 C, then C times s32 present and, when 1, a camera record
//     (448 bytes: id, six matrices, view rectangle, speeds, border, angle,
//     target, three script numbers, 2D and view-dirty flags).
//  4. Rooms: s32 R (the live-room table's length), s32 last instance id,
//     s32 last tile id, then R times s32 present and, when 1, a room record
//     (world/room_save.cpp) holding the room's instances, whose variables
//     are saved by name too.
//  5. Virtual keys: s32 852, s32 K, K records of s16 flags, s16 index and
//     ten s32.
// Script values are saved by kind (data/value_serialise.h); a pointer value
// is never written (it reads back as a null pointer).
//
// A load reads the whole stream into staging and checks it before anything
// is applied: a stream that is cut short, of another version, whose counts
// (each bounded by the bytes left), rooms, objects or ids do not fit, or
// whose values lie outside what a room, instance or camera can hold (room
// sizes and view ports, positions and frames that are not finite numbers,
// camera rectangles that are not) is refused whole with one warning, and
// the running game is untouched. A save that cannot be written reports
// failure to the script.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "data/buffer.h"

constexpr int32_t kGameSaveVersion = 852;

// Writes a saved game to a file of the save area; false (after a warning)
// when the file could not be written.
[[nodiscard]] bool Run_SaveGame(const char* fileName);
// Writes a saved game at the buffer's position; false when the index names
// no buffer or the buffer has no room for it (it is then left as it was).
[[nodiscard]] bool Run_SaveGameToBuffer(int32_t buffer);
// The bytes of a game being saved: a grow buffer that remembers a value it
// could not take (one that would carry it past the largest buffer), so that
// such a save is refused whole instead of being written cut short. The
// writers of the sections write into it through the typed writes (Write,
// WriteString), which it watches.
class GameSaveStream final : public Buffer_Standard {
 public:
  GameSaveStream();
  StatusCode Write(int32_t type, RValue* value) override;
  bool Whole() const { return m_whole; }

 private:
  bool m_whole = true;
};
// Writes the five sections into the stream; false when it could not take
// them all.
Status Run_WriteGame(GameSaveStream* stream);
// Reads the file of a saved game (save area, else bundle) and queues it;
// false (after a warning) for a null name, a missing file or a busy queue.
[[nodiscard]] bool Run_LoadGame(const char* fileName);
// Queues the saved game held in a buffer; its bytes are taken when the load
// is applied. False (after a warning) when a file's load is already queued
// or the index names no buffer.
[[nodiscard]] bool Run_QueueLoadGame(int32_t buffer);
// Applies a queued load (start of a step); false when nothing was queued or
// the saved game was refused.
[[nodiscard]] bool Run_ApplyQueuedLoad();
// Reads, checks and applies a whole saved game; false (after a warning,
// nothing changed) when it is refused.
[[nodiscard]] bool Run_LoadGameFromBytes(const uint8_t* data, int32_t size);
// The load file of the room-change code -300 (null: nothing sets it).
const char* Run_PendingLoadFileName();
// Forgets a queued load (game end).
void Run_ClearQueuedLoad();
