// The "Game.." built-ins: instance, room and game commands for scripts.
// Arguments are read by position (int32 for objects, instances, targets and
// counts; float for coordinates; bool for flags); answers are reals (ids,
// counts, 1 or 0, -4 for no instance), except that with the script-object
// model the creation built-ins and instance_find answer the instance itself.
#include "lib/game_functions.h"

#include "base/timing.h"
#include "base/game_header.h"
#include "game/game_save.h"
#include "value/arg_readers.h"
#include "value/instance.h"
#include "vm/code_function.h"
#include "world/game_commands.h"
#include "world/instance_commands.h"
#include "world/room_table.h"
#include "world/activation.h"
#include "lib/builtin_support.h"
#include "lib/collision_functions.h"
#include "lib/motion_functions.h"

namespace {

// A created or found instance: the instance itself with the script-object
// model (a null reference for none), else its id (the failure value for none).
void AnswerInstance(RValue* result, KXObjectBase* obj, double failure) {
  // The failure number matters only when ids are answered. With the script-object model a null obj
  // still gives a value of object kind, so the script gets a null reference and not -1 or -4.
  if (g_GameHeader.scriptObjectModel) {
    // The old value is released before kind, flags and pObj are overwritten; afterwards it could
    // no longer be found to release.
    RValue_Free(result);
    result->kind = KIND_OBJECT;
    result->flags = 0;
    result->pObj = obj;
    return;
  }
  CInstance* inst = CInstance_From(obj);
  *result = RValue_Real(inst ? inst->i_id : failure);
}

// Gives a real as the answer, releasing what result held first. Ids, counts and the 1 or 0 of the
// yes/no built-ins all pass through here as doubles.
void SetReal(RValue* result, double d) {
  RValue_Free(result);
  *result = RValue_Real(d);
}

void F_InstanceFind(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // Both the target and the position are read as int32. self and other go along because the lookup
  // is made on behalf of the calling instance. Nothing found answers -4 when ids are in use.
  AnswerInstance(result, Game_InstanceFind(self, other, KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1)), -4);
}

void F_InstanceExists(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // The conditional turns the outcome into exactly 1 or 0, so scripts can compare the answer with
  // either number.
  SetReal(result, Game_InstanceExists(self, other, KXGetInt32Sat(a, 0)) ? 1 : 0);
}

void F_InstanceNumber(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // The count is answered as it comes, with no failure value of its own, unlike F_InstanceFind.
  SetReal(result, Game_InstanceNumber(self, other, KXGetInt32Sat(a, 0)));
}

void F_InstanceCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  // Locals fix the reading order: x, then y, then the object. Reads written as arguments of one
  // call have no set order in C++, so a bad argument could then be reported out of turn.
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  AnswerInstance(result, Command_InstanceCreate(KXGetInt32Sat(a, 2), x, y), -1);
}

void F_InstanceCreateDepth(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<4> a(args, argc);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  const int32_t depth = KXGetInt32Sat(a, 2);
  // The script gives (x, y, depth, object) while the command takes (object, x, y, depth), so
  // position 3 goes first. Swapping the two integers would still compile, as both are int32.
  AnswerInstance(result, Command_InstanceCreateDepth(KXGetInt32Sat(a, 3), x, y, depth, nullptr), -1);
}

void F_InstanceCreateLayer(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<4> a(args, argc);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  // The object is read before the layer because both branches below need it.
  const int32_t object = KXGetInt32Sat(a, 3);
  // The layer may be given by name or by number, and the kind of argument 2 decides which. The
  // mask leaves only the kind bits for the comparison. A string holding digits, such as "12", is
  // therefore still taken as a name and not as layer 12.
  CInstance* inst = (a[2].kind & KIND_MASK) == KIND_STRING
                        ? Command_InstanceCreateLayerName(object, x, y, KXGetString(a, 2), nullptr)
                        : Command_InstanceCreateLayer(object, x, y, KXGetInt32Sat(a, 2), nullptr);
  // When ids are answered, a failed creation gives -4 here, while instance_create and
  // instance_create_depth give -1. A script that checks for one of these numbers depends on the
  // difference.
  AnswerInstance(result, inst, -4);
}

