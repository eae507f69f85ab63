// Arguments: coordinates, sizes and radii as floats, objects, targets and
// list indices as int32, flags as bools, the snaps of place_snapped and the
// point of distance_to_point as reals. Ids are answered as reals (-4 for no
// instance), also with the script-object model; position_meeting answers a
// bool value.
#include "lib/collision_functions.h"

#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "lib/builtin_support.h"
#include "value/arg_readers.h"
#include "value/instance.h"
#include "world/collision_queries.h"
#include "world/deferred_lists.h"
#include "world/distance_tests.h"

namespace {

constexpr double kNoInstance = -4;

CInstance* Self(KXObjectBase* self) { return CInstance_From(self); }

// A null match becomes kNoInstance here, so callers pass a query's answer straight in without
// testing it first.
void AnswerId(RValue* result, const CInstance* inst) { Builtin_SetReal(result, inst ? inst->i_id : kNoInstance); }

// The matches of one query, freed however the built-in ends.
struct Matches {
  PendingList list;
  Matches() = default;
  // A copy would run PointerList_Free a second time for the matches of one query, so a Matches
  // stays where it was made and is handed on by the address of its list.
  Matches(const Matches&) = delete;
  Matches& operator=(const Matches&) = delete;
  ~Matches() { PointerList_Free(list); }
};

// A _list form: runs the query into a list of matches, orders them by their
// distance from the reference point when asked, appends their ids to the
// script's list and answers their number. A missing list is the data
// structures' error, and nothing else happens.
template <typename Query>
void Game_ListInstances(RValue* result, int32_t listId, bool ordered, float rx, float ry, Query&& query) {
  // Zero is stored first because the return below leaves it as the answer when the script's list
  // is missing.
  Builtin_SetReal(result, 0);
  CDS_List* list = DS_GetList(listId);
  if (!list) return;
  Matches matches;
  // The query fills only this private list. The script's list stays untouched until the matches
  // are complete and in order.
  query(&matches.list);
  // Sorting has to come before the loop. It orders this query's matches only, so entries the
  // script's list already held keep their places ahead of the new ones.
  if (ordered) Game_SortByDistance(matches.list, rx, ry);
  for (int32_t i = 0; i < matches.list.count; ++i) {
    // Ids go into the script's list rather than pointers, as reals like the answers of the single
    // forms.
    const RValue id = RValue_Real(matches.list.items[i]->i_id);
    list->Add(&id);
  }
  // This counts the query's matches, not the entries of the script's list: a list that held 2
  // entries and gains 3 answers 3.
  Builtin_SetReal(result, matches.list.count);
}

}  // namespace

void F_PlaceFree(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  // The template argument is one more than the highest index read, here and in the other
  // built-ins. A built-in that starts reading a further argument needs this number raised with it.
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, Command_PlaceFree(Self(self), KXGetFloat(a, 0), KXGetFloat(a, 1)) ? 1 : 0);
}

void F_PlaceEmpty(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  // The target is optional. The count is tested before index 2 is read, so a call with two
  // arguments asks for -3, the same target that F_PositionEmpty passes.
  const int32_t target = argc >= 3 ? KXGetInt32(a, 2) : -3;
  Builtin_SetReal(result, Command_PlaceEmpty(Self(self), KXGetFloat(a, 0), KXGetFloat(a, 1), target) ? 1 : 0);
}

void F_PlaceMeeting(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  // Reading x and y in a statement of their own converts them before the target. Inside one call's
  // argument list the order of the conversions would be left to the compiler.
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  Builtin_SetReal(result, Game_PlaceMeeting(Self(self), CInstance_From(other), x, y, KXGetInt32(a, 2)) ? 1 : 0);
}

void F_PlaceSnapped(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, Game_PlaceSnapped(Self(self), KXGetReal(a, 0), KXGetReal(a, 1)) ? 1 : 0);
}

void F_DistanceToPoint(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, Game_DistanceToPoint(Self(self), KXGetReal(a, 0), KXGetReal(a, 1)));
}

// Self and other are handed on as script objects, without the CInstance_From step of the built-ins
// above, so Game_DistanceToObject has to do any conversion to an instance itself.
void F_DistanceToObject(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Game_DistanceToObject(self, other, KXGetInt32(a, 0)));
}

// ---- collisions ----------------------------------------------------------------------

