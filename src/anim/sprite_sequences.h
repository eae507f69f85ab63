// The sequences sprites take their frames from: read from a sprite's record
// and read back by the sprite code (assets/sprite.h), which stands below the
// sequences and reaches them through the hooks this fills at start-up.
#pragma once

class CSequence;
class CSequenceSpriteFramesTrack;

void Sequence_InstallHooks();

// The frames track of a sprite's sequence: its first track when that is a
// sprite-frames track, else null.
CSequenceSpriteFramesTrack* Sequence_FramesTrack(CSequence* sequence);
