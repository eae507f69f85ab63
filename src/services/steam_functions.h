// The steam_* built-ins: thin handlers over the Steam modules, each giving
// its not-initialised answer while Steam is not up.
#pragma once

#include "services/steam_client.h"

// Starts Steam (when the game asks for it and the library is present), then
// registers the steam_* built-ins.
void InitSteamFunctions();
