/*
 * Keeps the textures the program draws with and makes their device copies on demand. A
 * DeviceTexture holds its pixels as encoded source data, a CPU block or a shared block, or holds
 * none and is a render target. SetupD3DTexture turns that into a device texture, and
 * Graphics_EnsureDeviceTexture decides when this must happen again; binding, prefetching, reading
 * and target changes go through that check. The record g_tex lists the textures, the eight bound
 * stages and a stack of render target sets. Freeing a texture clears it from those records before
 * its memory goes.
 */
#include "gfx/device_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "gfx/embedded_images.h"
#include "base/memory_manager.h"
#include "base/message_box.h"
#include "base/game_data.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_error.h"
#include "gfx/graphics_states.h"
#include "gfx/image_decode.h"
#include "base/matrix.h"
#include "gfx/render_state_manager.h"
#include "gfx/shared_pixels.h"
#include "gfx/texture_group.h"
#include "gfx/texture_quads.h"
#include "gfx/vertex_batcher.h"

namespace {

constexpr int kMaxLevels = 8;  // render-target stack levels 0 to 8
constexpr int kLargestTexture = 16384;

// One level of the render target stack. The depth entry names the texture whose copy owns the
// depth buffer, which Graphics_SetRenderTarget makes the same texture as target 0.
struct TargetSet {
  DeviceTexture* targets[4];
  DeviceTexture* depth;
};

// The pointers here are plain references: a texture that is freed has to be taken out of the list,
// the stages and the target levels, which Graphics_FreeTexture does.
struct TextureModule {
  DeviceTexture* list = nullptr;
  DeviceTexture* stages[8] = {};
  // Set when a stage's texture lost its device copy while bound there: the
  // device no longer holds what the stage names, so the next bind is made
  // even for the same texture (or for none, which binds the white texture).
  bool stageStale[8] = {};
  TargetSet levels[kMaxLevels + 1] = {};
  int level = 0;
  DeviceTexture* white = nullptr;
  DeviceTexture* backBuffer = nullptr;
};

TextureModule g_tex;

// Rounds up to a power of two: 100 gives 128, 128 stays 128, and 0 or less gives 1. The cap at 1
// << 30 keeps the shift from overflowing.
int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

int BytesPerPixel(int format) { return format == kTexFormatBGRA4 || format == kTexFormatR16F ? 2 : 4; }

bool GpuFormatOf(int format, GpuFormat* out) {
  switch (format) {
    case kTexFormatRGBA8: *out = kGpuFormatRGBA8; return true;
    case kTexFormatR16F: *out = kGpuFormatR16F; return true;
    case kTexFormatR32F: *out = kGpuFormatR32F; return true;
    case kTexFormatBGRA4: *out = kGpuFormatBGRA4; return true;
    default: return false;  // block-compressed and unknown codes have no device format here
  }
}

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A RAW block has a 16-byte header: the tag, then width, height and a format word, with the pixels
// right after it.
bool IsRaw(const uint8_t* d, int size) { return d && size >= 16 && std::memcmp(d, "RAW ", 4) == 0; }

bool IsPng(const uint8_t* d, int size) { return d && size >= 8 && d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0; }

// The size a PNG page of the header's size has once the texture scale has
// halved it (as PNG_Decode halves).
void ScaledPngSize(bool applyScale, int* width, int* height) {
  // One halving for each factor of two in the scale: at scale 4 a 300 x 200 page becomes 150 x
  // 100, then 75 x 50. It stops early once a side is below 2, so a side never reaches 0.
  for (int scale = applyScale ? PNG_GetTextureScale() : 1; scale >= 2; scale /= 2) {
    if (*width < 2 || *height < 2) break;
    *width /= 2;
    *height /= 2;
  }
}

// A texture larger than the device holds: the message once, and no device
// copy ever (every later use draws with the white texture, silently).
bool RefuseTooLarge(DeviceTexture* t) {
  // Set before the message is shown; SetupD3DTexture tests this flag first, so later uses return
  // without decoding or reporting again.
  t->flags |= kTexTooLarge;
  char text[256];
  std::snprintf(text, sizeof text,
                "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                "maximum allowable dimension (%d)\n",
                t->width, t->height, Graphics_LargestTextureSide());
  Common_ShowMessage(text);
  return false;
}

// Makes a texture record and puts it at the head of the list. The flags and pointers not set here
// are read later as zero, so the allocation has to come back zero-filled.
DeviceTexture* NewTexture(int format, int width, int height) {
  auto* t = (DeviceTexture*)KX_ALLOC(sizeof(DeviceTexture));
  t->format = format;
  t->width = width;
  t->height = height;
  t->id = -1;
  t->next = g_tex.list;
  g_tex.list = t;
  return t;
}

void Unlink(DeviceTexture* t) {
  // Walks the links rather than the nodes, so that removing the head needs no case of its own.
  for (DeviceTexture** p = &g_tex.list; *p; p = &(*p)->next) {
    if (*p == t) {
      *p = t->next;
      return;
    }
  }
}

bool IsTargetAnywhere(DeviceTexture* t) {
  // Looks at the levels in use only. Entries above the current level are leftovers of earlier
  // pushes and do not stop a texture from being freed.
  for (int l = 0; l <= g_tex.level; ++l) {
    for (DeviceTexture* s : g_tex.levels[l].targets)
      if (s == t) return true;
    if (g_tex.levels[l].depth == t) return true;
  }
  return false;
}

// The next mip level of RGBA8 pixels: each pixel averages the 2 x 2 block
// above it, or the two neighbours when the level above is one pixel thin.
void HalveLevel(const uint8_t* src, int w, int h, uint8_t* dst, int nw, int nh) {
  for (int y = 0; y < nh; ++y) {
    for (int x = 0; x < nw; ++x) {
      // The clamps keep the second sample inside a level that is one pixel wide or high. With an
      // odd width of 5 the next level is 2 wide and reads columns 0 to 3.
      int x0 = std::min(x * 2, w - 1), y0 = std::min(y * 2, h - 1);
      int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      for (int c = 0; c < 4; ++c) {
        int v;
        if (w == 1 || h == 1) {
          int a = src[((size_t)y0 * w + x0) * 4 + c];
          int b = w == 1 ? src[((size_t)y1 * w + x0) * 4 + c] : src[((size_t)y0 * w + x1) * 4 + c];
          v = (a + b) >> 1;
        } else {
          // The sum is truncated, not rounded: 10, 20, 30 and 41 add up to 101 and give 25.
          v = (src[((size_t)y0 * w + x0) * 4 + c] + src[((size_t)y0 * w + x1) * 4 + c] +
               src[((size_t)y1 * w + x0) * 4 + c] + src[((size_t)y1 * w + x1) * 4 + c]) >>
              2;
        }
        dst[((size_t)y * nw + x) * 4 + c] = (uint8_t)v;
      }
    }
  }
}

// Level 0 of a texture larger than the picture it holds, sent a band of rows
// at a time so that no copy of the whole level is made: the picture's rows,
// each followed by its last pixel once more; then the last row (and that
// pixel) once more; zeros for the rest. Graphics_SetTexturePixels lays out a
// CPU copy the same way. With level1 (width / 2 x height / 2), the next mip
// level is made from the bands as they pass.
void UploadPaddedLevel(GpuDevice* gpu, GpuTexture* texture, const uint8_t* picture, int pictureWidth,
                       int pictureHeight, int width, int height, uint8_t* level1) {
  constexpr size_t kBandBytes = size_t(4) << 20;
  const size_t stride = size_t(width) * 4, pictureStride = size_t(pictureWidth) * 4;
  // As many rows as fit in 4 MiB, at least one: a width of 4096 has rows of 16384 bytes, so a band
  // is 256 rows.
  int bandRows = int(std::clamp<size_t>(kBandBytes / stride, 1, size_t(height)));
  if (bandRows > 1) bandRows &= ~1;  // whole 2 x 2 blocks for the next level
  std::vector<uint8_t> band(size_t(bandRows) * stride);
  const int nw = std::max(width / 2, 1);
  for (int top = 0; top < height; top += bandRows) {
    const int rows = std::min(bandRows, height - top);
    for (int r = 0; r < rows; ++r) {
      const int y = top + r;
      uint8_t* row = band.data() + size_t(r) * stride;
      std::memset(row, 0, stride);
      // Row pictureHeight itself passes this test and, through the min below, repeats the last
      // picture row; the rows after it stay zero.
      if (y > pictureHeight) continue;
      std::memcpy(row, picture + size_t(std::min(y, pictureHeight - 1)) * pictureStride, pictureStride);
      if (pictureWidth < width) std::memcpy(row + pictureStride, row + pictureStride - 4, 4);
    }
    gpu->UpdateTexture(texture, 0, 0, top, width, rows, band.data(), int(stride));
    // Bands start on even rows, so a band at row 256 fills the next level from row 128. Each 2 x 2
    // block lies inside one band and needs no pixels from its neighbours.
    if (level1) HalveLevel(band.data(), width, rows, level1 + size_t(top / 2) * nw * 4, nw, std::max(rows / 2, 1));
  }
}

// The part of a rectangle that lies on a texture. The corner and size may be
// anywhere in int32, so the edges are worked out in 64 bits; a part that is
// left is smaller than the rectangle, so its offsets fit again.
struct TexturePart {
  int skipX, skipY;  // where the part starts inside the rectangle
  int x, y, width, height;
};
// Answers false when nothing of the rectangle lies on the texture. For example x = -10 and width
// 50 on a texture 32 wide give skipX 10, x 0 and width 32.
bool ClipToTexture(const DeviceTexture* t, int x, int y, int width, int height, TexturePart* part) {
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t(x) + width, t->width);
  const int64_t bottom = std::min<int64_t>(int64_t(y) + height, t->height);
  if (right <= left || bottom <= top) return false;
  *part = TexturePart{int(left - x), int(top - y), int(left), int(top), int(right - left), int(bottom - top)};
  return true;
}

}  // namespace

