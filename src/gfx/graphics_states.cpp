/*
 * Keeps a copy of the device state in memory and sends only the changed parts to the GPU. Setters
 * write into the shared g_states and raise dirty bits; Graphics_ApplyStates later translates the
 * numbered values into device structures and clears the bits it has served. The matrix setters
 * also flush the batcher before they overwrite anything, whereas the render, sampler and light
 * setters only store and mark. Graphics_Clear goes through these same setters when it has to draw
 * a quad, and puts the borrowed state back afterwards.
 */
#include "gfx/graphics_states.h"

#include <cfloat>
#include <cstring>

#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "base/matrix.h"
#include "gfx/shader_table.h"
#include "gfx/vertex_batcher.h"
#include "host/gpu.h"

namespace {

struct StateModule {
  DeviceStateBlock block;
  DeviceStateValues saved;
  // The first three are indexed by kMatrixView, kMatrixProjection and kMatrixWorld. The last two
  // are derived, so a write to one of the first three must be followed by RefreshMatrixProducts.
  float matrices[5][16];  // view, projection, world, world x view, world x view x projection
  int viewport[4];
  // Indexed by binding slot. An entry is null until UploadConstants first needs it, and again
  // after Graphics_ReleaseStateObjects.
  GpuBuffer* constants[4];  // vertex matrices, vertex material, vertex lights, pixel material
};

// These sizes must match the blocks built in Graphics_ApplyStates: 48 floats make 192 bytes, 4
// words 16, and 132 floats 528.
constexpr int kConstantBytes[4] = {192, 16, 528, 32};

// Start-up values. They differ from what Graphics_ResetStates sets: here blending is on, the depth
// test is off and the cull mode is 2.
DeviceStateValues DefaultValues() {
  DeviceStateValues v{};
  v.blendEnable = true;
  v.srcBlend = 5, v.destBlend = 6, v.srcBlendAlpha = 5, v.destBlendAlpha = 6;
  v.colourWriteMask = 15;
  v.depthEnable = false, v.depthWrite = false, v.depthFunc = 4;
  v.fillMode = 3, v.cullMode = 2;
  // In field order: linear magnifying, minifying and mip filters, no wrapping on either axis, no
  // upper limit on the mip level, no bias, anisotropy 1.
  for (DeviceSampler& s : v.samplers) s = DeviceSampler{1, 1, 1, 1, 1, 0.0f, FLT_MAX, 0.0f, 1};
  v.alphaTestEnable = false, v.alphaRef = 0;
  v.fogEnable = false, v.fogColour = 0xFFFFFFFF, v.fogStart = 0, v.fogEnd = 1;
  v.lightingEnable = true;
  v.stencilEnable = false, v.stencilRef = 0, v.stencilReadMask = 0xFFFFFFFF, v.stencilWriteMask = 0xFFFFFFFF;
  v.stencilFunc = 8, v.stencilFail = 1, v.stencilDepthFail = 1, v.stencilPass = 1;
  return v;
}

StateModule MakeModule() {
  StateModule m{};
  m.block.values = DefaultValues();
  m.block.ambient[3] = 1;
  m.block.dirty = kDirtyAll;
  for (auto& mat : m.matrices) Matrix_Identity(mat);
  return m;
}

StateModule g_states = MakeModule();

// Reinterprets the bits instead of converting the number, which lets float states travel through
// an int parameter: 0x3F800000 gives 1.0.
float AsFloat(int bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Factor 1 has no case of its own and becomes zero through the default, as do unlisted numbers
// such as 12.
GpuBlend BlendFactor(int v) {
  switch (v) {
    case 2: return kGpuBlendOne;
    case 3: return kGpuBlendSrcColour;
    case 4: return kGpuBlendInvSrcColour;
    case 5: return kGpuBlendSrcAlpha;
    case 6: return kGpuBlendInvSrcAlpha;
    case 7: return kGpuBlendDstAlpha;
    case 8: return kGpuBlendInvDstAlpha;
    case 9: return kGpuBlendDstColour;
    case 10: return kGpuBlendInvDstColour;
    case 11: return kGpuBlendSrcAlphaSat;
    case 14: return kGpuBlendConstant;
    case 15: return kGpuBlendInvConstant;
    default: return kGpuBlendZero;
  }
}

// Alpha factors take colour factors as their alpha counterparts.
GpuBlend AlphaBlendFactor(int v) {
  switch (v) {
    case 3: v = 5; break;
    case 4: v = 6; break;
    case 9: v = 7; break;
    case 10: v = 8; break;
  }
  return BlendFactor(v);
}

// Depends on the GpuCompare enumerators keeping this order from 0 up: 4 becomes enumerator 3. The
// number 8 and anything out of range compare as always.
GpuCompare Comparison(int v) { return v >= 1 && v <= 7 ? (GpuCompare)(v - 1) : kGpuAlways; }

// The same shift by one as in Comparison, but a number out of range keeps the stencil value.
GpuStencilOp StencilOperation(int v) { return v >= 1 && v <= 8 ? (GpuStencilOp)(v - 1) : kGpuStencilKeep; }

// The lowest byte goes to out[0]: 0xFF000080 gives about 0.502, 0, 0 and 1.
void ColourToFloats(uint32_t c, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = (float)((c >> (8 * i)) & 0xFF) / 255.0f;
}

// Creates the slot's buffer on first use, replaces its whole content and binds it; data must hold
// kConstantBytes[slot] bytes. If creation fails, the error is reported and the entry stays null,
// so the next upload of that slot tries again.
void UploadConstants(GpuDevice* gpu, int slot, const void* data) {
  GpuBuffer*& b = g_states.constants[slot];
  if (!b) {
    b = gpu->CreateBuffer(kGpuUniformBuffer, kConstantBytes[slot], true);
    if (!b) {
      Graphics_CheckHRESULT(kGpuFailed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
      return;
    }
  }
  gpu->UpdateBuffer(b, 0, data, kConstantBytes[slot], true);
  gpu->BindUniformBuffer(slot, b);
}

// The full product builds on world x view, so that one comes first. Passing false skips it, which
// is right only when neither world nor view has changed since it was last computed.
void RefreshMatrixProducts(bool worldOrView) {
  float(&m)[5][16] = g_states.matrices;
  if (worldOrView) Matrix_Multiply(m[3], m[kMatrixWorld], m[kMatrixView]);
  Matrix_Multiply(m[4], m[3], m[kMatrixProjection]);
}

void DirtyPart(int bits) { g_states.block.dirty |= bits; }

}  // namespace

const DeviceStateBlock& Graphics_GetStateBlock() { return g_states.block; }

void Graphics_MarkAllStatesDirty() { g_states.block.dirty = kDirtyAll; }

void Graphics_MarkStatesDirty(int bits) { g_states.block.dirty |= bits; }

// Blend, comparison and stencil numbers are stored unchecked; the translators called by
// Graphics_ApplyStates map unknown ones to a default.
void Graphics_SetRenderState(int state, int value) {
  DeviceStateValues& v = g_states.block.values;
  switch (state) {
    case 1:
      v.depthEnable = value != 0;
      // Outside layer mode the depth test takes depth writing along with it, so a caller who wants
      // the test without writes must set state 4 after state 1.
      if (!GR_IsLayerMode()) v.depthWrite = value != 0;
      DirtyPart(kDirtyDepthStencil);
      break;
    case 2: v.fillMode = value, DirtyPart(kDirtyRaster); break;
    case 4: v.depthWrite = value != 0, DirtyPart(kDirtyDepthStencil); break;
    case 5: v.alphaTestEnable = value != 0, DirtyPart(kDirtyPixelMaterial); break;
    case 6: v.srcBlend = value, DirtyPart(kDirtyBlend); break;
    case 7: v.destBlend = value, DirtyPart(kDirtyBlend); break;
    case 8: v.cullMode = value, DirtyPart(kDirtyRaster); break;
    case 9: v.depthFunc = value, DirtyPart(kDirtyDepthStencil); break;
    case 10: v.alphaRef = value, DirtyPart(kDirtyPixelMaterial); break;
    case 12: v.blendEnable = value != 0, DirtyPart(kDirtyBlend); break;
    // The fog switch is sent in both blocks: with the fog range to the vertex stage and with the
    // fog colour to the pixel stage.
    case 13: v.fogEnable = value != 0, DirtyPart(kDirtyPixelMaterial | kDirtyVertexMaterial); break;
    case 15: v.fogColour = (uint32_t)value, DirtyPart(kDirtyPixelMaterial); break;
    case 17: v.fogStart = AsFloat(value), DirtyPart(kDirtyVertexMaterial); break;
    case 18: v.fogEnd = AsFloat(value), DirtyPart(kDirtyVertexMaterial); break;
    case 21: v.lightingEnable = value != 0, DirtyPart(kDirtyVertexMaterial); break;
    case 24: v.colourWriteMask = value, DirtyPart(kDirtyBlend); break;
    case 25: v.stencilEnable = value != 0, DirtyPart(kDirtyDepthStencil); break;
    case 26: v.stencilFail = value, DirtyPart(kDirtyDepthStencil); break;
    case 27: v.stencilDepthFail = value, DirtyPart(kDirtyDepthStencil); break;
    case 28: v.stencilPass = value, DirtyPart(kDirtyDepthStencil); break;
    case 29: v.stencilFunc = value, DirtyPart(kDirtyDepthStencil); break;
    case 30: v.stencilRef = value, DirtyPart(kDirtyDepthStencil); break;
    case 31: v.stencilReadMask = (uint32_t)value, DirtyPart(kDirtyDepthStencil); break;
    case 32: v.stencilWriteMask = (uint32_t)value, DirtyPart(kDirtyDepthStencil); break;
    case 34: v.srcBlendAlpha = value, DirtyPart(kDirtyBlend); break;
    case 35: v.destBlendAlpha = value, DirtyPart(kDirtyBlend); break;
    default: break;  // states without meaning on this back end
  }
}

void Graphics_SetSamplerState(int stage, int type, int value) {
  if (stage < 0 || stage > 7) return;
  DeviceSampler& s = g_states.block.values.samplers[stage];
  switch (type) {
    case 0: s.magFilter = value; break;
    case 1: s.minFilter = value; break;
    case 2: s.addressU = value; break;
    case 3: s.addressV = value; break;
    case 4: s.mipFilter = value; break;
    case 5: s.minLod = AsFloat(value); break;
    case 6: s.maxLod = AsFloat(value); break;
    case 7: s.lodBias = AsFloat(value); break;
    case 8: s.maxAnisotropy = value; break;
    default: return;
  }
  // A stage without a texture has its sampler rebuilt once one is bound.
  if (Graphics_GetStageTexture(stage)) DirtyPart(16 << stage);
}

// Without a device the bits stay set, so the changes wait for the first call that finds one.
// However many setters touched a part since the last call, it is sent once, with its latest
// values.
void Graphics_ApplyStates(bool builtin) {
  GpuDevice* gpu = Graphics_Device();
  DeviceStateBlock& b = g_states.block;
  if (!gpu || b.dirty == 0) return;
  const DeviceStateValues& v = b.values;
  if (builtin) {
    if (b.dirty & kDirtyVertexMatrices) {
      float data[48];
      // The matrix setters have already refreshed world x view, so false is enough here.
      RefreshMatrixProducts(false);
      std::memcpy(data, g_states.matrices[kMatrixWorld], 64);
      std::memcpy(data + 16, g_states.matrices[3], 64);
      std::memcpy(data + 32, g_states.matrices[4], 64);
      UploadConstants(gpu, 0, data);
    }
    if (b.dirty & kDirtyVertexMaterial) {
      int32_t data[4];
      data[0] = v.lightingEnable ? 1 : 0;
      data[1] = v.fogEnable ? 1 : 0;
      // Start 100 and end 300 give 0.005. An empty or reversed range gives 1, which avoids a
      // division by zero.
      float range = v.fogEnd - v.fogStart, rcp = range > 0 ? 1.0f / range : 1.0f;
      // The block mixes integers and floats, so the floats are copied bit for bit; plain
      // assignment to the int array would round them.
      std::memcpy(&data[2], &v.fogStart, 4);
      std::memcpy(&data[3], &rcp, 4);
      UploadConstants(gpu, 1, data);
    }
    if (b.dirty & kDirtyVertexLights) {
      float data[132];
      std::memcpy(data, b.ambient, 16);
      for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i < 8; ++i) {
          // Offsets count floats: 4 for the ambient colour, then eight directional entries and
          // eight point entries of 8 floats each. Light 2 as a point light lands at 4 + 64 + 16 =
          // 84.
          float* e = data + 4 + kind * 64 + i * 8;
          const DeviceLight& l = b.lights[i];
          if (l.enabled && l.kind == kind) {
            const float entry[8] = {l.x, l.y, l.z, l.range, l.colour[0], l.colour[1], l.colour[2], l.colour[3]};
            std::memcpy(e, entry, sizeof entry);
          } else {
            // Each light index has an entry in both tables. The one that does not apply, or both
            // for a disabled light, gets a zero colour with a unit direction and a range of 1.
            const float none[8] = {0, 1, 0, 1, 0, 0, 0, 0};
            std::memcpy(e, none, sizeof none);
          }
        }
      }
      UploadConstants(gpu, 2, data);
    }
    if (b.dirty & kDirtyPixelMaterial) {
      uint8_t data[32] = {};
      int32_t fog = v.fogEnable ? 1 : 0, alphaTest = v.alphaTestEnable ? 1 : 0;
      float colour[4], ref = (float)v.alphaRef / 255.0f;
      ColourToFloats(v.fogColour, colour);
      std::memcpy(data, &fog, 4);
      // Only red, green and blue are copied, which leaves the alpha test flag at byte 16 and the
      // reference at byte 20. The reference is scaled to 0..1, so 128 becomes about 0.502.
      std::memcpy(data + 4, colour, 12);
      std::memcpy(data + 16, &alphaTest, 4);
      std::memcpy(data + 20, &ref, 4);
      UploadConstants(gpu, 3, data);
    }
  }
  if (b.dirty & kDirtyBlend) {
    GpuBlendState s;
    s.enable = v.blendEnable;
    s.src = BlendFactor(v.srcBlend);
    s.dst = BlendFactor(v.destBlend);
    s.srcAlpha = AlphaBlendFactor(v.srcBlendAlpha);
    s.dstAlpha = AlphaBlendFactor(v.destBlendAlpha);
    s.writeMask = (uint8_t)(v.colourWriteMask & 15);
    gpu->SetBlendState(s);
  }
  if (b.dirty & kDirtyDepthStencil) {
    GpuDepthStencilState s;
    s.depthEnable = v.depthEnable;
    s.depthWrite = v.depthWrite;
    s.depthFunc = Comparison(v.depthFunc);
    s.stencilEnable = v.stencilEnable;
    // The device structure takes 8-bit masks, so the default 0xFFFFFFFF becomes 0xFF.
    s.readMask = (uint8_t)v.stencilReadMask;
    s.writeMask = (uint8_t)v.stencilWriteMask;
    s.stencilFunc = Comparison(v.stencilFunc);
    s.failOp = StencilOperation(v.stencilFail);
    s.depthFailOp = StencilOperation(v.stencilDepthFail);
    s.passOp = StencilOperation(v.stencilPass);
    s.stencilRef = v.stencilRef;
    gpu->SetDepthStencilState(s);
  }
  if (b.dirty & kDirtyRaster) {
    GpuRasterState s;
    // Fill modes 1 and 2 both come out as wireframe, and other values as solid.
    s.wireframe = v.fillMode == 1 || v.fillMode == 2;
    s.cull = v.cullMode == 1 ? kGpuCullFront : v.cullMode == 2 ? kGpuCullBack : kGpuCullNone;
    gpu->SetRasterState(s);
  }
  if (b.dirty & kDirtySamplers) {
    for (int stage = 0; stage < 8; ++stage) {
      if (!(b.dirty & (16 << stage))) continue;
      const DeviceSampler& d = v.samplers[stage];
      GpuSamplerState s;
      // One number drives two fields: mip filter 1 blends between mip levels, while 2 turns on
      // anisotropic filtering and leaves mipLinear false.
      s.anisotropic = d.mipFilter == 2;
      s.minLinear = d.minFilter == 1;
      s.magLinear = d.magFilter == 1;
      s.mipLinear = d.mipFilter == 1;
      s.wrapU = d.addressU == 0;
      s.wrapV = d.addressV == 0;
      s.minLod = d.minLod;
      s.maxLod = d.maxLod;
      s.lodBias = d.lodBias;
      s.maxAnisotropy = d.maxAnisotropy;
      gpu->SetSampler(stage, s);
      b.dirty &= ~(16 << stage);
    }
  }
  // The built-in constant buffers wait while a script shader draws.
  b.dirty = builtin ? 0 : (b.dirty & kDirtyConstants);
}

