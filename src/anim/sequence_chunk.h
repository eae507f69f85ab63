// The SEQN reader: one sequence per entry of the chunk, with its message and
// moment keyframes, its tree of tracks (tags, owned curves, keyframes) and
// its event functions. Every count, offset and record is checked against the
// data it lies in (anim/chunk_cursor.h); damage ends the read with
// GameData_Damaged.
#pragma once
#include <cstdint>

#include "anim/chunk_cursor.h"

class CSequence;
class CSequenceBaseTrack;

// Tracks nest at most this deep in the file.
constexpr int32_t kMaxTrackNesting = 64;

// Reads one sequence record at the cursor into the sequence.
void Sequence_LoadOne(CSequence* sequence, ChunkCursor* cursor);
// Reads one track record (its children and keyframe block included) and
// returns the new track; the cursor ends after its keyframe block.
CSequenceBaseTrack* SequenceTrack_Load(ChunkCursor* cursor, int32_t depth);
