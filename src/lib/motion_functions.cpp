// Arguments: coordinates, speeds, directions and step sizes as floats;
// grids, paths, cells, objects, snaps and end actions as int32; flags as
// bools. The planners and the grid path answer 1 or 0; a path argument that
// names no path is the script error "Trying to assign to a non-existing
// path." before anything else, and leaves the result as it was.
#include "lib/motion_functions.h"

#include "lib/builtin_support.h"
#include "value/arg_readers.h"
#include "value/instance.h"
#include "vm/vm_error.h"
#include "world/instance_behaviour.h"
#include "world/instance_iterator.h"
#include "world/motion_planners.h"
#include "world/movement_commands.h"
#include "world/mp_grid.h"
#include "world/path.h"

namespace {

// Null when self is no instance. The movement handlers then do nothing, and the planners answer 0.
CInstance* Self(KXObjectBase* self) { return CInstance_From(self); }

// The path of a path argument, or null after the script error.
CPath* PathArgument(RValue* a, int index) {
  // The existence test comes before the lookup, and null is returned explicitly because control
  // can come back from VM_Error. Callers must leave at once on null, without writing a result, to
  // keep the rule stated at the top of the file.
  const int32_t id = KXGetInt32Sat(a, index);
  if (!Path_Exists(id)) {
    VM_Error("Trying to assign to a non-existing path.");
    return nullptr;
  }
  return Path_Find(id);
}

void AnswerBool(RValue* result, bool b) { Builtin_SetReal(result, b ? 1 : 0); }

}  // namespace

// ---- movement --------------------------------------------------------------------------

void F_MoveRandom(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // The arguments are converted inside the if, so a self that is no instance leaves them unread.
  // Most movement handlers here follow this pattern.
  if (CInstance* inst = Self(self)) Game_MoveRandom(inst, KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1));
}

void F_MoveSnap(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  if (CInstance* inst = Self(self)) Command_MoveSnap(inst, KXGetFloat(a, 0), KXGetFloat(a, 1));
}

void F_MoveTowardsPoint(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  if (CInstance* inst = Self(self)) Command_MoveTowardsPoint(inst, KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2));
}

void F_MoveContactSolid(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // The closing false is all that separates this from F_MoveContactAll: it limits the command to
  // solid instances, where true takes in all of them.
  if (CInstance* inst = Self(self)) Command_MoveContact(inst, KXGetFloat(a, 0), KXGetFloat(a, 1), false);
}

void F_MoveContactAll(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  if (CInstance* inst = Self(self)) Command_MoveContact(inst, KXGetFloat(a, 0), KXGetFloat(a, 1), true);
}

void F_MoveOutsideSolid(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // Same convention as the contact pair: false for solid instances only, true for all.
  if (CInstance* inst = Self(self)) Command_MoveOutside(inst, KXGetFloat(a, 0), KXGetFloat(a, 1), false);
}

void F_MoveOutsideAll(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  if (CInstance* inst = Self(self)) Command_MoveOutside(inst, KXGetFloat(a, 0), KXGetFloat(a, 1), true);
}

// move_bounce and move_bounce_solid.
void F_MoveBounce(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  // The script's own flag comes first and the solid-or-all choice last. Both are bools, so
  // swapping them would still compile.
  if (CInstance* inst = Self(self)) Command_MoveBounce(inst, KXGetBool(a, 0), false);
}

void F_MoveBounceAll(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  if (CInstance* inst = Self(self)) Command_MoveBounce(inst, KXGetBool(a, 0), true);
}

void F_MoveWrap(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  if (CInstance* inst = Self(self)) Game_MoveWrap(inst, KXGetBool(a, 0), KXGetBool(a, 1), KXGetFloat(a, 2));
}

void F_MotionSet(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // Both values are read before self is looked at, and in script order, since declarators in one
  // declaration are evaluated from left to right.
  const float direction = KXGetFloat(a, 0), speed = KXGetFloat(a, 1);
  if (CInstance* inst = Self(self)) {
    // Replaces the motion through two separate setters, direction first and then speed, whereas
    // motion_add passes both values to a single call that combines them with the present motion.
    inst->SetDirection(direction);
    inst->SetSpeed(speed);
  }
}

void F_MotionAdd(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const float direction = KXGetFloat(a, 0), speed = KXGetFloat(a, 1);
  if (CInstance* inst = Self(self)) inst->AddMotion(direction, speed);
}

