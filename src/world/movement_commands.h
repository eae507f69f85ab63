// Movement commands: the calling instance bounces off what it meets, slides
// into contact or out of overlap, jumps to a random free place, snaps to a
// grid, wraps around the room or heads for a point. Positions change through
// CInstance::SetPosition and motion through the speed and direction setters,
// so boxes, the collision tree and the derived motion values stay in step.
//
// A position is free for the solid forms when no solid instance would meet
// the instance there (Command_PlaceFree), for the "all" forms when no
// instance at all would (Command_PlaceEmpty with -3).
#pragma once
#include <cstdint>

class CInstance;

// Whether the instance could stand at (x, y).
bool Command_PositionFree(CInstance* self, float x, float y, bool all);
// Where `steps` additions of d, each rounded to float as a walk adds, take
// x: at once within each binade; it stops where an addition no longer
// changes x.
float Command_AdvanceSteps(float x, float d, int64_t steps);
// Up to max steps of one pixel in the direction while the next position is
// free (max <= 0 means 1000); nothing when the current position is not free.
void Command_MoveContact(CInstance* self, float direction, float max, bool all);
// Steps of one pixel until the position is free, at most max (<= 0: 1000);
// nothing when it is free already.
void Command_MoveOutside(CInstance* self, float direction, float max, bool all);
// Reverses hspeed and vspeed against what blocks them, or (precise) turns the
// direction by probing angles 10 degrees apart.
void Command_MoveBounce(CInstance* self, bool precise, bool all);
// Each positive snap: the coordinate to the nearest multiple.
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
// Points the motion at (x, y) with the given speed.
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// action_wrap: an instance moving out of the room comes in on the other
// side, by its sprite's scaled size.
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical);
// move_wrap: beyond the margin outside the room, across to the other side.
void Game_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin);
// move_random: up to 100 tries at a random free place in the room (its box
// kept inside when it has one), snapped to positive snaps.
void Game_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap);