namespace {

using ShapeQuery = CInstance* (*)(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                  bool notme, PendingList* list);

// A shape query's arguments: the shape's rectangle, then obj, prec, notme.
struct ShapeArgs {
  // The values stand in the order the script gave them and are not sorted here, so x1 may be
  // greater than x2. For a line they are its two ends, and F_CollisionLineList depends on x1, y1
  // being the first.
  float x1, y1, x2, y2;
  int32_t target;
  bool precise, notme;
  // ListShape reads the list's id at this index and the order flag at the one after it. A circle
  // has one argument fewer than the other shapes, so its list is at 6 and its flag at 7, against 7
  // and 8.
  int next;  // the index of the argument after them
};
// x1, y1, x2, y2, obj, prec, notme.
ShapeArgs CornerArgs(RValue* a) {
  const float x1 = KXGetFloat(a, 0), y1 = KXGetFloat(a, 1), x2 = KXGetFloat(a, 2), y2 = KXGetFloat(a, 3);
  // Braces evaluate their members from left to right, so the arguments are converted in index
  // order. The closing 7 must stay one past the last index read.
  return {x1, y1, x2, y2, KXGetInt32(a, 4), KXGetBool(a, 5), KXGetBool(a, 6), 7};
}
// x, y, r, obj, prec, notme: the circle's rectangle.
ShapeArgs CircleArgs(RValue* a) {
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1), r = KXGetFloat(a, 2);
  // A circle at 100, 50 with radius 10 becomes the rectangle 90, 40 to 110, 60. A negative radius
  // is not refused: -10 gives the same rectangle with its corners swapped.
  return {x - r, y - r, x + r, y + r, KXGetInt32(a, 3), KXGetBool(a, 4), KXGetBool(a, 5), 6};
}

