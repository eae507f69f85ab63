// Back-end textures. A DeviceTexture holds a description, an optional CPU
// copy of its pixels or a reference to the pixels of the picture it was made
// from, optional encoded source data (a "RAW " block or a PNG
// of the game file) and a device copy that is made on first use, may be
// dropped at any time (texture_flush, device loss) and is made again from the
// CPU copy or the source. Also the eight texture stages, the stack of
// render-target sets and pixel read-back.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "host/gpu.h"

class SharedPixels;

// Format codes.
enum : int {
  kTexFormatRGBA8 = 6,
  kTexFormatR16F = 9,
  kTexFormatR32F = 10,
  kTexFormatBGRA4 = 11,
};

// DeviceTexture flags.
enum : int {
  kTexDepthA = 1,               // with kTexDepthB: a render target with a depth buffer
  kTexKeepFullSize = 2,         // PNG data is not halved by the texture scale
  kTexDepthB = 8,
  kTexWantsMips = 0x10,
  kTexAnnounced = 0x80,         // the device copy was reported to the texture-group messages
  kTexKeepOnFlush = 0x100,
  kTexInUse = 0x200,  // held by the splash while it shows
  kTexTooLarge = 0x400,  // larger than the device holds: refused, with its message, once
};

// Graphics_CreateTexture flags.
enum : int {
  kCreateRenderTarget = 2,
  kCreateDepth = 4,
  kCreateMips = 0x20,
  kCreateKeepOnFlush = 0x40,
};

// Device copy flags.
enum : int {
  kCopyDrawnTo = 1,  // the multisampled image needs resolving
  kCopyMultisampled = 2,
  kCopyMayHaveMips = 4,
  kCopyHasMips = 8,
};

struct DeviceCopy {
  GpuTextureDesc desc;
  int flags;
  uint32_t generation;
  GpuTexture* texture;
  GpuTexture* multisampled;
  GpuTexture* depth;
};

struct DeviceTexture {
  int format;
  int width, height;
  int extraMips;
  int id;  // texture table id, -1 when none
  int flags;
  DeviceCopy* copy;
  uint8_t* cpu;  // width x height x 4 bytes and 16 spare, or null
  // Instead of a CPU copy: the pixels of the picture the texture was made
  // from (one reference, given back when the texture is freed),
  // sharedWidth x sharedHeight of them. A picture smaller than the texture
  // is padded as a CPU copy would be only while its device copy is made.
  SharedPixels* shared;
  int sharedWidth, sharedHeight;
  const uint8_t* source;
  int sourceSize;
  DeviceTexture* next;
};

// What texture creation reports to the texture table.
struct TextureDescription {
  int width, height, bitsPerPixel, format;
};

