// Sockets.
#pragma once

// Registers the networking built-ins.
void InitNetworkingFunctions();
// Frees every socket.
void Network_Shutdown();
// Per-step socket update.
void Network_Update();
