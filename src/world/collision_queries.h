// Collision, placement and position queries: which instance lies at a point
// or in a shape, and which would be in the caller's way if it stood
// elsewhere. The shape of one instance is tested by the instance
// (world/instance_geometry); the queries choose how to find the candidates.
//
// A target is -3 (all instances), an instance id (100000 and above), or an
// object index standing for its instances and its descendants'. Only live
// instances (neither destroyed nor deactivated) are found. The rectangle,
// line and placement queries search the collision tree unless the target is
// an instance id or an object with fewer instances than the tree is high;
// the point, ellipse and position queries walk the room's lists. Both ways
// give the same answers; they differ only in the order of the matches.
//
// With a list the query collects every match into it (in the order found)
// and answers null; without one it answers the first match, null for none.
#pragma once
#include <cstdint>

class CInstance;
struct PendingList;

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notme,
                                  PendingList* list);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notme, PendingList* list);
// The ellipse inscribed in the rectangle.
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme, PendingList* list);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                 bool notme, PendingList* list);
// The instances the caller would meet at (x, y), precise masks used; the
// caller's position and box are as they were afterwards.
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, PendingList* list);
bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
// The instances that hold the point (precise masks used).
CInstance* Command_InstancePosition(float x, float y, int32_t target, PendingList* list);
bool Command_PositionMeeting(float x, float y, int32_t target);
// No solid instance would meet the caller at (x, y).
bool Command_PlaceFree(CInstance* self, float x, float y);
// No instance of the target would meet the caller at (x, y).
bool Command_PlaceEmpty(CInstance* self, float x, float y, int32_t target);
// No instance that Command_PlaceFree (all: Command_PlaceEmpty with -3) could
// find in the caller's way lies in the box its own box sweeps from where it
// stands to (x, y), along a way on which each coordinate moves one way only:
// every place on that way is free then. False when that cannot be told from
// boxes alone (a target walked instead of searched in the tree); the
// caller's position and box are as they were.
bool Command_SweepFree(CInstance* self, float x, float y, bool all);

// The built-ins' forms. place_meeting: -1 stands for the caller's id, -2 for
// the other instance's (when there is one), -4 meets nothing.
bool Game_PlaceMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target);
// position_meeting: through the tree the point is the integer one (ix, iy),
// otherwise the float one; -1 and -2 as for place_meeting.
bool Game_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t ix, int32_t iy,
                          int32_t target);
// place_snapped: the caller stands on the grid of each positive snap (within
// 0.001 of the nearest multiple).
bool Game_PlaceSnapped(CInstance* self, double hsnap, double vsnap);
// Orders matches by the squared distance of their positions from (x, y),
// nearest first (equal distances in no particular order).
void Game_SortByDistance(PendingList& matches, float x, float y);
