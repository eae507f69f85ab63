#include "world/movement_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/random.h"
#include "assets/sprite.h"
#include "value/instance.h"
#include "world/collision_queries.h"
#include "world/instance_geometry.h"
#include "world/instance_iterator.h"
#include "world/room.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kDefaultSteps = 1000;
constexpr int32_t kBounceProbes = 35;
constexpr int32_t kRandomTries = 100;

// The unit step in a direction (screen y grows downwards).
void UnitStep(float direction, float* dx, float* dy) {
  const float a = direction * kPi / 180.0f;
  *dx = float(std::cos(double(a)));
  *dy = -float(std::sin(double(a)));
}

// A step count from a distance: 1000 for 0 or less, else the nearest integer.
int32_t StepCount(float max) {
  if (!(max > 0)) return kDefaultSteps;
  const double n = std::nearbyint(double(max));
  return n > double(INT32_MAX) ? INT32_MAX : int32_t(n);
}

// The nearest integer, ties to even, kept in the int32 range.
int64_t Nearest(float v) {
  if (!(v == v)) return 0;
  return int64_t(std::clamp(double(std::nearbyint(v)), double(INT32_MIN), double(INT32_MAX)));
}

// Whether an addition left a coordinate as it was (a NaN one stays NaN).
bool Unmoved(float next, float now) { return next == now || (next != next && now != now); }

// The walk's leaps start at this many steps and double while they are free.
constexpr int64_t kFirstLeap = 4;
// At most this many single steps pass before a leap is tried again.
constexpr int64_t kMaxHold = 64;

}  // namespace

bool Command_PositionFree(CInstance* self, float x, float y, bool all) {
  return all ? Command_PlaceEmpty(self, x, y, -3) : Command_PlaceFree(self, x, y);
}

float Command_AdvanceSteps(float x, float d, int64_t steps) {
  // Where x is a multiple of a spacing u shared by every float of an
  // interval (a binade, or the subnormals around zero), an addition whose
  // exact sum stays inside rounds to a multiple of u, so every addition adds
  // the same multiple of u: the nearest to d / u, or, on a tie, the one that
  // leaves the multiple even (and an even one stays even). Such a run is
  // taken at once; the step into the next interval is taken alone.
  while (steps > 0) {
    const float next = x + d;
    if (Unmoved(next, x)) return x;
    x = next;
    --steps;
    if (steps == 0 || !std::isfinite(x)) break;
    int exponent = 0;
    std::frexp(x, &exponent);  // |x| in [2^(exponent-1), 2^exponent)
    const bool subnormal = std::fabs(x) < std::numeric_limits<float>::min();
    const double u = std::ldexp(1.0, subnormal ? -149 : exponent - 24);
    // The multiples of u whose sums keep the spacing, x's sign side.
    int64_t lo = int64_t(1) << 23, hi = (int64_t(1) << 24) - 1;
    if (subnormal) {
      lo = -(int64_t(1) << 23) + 1;
      hi = (int64_t(1) << 23) - 1;
    } else if (x < 0) {
      std::swap(lo, hi);
      lo = -lo;
      hi = -hi;
    }
    const double r = double(d) / u;  // exact: a power of two apart
    if (!(std::fabs(r) < double(int64_t(1) << 25))) continue;  // leaves the interval at once
    const int64_t m = int64_t(double(x) / u);
    const double fl = std::floor(r);
    int64_t inc;
    if (r - fl == 0.5) {
      if (m & 1) continue;  // the next addition makes it even
      inc = int64_t(fl) + (int64_t(fl) & 1);
    } else {
      inc = int64_t(std::nearbyint(r));
    }
    if (inc == 0) return x;
    // Additions i = 0 .. j-1 have exact sums m + i * inc + r in [lo, hi].
    const double first = double(m) + r;
    if (first < double(lo) || first > double(hi)) continue;
    const double room = inc > 0 ? (double(hi) - first) : (first - double(lo));
    const int64_t j = std::min(steps, int64_t(std::floor(room / double(std::llabs(inc)))) + 1);
    x = float(double(m + j * inc) * u);
    steps -= j;
  }
  return x;
}

