// The texture unpack and flush lines: a texture of a group is named with its
// group at debug level 1 and up; any other texture only from level 2.
#include "gfx/resource_log.h"

#include "base/console.h"
#include "gfx/device_texture.h"
#include "gfx/texture_group.h"

namespace {

void LogTexture(const DeviceTexture* t, const char* what) {
  if (!t || t->id == -1) return;
  if (const TextureGroup* g = TextureGroup_FindByTexture(t->id))
    DebugConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                         g->name ? g->name : "", t->id, t->width, t->height);
  else if (TextureGroup_MessageLevel() >= 2)
    DebugConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, t->id, t->width,
                         t->height);
}

}  // namespace

void Resource_LogTextureUnpack(DeviceTexture* texture) { LogTexture(texture, "unpacked"); }

void Resource_LogTextureFlush(DeviceTexture* texture) { LogTexture(texture, "flushed"); }