void F_InstanceCopy(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // The answer goes through SetReal and not AnswerInstance, so it is a number even with the
  // script-object model. The copy is made from self, which is why there is no target argument.
  SetReal(result, Command_InstanceCopy(CInstance_From(self), KXGetBool(a, 0)));
}

void F_InstanceChange(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // Acts on the calling instance, so only the new object and the flag come from the script. result
  // is left as it was.
  Command_InstanceChange(self, KXGetInt32Sat(a, 0), KXGetBool(a, 1));
}

void F_InstanceDestroy(RValue*, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  // Both arguments are optional, so argc is tested before each read and the built-in is registered
  // with count -1. A bare instance_destroy() becomes target -1, the calling instance, with the
  // flag true; instance_destroy(id, false) replaces both.
  const int32_t target = argc > 0 ? KXGetInt32Sat(args, 0) : -1;
  const bool perform = argc > 1 ? KXGetBool(args, 1) : true;
  Game_InstanceDestroy(self, other, target, perform);
}

void F_PositionDestroy(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // Works by position alone, so neither self nor other is passed on.
  Command_PositionDestroy(KXGetFloat(a, 0), KXGetFloat(a, 1));
}

void F_PositionChange(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<4> a(args, argc);
  // Four arguments of three types: the two coordinates as floats, the object as int32 and the flag
  // as bool. The order is the same in the script and in the command.
  Command_PositionChange(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetInt32Sat(a, 2), KXGetBool(a, 3));
}

void F_InstanceIdGet(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // Takes a position and not an instance id. The number that comes back is answered unchanged, in
  // both object models.
  SetReal(result, Game_InstanceIdGet(KXGetInt32Sat(a, 0)));
}