DeviceTexture* Graphics_FirstTexture() { return g_tex.list; }

int Graphics_GetMaxTextureSize() {
  GpuDevice* gpu = Graphics_Device();
  return gpu ? std::min(gpu->Info().maxTextureSize, kLargestTexture) : 2048;
}

// The limit above which a texture is refused. Without a device it falls back to 16384, not to the
// 2048 that Graphics_GetMaxTextureSize uses for rounding sizes.
int Graphics_LargestTextureSide() {
  GpuDevice* gpu = Graphics_Device();
  return gpu ? std::min(gpu->Info().maxTextureSize, kLargestTexture) : kLargestTexture;
}

// A render target keeps its exact size and gets no CPU block; having no pixels is how
// SetupD3DTexture recognises it later. Other textures are rounded up to powers of two, so 300 x
// 200 becomes 512 x 256, capped at the device limit. A zero side gives a texture without pixels.
DeviceTexture* Graphics_CreateTexture(int width, int height, int extraMips, int flags, int format) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  DeviceTexture* t;
  if (flags & kCreateRenderTarget) {
    t = NewTexture(format, width, height);
    if (flags & kCreateDepth) t->flags |= kTexDepthA | kTexDepthB;
  } else {
    int maxSize = Graphics_GetMaxTextureSize();
    int w = width ? std::min(NextPowerOfTwo(width), maxSize) : 0;
    int h = height ? std::min(NextPowerOfTwo(height), maxSize) : 0;
    t = NewTexture(format, w, h);
    t->extraMips = extraMips;
    if (flags & kCreateMips) t->flags |= kTexWantsMips;
    if (w && h) t->cpu = (uint8_t*)KX_ALLOC((size_t)w * h * 4 + 16);
  }
  if (flags & kCreateKeepOnFlush) t->flags |= kTexKeepOnFlush;
  return t;
}

