/*
 * Steps an instance toward a goal and plans whole paths by running those same steps on the real
 * instance, recording each position it reaches. The planners hold a PlanScope, so the instance
 * gets its position and direction back however the plan ends. Every candidate place is tested
 * through Free, and the potential step tries directions fanning out from the goal's, under
 * settings shared by the process. A step reports true once the goal is within one step, blocked or
 * not, and the planners end on that result and add the goal as the last point.
 */
#include "world/motion_planners.h"

#include <cmath>

#include "value/instance.h"
#include "world/collision_queries.h"
#include "world/path.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPathSpeed = 100.0f;
// A potential path whose length stops growing for more steps than this fails.
constexpr int32_t kStillSteps = 100;

MotionPotentialSettings g_Potential;

// Degrees from (x1, y1) to (x2, y2), counter-clockwise on screen.
float DirectionTo(float x1, float y1, float x2, float y2) {
  if (x2 == x1) return y2 > y1 ? 270.0f : (y2 < y1 ? 90.0f : 0.0f);
  const float a = float(std::atan2(double(y2 - y1), double(x2 - x1))) * 180.0f / kPi;
  // atan2 works with y downwards, so the sign is turned round: a goal at offset (1, -1) gives a =
  // -45 and returns 45, one at (1, 1) gives 45 and returns 315.
  return a <= 0 ? -a : 360.0f - a;
}

float Distance(float x1, float y1, float x2, float y2) {
  return float(std::sqrt(double(x2 - x1) * (x2 - x1) + double(y2 - y1) * (y2 - y1)));
}

// Whether a goal and the planner's start are places at all: a NaN or an
// infinity has no way toward it (each step would land at NaN and the path
// would fill with such points up to its bound).
bool Reachable(const CInstance* self, float gx, float gy) {
  return std::isfinite(gx) && std::isfinite(gy) && std::isfinite(self->i_x) && std::isfinite(self->i_y);
}

bool Free(CInstance* self, float x, float y, int32_t object, bool checkAll) {
  // checkAll matters only for -3; with a specific object it is ignored.
  if (object == -3) return checkAll ? Command_PlaceEmpty(self, x, y, -3) : Command_PlaceFree(self, x, y);
  return !Command_PlaceMeeting(self, object, x, y);
}

// An angle brought into 0 .. 360 (0 itself becomes 360).
float Wrap(float a) {
  if (!std::isfinite(a)) return a;
  // fmod comes first because taking 360 from a huge float may not change it, and the loops below
  // would not end.
  a = std::fmod(a, 360.0f);
  while (a <= 0) a += 360.0f;
  while (a >= 360.0f) a -= 360.0f;
  return a == 0 ? 360.0f : a;
}

// The unit step in a direction (screen y grows downwards).
void Unit(float degrees, float* dx, float* dy) {
  const float r = degrees * kPi / 180.0f;
  *dx = float(std::cos(double(r)));
  *dy = -float(std::sin(double(r)));
}

// One try of the potential step in direction a: within the turn allowed,
// the way ahead and the step both free.
bool TryDirection(CInstance* self, float a, float step, int32_t object, bool checkAll) {
  float c = std::fmod(self->i_direction, 360.0f);
  if (c < 0) c += 360.0f;
  float turn = std::fabs(c - Wrap(a));
  // The shorter way round: facing 350 and trying 10 differ by 340, which is a turn of 20.
  if (turn > 180.0f) turn = 360.0f - turn;
  // The limit is measured from the current direction, not the goal's: facing 0 with the goal at
  // 90, the default 30 refuses each try until the search has come down to 30.
  if (turn > g_Potential.maxRotation) return false;
  float dx, dy;
  Unit(a, &dx, &dy);
  const float ahead = g_Potential.lookAhead * step;
  // Only two places are tested, the look-ahead and the landing place: with step 4 and lookAhead 3
  // these are 12 and 4 away, and nothing between them is checked.
  if (!Free(self, self->i_x + dx * ahead, self->i_y + dy * ahead, object, checkAll)) return false;
  const float x = self->i_x + dx * step, y = self->i_y + dy * step;
  if (!Free(self, x, y, object, checkAll)) return false;
  self->SetDirection(a);
  self->SetPosition(x, y);
  return true;
}

// Puts the planning instance back where it started.
class PlanScope {
 public:
  explicit PlanScope(CInstance* self) : m_self(self), m_x(self->i_x), m_y(self->i_y), m_direction(self->i_direction) {}
  ~PlanScope() {
    m_self->SetPosition(m_x, m_y);
    m_self->SetDirection(m_direction);
  }
  PlanScope(const PlanScope&) = delete;
  PlanScope& operator=(const PlanScope&) = delete;
  float X() const { return m_x; }
  float Y() const { return m_y; }

 private:
  CInstance* m_self;
  float m_x, m_y, m_direction;
};

void StartPath(CPath* path) {
  path->Clear();
  path->SetKind(PATH_KIND_STRAIGHT);
  path->SetClosed(false);
}

}  // namespace

