// Neutral bodies of calls into the platform layer, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "core/crc32.h"
#include "core/input_query.h"
#include "core/matrix.h"

// stub: replaced when the platform layer is built
void CRC32_InitTable() {}

// stub: replaced when the platform layer is built
void Matrix_Ortho(float* out, float width, float height, float nearZ, float farZ) {
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  if (width == 0 || height == 0 || nearZ == farZ) return;
  out[0] = 2.0f / width;
  out[5] = 2.0f / height;
  out[10] = 1.0f / (farZ - nearZ);
  out[14] = nearZ / (nearZ - farZ);
}

// stub: replaced when the platform layer is built
bool InputQuery_IsDialogMessage(const HostMessage& message) { return false; }
