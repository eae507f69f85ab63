// 4x4 matrices.
#pragma once

// An orthographic projection (row-major, row vectors).
void Matrix_Ortho(float* out, float width, float height, float nearZ, float farZ);
