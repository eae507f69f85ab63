// The gesture setting built-ins: eleven setters with one argument and eleven
// getters without. Times are given in seconds and kept in microseconds;
// distances in inches, speeds in inches per second, angles in degrees. No
// value is limited to a range, but a time past the microsecond count's ends
// stops there.
#include <cstdint>

#include "base/saturate.h"
#include "input/gesture.h"
#include "input/input_builtins.h"
#include "value/arg_readers.h"
#include "vm/code_function.h"

namespace {

// Refers to the one shared settings object, so a value a setter writes is what the next getter
// call returns; the built-ins keep no copy of their own.
GestureSettings& S() { return Gesture_Settings(); }

// Scales to microseconds while still a double and converts last: 0.16 seconds becomes 160000. The
// conversion saturates because a plain cast of a double beyond the int64_t range is undefined in
// C++.
void SetTime(int64_t& field, RValue* args, int argc) {
  BuiltinArgs<1> a(args, argc);
  field = Saturate_ToInt64(KXGetReal(a, 0) * 1000000.0);
}
// The field is a 32-bit float, so a script may not read back exactly what it set: 0.1 returns as
// about 0.1000000015.
void SetFloat(float& field, RValue* args, int argc) {
  BuiltinArgs<1> a(args, argc);
  field = KXGetFloat(a, 0);
}

// Defines a setter and getter pair for one int64_t time field. The bodies use args, argc and
// result, which are parameter names supplied by INPUT_BUILTIN, so renaming them there breaks these
// macros. The getter undoes the scaling of SetTime: 160000 reads as 0.16.
#define GESTURE_TIME(setter, getter, field)                                   \
  INPUT_BUILTIN(setter) { SetTime(S().field, args, argc); }                    \
  INPUT_BUILTIN(getter) { Builtin_SetReal(result, double(S().field) / 1000000.0); }
// The same pair for a float field, passed through without a change of unit.
#define GESTURE_FLOAT(setter, getter, field)                                  \
  INPUT_BUILTIN(setter) { SetFloat(S().field, args, argc); }                   \
  INPUT_BUILTIN(getter) { Builtin_SetReal(result, S().field); }

GESTURE_TIME(F_GestureDragTime, F_GestureGetDragTime, dragTime)
GESTURE_FLOAT(F_GestureDragDistance, F_GestureGetDragDistance, dragDistance)
GESTURE_FLOAT(F_GestureFlickSpeed, F_GestureGetFlickSpeed, flickSpeed)
GESTURE_TIME(F_GestureDoubleTapTime, F_GestureGetDoubleTapTime, doubleTapTime)
GESTURE_FLOAT(F_GestureDoubleTapDistance, F_GestureGetDoubleTapDistance, doubleTapDistance)
GESTURE_FLOAT(F_GesturePinchDistance, F_GestureGetPinchDistance, pinchDistance)
GESTURE_FLOAT(F_GesturePinchAngleTowards, F_GestureGetPinchAngleTowards, pinchAngleTowards)
GESTURE_FLOAT(F_GesturePinchAngleAway, F_GestureGetPinchAngleAway, pinchAngleAway)
GESTURE_TIME(F_GestureRotateTime, F_GestureGetRotateTime, rotateTime)
GESTURE_FLOAT(F_GestureRotateAngle, F_GestureGetRotateAngle, rotateAngle)

INPUT_BUILTIN(F_GestureTapCount) {
  BuiltinArgs<1> a(args, argc);
  // Written out by hand because this setting is a bool, which neither macro handles.
  S().tapCount = KXGetBool(a, 0);
}
// Scripts get the number 1 or 0 here, not a boolean value.
INPUT_BUILTIN(F_GestureGetTapCount) { Builtin_SetReal(result, S().tapCount ? 1 : 0); }

#undef GESTURE_TIME
#undef GESTURE_FLOAT

}  // namespace

// A new setting needs a field in GestureSettings, a macro line above and two entries here. The
// last argument is the argument count: 1 for setters, which read argument 0, and 0 for getters.
void InitGestureFunctions() {
  Code_Function_Add("gesture_drag_time", F_GestureDragTime, 1);
  Code_Function_Add("gesture_drag_distance", F_GestureDragDistance, 1);
  Code_Function_Add("gesture_flick_speed", F_GestureFlickSpeed, 1);
  Code_Function_Add("gesture_double_tap_time", F_GestureDoubleTapTime, 1);
  Code_Function_Add("gesture_double_tap_distance", F_GestureDoubleTapDistance, 1);
  Code_Function_Add("gesture_pinch_distance", F_GesturePinchDistance, 1);
  Code_Function_Add("gesture_pinch_angle_towards", F_GesturePinchAngleTowards, 1);
  Code_Function_Add("gesture_pinch_angle_away", F_GesturePinchAngleAway, 1);
  Code_Function_Add("gesture_rotate_time", F_GestureRotateTime, 1);
  Code_Function_Add("gesture_rotate_angle", F_GestureRotateAngle, 1);
  Code_Function_Add("gesture_tap_count", F_GestureTapCount, 1);
  Code_Function_Add("gesture_get_drag_time", F_GestureGetDragTime, 0);
  Code_Function_Add("gesture_get_drag_distance", F_GestureGetDragDistance, 0);
  Code_Function_Add("gesture_get_flick_speed", F_GestureGetFlickSpeed, 0);
  Code_Function_Add("gesture_get_double_tap_time", F_GestureGetDoubleTapTime, 0);
  Code_Function_Add("gesture_get_double_tap_distance", F_GestureGetDoubleTapDistance, 0);
  Code_Function_Add("gesture_get_pinch_distance", F_GestureGetPinchDistance, 0);
  Code_Function_Add("gesture_get_pinch_angle_towards", F_GestureGetPinchAngleTowards, 0);
  Code_Function_Add("gesture_get_pinch_angle_away", F_GestureGetPinchAngleAway, 0);
  Code_Function_Add("gesture_get_rotate_time", F_GestureGetRotateTime, 0);
  Code_Function_Add("gesture_get_rotate_angle", F_GestureGetRotateAngle, 0);
  Code_Function_Add("gesture_get_tap_count", F_GestureGetTapCount, 0);
}