// Sets just these values; samplers, fog, alpha test, stencil, the colour mask, depth writing and
// the depth comparison stay as they were. Factors 2 and 1 mean one and zero, so the source
// replaces the target. Matrices and lights are not marked because they lie outside the values.
void Graphics_ResetStates() {
  DeviceStateValues& v = g_states.block.values;
  v.blendEnable = false;
  v.depthEnable = true;
  v.fillMode = 3;
  v.srcBlend = v.srcBlendAlpha = 2;
  v.destBlend = v.destBlendAlpha = 1;
  v.cullMode = 0;
  v.lightingEnable = true;
  g_states.block.dirty |= kDirtyAll & ~(kDirtyVertexMatrices | kDirtyVertexLights);
}

// There is one slot, so saves do not nest: a second save replaces the first. Graphics_Clear uses
// the same slot when it draws a quad. Matrices, lights, ambient colour and viewport are not part
// of it.
void Graphics_SaveStates() { g_states.saved = g_states.block.values; }

// The restored values are not compared with the current ones; each part they feed is simply marked
// for sending again.
void Graphics_RestoreStates() {
  g_states.block.values = g_states.saved;
  g_states.block.dirty |= kDirtyAll & ~(kDirtyVertexMatrices | kDirtyVertexLights);
}

// The pointers are cleared even without a device, so that later uploads create new buffers. The
// dirty bits are left alone, which is why a new device also needs Graphics_MarkAllStatesDirty.
void Graphics_ReleaseStateObjects() {
  GpuDevice* gpu = Graphics_Device();
  for (GpuBuffer*& b : g_states.constants) {
    if (b && gpu) gpu->DestroyBuffer(b);
    b = nullptr;
  }
}