// The texture may be larger than the picture because of the rounding, and the description carries
// the texture's size. Texture coordinates must therefore be worked out from that size.
DeviceTexture* Graphics_CreateTextureFromPixels(const void* pixels, int width, int height, TextureDescription* out) {
  DeviceTexture* t = Graphics_CreateTexture(width, height, 0, 0, kTexFormatRGBA8);
  (void)Graphics_SetTexturePixels(t, width, height, pixels);  // (t was just made)
  if (out) *out = TextureDescription{t->width, t->height, 32, kTexFormatRGBA8};
  return t;
}

// Makes a texture that uses the shared pixels in place, without a CPU copy. The picture keeps its
// own size, while the texture reports the power-of-two size that UploadPaddedLevel fills on
// upload.
DeviceTexture* Graphics_CreateTextureFromShared(SharedPixels* pixels, int width, int height, TextureDescription* out) {
  if (!pixels || width <= 0 || height <= 0 || size_t(width) * size_t(height) * 4 > pixels->Bytes()) return nullptr;
  const int maxSize = Graphics_GetMaxTextureSize();
  // A picture whose rounded size passes the limit takes the copying path, which caps the texture
  // and crops the picture to it.
  if (NextPowerOfTwo(width) > maxSize || NextPowerOfTwo(height) > maxSize)
    return Graphics_CreateTextureFromPixels(pixels->Pixels(), width, height, out);
  DeviceTexture* t = NewTexture(kTexFormatRGBA8, NextPowerOfTwo(width), NextPowerOfTwo(height));
  // The texture holds a reference of its own, given back in Graphics_FreeTexture.
  pixels->Retain();
  t->shared = pixels;
  t->sharedWidth = width;
  t->sharedHeight = height;
  if (out) *out = TextureDescription{t->width, t->height, 32, kTexFormatRGBA8};
  return t;
}

// Reads the header only; pixels are decoded when a device copy is first made. The data is not
// copied, so it must stay in place as long as the texture. Graphics_FreeTexture frees it unless it
// lies in the game data or an embedded image. When null is returned the data has not been taken
// over.
DeviceTexture* Graphics_CreateTextureFromData(const void* data, int size, TextureDescription* out, bool allowScale) {
  const auto* d = (const uint8_t*)data;
  if (IsRaw(d, size)) {
    int w = (int)ReadU32(d + 4), h = (int)ReadU32(d + 8);
    int format = ReadU32(d + 12) == 1 ? kTexFormatBGRA4 : kTexFormatRGBA8;
    // The side limits are tested before the product, which is taken in 64 bits. A header word
    // above the int range turns negative and fails the first tests.
    if (w <= 0 || h <= 0 || w > kLargestTexture || h > kLargestTexture ||
        (int64_t)w * h * BytesPerPixel(format) > (int64_t)size - 16) {
      ErrorConsole->Output("RAW texture data of %d x %d does not fit its %d bytes\n", w, h, size);
      return nullptr;
    }
    DeviceTexture* t = NewTexture(format, w, h);
    t->source = d;
    t->sourceSize = size;
    if (out) *out = TextureDescription{w, h, BytesPerPixel(format) * 8, format};
    return t;
  }
  if (IsPng(d, size)) {
    int w = -1, h = -1;
    if (!PNG_GetSize(d, size, &w, &h)) {
      ErrorConsole->Output("an error occured\n");
      return nullptr;
    }
    // The size recorded and reported is that of the PNG header. A texture scale shrinks only the
    // device copy, so callers keep working in full-size units.
    DeviceTexture* t = NewTexture(kTexFormatRGBA8, w, h);
    t->source = d;
    t->sourceSize = size;
    if (!allowScale) t->flags |= kTexKeepFullSize;
    if (out) *out = TextureDescription{w, h, 32, kTexFormatRGBA8};
    return t;
  }
  return nullptr;
}

// Copies a picture into the top left of the CPU block, cropping what does not fit. The last column
// and row are repeated once, so filtering at the picture's edge does not pick up foreign pixels. A
// 100 x 60 picture in a 128 x 64 texture fills column 100 from column 99 and row 60 from row 59.
bool Graphics_SetTexturePixels(DeviceTexture* t, int width, int height, const void* pixels) {
  if (!t) return false;
  if (t->cpu && pixels && t->format != kTexFormatBGRA4) {
    const auto* src = (const uint8_t*)pixels;
    int w = std::min(width, t->width), h = std::min(height, t->height);
    size_t stride = (size_t)t->width * 4;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = t->cpu + y * stride;
      std::memcpy(row, src + (size_t)y * width * 4, (size_t)w * 4);
      if (w > 0 && w < t->width) std::memcpy(row + (size_t)w * 4, row + (size_t)(w - 1) * 4, 4);
    }
    if (h > 0 && h < t->height) {
      // One pixel more than the picture when there is a repeated column, so the corner is filled
      // too.
      int extra = w > 0 && w < t->width ? w + 1 : w;
      std::memcpy(t->cpu + h * stride, t->cpu + (h - 1) * stride, (size_t)extra * 4);
    }
  }
  // Runs for null pixels as well, which sends changes made directly in the CPU block to the
  // device.
  if (t->copy && t->cpu) {
    if (GpuDevice* gpu = Graphics_Device())
      gpu->UpdateTexture(t->copy->texture, 0, 0, 0, t->width, t->height, t->cpu, t->width * 4);
  }
  return true;
}

