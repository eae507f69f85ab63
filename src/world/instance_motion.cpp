// One step of an instance's motion: friction and gravity, added motion
// vectors and following a path. Velocity is kept in both forms (hspeed and
// vspeed, direction and speed) through UpdateHVSpeed and
// UpdateDirectionSpeed. Screen y grows downward, so direction 90 is up.
#include <cmath>

#include "value/instance.h"
#include "world/path.h"

namespace {

constexpr double kPi = 3.1415927f;  // the float value of pi, as angles have always used

double Radians(double degrees) { return degrees * kPi / 180.0; }

enum PathEndAction : int32_t { PATH_STOP = 0, PATH_RESTART = 1, PATH_CONTINUE = 2, PATH_REVERSE = 3 };

}  // namespace

void CInstance::ApplyFrictionGravity() {
  if (i_friction != 0.0f && i_speed != 0.0f) {
    const float s = i_speed;
    float n = s > 0.0f ? s - i_friction : s + i_friction;
    if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) n = 0.0f;
    if (n != s) {
      i_speed = n;
      UpdateHVSpeed();
    }
  }
  if (i_gravity != 0.0f) {
    const double a = Radians(i_gravitydir);
    i_hspeed = static_cast<float>(i_hspeed + std::cos(a) * i_gravity);
    i_vspeed = static_cast<float>(i_vspeed - std::sin(a) * i_gravity);
    UpdateDirectionSpeed();
  }
}

void CInstance::AddMotion(float direction, float speed) {
  const double a = Radians(direction);
  i_hspeed = static_cast<float>(i_hspeed + std::cos(a) * speed);
  i_vspeed = static_cast<float>(i_vspeed - std::sin(a) * speed);
  UpdateDirectionSpeed();
}

bool CInstance::AdvancePath() {
  CPathTimelineState* p = m_pPathAndTimeline;
  if (!p) return false;
  CPath* path = Path_Find(p->pathIndex);
  if (!path) return false;
  const float length = path->GetLength();
  if (!(length > 0.0f)) return false;

  const double a = Radians(p->pathOrientation);
  const double c = std::cos(a), s = std::sin(a);
  float px, py, factor;
  path->GetPosition(p->pathPosition, &px, &py, &factor);
  const double k = factor / (static_cast<double>(p->pathScale) * 100.0);
  double step = p->pathSpeed * k / length;
  // A path of scale 0 with speed 0 would give 0 x infinity: the instance
  // stays where it is instead of taking a NaN position.
  if (std::isnan(step)) step = 0.0;
  SetPathPosition(static_cast<float>(p->pathPosition + step));

  bool reached = false;
  float pos = p->pathPosition;
  if (!(pos > 0.0f && pos < 1.0f)) {
    reached = p->pathSpeed != 0.0f;
    const bool atStart = pos < 0.0f || (pos == 0.0f && p->pathSpeed < 0.0f);
    const bool atEnd = pos > 1.0f || (pos == 1.0f && p->pathSpeed > 0.0f);
    switch (p->pathEndAction) {
      case PATH_STOP:
        if (atStart) {
          p->pathPosition = 0.0f;
          SetPathIndex(-1);
        } else if (atEnd) {
          p->pathPosition = 1.0f;
          SetPathIndex(-1);
        }
        break;
      case PATH_RESTART:
        if (atStart)
          p->pathPosition = pos + 1.0f;
        else if (atEnd)
          p->pathPosition = pos - 1.0f;
        break;
      case PATH_CONTINUE: {
        const double dx = path->GetX(1.0f) - path->GetX(0.0f);
        const double dy = path->GetY(1.0f) - path->GetY(0.0f);
        const double ex = (c * dx + s * dy) * p->pathScale;
        const double ey = (c * dy - s * dx) * p->pathScale;
        if (atStart) {
          p->pathPosition = pos + 1.0f;
          p->pathXStart = static_cast<float>(p->pathXStart - ex);
          p->pathYStart = static_cast<float>(p->pathYStart - ey);
        } else if (atEnd) {
          p->pathPosition = pos - 1.0f;
          p->pathXStart = static_cast<float>(p->pathXStart + ex);
          p->pathYStart = static_cast<float>(p->pathYStart + ey);
        }
        break;
      }
      case PATH_REVERSE:
        if (atStart) {
          p->pathPosition = -pos;
          p->pathSpeed = std::fabs(p->pathSpeed);
        } else if (atEnd) {
          p->pathPosition = 2.0f - pos;
          p->pathSpeed = -std::fabs(p->pathSpeed);
        }
        break;
      default:
        p->pathPosition = 1.0f;
        SetPathIndex(-1);
        break;
    }
  }

  // Target: the point at the position relative to the path's start, turned
  // by the orientation, scaled and placed at the start offsets.
  float tx0, ty0, unused;
  path->GetPosition(p->pathPosition, &tx0, &ty0, &unused);
  const double rx = tx0 - path->GetX(0.0f);
  const double ry = ty0 - path->GetY(0.0f);
  const float tx = static_cast<float>((c * rx + s * ry) * p->pathScale + p->pathXStart);
  const float ty = static_cast<float>((c * ry - s * rx) * p->pathScale + p->pathYStart);

  // The heading shows the path's direction; the speeds end at 0 so that the
  // movement pass does not move the instance a second time.
  if (tx - i_x != i_hspeed) {
    i_hspeed = tx - i_x;
    UpdateDirectionSpeed();
  }
  if (ty - i_y != i_vspeed) {
    i_vspeed = ty - i_y;
    UpdateDirectionSpeed();
  }
  if (i_speed != 0.0f) {
    i_speed = 0.0f;
    UpdateHVSpeed();
  }
  SetPosition(tx, ty);
  return reached;
}
