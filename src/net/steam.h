// Steam services.
#pragma once

// Starts Steam when present and registers the Steam built-ins.
void InitSteamFunctions();
// Shuts Steam down.
void Steam_Shutdown();
// Per-step Steam callbacks.
void Steam_Update();