void Graphics_SetMatrix(int type, const float m[16]) {
  if (!Graphics_Device() || type < 0 || type > 2) return;
  // Must come before the copy, so that vertices already batched are drawn with the matrices they
  // were added under.
  Graphics_Flush();
  std::memcpy(g_states.matrices[type], m, 64);
  RefreshMatrixProducts(true);
  // A script shader receives all five matrices, so the products have to be refreshed before this
  // call.
  if (Shader_GetCurrent()) Graphics_SetShaderMatrices(g_states.matrices);
  DirtyPart(kDirtyVertexMatrices);
}

// A null matrix leaves the stored one as it is. Changing several here costs one flush and one
// refresh instead of one for each. The parameters run world, view, projection, unlike the storage
// order.
void Graphics_SetMatrices(const float* world, const float* view, const float* projection) {
  if (!Graphics_Device()) return;
  Graphics_Flush();
  if (world) std::memcpy(g_states.matrices[kMatrixWorld], world, 64);
  if (view) std::memcpy(g_states.matrices[kMatrixView], view, 64);
  if (projection) std::memcpy(g_states.matrices[kMatrixProjection], projection, 64);
  RefreshMatrixProducts(world || view);
  if (Shader_GetCurrent()) Graphics_SetShaderMatrices(g_states.matrices);
  DirtyPart(kDirtyVertexMatrices);
}

