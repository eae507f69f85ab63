// The recording graphics device: draws nothing, keeps what it was asked to do.
// Tests read its call list to check draw calls and states exactly; with
// keepCalls false it keeps no list and serves as the null device.
#pragma once
#include <cstdint>
#include <vector>

#include "host/gpu.h"

enum GpuCallKind : uint8_t {
  kGpuCallDraw,
  kGpuCallClear,
  kGpuCallSetTargets,
  kGpuCallViewport,
  kGpuCallBlend,
  kGpuCallDepthStencil,
  kGpuCallRaster,
  kGpuCallSampler,
  kGpuCallBindTexture,
  kGpuCallBindUniforms,
  kGpuCallUpdateBuffer,
  kGpuCallUpdateTexture,
  kGpuCallPresent,
  kGpuCallSetUniform,
};

struct GpuCall {
  GpuCallKind kind;
  // Draw: topology, vertex count, byte offset, stride, program, layout, the
  // textures bound at stages 0 to 7 and the drawn vertex bytes.
  GpuTopology topology = kGpuPoints;
  int count = 0, offset = 0, stride = 0;
  GpuProgram* program = nullptr;
  GpuLayout* layout = nullptr;
  GpuBuffer* buffer = nullptr;
  GpuTexture* textures[8] = {};
  std::vector<uint8_t> vertices;
  bool indexed = false;  // made by DrawIndexed; vertices then holds them in index order
  // Other calls: their arguments. A uniform write: program, x the
  // location, count the elements and vertices the bytes written.
  int stage = 0, x = 0, y = 0, w = 0, h = 0;
  GpuTexture* texture = nullptr;
  GpuTexture* targets[4] = {};
  GpuTexture* depth = nullptr;
  float colour[4] = {};
  bool clearColour = false, clearDepth = false, discard = false;
  GpuBlendState blend;
  GpuDepthStencilState depthStencil;
  GpuRasterState raster;
  GpuSamplerState sampler;
};

class GpuRecorder final : public GpuDevice {
 public:
  // keepTextures: texture contents are kept (uploads, clears) so that they
  // read back, also when no calls are kept.
  explicit GpuRecorder(bool keepCalls, bool keepTextures);
  explicit GpuRecorder(bool keepCalls) : GpuRecorder(keepCalls, keepCalls) {}
  ~GpuRecorder() override;

  std::vector<GpuCall> calls;
  // What Present reports next (then back to ok); lets tests lose the device.
  GpuStatus nextPresentStatus = kGpuOk;
  // The display the window is on; lets tests move it to another monitor.
  int displayIndex = 0;
  // The display modes asked to be set, in order (each is refused).
  std::vector<GpuDisplayMode> displayModesAsked;

  // The largest texture side it holds (16384 unless set; larger textures
  // are refused as the GL device refuses them): lets tests stand in for a
  // device that holds less.
  void SetMaxTextureSize(int side) { info_.maxTextureSize = side; }
  int CountCalls(GpuCallKind kind) const;
  std::vector<const GpuCall*> Draws() const;
  // Contents of a texture or of the swap chain (null), RGBA8 rows top first.
  const std::vector<uint8_t>* Pixels(GpuTexture* t) const;
  // Pixels uploaded to a mip level above 0 (empty when none were).
  const std::vector<uint8_t>* LevelPixels(GpuTexture* t, int level) const;
  int TextureWidth(GpuTexture* t) const;
  int TextureHeight(GpuTexture* t) const;
  int LiveTextures() const { return liveTextures_; }
  int LiveBuffers() const { return liveBuffers_; }
  int ProgramsCreated() const { return created_; }  // every program made, freed ones included
  GpuTexture* BoundTexture(int stage) const { return stages_[stage & 7]; }
  // The elements a layout was made with.
  const std::vector<GpuVertexElement>* LayoutElements(GpuLayout* l) const;

  const GpuInfo& Info() const override { return info_; }
  GpuStatus ConfigureSwapChain(int width, int height, bool fullscreen) override;
  GpuStatus Present(int syncInterval) override;
  void GetWindowSize(int* width, int* height) override;
  void ResizeWindow(int width, int height, bool centre) override;
  void ShowWindow() override {}
  bool WaitForVBlank() override { return false; }
  bool GetDisplayMode(GpuDisplayMode* mode) override;
  int DisplayIndex() override { return displayIndex; }
  bool SetDisplayMode(const GpuDisplayMode& mode, bool testOnly) override;
  GpuTexture* CreateTexture(const GpuTextureDesc& desc) override;
  void UpdateTexture(GpuTexture* t, int level, int x, int y, int w, int h, const void* pixels,
                     int rowPitch) override;
  bool ReadTexture(GpuTexture* t, int x, int y, int w, int h, void* out) override;
  void ResolveTexture(GpuTexture* multisampled, GpuTexture* target) override;
  void DestroyTexture(GpuTexture* t) override;
  GpuBuffer* CreateBuffer(GpuBufferKind kind, int bytes, bool dynamic) override;
  void UpdateBuffer(GpuBuffer* b, int offset, const void* data, int bytes, bool discard) override;
  void DestroyBuffer(GpuBuffer* b) override;
  GpuProgram* CreateProgram(const char* vertexSource, const char* fragmentSource,
                            const GpuProgramBindings& bindings, std::string* log) override;
  void DestroyProgram(GpuProgram* p) override;
  // The uniforms and inputs the sources declare, every one counted as used.
  void ReflectProgram(GpuProgram* p, std::vector<GpuUniformInfo>* uniforms,
                      std::vector<GpuInputInfo>* inputs) override;
  void SetUniform(GpuProgram* p, const GpuUniformInfo& uniform, int count, const void* data) override;
  GpuLayout* CreateLayout(const GpuVertexElement* elements, int count, int stride) override;
  void DestroyLayout(GpuLayout* l) override;
  void SetRenderTargets(GpuTexture* const colour[4], GpuTexture* depth) override;
  void SetViewport(int x, int y, int w, int h) override;
  void SetBlendState(const GpuBlendState& s) override;
  void SetDepthStencilState(const GpuDepthStencilState& s) override;
  void SetRasterState(const GpuRasterState& s) override;
  void SetSampler(int stage, const GpuSamplerState& s) override;
  void BindTexture(int stage, GpuTexture* t) override;
  void BindUniformBuffer(int slot, GpuBuffer* b) override;
  void Clear(const float rgba[4], bool colour, bool depthStencil) override;
  void Draw(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer,
            int byteOffset, int count) override;
  // Recorded as a draw whose vertices are the indexed ones in index order.
  void DrawIndexed(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer,
                   int byteOffset, int indexOffset, int count) override;
  // Whether the device reports indexed draws as worth using (off by default,
  // so that draws are recorded as the batcher wrote them).
  void SetIndexedDraws(bool on) { info_.indexedDraws = on; }

 private:
  GpuCall& Add(GpuCallKind kind);
  // A draw call with its arguments and the textures bound now.
  GpuCall& AddDraw(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer, int byteOffset,
                   int count);

  bool keep_;
  bool keepTextures_;
  GpuInfo info_;
  GpuTexture* swapChain_ = nullptr;
  int windowWidth_ = 0, windowHeight_ = 0;
  GpuTexture* targets_[4] = {};
  GpuTexture* stages_[8] = {};
  int liveTextures_ = 0, liveBuffers_ = 0, created_ = 0;
};
