// Finding, reading and preparing the game file.
#pragma once

// Reads "options.ini", the debug file and the whole game file into memory.
void RunnerLoadGame();
// The header pre-pass over the loaded game image; registers the built-ins (InitQVLFunctions).
void PreLoadGameData();
// Starts the graphics device; false stops the start-up.
bool RunnerInitGraphics();
// The main pass over every chunk; false when loading fails.
bool LoadGameData();
// Prepares every subsystem's content; false after its own message.
bool PrepareGame();
// Frees the tables built from the game file.
void GameData_Free();
