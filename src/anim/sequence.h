// Sequences.
#pragma once
#include <cstddef>
#include <cstdint>

// SEQN reader.
bool Sequence_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Sequence_Prepare();

// Frees the sequence managers.
void Sequence_Shutdown();
// The sequence with exactly that name, or -1.
int32_t Sequence_Find(const char* name);
// The name of a sequence, null when the index names none.
const char* Sequence_GetName(int32_t index);

class CRoom;
// Adds the room's sequences (a counted list of sequence indices) as elements
// of a "Sequence" layer (CSequenceManager::AddRoomSequences).
void CSequenceManager_AddRoomSequences(CRoom* room, const uint8_t* sequenceList);
// Performs the step (3, 0 to 2) or async (7, subtype) event on the sequences
// of the room's sequence elements (CSequenceManager::PerformRoomEvent).
void CSequenceManager_PerformRoomEvent(CRoom* room, int32_t type, int32_t subtype);
// Per-step update of the room's sequence elements (CSequenceManager::UpdateRoom).
void CSequenceManager_UpdateRoom(CRoom* room);
