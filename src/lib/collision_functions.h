// The query built-ins of the "Game.." group: collisions, placement and
// positions (with their _list forms), nearest and furthest instances,
// distances, and the point and rectangle shape tests. InitGameFunctions
// registers them (lib/game_functions).
#pragma once

class KXObjectBase;
struct RValue;

#define COLLISION_FUNCTION_HANDLERS(X)                                                                          \
  X(F_PlaceFree) X(F_PlaceEmpty) X(F_PlaceMeeting) X(F_PlaceSnapped) X(F_DistanceToPoint)                       \
  X(F_DistanceToObject) X(F_CollisionPoint) X(F_CollisionPointList) X(F_CollisionRectangle)                     \
  X(F_CollisionRectangleList) X(F_CollisionCircle) X(F_CollisionCircleList) X(F_CollisionEllipse)               \
  X(F_CollisionEllipseList) X(F_CollisionLine) X(F_CollisionLineList) X(F_InstancePosition)                     \
  X(F_InstancePositionList) X(F_InstanceNearest) X(F_InstanceFurthest) X(F_InstancePlace) X(F_InstancePlaceList) \
  X(F_PositionEmpty) X(F_PositionMeeting) X(F_PointInRectangle) X(F_PointInTriangle) X(F_PointInCircle)         \
  X(F_RectangleInRectangle) X(F_RectangleInTriangle) X(F_RectangleInCircle)

#define DECLARE_COLLISION_HANDLER(name) \
  void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
COLLISION_FUNCTION_HANDLERS(DECLARE_COLLISION_HANDLER)
#undef DECLARE_COLLISION_HANDLER
