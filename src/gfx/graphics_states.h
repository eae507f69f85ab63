// The back end's device state: every value the device needs (blend, depth
// and stencil, rasteriser, samplers, alpha test, fog, lighting, lights), the
// world, view and projection matrices, the viewport and the clear. Numbered
// render and sampler states from the render-state cache land here and reach
// the device only when a draw applies the dirty parts.
#pragma once
#include <cstdint>

// Dirty bits of the device state.
enum : int {
  kDirtyVertexMatrices = 1,
  kDirtyBlend = 2,
  kDirtyDepthStencil = 4,
  kDirtyRaster = 8,
  kDirtySamplers = 0xFF0,  // 16 << stage
  kDirtyPixelMaterial = 0x1000,
  kDirtyVertexMaterial = 0x2000,
  kDirtyVertexLights = 0x4000,
  kDirtyAll = 0x7FFF,
  kDirtyConstants = kDirtyVertexMatrices | kDirtyPixelMaterial | kDirtyVertexMaterial | kDirtyVertexLights,
};

// Matrix types.
enum : int { kMatrixView = 0, kMatrixProjection = 1, kMatrixWorld = 2 };

struct DeviceSampler {
  int magFilter, minFilter, mipFilter, addressU, addressV;
  float minLod, maxLod, lodBias;
  int maxAnisotropy;
};

// The values the save slot copies.
struct DeviceStateValues {
  bool blendEnable;
  int srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, colourWriteMask;
  bool depthEnable, depthWrite;
  int depthFunc;
  int fillMode, cullMode;
  DeviceSampler samplers[8];
  bool alphaTestEnable;
  int alphaRef;
  bool fogEnable;
  uint32_t fogColour;
  float fogStart, fogEnd;
  bool lightingEnable;
  bool stencilEnable;
  int stencilRef;
  uint32_t stencilReadMask, stencilWriteMask;
  int stencilFunc, stencilFail, stencilDepthFail, stencilPass;
};

struct DeviceLight {
  int kind;  // 0 directional, 1 point
  bool enabled;
  float x, y, z, range;
  float colour[4];
};

struct DeviceStateBlock {
  DeviceStateValues values;
  DeviceLight lights[8];
  float ambient[4];
  int dirty;
};

void Graphics_SetRenderState(int state, int value);
void Graphics_SetSamplerState(int stage, int type, int value);
// Sends the dirty parts to the device right before a draw; builtin is true
// when the built-in shaders draw (their constant buffers are then refreshed).
void Graphics_ApplyStates(bool builtin);
void Graphics_ResetStates();
void Graphics_SaveStates();
void Graphics_RestoreStates();
void Graphics_ReleaseStateObjects();
// Marks every part of the device state dirty (after a device is made).
void Graphics_MarkAllStatesDirty();
void Graphics_MarkStatesDirty(int bits);
const DeviceStateBlock& Graphics_GetStateBlock();

void Graphics_SetMatrix(int type, const float m[16]);
void Graphics_SetMatrices(const float* world, const float* view, const float* projection);
void Graphics_GetMatrix(int type, float out[16]);
// True while world x view x projection leaves every vertex's w at exactly 1
// (no perspective), so interpolating linearly on screen is exact.
bool Graphics_KeepsWAtOne();

void Graphics_SetViewport(int x, int y, int width, int height);
void Graphics_GetViewport(int out[4]);
// flags: 1 colour, 2 depth and stencil.
void Graphics_Clear(uint32_t colour, float depth, int flags);

void Graphics_SetDirectionalLight(int index, float x, float y, float z, uint32_t colour);
void Graphics_SetPointLight(int index, float x, float y, float z, float range, uint32_t colour);
void Graphics_EnableLight(int index, bool enable);
void Graphics_SetAmbientLight(uint32_t colour);
// Fog is computed per vertex on this back end.
int Graphics_GetFogKind();
