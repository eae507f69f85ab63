// Neutral bodies for calls into parts of this area that are not built yet.
#include "gfx/camera_manager.h"
#include "gfx/embedded_image.h"
#include "gfx/shader.h"
#include "gfx/texture_group.h"
#include "gfx/texture.h"
#include "gfx/graphics_display.h"
#include "gfx/render_state.h"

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
