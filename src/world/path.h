// Paths: the path table and the path operations instances use.
#pragma once
#include <cstddef>
#include <cstdint>

class CInstance;

// A path record (the parts instances use).
class CPath {
 public:
  // The total length of the computed point list.
  float GetLength();
  // x and y at the fraction t of the length.
  void GetPosition(float t, float* x, float* y);
};

void Path_Free();
void Path_FreeAll();
// PATH reader.
bool Path_Load(const uint8_t* body, uint32_t length, uint8_t* base);

// Empties the path table.
void Path_Init();
// The path, null when the index is out of range or the slot is empty.
CPath* Path_Find(int32_t index);
// Moves the instance one step along its path; true when the path's end was
// reached this step (CInstance::AdvancePath).
bool CInstance_AdvancePath(CInstance* inst);
