// The sequences sprites take their frames from: read from a sprite's record
// and read back by the sprite code (assets/sprite.h), which stands below the
// sequences and reaches them through the hooks this fills at start-up.
#pragma once
#include <cstdint>

class CKeyFrameStore;
class CSequence;
class CSequenceSpriteFramesTrack;
class CSprite;

void Sequence_InstallHooks();

// The frames track of a sprite's sequence: its first track when that is a
// sprite-frames track, else null.
CSequenceSpriteFramesTrack* Sequence_FramesTrack(CSequence* sequence);

// The sequence a sprite's frames come from, or null (no sprite, or a plain
// one).
CSequence* Sprite_OwnSequence(const CSprite* sprite);

// How far a sprite's own animation moves in one step: `speed` frames a
// second (speed type 0) at `fps` steps a second, else `speed` frames a step;
// 0 for a speed per second without a step rate.
double Sequence_FramesPerStep(float speed, int32_t speedType, double fps);

// Moves the head of a sprite's own animation through its sequence (game
// instances and sprites on layers alike): head += frames per step x
// direction x image speed, in double precision, then the sequence's loop
// mode. True when that finished or wrapped the animation.
bool Sequence_AdvanceSpriteHead(CSequence* sequence, double framesPerStep, float imageSpeed, float* head,
                                float* direction);

// The image of the sprite-frames key under time t of a store (the key
// search with the sequence's length as end time): its first channel's
// image index, 0 when that is no sprite-frames key, -1 when no key holds t.
float KeyframeStore_SpriteFrameAt(CKeyFrameStore* store, float t, float sequenceLength);
