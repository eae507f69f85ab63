// The render-state cache and the GPU state stack. Every render and sampler
// state the drawing code changes passes through the one CRenderStateManager:
// it keeps the value wanted now and the value last sent to the back end, and
// sends the differing ones only when the vertex batcher flushes, so that the
// open batch is drawn with the states it was built under and a state set back
// to its sent value costs nothing.
#pragma once
#include <cstdint>

class IBuffer;

// Receiver of flushed states; the back end unless a test installs another.
class IRenderStateSink {
 public:
  virtual ~IRenderStateSink() = default;
  virtual void SetRenderState(int state, int value) = 0;
  virtual void SetSamplerState(int stage, int state, int value) = 0;
};

// Render-state numbers the graphics code names.
enum : int {
  kRS_ZEnable = 1,
  kRS_FillMode = 2,
  kRS_ShadeMode = 3,
  kRS_ZWriteEnable = 4,
  kRS_AlphaTestEnable = 5,
  kRS_SrcBlend = 6,
  kRS_DestBlend = 7,
  kRS_CullMode = 8,
  kRS_ZFunc = 9,
  kRS_AlphaRef = 10,
  kRS_AlphaFunc = 11,
  kRS_AlphaBlendEnable = 12,
  kRS_FogEnable = 13,
  kRS_FogColour = 15,
  kRS_FogTableMode = 16,
  kRS_FogStart = 17,
  kRS_FogEnd = 18,
  kRS_RangeFogEnable = 20,
  kRS_Lighting = 21,
  kRS_FogVertexMode = 23,
  kRS_ColourWriteEnable = 24,
  kRS_StencilEnable = 25,
  kRS_StencilFail = 26,
  kRS_StencilZFail = 27,
  kRS_StencilPass = 28,
  kRS_StencilFunc = 29,
  kRS_StencilRef = 30,
  kRS_StencilMask = 31,
  kRS_StencilWriteMask = 32,
  kRS_SeparateAlphaBlendEnable = 33,
  kRS_SrcBlendAlpha = 34,
  kRS_DestBlendAlpha = 35,
};

// Sampler-state numbers within a stage.
enum : int {
  kSS_MagFilter = 0,
  kSS_MinFilter = 1,
  kSS_AddressU = 2,
  kSS_AddressV = 3,
  kSS_MipFilter = 4,
  kSS_MinMip = 5,
  kSS_MaxMip = 6,
  kSS_MipBias = 7,
  kSS_MaxAniso = 8,
  kSS_MipEnable = 9,
};

// One entry of the state-map key tables (gpu_get_state, gpu_set_state).
struct RenderStateKey {
  const char* name;
  int state;
  bool isFloat;
};
extern const RenderStateKey g_RenderStateKeys[18];
extern const RenderStateKey g_SamplerStateKeys[10];

class CRenderStateManager {
 public:
  static constexpr int kRenderStates = 36;
  static constexpr int kSamplerStages = 8;
  static constexpr int kSamplerStatesPerStage = 10;
  static constexpr int kSamplerStates = kSamplerStages * kSamplerStatesPerStage;
  static constexpr int kStackSize = 32;

  CRenderStateManager();

  void Reset();
  int GetRenderState(int n) const;
  void SetRenderState(int n, int value);
  int GetSamplerState(int stage, int s) const;
  void SetSamplerState(int stage, int s, int value);
  int GetSentSamplerState(int stage, int s) const;
  void Flush();
  void FlushAll();
  void Push();
  void Pop();
  // Writes the current values of render states 1 to 35 in order, as 35
  // little-endian words (the interpreter's state report to the debugger).
  void WriteRenderStates(IBuffer* buffer) const;

  // Non-zero exactly when some state waits to be sent.
  uint64_t Summary() const { return summary_; }
  int Depth() const { return depth_; }
  // Null sends to the back end.
  void SetSink(IRenderStateSink* sink) { sink_ = sink; }

 private:
  void SetState(bool render, int index, int value);
  void UpdateSummary();

  uint64_t renderDirty_ = 0;
  uint64_t samplerDirty_[2] = {};  // bit (stage * 10 + state), 80 bits
  int32_t sentRender_[kRenderStates] = {};
  int32_t sentSampler_[kSamplerStates] = {};
  int32_t render_[kRenderStates] = {};
  int32_t sampler_[kSamplerStates] = {};
  uint64_t summary_ = 0;
  int32_t stack_[kStackSize][kRenderStates + kSamplerStates] = {};
  int32_t depth_ = 0;
  IRenderStateSink* sink_ = nullptr;
};

// The one cache of the program.
extern CRenderStateManager g_RenderStateManager;