void AnswerShape(RValue* result, KXObjectBase* self, const ShapeArgs& s, ShapeQuery query) {
  // The null list asks the query for a single instance instead of a collection.
  AnswerId(result, query(Self(self), s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

// The _list form: list and ordered follow the shape's arguments.
void ListShape(RValue* result, KXObjectBase* self, RValue* a, const ShapeArgs& s, ShapeQuery query, float rx,
               float ry) {
  // The lambda can capture by reference because Game_ListInstances calls it before returning. If
  // the script's list is missing the lambda is not called at all, though the list id and the order
  // flag have been read by then.
  Game_ListInstances(result, KXGetInt32(a, s.next), KXGetBool(a, s.next + 1), rx, ry, [&](PendingList* list) {
    (void)query(Self(self), s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, list);  // (the list is the answer)
  });
}

}  // namespace

// A point has no second corner, so its query does not fit ShapeQuery. This built-in and its _list
// form read their own arguments instead of going through ShapeArgs.
void F_CollisionPoint(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<5> a(args, argc);
  AnswerId(result, Command_CollisionPoint(Self(self), KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetInt32(a, 2),
                                          KXGetBool(a, 3), KXGetBool(a, 4), nullptr));
}

void F_CollisionPointList(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<7> a(args, argc);
  // The point serves twice, as the place to query and as the reference for the ordering, so it is
  // read once into locals.
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  const int32_t target = KXGetInt32(a, 2);
  const bool precise = KXGetBool(a, 3), notme = KXGetBool(a, 4);
  Game_ListInstances(result, KXGetInt32(a, 5), KXGetBool(a, 6), x, y, [&](PendingList* list) {
    Command_CollisionPoint(Self(self), x, y, target, precise, notme, list);
  });
}

void F_CollisionRectangle(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<7> a(args, argc);
  AnswerShape(result, self, CornerArgs(a), Command_CollisionRectangle);
}

void F_CollisionRectangleList(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<9> a(args, argc);
  const ShapeArgs s = CornerArgs(a);
  // Ordered matches are measured from the middle of the rectangle: corners 10, 20 and 30, 60 give
  // the reference point 20, 40. Swapping the corners gives the same point.
  ListShape(result, self, a, s, Command_CollisionRectangle, (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2);
}

void F_CollisionCircle(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<6> a(args, argc);
  // A circle is run as the ellipse of its square rectangle, so a change to the ellipse query
  // changes the circle built-ins too.
  AnswerShape(result, self, CircleArgs(a), Command_CollisionEllipse);
}

void F_CollisionCircleList(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<8> a(args, argc);
  const ShapeArgs s = CircleArgs(a);
  // Averaging the corners gives the circle's centre back, since x - r and x + r add up to twice x.
  // With x = 100 and r = 10, 90 and 110 give 100.
  ListShape(result, self, a, s, Command_CollisionEllipse, (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2);
}

void F_CollisionEllipse(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<7> a(args, argc);
  AnswerShape(result, self, CornerArgs(a), Command_CollisionEllipse);
}

void F_CollisionEllipseList(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<9> a(args, argc);
  const ShapeArgs s = CornerArgs(a);
  ListShape(result, self, a, s, Command_CollisionEllipse, (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2);
}

void F_CollisionLine(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<7> a(args, argc);
  AnswerShape(result, self, CornerArgs(a), Command_CollisionLine);
}

void F_CollisionLineList(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<9> a(args, argc);
  const ShapeArgs s = CornerArgs(a);
  // The reference is the line's first end, not its middle as with the other shapes, so giving the
  // same line with its ends swapped can change the order of the matches.
  ListShape(result, self, a, s, Command_CollisionLine, s.x1, s.y1);
}

// ---- positions and placement ------------------------------------------------------------

void F_InstancePosition(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  AnswerId(result, Command_InstancePosition(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetInt32(a, 2), nullptr));
}

// Registered with four arguments: the order flag is read when a fifth is
// given, else the list is not ordered.
void F_InstancePositionList(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<5> a(args, argc);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  const int32_t target = KXGetInt32(a, 2);
  const bool ordered = argc >= 5 && KXGetBool(a, 4);
  Game_ListInstances(result, KXGetInt32(a, 3), ordered, x, y,
                     [&](PendingList* list) { Command_InstancePosition(x, y, target, list); });
}

void F_InstanceNearest(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  AnswerId(result, Game_InstanceNearest(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetInt32(a, 2), false));
}

void F_InstanceFurthest(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  // This is the search of F_InstanceNearest with the last flag turned, so a change to how targets
  // are matched there affects both built-ins.
  AnswerId(result, Game_InstanceNearest(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetInt32(a, 2), true));
}

void F_InstancePlace(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  AnswerId(result, Command_InstancePlace(Self(self), KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetInt32(a, 2), nullptr));
}

void F_InstancePlaceList(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<5> a(args, argc);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  const int32_t target = KXGetInt32(a, 2);
  // Ordering measures from the tested position x, y, which need not be where the calling instance
  // stands.
  Game_ListInstances(result, KXGetInt32(a, 3), KXGetBool(a, 4), x, y,
                     [&](PendingList* list) { Command_InstancePlace(Self(self), x, y, target, list); });
}

void F_PositionEmpty(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // The answer is turned round: an instance found at the point gives 0, and a null answer gives 1.
  Builtin_SetReal(result, Command_InstancePosition(KXGetFloat(a, 0), KXGetFloat(a, 1), -3, nullptr) ? 0 : 1);
}

void F_PositionMeeting(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  // A bool false stands as the answer should reading the arguments below end the built-in early.
  Builtin_SetBool(result, false);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  // The integers are converted from the script's values again, not from x and y, so float rounding
  // does not reach them. The value 16777217 becomes 16777216 as a float, while ix keeps 16777217.
  const int32_t ix = KXGetInt32(a, 0), iy = KXGetInt32(a, 1);
  Builtin_SetBool(result, Game_PositionMeeting(Self(self), CInstance_From(other), x, y, ix, iy, KXGetInt32(a, 2)));
}

// ---- shape tests -----------------------------------------------------------------------

void F_PointInRectangle(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<6> a(args, argc);
  // The test's own number is the answer in this group, without the ? 1 : 0 of the placement
  // built-ins, so a change to what these tests return reaches scripts directly.
  Builtin_SetReal(result, Game_PointInRectangle(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2),
                                                KXGetFloat(a, 3), KXGetFloat(a, 4), KXGetFloat(a, 5)));
}

void F_PointInTriangle(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<8> a(args, argc);
  Builtin_SetReal(result,
                  Game_PointInTriangle(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2), KXGetFloat(a, 3),
                                       KXGetFloat(a, 4), KXGetFloat(a, 5), KXGetFloat(a, 6), KXGetFloat(a, 7)));
}

void F_PointInCircle(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<5> a(args, argc);
  Builtin_SetReal(result, Game_PointInCircle(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2), KXGetFloat(a, 3),
                                             KXGetFloat(a, 4)));
}

void F_RectangleInRectangle(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<8> a(args, argc);
  Builtin_SetReal(result, Game_RectangleInRectangle(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2),
                                                    KXGetFloat(a, 3), KXGetFloat(a, 4), KXGetFloat(a, 5),
                                                    KXGetFloat(a, 6), KXGetFloat(a, 7)));
}

void F_RectangleInTriangle(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<10> a(args, argc);
  Builtin_SetReal(result, Game_RectangleInTriangle(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2),
                                                   KXGetFloat(a, 3), KXGetFloat(a, 4), KXGetFloat(a, 5),
                                                   KXGetFloat(a, 6), KXGetFloat(a, 7), KXGetFloat(a, 8),
                                                   KXGetFloat(a, 9)));
}

void F_RectangleInCircle(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<7> a(args, argc);
  Builtin_SetReal(result, Game_RectangleInCircle(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2),
                                                 KXGetFloat(a, 3), KXGetFloat(a, 4), KXGetFloat(a, 5),
                                                 KXGetFloat(a, 6)));
}