void F_PathStart(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<4> a(args, argc);
  // The path stays a plain number here and does not go through PathArgument, so this handler
  // itself raises no script error for an id that names no path.
  const int32_t path = KXGetInt32Sat(a, 0);
  const float speed = KXGetFloat(a, 1);
  const int32_t endAction = KXGetInt32Sat(a, 2);
  const bool absolute = KXGetBool(a, 3);
  // The script's flag is passed on inverted, because CInstance_StartPath takes the opposite sense:
  // an absolute argument of true arrives as false.
  if (CInstance* inst = Self(self)) CInstance_StartPath(inst, path, speed, 1, 0, !absolute, endAction);
}

void F_PathEnd(RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  // A path is ended by starting path -1, so starting and ending share one routine. The script's
  // arguments play no part.
  if (CInstance* inst = Self(self)) CInstance_StartPath(inst, -1, 0, 1, 0, false, 0);
}

// ---- linear and potential-field planners -------------------------------------------------

namespace {

// What blocks a planner: the -3 forms read check-all from the argument, the
// _object forms the object (and stop at any instance of it).
struct Blocker {
  // Either the object id from the script or the fixed -3 of the plain forms.
  int32_t object;
  // Comes from the script only in the plain forms; the _object forms set it to true.
  bool checkAll;
};
// Both kinds of handler keep the blocker in the same argument slot but read it differently. With
// 12 in that slot, the _object form gives {12, true}; the plain form takes the slot as a bool, so
// 1 gives {-3, true} and 0 gives {-3, false}.
template <bool kObject>
Blocker ReadBlocker(RValue* a, int index) {
  if constexpr (kObject) return {KXGetInt32Sat(a, index), true};
  return {-3, KXGetBool(a, index)};
}

// goal x, goal y, step size, blocker.
template <bool kObject, bool (*kPlanner)(CInstance*, float, float, float, int32_t, bool)>
void PlannerStep(RValue* result, KXObjectBase* self, int argc, RValue* args) {
  BuiltinArgs<4> a(args, argc);
  // All arguments are converted before self is examined, so this happens even when the answer will
  // be 0 for want of an instance.
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1), step = KXGetFloat(a, 2);
  const Blocker b = ReadBlocker<kObject>(a, 3);
  CInstance* inst = Self(self);
  // The && keeps the planner from being called with a null instance and turns that case into the
  // answer 0.
  AnswerBool(result, inst && kPlanner(inst, x, y, step, b.object, b.checkAll));
}

// path, goal x, goal y, step size, [factor,] blocker.
template <bool kObject, bool kPotential>
void PlannerPath(RValue* result, KXObjectBase* self, int argc, RValue* args) {
  // Sized for the longest form, the potential path, which reads up to index 5; the linear forms
  // stop at index 4.
  BuiltinArgs<6> a(args, argc);
  // Checked before any other argument is read, so a bad path is the first thing reported.
  CPath* path = PathArgument(a, 0);
  if (!path) return;
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2), step = KXGetFloat(a, 3);
  // The linear forms have no factor argument. The 0 only fills the variable and is not passed to
  // Motion_LinearPath.
  const float factor = kPotential ? KXGetFloat(a, 4) : 0.0f;
  // The factor pushes the blocker one place along: linear calls are path, x, y, step, blocker at 0
  // to 4, while potential calls have the factor at 4 and the blocker at 5.
  const Blocker b = ReadBlocker<kObject>(a, kPotential ? 5 : 4);
  CInstance* inst = Self(self);
  // The two planners differ in their parameter lists, so a bool picks between them here, while
  // PlannerStep can take its planner as a template argument.
  const bool reached = inst && (kPotential ? Motion_PotentialPath(inst, path, x, y, step, factor, b.object, b.checkAll)
                                           : Motion_LinearPath(inst, path, x, y, step, b.object, b.checkAll));
  AnswerBool(result, reached);
}

}  // namespace

void F_MpLinearStep(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  // The first template argument chooses how the blocker is read and the second which planner runs.
  // This and the seven similar handlers add nothing else, except that they drop the other
  // instance, which no planner takes.
  PlannerStep<false, Motion_LinearStep>(result, self, argc, args);
}

void F_MpLinearStepObject(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  PlannerStep<true, Motion_LinearStep>(result, self, argc, args);
}