// For a position with w 1, the resulting w is x * m[3] + y * m[7] + z * m[11] + m[15], so 0, 0, 0
// and 1 give 1 for any position. The comparison is exact: a matrix that is off by rounding returns
// false.
bool Graphics_KeepsWAtOne() {
  const float* m = g_states.matrices[4];
  return m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1;
}

void Graphics_GetMatrix(int type, float out[16]) {
  if (type < 0 || type > 2) return;
  std::memcpy(out, g_states.matrices[type], 64);
}

// The viewport has no dirty bit and goes to the device at once. It is stored even without a
// device, because Graphics_Clear and Graphics_GetViewport read the copy.
void Graphics_SetViewport(int x, int y, int width, int height) {
  int* v = g_states.viewport;
  v[0] = x, v[1] = y, v[2] = width, v[3] = height;
  if (GpuDevice* gpu = Graphics_Device()) gpu->SetViewport(x, y, width, height);
}

void Graphics_GetViewport(int out[4]) { std::memcpy(out, g_states.viewport, sizeof g_states.viewport); }

// Uses the device's own clear when the viewport covers the whole target. Otherwise it draws a
// quad, for which it borrows the matrices, render states, render targets and shader and then puts
// them back.
void Graphics_Clear(uint32_t colour, float depth, int flags) {
  GpuDevice* gpu = Graphics_Device();
  if (!gpu || flags == 0) return;
  DeviceTexture* targets[4];
  DeviceTexture* depthTexture = nullptr;
  Graphics_GetRenderTargets(targets, &depthTexture);
  int count = 0, width = 0, height = 0;
  for (DeviceTexture* t : targets) {
    if (!t) continue;
    Graphics_EnsureDeviceTexture(t, false, -1);
    // The first bound target sets the size the viewport is compared with; without a target the
    // back buffer does. A viewport of 0, 0, 400, 600 on an 800 x 600 target therefore takes the
    // quad path.
    if (count++ == 0) width = t->width, height = t->height;
  }
  bool hasDepth = depthTexture && Graphics_EnsureDepthView(depthTexture);
  if (count == 0) Graphics_GetBackBufferSize(&width, &height);

  const int* vp = g_states.viewport;
  if (vp[0] == 0 && vp[1] == 0 && vp[2] == width && vp[3] == height) {
    float rgba[4];
    ColourToFloats(colour, rgba);
    gpu->Clear(rgba, (flags & 1) != 0, (flags & 2) != 0 && hasDepth);
    return;
  }

  // Part of the target: a quad over the viewport.
  float saved[3][16], identity[16];
  // The save slot holds no matrices, so they are copied by hand.
  Graphics_GetMatrix(kMatrixWorld, saved[0]);
  Graphics_GetMatrix(kMatrixView, saved[1]);
  Graphics_GetMatrix(kMatrixProjection, saved[2]);
  Matrix_Identity(identity);
  Graphics_SetMatrices(identity, identity, identity);
  GR_D3D_InvalidateViewBounds();
  Graphics_SaveStates();
  // Culling, alpha test and blending are turned off so that they can neither reject nor mix the
  // quad. Without flag 1 a write mask of 0 leaves the colours alone.
  Graphics_SetRenderState(8, 0);
  Graphics_SetRenderState(5, 0);
  Graphics_SetRenderState(12, 0);
  Graphics_SetRenderState(24, (flags & 1) ? 15 : 0);
  if (flags & 2) {
    Graphics_SetRenderState(1, 1);
    // Comparison 8 always passes, so the quad's depth replaces what is there. State 4 is set as
    // well because in layer mode state 1 does not touch depth writing.
    Graphics_SetRenderState(9, 8);
    Graphics_SetRenderState(4, 1);
  } else {
    Graphics_SetRenderState(1, 0);
  }
  // Several targets are cleared one at a time on a level of their own; with
  // the stack full the level in use serves, and its targets are put back.
  const bool several = count > 1;
  const bool pushed = several && Graphics_PushRenderTargets();
  // The clearing quad draws with the built-in shaders.
  Shader* shader = Shader_GetCurrent();
  if (shader) {
    Shader_SetPending(nullptr);
    Shader_Apply();
  }
  for (int i = 0; i < 4; ++i) {
    // With several targets, each bound one takes a turn in slot 0 while the other slots are
    // emptied. With one target or none, the current binding serves and the loop ends after one
    // pass.
    if (several) {
      if (!targets[i]) continue;
      for (int j = 0; j < 4; ++j)
        (void)Graphics_SetRenderTarget(j, j == 0 ? targets[i] : nullptr);  // (targets 0..3 always take)
    }
    struct V16 {
      float x, y, z;
      uint32_t c;
    };
    // 16 is the size of V16 and 4 the number of vertices. Under identity matrices, corners at -1
    // and 1 span the whole viewport.
    auto* v = (V16*)Graphics_AllocVerts(5, nullptr, 16, 4);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int k = 0; k < 4; ++k) v[k] = V16{corners[k][0], corners[k][1], depth, colour};
    // The quad has to be drawn while its target and the temporary states are still in place.
    Graphics_Flush();
    if (!several) break;
  }
  if (pushed) {
    Graphics_PopRenderTargets();
  } else if (several) {
    for (int j = 3; j >= 0; --j) (void)Graphics_SetRenderTarget(j, targets[j]);  // (targets 0..3 always take)
  }
  Graphics_SetMatrices(saved[0], saved[1], saved[2]);
  GR_D3D_InvalidateViewBounds();
  Graphics_RestoreStates();
  if (shader) {
    Shader_SetPending(shader);
    Shader_Apply();
  }
}

