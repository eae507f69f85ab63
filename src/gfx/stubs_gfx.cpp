// Neutral bodies for calls into parts of this area that are not built yet.
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "gfx/camera_manager.h"
#include "gfx/embedded_image.h"
#include "gfx/shader.h"
#include "gfx/graphics_display.h"
#include "gfx/texture.h"
#include "gfx/render_state.h"
#include "gfx/camera_functions.h"
#include "gfx/camera_manager.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/shader.h"
#include "gfx/shader_table.h"
#include "gfx/surface.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"

// stub: replaced when gfx is built
void Init3DFunctions() {}
// stub: replaced when gfx is built
bool Shader_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when script shaders are built (there are none)
int Shader_Find(const char*) { return -1; }
// stub: replaced when script shaders are built
const char* Shader_GetName(int) { return nullptr; }
// stub: replaced when script shaders are built (there are none)
int32_t Shader_Count() { return 0; }
// stub: replaced when gfx is built
void InitShaderFunctions() {}
// stub: replaced when gfx is built
Shader* Shader_GetCurrent() { return nullptr; }
// stub: replaced when gfx is built
int Shader_GetBackEndIndex(const Shader*) { return -1; }
// stub: replaced when gfx is built
void Shader_SetCurrent(Shader*) {}
// stub: replaced when gfx is built
bool Graphics_PrepareShaderDraw(int, int, GpuProgram**, GpuLayout**) { return false; }
// stub: replaced when gfx is built
void Graphics_SetShaderMatrices(const float[5][16]) {}
// stub: replaced when gfx is built
void Graphics_ReleaseShaderObjects() {}
// stub: replaced when gfx is built
void Graphics_RecreateShaderObjects() {}
// stub: replaced when gfx is built
void InitVertexBufferFunctions() {}
// stub: replaced when gfx is built
void VertexBuffer_SelectHandlers(bool) {}
// stub: replaced when gfx is built
void VertexBuffer_ReleaseDeviceCopies() {}
// stub: replaced when gfx is built
VertexFormat* VertexFormat_Find(int) { return nullptr; }
// stub: replaced when gfx is built
void InitVertexFormatFunctions() {}
// stub: replaced when gfx is built
void VertexFormat_FreeAll() {}

// stub: replaced when the graphics display reports its sample counts
int32_t Graphics_MultisampleMask() { return 0; }

// stub: replaced when vertex buffers are built (there are none)
VertexBuffer* VertexBuffer_Get(int32_t) { return nullptr; }