const MotionPotentialSettings& Motion_GetPotentialSettings() { return g_Potential; }

void Motion_PotentialSettings(float maxRotation, float rotationStep, float lookAhead, bool rotateOnSpot) {
  // NaN and infinities become 1 too. The search loop in Motion_PotentialStep needs a rotation step
  // that advances it.
  auto atLeastOne = [](float v) { return v < 1.0f || !std::isfinite(v) ? 1.0f : v; };
  g_Potential.maxRotation = atLeastOne(maxRotation);
  g_Potential.rotationStep = atLeastOne(rotationStep);
  g_Potential.lookAhead = atLeastOne(lookAhead);
  g_Potential.rotateOnSpot = rotateOnSpot;
}

bool Motion_LinearStep(CInstance* self, float gx, float gy, float step, int32_t object, bool checkAll) {
  const float x = self->i_x, y = self->i_y;
  if (!Reachable(self, gx, gy)) return false;
  if (x == gx && y == gy) return true;
  const float dist = Distance(x, y, gx, gy);
  bool reached = false;
  float tx = gx, ty = gy;
  if (step >= dist) {
    reached = true;
  } else {
    tx = x + (gx - x) * step / dist;
    ty = y + (gy - y) * step / dist;
  }
  // A blocked step changes neither direction nor position, which is how Motion_LinearPath notices
  // that it is stuck.
  if (Free(self, tx, ty, object, checkAll)) {
    self->SetDirection(DirectionTo(x, y, tx, ty));
    self->SetPosition(tx, ty);
  }
  return reached;
}

bool Motion_PotentialStep(CInstance* self, float gx, float gy, float step, int32_t object, bool checkAll) {
  const float x = self->i_x, y = self->i_y;
  if (!Reachable(self, gx, gy)) return false;
  if (x == gx && y == gy) return true;
  // The last step goes straight to the goal, without the turn limit or the look-ahead.
  if (step >= Distance(x, y, gx, gy)) {
    if (Free(self, gx, gy, object, checkAll)) {
      self->SetDirection(DirectionTo(x, y, gx, gy));
      self->SetPosition(gx, gy);
    }
    return true;
  }
  const float g = DirectionTo(x, y, gx, gy);
  // The rotation step is at least 1, so the widening ends.
  for (float s = 0; s < 180.0f; s += g_Potential.rotationStep) {
    // The smaller angle goes first, so it wins when both sides are free: for a goal at 90 with the
    // default step the order is 90, 80, 100, 70, 110.
    if (TryDirection(self, g - s, step, object, checkAll)) return false;
    if (TryDirection(self, g + s, step, object, checkAll)) return false;
  }
  // Turning moves the window of directions that the limit allows, so a later step can try others
  // from the same place.
  if (g_Potential.rotateOnSpot) self->SetDirection(self->i_direction + g_Potential.maxRotation);
  return false;
}

bool Motion_LinearPath(CInstance* self, CPath* path, float gx, float gy, float step, int32_t object, bool checkAll) {
  if (!path || !(step > 0)) return false;
  PlanScope scope(self);
  // From here the path's old points are gone even if the plan fails; the refusal above leaves them
  // alone.
  StartPath(path);
  if (!Reachable(self, gx, gy)) return false;
  while (path->GetPointCount() < kMotionMaxPathPoints) {
    const float x = self->i_x, y = self->i_y;
    path->AddPoint(x, y, kPathSpeed);
    if (Motion_LinearStep(self, gx, gy, step, object, checkAll)) {
      path->AddPoint(gx, gy, kPathSpeed);
      return true;
    }
    // The next step would start from the same place and fail the same way, so the plan ends here.
    if (self->i_x == x && self->i_y == y) return false;
  }
  return false;
}

bool Motion_PotentialPath(CInstance* self, CPath* path, float gx, float gy, float step, float factor,
                          int32_t object, bool checkAll) {
  if (!path || !(factor >= 1) || !(step > 0)) return false;
  PlanScope scope(self);
  const float longest = Distance(scope.X(), scope.Y(), gx, gy) * factor;
  StartPath(path);
  if (!Reachable(self, gx, gy)) return false;
  path->AddPoint(self->i_x, self->i_y, kPathSpeed);
  float lastLength = path->GetLength();
  int32_t still = 0;
  while (!Motion_PotentialStep(self, gx, gy, step, object, checkAll)) {
    path->AddPoint(self->i_x, self->i_y, kPathSpeed);
    const float length = path->GetLength();
    // The length is checked before the goal is added, so the final stretch does not count: a goal
    // 100 away with factor 4 allows 400 up to the last stepped point.
    if (length > longest || path->GetPointCount() >= kMotionMaxPathPoints) return false;
    // Standing still is not failure yet, as the instance may be turning on the spot; at 30 degrees
    // a step, a full circle takes 12 steps.
    still = length == lastLength ? still + 1 : 0;
    if (still > kStillSteps) return false;
    lastLength = length;
  }
  path->AddPoint(gx, gy, kPathSpeed);
  return true;
}
