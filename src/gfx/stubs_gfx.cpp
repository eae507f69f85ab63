// Neutral bodies for calls into parts of this area that are not built yet.
#include "gfx/camera_manager.h"
#include "gfx/embedded_image.h"
#include "gfx/shader.h"
#include "gfx/texture_group.h"
#include "gfx/texture.h"
#include "gfx/graphics_display.h"
#include "gfx/render_state.h"
#include "gfx/camera_functions.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"

// stub: replaced when gfx is built
void CCameraManager_Reset() {}
// stub: replaced when gfx is built
bool EmbeddedImage_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when gfx is built
bool Shader_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when gfx is built
bool TextureGroup_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when gfx is built
void TextureGroup_ResolvePages() {}
// stub: replaced when gfx is built
int32_t Texture_AddFromData(const uint8_t*, size_t, int32_t, bool) {
  static int32_t next = 0;  // each page gets a texture id of its own
  return next++;
}
// stub: replaced when gfx is built
void Texture_SetMipLevels(int32_t, int32_t) {}
// stub: replaced when gfx is built
void Graphics_SetDisplayMode(int32_t, int32_t, int32_t, int32_t) {}
// stub: replaced when gfx is built
bool GR_D3D_Init(int32_t, int32_t, uint32_t) { return true; }
// stub: replaced when gfx is built
void CRenderStateManager_Push() {}

// stub: replaced when graphics is built
void GR_Draw_Init() {}

// stub: replaced when graphics is built
void Start_Frame() {}

// stub: replaced when graphics is built
void End_Frame(bool present) {}

// stub: replaced when graphics is built
void Graphics_Flush() {}

// stub: replaced when graphics is built
void Graphics_DialogHook() {}

// stub: replaced when graphics is built
void Texture_FreeAll() {}

// stub: replaced when graphics is built
void GR_Shutdown() {}

// stub: replaced when graphics is built
bool GR_D3D_GetInterpolation() { return false; }

// stub: replaced when graphics is built
void GR_D3D_SetInterpolation(bool on) {}

// stub: replaced when graphics is built
void GR_D3D_Clear(uint32_t colour) {}

// stub: replaced when graphics is built
void Graphics_SetMatrix(int type, const float* matrix) {}

// stub: replaced when graphics is built
void* Graphics_AllocVerts(int primitive, DeviceTexture* texture, int vertexSize, int count) { return nullptr; }

// stub: replaced when graphics is built
void Graphics_GetApplicationSurfaceSize(int& width, int& height) {
  width = 0;
  height = 0;
}

// stub: replaced when graphics is built
DeviceTexture* Graphics_CreateTextureFromData(const void* data, int size, TextureDescription* out, bool keepScale) { return nullptr; }

// stub: replaced when graphics is built
void Graphics_FreeTexture(DeviceTexture* texture) {}

// stub: replaced when graphics is built
void Graphics_SetTextureInUse(DeviceTexture* texture, bool inUse) {}

// stub: replaced when graphics is built
void InitCameraFunctions() {}

// stub: replaced when graphics is built
void Init3DFunctions() {}

// stub: replaced when graphics is built
void InitVertexBufferFunctions() {}

// stub: replaced when graphics is built
void VertexBuffer_SelectHandlers(bool validating) {}

// stub: replaced when graphics is built
void InitVertexFormatFunctions() {}

// stub: replaced when graphics is built
void VertexFormat_FreeAll() {}

// stub: replaced when graphics is built
void InitShaderFunctions() {}