DeviceTexture* Graphics_CreateTexture(int width, int height, int extraMips, int flags, int format);
DeviceTexture* Graphics_CreateTextureFromPixels(const void* pixels, int width, int height, TextureDescription* out);
// From a picture's pixels, width x height of them: a picture the device
// holds is not copied, the texture takes a reference to its block instead;
// its device copy has the picture at the top left, its last column and row
// once more beyond its edges (as Graphics_SetTexturePixels spreads them) and
// zeros for the rest of the power-of-two sides. A larger picture is copied
// into a CPU copy of the largest size, as Graphics_CreateTextureFromPixels.
DeviceTexture* Graphics_CreateTextureFromShared(SharedPixels* pixels, int width, int height, TextureDescription* out);
// data: a "RAW " block or a PNG, kept as the texture's source and owned by
// it (freed with the texture) unless it lies in the game data or the built-in
// images. allowScale lets the global texture scale halve a PNG.
DeviceTexture* Graphics_CreateTextureFromData(const void* data, int size, TextureDescription* out, bool allowScale);
// False for no texture.
[[nodiscard]] bool Graphics_SetTexturePixels(DeviceTexture* t, int width, int height, const void* pixels);
// Sends the rectangle of the texture's own pixels to its device copy; false
// for no texture or one without pixels of its own (nothing sent).
[[nodiscard]] bool Graphics_UpdateTextureRegion(DeviceTexture* t, int x, int y, int width, int height);
// False, with a script error, for a texture still bound as a surface target
// (it is kept).
[[nodiscard]] bool Graphics_FreeTexture(DeviceTexture* t);
void Graphics_FlushTexture(DeviceTexture* t);
// Sets or clears a texture's in-use mark.
void Graphics_SetTextureInUse(DeviceTexture* t, bool inUse);
void Graphics_PrefetchTexture(DeviceTexture* t);
// mipmapMode: -1 any, 0 none, 1 wanted, 2 as the texture's kTexWantsMips says.
// False when no device copy was made.
[[nodiscard]] bool SetupD3DTexture(DeviceTexture* t, int mipmapMode);
void Graphics_EnsureDeviceTexture(DeviceTexture* t, bool resolve, int mipmapMode);
// Makes the texture's device copy current; true when it has a depth buffer.
bool Graphics_EnsureDepthView(DeviceTexture* t);
void Graphics_ReleaseDeviceCopy(DeviceTexture* t);
// Device loss and shutdown: every texture's device copy goes, sources stay.
void Graphics_ReleaseAllDeviceCopies();
int Graphics_GetMaxTextureSize();
// The largest side of a texture the graphics device holds (GL_MAX_TEXTURE_SIZE
// on the GL device), at most 16384; 16384 while no device is open. Pictures
// made into textures (sprite frames, backgrounds, texture pages) are refused
// above it rather than decoded.
int Graphics_LargestTextureSide();
DeviceTexture* Graphics_FirstTexture();

void Graphics_SetTexture(int stage, DeviceTexture* t);
void Graphics_BindTexture(int stage, DeviceTexture* t, bool force);
void Graphics_ResetTextureStages();
DeviceTexture* Graphics_GetStageTexture(int stage);

// Opens a new level of the render-target stack with the targets of the one
// below; false when the stack is full (nothing changed).
[[nodiscard]] bool Graphics_PushRenderTargets();
// Goes back to the level below (none below level 0) and binds its targets.
void Graphics_PopRenderTargets();
// False (nothing stored) for an index outside 0..3.
Status Graphics_SetRenderTarget(int index, DeviceTexture* t);
void Graphics_ApplyRenderTargets();
void Graphics_ForgetRenderTarget(DeviceTexture* t);
void Graphics_GetRenderTargets(DeviceTexture* targets[4], DeviceTexture** depth);
int Graphics_GetRenderTargetLevel();
// Render targets and stage bindings go back to their start (device loss).
void Graphics_ResetRenderTargetStack();

// A new block of width x height x 4 bytes (free with MemoryManager::Free),
// zero where the rectangle lies outside the texture, or null.
uint8_t* Graphics_ReadTexturePixels(DeviceTexture* t, int x, int y, int width, int height);
uint8_t* Graphics_ReadTexture(DeviceTexture* t, int x, int y, int width, int height);
void Graphics_WritePixelsToTexture(const void* pixels, DeviceTexture* t, int x, int y, int width, int height);
void Graphics_CopyTextureRegion(DeviceTexture* destination, int x, int y, DeviceTexture* source, int sourceX,
                                int sourceY, int width, int height);

void Graphics_CreateStandardTextures();
void Graphics_CreateWhiteTexture();
void Graphics_CreateBackBufferTarget();
void Graphics_RecreateBackBufferTarget();
void Graphics_FreeStandardTextures();
DeviceTexture* Graphics_GetWhiteTexture();
DeviceTexture* Graphics_GetBackBufferTarget();
// The colour a target holds everywhere when nothing but a whole clear has
// written it since (as the device knows it); false otherwise.
bool Graphics_TargetHoldsClearColour(DeviceTexture* t, float rgba[4]);