bool Graphics_UpdateTextureRegion(DeviceTexture* t, int x, int y, int width, int height) {
  if (!t || !t->cpu) return false;
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + width, t->width), y1 = std::min(y + height, t->height);
  GpuDevice* gpu = Graphics_Device();
  // With no device copy there is nothing to send: the whole CPU block is uploaded when the copy is
  // made. That counts as success.
  if (x1 <= x0 || y1 <= y0 || !t->copy || !gpu) return true;
  gpu->UpdateTexture(t->copy->texture, 0, x0, y0, x1 - x0, y1 - y0, t->cpu + ((size_t)y0 * t->width + x0) * 4,
                     t->width * 4);
  return true;
}

// Drops what the device holds for a texture but keeps the record and its pixels, so that
// Graphics_EnsureDeviceTexture can build the copy again. A render target has no pixels to rebuild
// from and loses its contents.
void Graphics_ReleaseDeviceCopy(DeviceTexture* t) {
  if (!t || !t->copy) return;
  // The flag pairs each flush message with an unpack message. It is cleared even when messages are
  // off.
  if (t->flags & kTexAnnounced) {
    t->flags &= ~kTexAnnounced;
    if (TextureGroup_MessagesEnabled()) TextureGroup_LogTextureFlush(t);
  }
  if (GpuDevice* gpu = Graphics_Device()) {
    gpu->DestroyTexture(t->copy->texture);
    gpu->DestroyTexture(t->copy->multisampled);
    gpu->DestroyTexture(t->copy->depth);
  }
  KX_FREE(t->copy);
  t->copy = nullptr;
  // The stages that held it forget it: the next draw binds afresh.
  for (int s = 0; s < 8; ++s) {
    if (g_tex.stages[s] != t) continue;
    g_tex.stages[s] = nullptr;
    g_tex.stageStale[s] = true;
  }
}

void Graphics_ReleaseAllDeviceCopies() {
  for (DeviceTexture* t = g_tex.list; t; t = t->next) Graphics_ReleaseDeviceCopy(t);
}

// Frees a texture and what it owns. False means it is still a render target in a level in use, and
// then nothing has been freed and the pointer stays valid. The back buffer is exempt, because
// Graphics_RecreateBackBufferTarget replaces it while it is bound.
bool Graphics_FreeTexture(DeviceTexture* t) {
  if (!t) return true;
  // Vertices of this texture still waiting in the batch are drawn first.
  Graphics_FlushIfBatchTexture(t);
  if (t != g_tex.backBuffer && IsTargetAnywhere(t)) {
    GR_ScriptError("Cannot free this surface - call surface_reset_target before calling surface_free\n");
    return false;
  }
  // After the test above this clears leftovers in unused levels, and the back buffer wherever it
  // is set.
  Graphics_ForgetRenderTarget(t);
  for (int s = 0; s < 8; ++s)
    if (g_tex.stages[s] == t) Graphics_BindTexture(s, nullptr, true);
  // Graphics_BindTexture returns early when there is no device, so the stage entries are cleared
  // here for that case.
  for (DeviceTexture*& s : g_tex.stages)
    if (s == t) s = nullptr;
  Graphics_ReleaseDeviceCopy(t);
  if (t->source && !GameData_Contains(t->source) && !EmbeddedImage_Contains(t->source))
    KX_FREE(const_cast<uint8_t*>(t->source));
  KX_FREE(t->cpu);
  if (t->shared) t->shared->Release();
  if (t == g_tex.white) g_tex.white = nullptr;
  if (t == g_tex.backBuffer) g_tex.backBuffer = nullptr;
  Unlink(t);
  KX_FREE(t);
  return true;
}

// Gives back device memory but keeps the texture usable. Waiting vertices are drawn first because
// they still need the copy, and the texture is dropped from the target levels.
void Graphics_FlushTexture(DeviceTexture* t) {
  if (!t) return;
  Graphics_FlushIfBatchTexture(t);
  Graphics_ForgetRenderTarget(t);
  Graphics_ReleaseDeviceCopy(t);
}

void Graphics_SetTextureInUse(DeviceTexture* t, bool inUse) {
  if (!t) return;
  if (inUse) t->flags |= kTexInUse;
  else t->flags &= ~kTexInUse;
}

// Uses the mipmap mode of stage 0, so the copy made now fits a later bind there and is not remade
// at once.
void Graphics_PrefetchTexture(DeviceTexture* t) {
  if (t) Graphics_EnsureDeviceTexture(t, false, g_RenderStateManager.GetSentSamplerState(0, kSS_MipEnable));
}

