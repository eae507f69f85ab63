// The motion built-ins of the "Game.." group: movement commands, motion
// vectors, starting and ending paths, motion-planning grids and the linear
// and potential-field planners. InitGameFunctions registers them
// (lib/game_functions).
#pragma once

class KXObjectBase;
struct RValue;

#define MOTION_FUNCTION_HANDLERS(X)                                                                               \
  X(F_MoveRandom) X(F_MoveSnap) X(F_MoveTowardsPoint) X(F_MoveContactSolid) X(F_MoveContactAll)                   \
  X(F_MoveOutsideSolid) X(F_MoveOutsideAll) X(F_MoveBounce) X(F_MoveBounceAll) X(F_MoveWrap) X(F_MotionSet)       \
  X(F_MotionAdd) X(F_PathStart) X(F_PathEnd) X(F_MpLinearStep) X(F_MpLinearPath) X(F_MpLinearStepObject)          \
  X(F_MpLinearPathObject) X(F_MpPotentialSettings) X(F_MpPotentialStep) X(F_MpPotentialPath)                      \
  X(F_MpPotentialStepObject) X(F_MpPotentialPathObject) X(F_MpGridCreate) X(F_MpGridDestroy) X(F_MpGridClearAll)  \
  X(F_MpGridClearCell) X(F_MpGridClearRectangle) X(F_MpGridAddCell) X(F_MpGridGetCell) X(F_MpGridAddRectangle)    \
  X(F_MpGridAddInstances) X(F_MpGridPath) X(F_MpGridDraw) X(F_MpGridToDsGrid)

#define DECLARE_MOTION_HANDLER(name) \
  void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
MOTION_FUNCTION_HANDLERS(DECLARE_MOTION_HANDLER)
#undef DECLARE_MOTION_HANDLER
