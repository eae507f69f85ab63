// Paths: polylines or smoothed curves through control points (x, y and a
// speed factor) that instances follow, that the motion planners write and
// that the path built-ins edit; the path table with its PATH chunk reader.
//
// Every change of points, kind, closed or precision recomputes the computed
// point list and its length; readers use only the computed list. A path is
// never renumbered: deletion leaves an empty slot and new paths take the next
// index.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPathPoint {
  float x, y, speed;
};
struct CPathComputedPoint {
  float x, y, speed, distance;  // distance from the start along the list
};

enum : int32_t { PATH_KIND_STRAIGHT = 0, PATH_KIND_SMOOTH = 1 };
// The most control points a path grows to by appending paths.
constexpr int32_t kPathMaxAppendedPoints = 1 << 20;

// Smoothing refines each corner at most this deep (the precision setter's
// upper bound; a stored precision outside 0 to 8 smooths as if clamped).
constexpr int32_t kPathMaxPrecision = 8;

class CPath {
 public:
  CPath() = default;
  ~CPath();
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;

  // Appends a control point; answers its index.
  int AddPoint(float x, float y, float speed);
  // Inserts before `at`; nothing when `at` is below 0 or above the count.
  void InsertPoint(int at, float x, float y, float speed);
  // Replaces or removes point `at`; nothing when out of range.
  void ChangePoint(int at, float x, float y, float speed);
  void DeletePoint(int at);
  // Removes every point.
  void Clear();
  // Appends copies of the other path's control points; false, and nothing
  // changes, when the path would then hold more than kPathMaxAppendedPoints
  // (appending a path to itself doubles it).
  bool Append(const CPath* other);
  // Copies kind, closed, precision and the control points.
  void Assign(const CPath* other);
  // 1 stays smooth; any other value is straight.
  void SetKind(int kind);
  void SetClosed(bool closed);
  // Clamped to 0 .. 8.
  void SetPrecision(int precision);
  // Transforms of the control points; flip, mirror, rotate and scale work
  // about the centre of the points' extent. Speeds do not change.
  void Shift(float dx, float dy);
  void Flip();
  void Mirror();
  void Rotate(float degrees);
  void Scale(float sx, float sy);
  // Reverses the order of the control points.
  void Reverse();

  // x, y and speed factor at the fraction t (clamped to 0 .. 1) of the
  // length; (0, 0, 100) without computed points.
  void GetPosition(float t, float* x, float* y, float* speed) const;
  float GetX(float t) const;
  float GetY(float t) const;
  float GetSpeed(float t) const;
  float GetLength() const { return m_length; }
  // The control point, or a shared point (0, 0, speed 1) when out of range.
  const CPathPoint& GetPoint(int index) const;
  int GetKind() const { return m_kind; }
  bool GetClosed() const { return m_closed; }
  int GetPrecision() const { return m_precision; }
  int GetPointCount() const { return m_pointCount; }
  // Draws the path as a line strip of about one vertex per 4 pixels of
  // length in the drawing colour and depth: moved so that its start lies at
  // (x, y), or with every point offset by (x, y) when absolute.
  void Draw(float x, float y, bool absolute) const;

  // Fields.
  int32_t m_pointCapacity = 0;
  CPathPoint* m_points = nullptr;
  int32_t m_computedCapacity = 0;
  CPathComputedPoint* m_computed = nullptr;
  int32_t m_pointCount = 0;
  int32_t m_kind = PATH_KIND_STRAIGHT;
  bool m_closed = true;
  int32_t m_precision = 4;
  int32_t m_computedCount = 0;
  float m_length = 0.0f;

 private:
  void Compute();
  void ComputeStraight();
  void ComputeSmooth();
  void ComputeLength();
  void SmoothCurve(const CPathPoint& s, const CPathPoint& c, const CPathPoint& e, int depth);
  void AddComputed(const CPathPoint& p);
  void ReserveComputed(int32_t count);
  void ReservePoints(int32_t count);
  // The middle of the control points' extent.
  void Centre(float* cx, float* cy) const;
};

// ---- the path table ------------------------------------------------------------
// Empties the table (start-up, and before the chunks of a game are read).
void Path_Init();
void Path_Free();
// PATH reader: one record per non-zero offset, empty slots for zero.
bool Path_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// The path of an index, null when out of range or empty.
CPath* Path_Find(int index);
bool Path_Exists(int index);
// The name, "<undefined>" when the slot holds no path.
const char* Path_GetName(int index);
// The first index whose name equals the text byte for byte, -1 when none.
int32_t Path_FindByName(const char* name);
// A new empty path (straight, closed, precision 4) named "__newpath%d";
// answers its index.
int Path_Add();
// A copy under a new index named "__newpath%d"; -1 when the index holds no
// path.
int32_t Path_Duplicate(int32_t index);
// Copies the source into the target, making the target's path when its slot
// is empty; false when the source holds no path or an index is out of range
// (a path assigned to itself is a script error).
bool Path_Assign(int32_t target, int32_t source);
// Deletes the path and its name; the slot stays, empty. False when none.
bool Path_Delete(int32_t index);
// The number of slots that hold a path.
int32_t Path_Count();
// The number of slots.
int32_t Path_Number();
// Deletes every path and name and empties the table.
void Path_FreeAll();