// Builds the device copy from the source data, the CPU block or the shared pixels, in that order
// of preference. It overwrites t->copy, so an earlier copy must have been released, as
// Graphics_EnsureDeviceTexture does. On failure t->copy is left as it was.
bool SetupD3DTexture(DeviceTexture* t, int mipmapMode) {
  GpuDevice* gpu = Graphics_Device();
  if (!gpu || !t) return false;
  const uint8_t* pixels = nullptr;
  int width = t->width, height = t->height;
  bool decodedPng = false;
  if (t->flags & kTexTooLarge) return false;  // refused once, with its message
  if (t->source) {
    if (IsRaw(t->source, t->sourceSize)) {
      pixels = t->source + 16;
    } else if (IsPng(t->source, t->sourceSize)) {
      // A picture the device cannot hold is refused on its header's size,
      // before a byte of it is decoded.
      const bool scaled = !(t->flags & kTexKeepFullSize);
      ScaledPngSize(scaled, &width, &height);
      if (width > Graphics_LargestTextureSide() || height > Graphics_LargestTextureSide()) return RefuseTooLarge(t);
      pixels = PNG_Decode(t->source, t->sourceSize, &width, &height, scaled);
      decodedPng = true;
      if (!pixels) {
        PNG_Free();
        return false;
      }
    } else {
      return false;
    }
  } else if (t->cpu) {
    pixels = t->cpu;
  } else if (t->shared) {
    pixels = t->shared->Pixels();
  }
  const bool padded = t->shared && pixels == t->shared->Pixels() &&
                      (t->sharedWidth != width || t->sharedHeight != height);
  // Exits after a decode go through here, because the decoded pixels must stay until the upload is
  // over and then be given back.
  auto done = [&](bool ok) {
    if (decodedPng) PNG_Free();
    return ok;
  };
  if (width > Graphics_LargestTextureSide() || height > Graphics_LargestTextureSide()) return done(RefuseTooLarge(t));
  GpuFormat format;
  if (width <= 0 || height <= 0 || !GpuFormatOf(t->format, &format)) {
    Graphics_CheckHRESULT(kGpuFailed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    return done(false);
  }
  bool renderTarget = !t->source && !t->cpu && !t->shared;
  GpuTextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.format = format;
  desc.renderTarget = renderTarget;
  int copyFlags = 0;
  bool mayHaveMips = pixels && BytesPerPixel(t->format) == 4;
  if (mayHaveMips) copyFlags |= kCopyMayHaveMips;
  // Mode 1 asks for mip levels on whatever can have them, mode 2 only on textures flagged for
  // them; other modes give a single level.
  if (mayHaveMips && (mipmapMode == 1 || (mipmapMode == 2 && (t->flags & kTexWantsMips)))) {
    int levels = 1;
    // Counts the levels down to one pixel on the longer side: 512 x 256 has 10. An extraMips of 3
    // cuts that to 4.
    for (int s = std::max(width, height); s > 1; s >>= 1) ++levels;
    if (t->extraMips > 0) levels = std::min(levels, t->extraMips + 1);
    desc.levels = levels;
  }
  auto* copy = (DeviceCopy*)KX_ALLOC(sizeof(DeviceCopy));
  int samples = Graphics_GetAntialiasing();
  // The sample count is tested as a bit of the device's mask. If the multisampled texture cannot
  // be made, the error is reported and the target works with its plain texture alone.
  if (renderTarget && samples > 1 && (gpu->Info().sampleMask & samples)) {
    GpuTextureDesc ms = desc;
    ms.samples = samples;
    copy->multisampled = gpu->CreateTexture(ms);
    if (copy->multisampled) copyFlags |= kCopyMultisampled;
    else Graphics_CheckHRESULT(kGpuFailed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
  }
  copy->texture = gpu->CreateTexture(desc);
  if (!copy->texture) {
    Graphics_CheckHRESULT(kGpuFailed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    gpu->DestroyTexture(copy->multisampled);
    KX_FREE(copy);
    return done(false);
  }
  if (pixels) {
    // Each level is made from the one above it: the first from the pixels
    // themselves (never copied), then from the level made before; a padded
    // picture's first level is made while its bands are sent.
    const uint8_t* above = pixels;
    uint8_t* made = nullptr;
    int w = width, h = height, level = 1;
    if (padded) {
      if (desc.levels > 1) {
        const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        made = (uint8_t*)MemoryManager::Alloc((size_t)nw * nh * 4, __FILE__, __LINE__, false);
      }
      UploadPaddedLevel(gpu, copy->texture, pixels, t->sharedWidth, t->sharedHeight, width, height, made);
      if (made) {
        w = std::max(w / 2, 1), h = std::max(h / 2, 1);
        gpu->UpdateTexture(copy->texture, 1, 0, 0, w, h, made, w * 4);
        above = made;
        level = 2;
      } else {
        level = desc.levels;  // no memory for the next level: as when a later level fails below
      }
    } else {
      gpu->UpdateTexture(copy->texture, 0, 0, 0, width, height, pixels, width * BytesPerPixel(t->format));
    }
    if (desc.levels > 1) {
      for (; level < desc.levels; ++level) {
        const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        auto* next = (uint8_t*)MemoryManager::Alloc((size_t)nw * nh * 4, __FILE__, __LINE__, false);
        if (!next) break;
        HalveLevel(above, w, h, next, nw, nh);
        gpu->UpdateTexture(copy->texture, level, 0, 0, nw, nh, next, nw * 4);
        // The level above is freed only after the new one has been made from it. On the first pass
        // nothing has been made yet, and the caller's pixels are not touched.
        KX_FREE(made);
        above = made = next;
        w = nw, h = nh;
      }
      KX_FREE(made);
      // Set even if memory ran out part-way. Without it Graphics_EnsureDeviceTexture would find
      // the levels missing in mode 1 and remake the copy at each use.
      copyFlags |= kCopyHasMips;
    }
  }
  if (renderTarget && (t->flags & (kTexDepthA | kTexDepthB))) {
    GpuTextureDesc d = desc;
    d.format = kGpuFormatDepth24S8;
    d.levels = 1;
    // The depth buffer must have the same number of samples as the colour texture it is used with,
    // including after a fallback to one.
    d.samples = (copyFlags & kCopyMultisampled) ? samples : 1;
    copy->depth = gpu->CreateTexture(d);
    if (!copy->depth) Graphics_CheckHRESULT(kGpuFailed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
  }
  copy->desc = desc;
  copy->flags = copyFlags;
  // Remembered so that Graphics_EnsureDeviceTexture can tell a copy made on an earlier device and
  // replace it.
  copy->generation = Graphics_GetDeviceGeneration();
  t->copy = copy;
  if (!(t->flags & kTexAnnounced)) {
    t->flags |= kTexAnnounced;
    if (TextureGroup_MessagesEnabled()) TextureGroup_LogTextureUnpack(t);
  }
  return done(true);
}

// Makes or remakes the device copy when it is absent, belongs to another device generation or has
// the wrong mip levels for the mode. Mode -1 accepts an existing copy with or without mip levels.
// After a failure t->copy is null, so callers test it before use.
void Graphics_EnsureDeviceTexture(DeviceTexture* t, bool resolve, int mipmapMode) {
  if (!t) return;
  DeviceCopy* c = t->copy;
  bool remake = !c || c->generation != Graphics_GetDeviceGeneration();
  if (c && !remake) {
    bool has = (c->flags & kCopyHasMips) != 0, may = (c->flags & kCopyMayHaveMips) != 0;
    bool wants = (t->flags & kTexWantsMips) != 0;
    if (mipmapMode == 1 && may && !has) remake = true;
    if (mipmapMode == 2 && (wants != has) && (may || has)) remake = true;
    if (mipmapMode == 0 && has) remake = true;
  }
  if (remake) {
    Graphics_ReleaseDeviceCopy(t);
    if (!SetupD3DTexture(t, mipmapMode)) return;  // no copy: the texture draws nothing
    c = t->copy;
  }
  // Drawing lands in the multisampled texture, so it is resolved before the plain one is read. The
  // drawn-to flag, set in Graphics_ApplyRenderTargets, saves a resolve when nothing has been bound
  // for drawing since.
  if (resolve && c && (c->flags & kCopyMultisampled) && (c->flags & kCopyDrawnTo)) {
    if (GpuDevice* gpu = Graphics_Device()) gpu->ResolveTexture(c->multisampled, c->texture);
    c->flags &= ~kCopyDrawnTo;
  }
}

bool Graphics_EnsureDepthView(DeviceTexture* t) {
  Graphics_EnsureDeviceTexture(t, false, -1);
  return t && t->copy && t->copy->depth;
}

void Graphics_SetTexture(int stage, DeviceTexture* t) { Graphics_BindTexture(stage, t, false); }

// Puts a texture on a stage, or the white texture for null or when no copy can be made. Unless
// forced, it skips a bind the device already has and refuses a texture that is a target of the
// current level. The refusal applies from level 1 up.
void Graphics_BindTexture(int stage, DeviceTexture* t, bool force) {
  if (stage < 0 || stage > 7) return;
  if (!force) {
    if (g_tex.stages[stage] == t && !g_tex.stageStale[stage]) return;
    if (t && g_tex.level >= 1) {
      const TargetSet& set = g_tex.levels[g_tex.level];
      if (set.depth == t) {
        ErrorConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
        return;
      }
      for (DeviceTexture* s : set.targets) {
        if (s == t) {
          ErrorConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
          return;
        }
      }
    }
  }
  GpuDevice* gpu = Graphics_Device();
  if (!gpu) return;
  // The dirty bit belongs to the stage: 16 for stage 0, 32 for stage 1. It is raised when an empty
  // stage gets a texture.
  if (!g_tex.stages[stage] && t) Graphics_MarkStatesDirty(16 << stage);
  DeviceTexture* bind = t;
  if (t) {
    // Remaking the copy may release the old one, which clears the stage.
    Graphics_EnsureDeviceTexture(t, true, g_RenderStateManager.GetSentSamplerState(stage, kSS_MipEnable));
    if (!t->copy) bind = g_tex.white;
  } else {
    bind = g_tex.white;
  }
  // Written after the copy was ensured, since a remake clears the stage and marks it stale. A
  // texture without a copy is recorded as none, so its next bind is tried again.
  g_tex.stages[stage] = t && t->copy ? t : nullptr;
  g_tex.stageStale[stage] = false;
  if (bind && bind != t) Graphics_EnsureDeviceTexture(bind, true, -1);
  gpu->BindTexture(stage, bind && bind->copy ? bind->copy->texture : nullptr);
  Graphics_CountTextureBind();
}

// Puts the white texture on the stages directly, without comparing with what the records say is
// bound.
void Graphics_ResetTextureStages() {
  GpuDevice* gpu = Graphics_Device();
  if (g_tex.white) Graphics_EnsureDeviceTexture(g_tex.white, true, -1);
  for (int s = 0; s < 8; ++s) {
    g_tex.stages[s] = nullptr;
    g_tex.stageStale[s] = false;
    if (gpu && g_tex.white && g_tex.white->copy) gpu->BindTexture(s, g_tex.white->copy->texture);
    Graphics_CountTextureBind();
  }
}

DeviceTexture* Graphics_GetStageTexture(int stage) { return stage >= 0 && stage < 8 ? g_tex.stages[stage] : nullptr; }

// The new level starts as a copy of the current one, so the device needs no change until a target
// is set. False at level 8, and then the caller must not pop.
bool Graphics_PushRenderTargets() {
  if (g_tex.level >= kMaxLevels) return false;
  g_tex.levels[g_tex.level + 1] = g_tex.levels[g_tex.level];
  ++g_tex.level;
  return true;
}

void Graphics_PopRenderTargets() {
  // The waiting batch belongs to the targets being left, so it is drawn before the level changes.
  Graphics_Flush();
  if (g_tex.level > 0) --g_tex.level;
  Graphics_ApplyRenderTargets();
}

Status Graphics_SetRenderTarget(int index, DeviceTexture* t) {
  Graphics_Flush();
  if (index < 0 || index > 3) return false;
  TargetSet& set = g_tex.levels[g_tex.level];
  set.targets[index] = t;
  // Target 0 brings its own depth buffer; setting it to null clears the depth entry too.
  if (index == 0) set.depth = t;
  Graphics_ApplyRenderTargets();
  return true;
}

// Sends the current level to the device, making copies where needed. A target whose copy cannot be
// made is left out, and the others are still set.
void Graphics_ApplyRenderTargets() {
  GpuDevice* gpu = Graphics_Device();
  if (!gpu) return;
  TargetSet& set = g_tex.levels[g_tex.level];
  GpuTexture* views[4] = {};
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    DeviceTexture* t = set.targets[i];
    if (!t) continue;
    Graphics_EnsureDeviceTexture(t, false, -1);
    if (!t->copy) continue;
    if (t->copy->flags & kCopyMultisampled) {
      t->copy->flags |= kCopyDrawnTo;
      views[i] = t->copy->multisampled;
    } else {
      views[i] = t->copy->texture;
    }
    any = true;
    // A texture cannot be read and drawn to at once, so stages holding the new target get the
    // white texture.
    for (int s = 0; s < 8; ++s)
      if (g_tex.stages[s] == t) Graphics_BindTexture(s, nullptr, true);
  }
  GpuTexture* depth = nullptr;
  if (set.depth && Graphics_EnsureDepthView(set.depth)) depth = set.depth->copy->depth;
  if (!any && !depth) {
    GpuTexture* none[4] = {};
    gpu->SetRenderTargets(none, nullptr);
  } else {
    gpu->SetRenderTargets(views, depth);
  }
}

void Graphics_ForgetRenderTarget(DeviceTexture* t) {
  // Goes through the levels above the current one too, since a pop leaves their entries behind and
  // they would point at freed memory.
  for (TargetSet& set : g_tex.levels) {
    for (DeviceTexture*& s : set.targets)
      if (s == t) s = nullptr;
    if (set.depth == t) set.depth = nullptr;
  }
}

void Graphics_GetRenderTargets(DeviceTexture* targets[4], DeviceTexture** depth) {
  const TargetSet& set = g_tex.levels[g_tex.level];
  std::copy(set.targets, set.targets + 4, targets);
  if (depth) *depth = set.depth;
}

int Graphics_GetRenderTargetLevel() { return g_tex.level; }

// Clears the records only and sends nothing to the device.
void Graphics_ResetRenderTargetStack() {
  for (TargetSet& set : g_tex.levels) set = TargetSet{};
  g_tex.level = 0;
  for (DeviceTexture*& s : g_tex.stages) s = nullptr;
}

// Returns a new block of the full size asked for, which the caller frees, or null when no part
// lies on the texture or the read fails. Pixels outside the texture are not written: with x = -2
// each row's data starts at its third pixel.
uint8_t* Graphics_ReadTexturePixels(DeviceTexture* t, int x, int y, int width, int height) {
  Graphics_Flush();
  GpuDevice* gpu = Graphics_Device();
  TexturePart p;
  if (!t || !gpu || width <= 0 || height <= 0 || !ClipToTexture(t, x, y, width, height, &p)) return nullptr;
  // Resolves first, because the read is made from the plain texture and not from the samples.
  Graphics_EnsureDeviceTexture(t, true, -1);
  if (!t->copy) return nullptr;
  auto* staging = (uint8_t*)KX_ALLOC((size_t)p.width * p.height * 4);
  if (!gpu->ReadTexture(t->copy->texture, p.x, p.y, p.width, p.height, staging)) {
    Graphics_CheckHRESULT(kGpuFailed, "GR_D3D_Context->Map", __FILE__, __LINE__);
    KX_FREE(staging);
    return nullptr;
  }
  auto* out = (uint8_t*)KX_ALLOC((size_t)width * height * 4);
  for (int row = 0; row < p.height; ++row)
    std::memcpy(out + ((size_t)(row + p.skipY) * width + p.skipX) * 4, staging + (size_t)row * p.width * 4,
                (size_t)p.width * 4);
  KX_FREE(staging);
  return out;
}

uint8_t* Graphics_ReadTexture(DeviceTexture* t, int x, int y, int width, int height) {
  return Graphics_ReadTexturePixels(t, x, y, width, height);
}

void Graphics_WritePixelsToTexture(const void* pixels, DeviceTexture* t, int x, int y, int width, int height) {
  Graphics_Flush();
  GpuDevice* gpu = Graphics_Device();
  TexturePart p;
  if (!t || !gpu || !pixels || width <= 0 || height <= 0 || !ClipToTexture(t, x, y, width, height, &p)) return;
  // Pending samples are resolved before the write; a resolve left for later would overwrite the
  // new pixels.
  Graphics_EnsureDeviceTexture(t, true, -1);
  if (!t->copy) return;
  // Skips the clipped rows and columns: skipX 3 and skipY 2 in a rectangle 10 wide start at pixel
  // 23. Rows stay the caller's width apart.
  const auto* src = (const uint8_t*)pixels + ((size_t)p.skipY * width + p.skipX) * 4;
  gpu->UpdateTexture(t->copy->texture, 0, p.x, p.y, p.width, p.height, src, width * 4);
}

// Copies by drawing a quad into the render targets now set. The destination is used only for its
// size, so the caller must have made it the target beforehand.
void Graphics_CopyTextureRegion(DeviceTexture* destination, int x, int y, DeviceTexture* source, int sourceX,
                                int sourceY, int width, int height) {
  Graphics_Flush();
  if (!destination || !source || source->width <= 0 || source->height <= 0) return;
  float saved[2][16];
  int viewport[4];
  Graphics_GetMatrix(kMatrixView, saved[0]);
  Graphics_GetMatrix(kMatrixProjection, saved[1]);
  Graphics_GetViewport(viewport);
  // A 2D view over the destination, y downward. The world matrix is the
  // caller's and stays as it is, during the copy and after it.
  float w = (float)destination->width, h = (float)destination->height;
  float eye[3] = {w / 2, h / 2, -16000}, at[3] = {w / 2, h / 2, 0}, up[3] = {0, 1, 0};
  float view[16], projection[16];
  Matrix_LookAt(view, eye, at, up);
  Matrix_Ortho(projection, w, -h, 1, 32000);
  Graphics_SetMatrices(nullptr, view, projection);
  float sw = (float)source->width, sh = (float)source->height;
  // Corners and sizes may be anywhere in int32: their sums are taken in 64 bits.
  float x0 = (float)x, y0 = (float)y, x1 = (float)(int64_t(x) + width), y1 = (float)(int64_t(y) + height);
  // Source positions become fractions of the source size: 128 pixels from x 64 in a texture 256
  // wide run from 0.25 to 0.75.
  GR_Texture_AddQuad(source, x0, y0, x1, y0, x1, y1, x0, y1, sourceX / sw, sourceY / sh,
                     (float)(int64_t(sourceX) + width) / sw, (float)(int64_t(sourceY) + height) / sh, 0xFFFFFFFF,
                     0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  // The quad must be drawn before the caller's view and projection return, or it would be placed
  // by them.
  Graphics_Flush();
  Graphics_SetMatrices(nullptr, saved[0], saved[1]);
  Graphics_SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  GR_D3D_InvalidateViewBounds();
}

void Graphics_CreateWhiteTexture() {
  int size = Graphics_GetMaxTextureSize() >= 16 ? 16 : 1;
  DeviceTexture* t = Graphics_CreateTexture(size, size, 0, 0, kTexFormatRGBA8);
  std::memset(t->cpu, 255, (size_t)t->width * t->height * 4);
  g_tex.white = t;
  Graphics_EnsureDeviceTexture(t, false, 0);
}

void Graphics_CreateBackBufferTarget() {
  int w = 1, h = 1;
  // Sizes are raised to at least 1 below, since a window with no client area would otherwise give
  // a target that cannot be created.
  Graphics_GetWindowClientSize(&w, &h);
  DeviceTexture* t =
      Graphics_CreateTexture(std::max(w, 1), std::max(h, 1), 0, kCreateRenderTarget | kCreateKeepOnFlush, kTexFormatRGBA8);
  g_tex.backBuffer = t;
  Graphics_EnsureDeviceTexture(t, false, -1);
}

void Graphics_RecreateBackBufferTarget() {
  DeviceTexture* old = g_tex.backBuffer;
  // Noted before the free, which removes the old texture from the target levels. Only level 0 is
  // set again.
  bool wasTarget = old && g_tex.levels[0].targets[0] == old;
  if (old) (void)Graphics_FreeTexture(old);  // (the back buffer is always freed, bound or not)
  Graphics_CreateBackBufferTarget();
  if (wasTarget) {
    g_tex.levels[0].targets[0] = g_tex.backBuffer;
    g_tex.levels[0].depth = g_tex.backBuffer;
    // When a higher level is current, the new target reaches the device once the stack is popped
    // back to level 0.
    if (g_tex.level == 0) Graphics_ApplyRenderTargets();
  }
}

void Graphics_FreeStandardTextures() {
  // (Neither is ever kept: the white texture is never a target, the back
  // buffer is freed bound or not.)
  if (g_tex.white) (void)Graphics_FreeTexture(g_tex.white);
  if (g_tex.backBuffer) (void)Graphics_FreeTexture(g_tex.backBuffer);
  g_tex.white = g_tex.backBuffer = nullptr;
}

void Graphics_CreateStandardTextures() {
  Graphics_FreeStandardTextures();
  Graphics_CreateWhiteTexture();
  Graphics_CreateBackBufferTarget();
}

DeviceTexture* Graphics_GetWhiteTexture() { return g_tex.white; }

DeviceTexture* Graphics_GetBackBufferTarget() { return g_tex.backBuffer; }

bool Graphics_TargetHoldsClearColour(DeviceTexture* t, float rgba[4]) {
  GpuDevice* gpu = Graphics_Device();
  // A multisampled target is drawn in its samples; its texture only holds
  // what the last resolve copied.
  if (!gpu || !t || !t->copy || (t->copy->flags & kCopyMultisampled)) return false;
  return gpu->ClearedColour(t->copy->texture, rgba);
}