void Command_MoveContact(CInstance* self, float direction, float max, bool all) {
  const int32_t n = StepCount(max);
  float dx, dy;
  UnitStep(direction, &dx, &dy);
  if (!Command_PositionFree(self, self->i_x, self->i_y, all)) return;
  // A distance of millions of steps (a huge or infinite one from a script)
  // must not probe each: steps are taken in leaps while nothing the
  // instance could meet lies in the box it sweeps over them (each leap
  // lands where the single additions would), doubling while they are free,
  // and single probed steps are left for where something is near. A step
  // that no longer changes the position changes nothing after it either.
  // 64-bit counters: n may be int32's largest, and the count must not wrap.
  int64_t leap = kFirstLeap, hold = 0, holdNext = 1;
  for (int64_t done = 0; done < n;) {
    const float x = self->i_x + dx, y = self->i_y + dy;
    if (Unmoved(x, self->i_x) && Unmoved(y, self->i_y)) return;
    const int64_t k = std::min<int64_t>(leap, n - done);
    if (k > 1 && hold == 0) {
      const float lx = Command_AdvanceSteps(self->i_x, dx, k), ly = Command_AdvanceSteps(self->i_y, dy, k);
      if (Command_SweepFree(self, lx, ly, all)) {
        self->SetPosition(lx, ly);
        done += k;
        leap = k * 2;
        holdNext = 1;
        continue;
      }
      // Beside something whose box the way keeps touching, the leaps are
      // tried again after 1, 2, 4 ... single steps.
      if (k == 2) {
        hold = holdNext;
        holdNext = std::min(holdNext * 2, kMaxHold);
      }
      leap = std::max<int64_t>(k / 2, 2);
    } else if (hold > 0) {
      --hold;
    }
    if (!Command_PositionFree(self, x, y, all)) return;
    self->SetPosition(x, y);
    ++done;
  }
}

void Command_MoveOutside(CInstance* self, float direction, float max, bool all) {
  const int32_t n = StepCount(max);
  float dx, dy;
  UnitStep(direction, &dx, &dy);
  if (Command_PositionFree(self, self->i_x, self->i_y, all)) return;
  for (int64_t i = 1; i <= n; ++i) {
    self->SetPosition(self->i_x + dx, self->i_y + dy);
    if (Command_PositionFree(self, self->i_x, self->i_y, all)) return;
  }
}