void F_MpLinearPath(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  // Here the second template argument is kPotential, so false selects the linear planner without a
  // factor.
  PlannerPath<false, false>(result, self, argc, args);
}

void F_MpLinearPathObject(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  PlannerPath<true, false>(result, self, argc, args);
}

void F_MpPotentialSettings(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<4> a(args, argc);
  // No instance is passed, so these settings are not tied to the caller. The potential step and
  // path handlers have no arguments for them.
  Motion_PotentialSettings(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2), KXGetBool(a, 3));
}

void F_MpPotentialStep(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  PlannerStep<false, Motion_PotentialStep>(result, self, argc, args);
}

void F_MpPotentialStepObject(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  PlannerStep<true, Motion_PotentialStep>(result, self, argc, args);
}

void F_MpPotentialPath(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  // Unlike the linear path forms, this one expects the factor between the step size and the
  // blocker.
  PlannerPath<false, true>(result, self, argc, args);
}

void F_MpPotentialPathObject(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  PlannerPath<true, true>(result, self, argc, args);
}

// ---- grids -------------------------------------------------------------------------------

void F_MpGridCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<6> a(args, argc);
  // The answer is the grid's id, which the other mp_grid_ built-ins take as argument 0.
  Builtin_SetReal(result, MPGrid_Create(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2), KXGetInt32Sat(a, 3),
                                        KXGetInt32Sat(a, 4), KXGetInt32Sat(a, 5)));
}

void F_MpGridDestroy(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  MPGrid_Destroy(KXGetInt32Sat(a, 0));
}

void F_MpGridClearAll(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  MPGrid_ClearAll(KXGetInt32Sat(a, 0));
}

void F_MpGridClearCell(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  MPGrid_ClearCell(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2));
}

void F_MpGridClearRectangle(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<5> a(args, argc);
  MPGrid_ClearRectangle(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2), KXGetInt32Sat(a, 3), KXGetInt32Sat(a, 4));
}

void F_MpGridAddCell(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  MPGrid_AddCell(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2));
}

void F_MpGridGetCell(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  // Passes the cell's number on as it is and not through AnswerBool, so a value other than 0 or 1
  // reaches the script unchanged.
  Builtin_SetReal(result, MPGrid_GetCell(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2)));
}

void F_MpGridAddRectangle(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<5> a(args, argc);
  MPGrid_AddRectangle(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2), KXGetInt32Sat(a, 3), KXGetInt32Sat(a, 4));
}

void F_MpGridAddInstances(RValue*, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  const int32_t grid = KXGetInt32Sat(a, 0), target = KXGetInt32Sat(a, 1);
  const bool precise = KXGetBool(a, 2);
  // Tested once before the walk, so an unknown grid costs no iteration and raises no error from
  // this handler.
  if (!MPGrid_Get(grid)) return;
  CInstanceIterator it;
  // Current is asked again on every round, and a null from it ends the loop, so a target that
  // matches nothing adds nothing.
  for (it.Init(target, self, other, false); KXObjectBase* o = it.Current(); it.Next()) {
    CInstance* inst = CInstance_From(o);
    // The iterator yields general objects, so each must prove to be an instance, and a live one,
    // before it may block cells.
    if (inst && Instance_IsLive(inst)) MPGrid_AddInstance(grid, inst, precise);
  }
}

void F_MpGridPath(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<7> a(args, argc);
  // The path is argument 1 here, after the grid, but it is still checked first: a bad path raises
  // its error before the grid id is read.
  CPath* path = PathArgument(a, 1);
  if (!path) return;
  const int32_t grid = KXGetInt32Sat(a, 0);
  // Start and goal are read as int32, unlike the float goals of the planners above.
  const int32_t sx = KXGetInt32Sat(a, 2), sy = KXGetInt32Sat(a, 3), gx = KXGetInt32Sat(a, 4), gy = KXGetInt32Sat(a, 5);
  AnswerBool(result, MPGrid_Path(grid, path, sx, sy, gx, gy, KXGetBool(a, 6)));
}

void F_MpGridDraw(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  MPGrid_Draw(KXGetInt32Sat(a, 0));
}

void F_MpGridToDsGrid(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  // The two ids belong to different tables: argument 0 is the planning grid to copy from, argument
  // 1 the data-structure grid that receives the cells.
  MPGrid_ToDsGrid(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1));
}
