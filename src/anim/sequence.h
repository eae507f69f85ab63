// Sequences.
#pragma once
#include <cstddef>
#include <cstdint>

// SEQN reader.
bool Sequence_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Sequence_Prepare();

// Frees the sequence managers.
void Sequence_Shutdown();

class CRoom;
// Adds the room's sequences (a counted list of sequence indices) as elements
// of a "Sequence" layer (CSequenceManager::AddRoomSequences).
void CSequenceManager_AddRoomSequences(CRoom* room, const uint8_t* sequenceList);