void Command_MoveBounce(CInstance* self, bool precise, bool all) {
  bool stuck = false;
  if (!Command_PositionFree(self, self->i_x, self->i_y, all)) {
    self->SetPosition(self->i_xprevious, self->i_yprevious);
    stuck = true;
  }
  const float x = self->i_x, y = self->i_y;
  if (!precise) {
    const float hs = self->i_hspeed, vs = self->i_vspeed;
    const bool h = Command_PositionFree(self, x + hs, y, all);
    const bool v = Command_PositionFree(self, x, y + vs, all);
    const bool d = Command_PositionFree(self, x + hs, y + vs, all);
    if (!h && !v) {
      self->SetHSpeed(-hs);
      self->SetVSpeed(-vs);
    } else if (!h) {
      self->SetHSpeed(-hs);
    } else if (!v) {
      self->SetVSpeed(-vs);
    } else if (!d) {
      self->SetHSpeed(-hs);
      self->SetVSpeed(-vs);
    }
    return;
  }
  const float speed = self->i_speed;
  const float m = float(std::nearbyint(double(self->i_direction) / 10) * 10);
  bool hit = false;
  // The first free angle on one side of m, 10 degrees apart; the last one
  // probed when none is free.
  auto probe = [&](float sign) {
    float a = m;
    for (int32_t i = 1; i <= kBounceProbes; ++i) {
      a = m + sign * 10.0f * float(i);
      float dx, dy;
      UnitStep(a, &dx, &dy);
      if (Command_PositionFree(self, x + dx * speed, y + dy * speed, all)) return a;
      hit = true;
    }
    return a;
  };
  const float a1 = probe(-1.0f);
  const float a2 = probe(1.0f);
  if (stuck || hit) self->SetDirection(a1 + a2 + 180.0f - m);
}

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap) {
  float x = self->i_x, y = self->i_y;
  if (hsnap > 0) x = float(std::nearbyint(double(x) / hsnap) * hsnap);
  if (vsnap > 0) y = float(std::nearbyint(double(y) / vsnap) * vsnap);
  self->SetPosition(x, y);
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
  self->SetHSpeed(x - self->i_x);
  self->SetVSpeed(y - self->i_y);
  self->SetSpeed(speed);
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical) {
  CRoom* room = Room_Current();
  if (!room) return;
  float w = 0, h = 0;
  if (CSprite* s = Sprite_Exists(self->i_spriteindex) ? Sprite_Data(self->i_spriteindex) : nullptr) {
    w = float(s->m_width) * self->i_imagescalex;
    h = float(s->m_height) * self->i_imagescaley;
  }
  const float width = float(room->m_width), height = float(room->m_height);
  float x = self->i_x, y = self->i_y;
  if (horizontal) {
    if (self->i_hspeed < 0 && x < 0)
      x = width + x + w;
    else if (self->i_hspeed > 0 && x >= width)
      x = x - width - w;
  }
  if (vertical) {
    if (self->i_vspeed < 0 && y < 0)
      y = height + y + h;
    else if (self->i_vspeed > 0 && y >= height)
      y = y - height - h;
  }
  if (x != self->i_x || y != self->i_y) self->SetPosition(x, y);
}

void Game_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin) {
  CRoom* room = Room_Current();
  if (!room) return;
  const float width = float(room->m_width), height = float(room->m_height);
  if (horizontal) {
    float x = self->i_x;
    if (x < -margin) x = x + width + 2 * margin;
    if (x > width + margin) x = x - width - 2 * margin;
    if (x != self->i_x) self->SetPosition(x, self->i_y);
  }
  if (vertical) {
    float y = self->i_y;
    if (y < -margin) y = y + height + 2 * margin;
    if (y > height + margin) y = y - height - 2 * margin;
    if (y != self->i_y) self->SetPosition(self->i_x, y);
  }
}

void Game_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap) {
  CRoom* room = Room_Current();
  if (!room) return;
  int64_t lowX = 0, highX = room->m_width, lowY = 0, highY = room->m_height;
  if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex)) {
    if (self->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(self, true);
    const InstanceBBox& b = self->i_bbox;
    lowX = Nearest(self->i_x - float(b.left));
    highX = Nearest(float(room->m_width) + self->i_x - float(b.right));
    lowY = Nearest(self->i_y - float(b.top));
    highY = Nearest(float(room->m_height) + self->i_y - float(b.bottom));
  }
  // A place on one axis: low plus a random amount below the range. An empty
  // range (a box exactly as wide as the room) keeps the low end.
  auto pick = [](int64_t low, int64_t high, int32_t snap) {
    const int32_t range = int32_t(std::clamp<int64_t>(high - low, -INT32_MAX, INT32_MAX));
    int64_t v = std::clamp<int64_t>(low + Random_Int(range), INT32_MIN, INT32_MAX);
    if (snap > 0) v = v / snap * snap;
    return float(v);
  };
  for (int32_t i = 0; i < kRandomTries; ++i) {
    const float x = pick(lowX, highX, hsnap);
    const float y = pick(lowY, highY, vsnap);
    if (Command_PlaceFree(self, x, y)) {
      self->SetPosition(x, y);
      return;
    }
  }
}
