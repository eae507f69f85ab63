// The linear and potential-field planners: an instance steps toward a goal
// while avoiding collisions, in a straight line (linear) or by turning
// around what is in the way (potential field), and the path such stepping
// would follow is computed without moving the instance.
//
// What blocks a step: for the object -3, any instance (check all) or any
// solid instance; for an object or instance id, an instance of it.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

// The potential field's settings (process-wide).
struct MotionPotentialSettings {
  float maxRotation = 30.0f;  // degrees turned at most per step, and on the spot
  float rotationStep = 10.0f;  // degrees by which the search widens
  float lookAhead = 3.0f;      // multiple of the step at which the way ahead is tested
  bool rotateOnSpot = true;    // turn when no direction is free
};
const MotionPotentialSettings& Motion_GetPotentialSettings();
// Each float below 1 becomes 1.
void Motion_PotentialSettings(float maxRotation, float rotationStep, float lookAhead, bool rotateOnSpot);

// One step toward the goal; true when the goal is within one step (even when
// the step was blocked).
bool Motion_LinearStep(CInstance* self, float gx, float gy, float step, int32_t object, bool checkAll);
bool Motion_PotentialStep(CInstance* self, float gx, float gy, float step, int32_t object, bool checkAll);
// The path the steps would follow, written into the path; the instance ends
// where it started. True when the goal was reached.
bool Motion_LinearPath(CInstance* self, CPath* path, float gx, float gy, float step, int32_t object, bool checkAll);
bool Motion_PotentialPath(CInstance* self, CPath* path, float gx, float gy, float step, float factor,
                          int32_t object, bool checkAll);

// The most points a planned path takes: a plan that would need more fails.
constexpr int32_t kMotionMaxPathPoints = 1 << 20;
