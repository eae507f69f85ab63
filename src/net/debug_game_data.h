// The reply to the debugger's game-data request (command 2): every code
// entry, object, script, built-in and variable name, string, room's code and
// timeline, with the addresses of their bytecode in the running game (the
// addresses the debugger sends back for breakpoints). Seven tagged sections
// in a fixed order: VER_, CODE, OBJ_, SCRT, FUNC, CCOD, TMLN.
#pragma once
#include <cstdint>

class IBuffer;
class kxSocket;
class DebugWriter;

constexpr uint32_t kDebugTagVersion = 0x5645525F;   // VER_
constexpr uint32_t kDebugTagCode = 0x434F4445;      // CODE
constexpr uint32_t kDebugTagObjects = 0x4F424A5F;   // OBJ_
constexpr uint32_t kDebugTagScripts = 0x53435254;   // SCRT
constexpr uint32_t kDebugTagNames = 0x46554E43;     // FUNC
constexpr uint32_t kDebugTagRoomCode = 0x43434F44;  // CCOD
constexpr uint32_t kDebugTagTimelines = 0x544D4C4E; // TMLN

// Builds the reply in the rewound buffer and sends it.
void Debug_SendGameData(kxSocket* client, IBuffer* reply);
// The reply's bytes without sending (the sections after the header).
void Debug_WriteGameData(DebugWriter& w);
void Debug_WriteCodeEntries(DebugWriter& w);
void Debug_WriteObjectTable(DebugWriter& w);
void Debug_WriteScripts(DebugWriter& w);
void Debug_WriteNames(DebugWriter& w);
void Debug_WriteRoomCode(DebugWriter& w);
void Debug_WriteTimelines(DebugWriter& w);