// Leaves the enabled flag and the range as they were, so a light also needs Graphics_EnableLight
// before it counts.
void Graphics_SetDirectionalLight(int index, float x, float y, float z, uint32_t colour) {
  if (index < 0 || index > 7) return;
  DeviceLight& l = g_states.block.lights[index];
  l.kind = 0;
  l.x = x, l.y = y, l.z = z;
  ColourToFloats(colour, l.colour);
  l.colour[3] = 1;
  DirtyPart(kDirtyVertexLights);
}

// Shares its eight slots with the directional lights: setting index 3 here turns a directional
// light 3 into a point light, still enabled if it was.
void Graphics_SetPointLight(int index, float x, float y, float z, float range, uint32_t colour) {
  if (index < 0 || index > 7) return;
  DeviceLight& l = g_states.block.lights[index];
  l.kind = 1;
  l.x = x, l.y = y, l.z = z, l.range = range;
  ColourToFloats(colour, l.colour);
  l.colour[3] = 1;
  DirtyPart(kDirtyVertexLights);
}

void Graphics_EnableLight(int index, bool enable) {
  if (index < 0 || index > 7) return;
  g_states.block.lights[index].enabled = enable;
  DirtyPart(kDirtyVertexLights);
}

void Graphics_SetAmbientLight(uint32_t colour) {
  ColourToFloats(colour, g_states.block.ambient);
  g_states.block.ambient[3] = 1;
  // The ambient colour fills the first 16 bytes of the lights buffer, hence the shared dirty bit.
  DirtyPart(kDirtyVertexLights);
}

int Graphics_GetFogKind() { return 1; }
