// Room and game commands: they request room changes, restarts and the end
// of the game through the frame loop's room-change code, which is carried
// out at the end of the frame; the game-end scripts; the screen snapshot and
// the zip extractor that other families use.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;

// Requests a room (the transition kind becomes 0); a room index without a
// room raises "Unexisting room number: " and changes nothing (a try that
// catches it finds the game as it was), or, while errors are quiet, ends
// the game (-400).
void Command_RoomGoto(int32_t room);
// The room after (before) the current one in the room order; asked in the
// last (first) room it raises an error and ends the game.
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
// The current room again, at the end of the frame.
void Command_RoomRestart();
// Runs the game-end scripts once and requests the end of the game (-100).
void Command_GameEnd();
// Sets the exit code from the first argument when one is given, then ends
// the game unless the game-end scripts are already running.
void Game_End(int32_t argc = 0, RValue* args = nullptr);
// Requests a restart (-200).
void Command_GameRestart();
// Writes the back buffer to a PNG file of the save area.
void Command_ScreenSave(const char* fileName);
// Extracts every entry of a zip archive into a folder; the entry count.
int32_t Command_Unzip(const char* archive, const char* destination);
