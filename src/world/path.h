// Paths.
#pragma once
#include <cstddef>
#include <cstdint>

void Path_Free();
void Path_FreeAll();
// PATH reader.
bool Path_Load(const uint8_t* body, uint32_t length, uint8_t* base);

// Empties the path table.
void Path_Init();

// A path: control points (x, y, speed factor) and the computed point list
// that instances follow; readers use only the computed list.
struct CPathPoint {
  float x, y, speed;
};
struct CPathComputedPoint {
  float x, y, speed, distance;  // distance from the start along the list
};

class CPath {
 public:
  CPath() = default;
  ~CPath();
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;

  // Appends a control point; answers its index.
  int AddPoint(float x, float y, float speed);
  void SetClosed(bool closed);
  // x, y and speed factor at the fraction t of the length; (0, 0, 100)
  // without points.
  void GetPosition(float t, float* x, float* y, float* speed) const;
  float GetX(float t) const;
  float GetY(float t) const;
  float GetLength() const { return m_length; }

  CPathPoint* m_points = nullptr;
  CPathComputedPoint* m_computed = nullptr;
  int32_t m_pointCount = 0;
  int32_t m_computedCount = 0;
  int32_t m_kind = 0;
  bool m_closed = true;
  int32_t m_precision = 4;
  float m_length = 0.0f;
};

// The path of an index, null when out of range or empty.
CPath* Path_Find(int index);
bool Path_Exists(int index);
// The name, "<undefined>" when the slot holds no path.
const char* Path_GetName(int index);
// The first index whose name equals the text byte for byte, -1 when none.
int32_t Path_FindByName(const char* name);
// A new empty path (straight, closed, precision 4); answers its index.
int Path_Add();
// The number of slots that hold a path.
int32_t Path_Count();