void F_RoomGoto(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // Nothing is written to result, so a script learns nothing from this call about whether the room
  // was accepted.
  Command_RoomGoto(KXGetInt32Sat(a, 0));
}
// This and the next two take no arguments and work from the current room, so argc and args are
// ignored.
void F_RoomGotoPrevious(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_RoomGotoNext(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Command_RoomGotoNext(); }
void F_RoomRestart(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Command_RoomRestart(); }

void F_RoomPrevious(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const int32_t room = KXGetInt32Sat(a, 0);
  // Existence is tested first, so Room_Previous is asked only about a room that exists, and any
  // other index answers -1.
  SetReal(result, Room_Exists(room) ? Room_Previous(room) : -1);
}

void F_RoomNext(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const int32_t room = KXGetInt32Sat(a, 0);
  // Same order as in F_RoomPrevious: an index that names no room answers -1 without reaching
  // Room_Next.
  SetReal(result, Room_Exists(room) ? Room_Next(room) : -1);
}

// The arguments are optional, hence the registered count of -1. argc and args are passed on whole,
// and Game_End works out what was given.
void F_GameEnd(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) { Game_End(argc, args); }
void F_GameRestart(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Command_GameRestart(); }
// Saves answer whether they were written, loads whether they were queued.
void F_GameLoad(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // An answer of 1 means that the load is waiting, not that the saved state is already in place.
  SetReal(result, Run_LoadGame(KXGetString(a, 0)) ? 1 : 0);
}
void F_GameSave(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // Unlike a load, the save is done within this call, so 1 means that the file was written.
  SetReal(result, Run_SaveGame(KXGetString(a, 0)) ? 1 : 0);
}
void F_GameSaveBuffer(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // The argument is a buffer's number, not a file name, so it is read as int32. The answer follows
  // the same rule as F_GameSave.
  SetReal(result, Run_SaveGameToBuffer(KXGetInt32Sat(a, 0)) ? 1 : 0);
}
void F_GameLoadBuffer(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // The buffer counterpart of F_GameLoad: the load is only queued here, so the buffer's content
  // may still be needed after the call returns.
  SetReal(result, Run_QueueLoadGame(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

// Room transitions are not supported.
void F_TransitionDefine(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { SetReal(result, -1); }
// Gives the same -1 as F_TransitionDefine, not the 1 or 0 of the other exists built-ins. The
// arguments are not looked at.
void F_TransitionExists(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { SetReal(result, -1); }

// Waits at most three seconds. The microseconds are worked out in 64 bits,
// so a long wait is capped rather than wrapped round into a short or
// negative one.
void F_Sleep(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // The cast is on the argument and not on the product, so the multiplication itself is done in 64
  // bits. A wait of 5000000 milliseconds gives 5000000000 microseconds, which is more than an
  // int32 can hold.
  Timing_Wait(int64_t(KXGetInt32Sat(a, 0)) * 1000);
}

// ---- activation ---------------------------------------------------------------------

void F_InstanceDeactivateAll(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // self is converted to an instance and passed with the flag, since the command may have to treat
  // the caller differently from the rest.
  Game_InstanceDeactivateAll(CInstance_From(self), KXGetBool(a, 0));
}

void F_InstanceDeactivateObject(RValue*, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // Here self stays an object reference and other goes with it, because the argument is a target
  // to be looked up and not a plain flag.
  Game_InstanceDeactivateObject(self, other, KXGetInt32Sat(a, 0));
}

void F_InstanceDeactivateRegion(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<6> a(args, argc);
  // Positions 0 to 3 are the region as floats and positions 4 and 5 are flags. Both flags are
  // bools, so exchanging them would compile without complaint.
  Game_InstanceDeactivateRegion(CInstance_From(self), KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2),
                                KXGetFloat(a, 3), KXGetBool(a, 4), KXGetBool(a, 5));
}

void F_InstanceDeactivateRegionSpecial(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<8> a(args, argc);
  // The first six arguments are read as in F_InstanceDeactivateRegion. The last two are passed by
  // address without conversion, so the callee sees their kind and decides how to read them. The
  // pointers should not be kept after the call.
  Game_InstanceDeactivateRegionSpecial(CInstance_From(self), KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2),
                                       KXGetFloat(a, 3), KXGetBool(a, 4), KXGetBool(a, 5), &a[6], &a[7]);
}

void F_InstanceActivateAll(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Game_InstanceActivateAll(); }

void F_InstanceActivateObject(RValue*, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // Passes self and other along with the target, in the same way as F_InstanceDeactivateObject.
  Game_ActivateObject(self, other, KXGetInt32Sat(a, 0));
}

void F_InstanceActivateRegion(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<5> a(args, argc);
  // Has one flag where F_InstanceDeactivateRegion has two, and passes no self, so the two argument
  // lists are not interchangeable.
  Game_InstanceActivateRegion(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2), KXGetFloat(a, 3),
                              KXGetBool(a, 4));
}

// The group in registration order: name, handler, argument count (-1 any),
// registered only outside the newer-runtime mode.
#define GAME_FUNCTIONS(X)                                                       \
  X("move_random", F_MoveRandom, 2, false)                                      \
  X("place_free", F_PlaceFree, 2, false)                                        \
  X("place_empty", F_PlaceEmpty, 2, false)                                      \
  X("place_meeting", F_PlaceMeeting, 3, false)                                  \
  X("place_snapped", F_PlaceSnapped, 2, false)                                  \
  X("move_snap", F_MoveSnap, 2, false)                                          \
  X("move_towards_point", F_MoveTowardsPoint, 3, false)                         \
  X("move_contact_solid", F_MoveContactSolid, 2, false)                         \
  X("move_contact_all", F_MoveContactAll, 2, false)                             \
  X("move_outside_solid", F_MoveOutsideSolid, 2, false)                         \
  X("move_outside_all", F_MoveOutsideAll, 2, false)                             \
  X("move_bounce", F_MoveBounce, 1, false)                                      \
  X("move_bounce_solid", F_MoveBounce, 1, false)                                \
  X("move_bounce_all", F_MoveBounceAll, 1, false)                               \
  X("move_wrap", F_MoveWrap, 3, false)                                          \
  X("motion_set", F_MotionSet, 2, false)                                        \
  X("motion_add", F_MotionAdd, 2, false)                                        \
  X("distance_to_point", F_DistanceToPoint, 2, false)                           \
  X("distance_to_object", F_DistanceToObject, 1, false)                         \
  X("path_start", F_PathStart, 4, false)                                        \
  X("path_end", F_PathEnd, 0, false)                                            \
  X("mp_linear_step", F_MpLinearStep, 4, false)                                 \
  X("mp_linear_path", F_MpLinearPath, 5, false)                                 \
  X("mp_linear_step_object", F_MpLinearStepObject, 4, false)                    \
  X("mp_linear_path_object", F_MpLinearPathObject, 5, false)                    \
  X("mp_potential_settings", F_MpPotentialSettings, 4, false)                   \
  X("mp_potential_step", F_MpPotentialStep, 4, false)                           \
  X("mp_potential_path", F_MpPotentialPath, 6, false)                           \
  X("mp_potential_step_object", F_MpPotentialStepObject, 4, false)              \
  X("mp_potential_path_object", F_MpPotentialPathObject, 6, false)              \
  X("mp_grid_create", F_MpGridCreate, 6, false)                                 \
  X("mp_grid_destroy", F_MpGridDestroy, 1, false)                               \
  X("mp_grid_clear_all", F_MpGridClearAll, 1, false)                            \
  X("mp_grid_clear_cell", F_MpGridClearCell, 3, false)                          \
  X("mp_grid_clear_rectangle", F_MpGridClearRectangle, 5, false)                \
  X("mp_grid_add_cell", F_MpGridAddCell, 3, false)                              \
  X("mp_grid_get_cell", F_MpGridGetCell, 3, false)                              \
  X("mp_grid_add_rectangle", F_MpGridAddRectangle, 5, false)                    \
  X("mp_grid_add_instances", F_MpGridAddInstances, 3, false)                    \
  X("mp_grid_path", F_MpGridPath, 7, false)                                     \
  X("mp_grid_draw", F_MpGridDraw, 1, false)                                     \
  X("mp_grid_to_ds_grid", F_MpGridToDsGrid, 1, false)                           \
  X("collision_point", F_CollisionPoint, 5, false)                              \
  X("collision_point_list", F_CollisionPointList, 7, false)                     \
  X("collision_rectangle", F_CollisionRectangle, 7, false)                      \
  X("collision_rectangle_list", F_CollisionRectangleList, 9, false)             \
  X("collision_circle", F_CollisionCircle, 6, false)                            \
  X("collision_circle_list", F_CollisionCircleList, 8, false)                   \
  X("collision_ellipse", F_CollisionEllipse, 7, false)                          \
  X("collision_ellipse_list", F_CollisionEllipseList, 9, false)                 \
  X("collision_line", F_CollisionLine, 7, false)                                \
  X("collision_line_list", F_CollisionLineList, 9, false)                       \
  X("instance_find", F_InstanceFind, 2, false)                                  \
  X("instance_exists", F_InstanceExists, 1, false)                              \
  X("instance_number", F_InstanceNumber, 1, false)                              \
  X("instance_position", F_InstancePosition, 3, false)                          \
  X("instance_position_list", F_InstancePositionList, 4, false)                 \
  X("instance_nearest", F_InstanceNearest, 3, false)                            \
  X("instance_furthest", F_InstanceFurthest, 3, false)                          \
  X("instance_place", F_InstancePlace, 3, false)                                \
  X("instance_place_list", F_InstancePlaceList, 5, false)                       \
  X("instance_create", F_InstanceCreate, 3, true)                               \
  X("instance_create_depth", F_InstanceCreateDepth, 4, false)                   \
  X("instance_create_layer", F_InstanceCreateLayer, 4, false)                   \
  X("instance_copy", F_InstanceCopy, 1, false)                                  \
  X("instance_change", F_InstanceChange, 2, false)                              \
  X("instance_destroy", F_InstanceDestroy, -1, false)                           \
  X("position_empty", F_PositionEmpty, 2, false)                                \
  X("position_meeting", F_PositionMeeting, 3, false)                            \
  X("position_destroy", F_PositionDestroy, 2, false)                            \
  X("position_change", F_PositionChange, 4, false)                              \
  X("instance_id_get", F_InstanceIdGet, 1, false)                               \
  X("instance_deactivate_all", F_InstanceDeactivateAll, 1, false)               \
  X("instance_deactivate_object", F_InstanceDeactivateObject, 1, false)         \
  X("instance_deactivate_region", F_InstanceDeactivateRegion, 6, false)         \
  X("instance_activate_all", F_InstanceActivateAll, 0, false)                   \
  X("instance_activate_object", F_InstanceActivateObject, 1, false)             \
  X("instance_activate_region", F_InstanceActivateRegion, 5, false)             \
  X("instance_deactivate_region_special", F_InstanceDeactivateRegionSpecial, 8, false) \
  X("room_goto", F_RoomGoto, 1, false)                                          \
  X("room_goto_previous", F_RoomGotoPrevious, 0, false)                         \
  X("room_goto_next", F_RoomGotoNext, 0, false)                                 \
  X("room_previous", F_RoomPrevious, 1, false)                                  \
  X("room_next", F_RoomNext, 1, false)                                          \
  X("room_restart", F_RoomRestart, 0, false)                                    \
  X("game_end", F_GameEnd, -1, false)                                           \
  X("game_restart", F_GameRestart, 0, false)                                    \
  X("game_load", F_GameLoad, 1, false)                                          \
  X("game_save", F_GameSave, 1, false)                                          \
  X("game_save_buffer", F_GameSaveBuffer, 1, false)                             \
  X("game_load_buffer", F_GameLoadBuffer, 1, false)                             \
  X("transition_define", F_TransitionDefine, 2, false)                          \
  X("transition_exists", F_TransitionExists, 1, false)                          \
  X("sleep", F_Sleep, 1, false)                                                 \
  X("point_in_rectangle", F_PointInRectangle, 6, false)                         \
  X("point_in_triangle", F_PointInTriangle, 8, false)                           \
  X("point_in_circle", F_PointInCircle, 5, false)                               \
  X("rectangle_in_rectangle", F_RectangleInRectangle, 8, false)                 \
  X("rectangle_in_triangle", F_RectangleInTriangle, 10, false)                  \
  X("rectangle_in_circle", F_RectangleInCircle, 7, false)

}  // namespace

// g_GameHeader must be filled in before this runs, because newerRuntime is read here once to
// choose the names and a later change would not alter what is registered. A new row's count has to
// match the size its handler gives BuiltinArgs, or be -1 when the handler checks argc itself.
void InitGameFunctions() {
// A row marked false is registered in either mode, as the first half of the test already decides
// it. instance_create is the only row marked true, so it is left out when newerRuntime is set,
// while instance_create_depth and instance_create_layer stay.
#define REGISTER_GAME_FUNCTION(name, handler, count, olderRuntimeOnly) \
  if (!(olderRuntimeOnly) || !g_GameHeader.newerRuntime) Code_Function_Add(name, handler, count);
  GAME_FUNCTIONS(REGISTER_GAME_FUNCTION)
#undef REGISTER_GAME_FUNCTION
}
