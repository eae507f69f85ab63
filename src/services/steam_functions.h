// Steam: the client library loaded at run time when the game asks for Steam,
// and the steam_* built-ins, which give their not-initialised answers while
// Steam is not up.
#pragma once

// Starts Steam when the game asks for it and the library is present, then
// registers the steam_* built-ins.
void InitSteamFunctions();
// Shuts Steam down and unloads the library.
void Steam_Shutdown();
// Runs the client's callbacks once a frame.
void Steam_Update();
// True once the client library is loaded and started.
bool Steam_IsInitialised();
