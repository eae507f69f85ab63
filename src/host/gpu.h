// The graphics device as the graphics core sees it: a narrow set of
// operations over textures, buffers, programs, pipeline state and draws, with
// Direct3D-style conventions kept throughout (top-left origin, texture row 0
// is the top row, depth 0 to 1, clockwise front faces on screen). Two forms:
// OpenGL 3.3 core (an SDL window, or EGL surfaceless with no display) and a
// recording device that keeps every call for exact tests and serves as the
// null device for headless runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Device objects. Callers hold them by pointer only and hand them back to the
// device that made them; each device derives its own record from these and
// converts at its interface.
struct GpuTexture {
 protected:
  GpuTexture() = default;
  ~GpuTexture() = default;
};
struct GpuBuffer {
 protected:
  GpuBuffer() = default;
  ~GpuBuffer() = default;
};
struct GpuProgram {
 protected:
  GpuProgram() = default;
  ~GpuProgram() = default;
};
struct GpuLayout {
 protected:
  GpuLayout() = default;
  ~GpuLayout() = default;
};

enum GpuFormat : uint8_t {
  kGpuFormatRGBA8,     // bytes red, green, blue, alpha
  kGpuFormatBGRA4,     // 16-bit words, blue in the low four bits, alpha in the top four
  kGpuFormatR16F,
  kGpuFormatR32F,
  kGpuFormatDepth24S8,
};

enum GpuTopology : uint8_t {
  kGpuPoints,
  kGpuLines,
  kGpuLineStrip,
  kGpuTriangles,
  kGpuTriangleStrip,
};

enum GpuBlend : uint8_t {
  kGpuBlendZero,
  kGpuBlendOne,
  kGpuBlendSrcColour,
  kGpuBlendInvSrcColour,
  kGpuBlendSrcAlpha,
  kGpuBlendInvSrcAlpha,
  kGpuBlendDstAlpha,
  kGpuBlendInvDstAlpha,
  kGpuBlendDstColour,
  kGpuBlendInvDstColour,
  kGpuBlendSrcAlphaSat,
  kGpuBlendConstant,  // the blend constant is always (0, 0, 0, 0)
  kGpuBlendInvConstant,
};

enum GpuCompare : uint8_t {
  kGpuNever,
  kGpuLess,
  kGpuEqual,
  kGpuLessEqual,
  kGpuGreater,
  kGpuNotEqual,
  kGpuGreaterEqual,
  kGpuAlways,
};

enum GpuStencilOp : uint8_t {
  kGpuStencilKeep,
  kGpuStencilZero,
  kGpuStencilReplace,
  kGpuStencilIncrClamp,
  kGpuStencilDecrClamp,
  kGpuStencilInvert,
  kGpuStencilIncrWrap,
  kGpuStencilDecrWrap,
};

// Faces are classified on screen (y down): front faces wind clockwise.
enum GpuCull : uint8_t { kGpuCullNone, kGpuCullFront, kGpuCullBack };

struct GpuBlendState {
  bool enable = true;
  GpuBlend src = kGpuBlendSrcAlpha, dst = kGpuBlendInvSrcAlpha;
  GpuBlend srcAlpha = kGpuBlendSrcAlpha, dstAlpha = kGpuBlendInvSrcAlpha;
  uint8_t writeMask = 15;  // red 1, green 2, blue 4, alpha 8
  bool operator==(const GpuBlendState&) const = default;
};

struct GpuDepthStencilState {
  bool depthEnable = false, depthWrite = false;
  GpuCompare depthFunc = kGpuLessEqual;
  bool stencilEnable = false;
  uint8_t readMask = 0xFF, writeMask = 0xFF;
  GpuCompare stencilFunc = kGpuAlways;
  GpuStencilOp failOp = kGpuStencilKeep, depthFailOp = kGpuStencilKeep, passOp = kGpuStencilKeep;
  int stencilRef = 0;
  bool operator==(const GpuDepthStencilState&) const = default;
};

struct GpuRasterState {
  bool wireframe = false;
  GpuCull cull = kGpuCullNone;
  bool operator==(const GpuRasterState&) const = default;
};

struct GpuSamplerState {
  bool magLinear = true, minLinear = true, mipLinear = true, anisotropic = false;
  bool wrapU = false, wrapV = false;  // clamp when false
  float minLod = 0, maxLod = 3.402823466e38f, lodBias = 0;
  int maxAnisotropy = 1;
  bool operator==(const GpuSamplerState&) const = default;
};

struct GpuTextureDesc {
  int width = 0, height = 0;
  int levels = 1;
  GpuFormat format = kGpuFormatRGBA8;
  bool renderTarget = false;
  int samples = 1;  // above 1: a multisampled render target, resolved into a plain texture
};

enum GpuElementType : uint8_t {
  kGpuFloat1,
  kGpuFloat2,
  kGpuFloat3,
  kGpuFloat4,
  kGpuUNorm4x8,  // four bytes read as 0 to 1
  kGpuUInt4x8,   // four bytes read as integers
};

// Attribute locations of the built-in programs.
enum : uint8_t { kGpuAttrPosition = 0, kGpuAttrColour = 1, kGpuAttrTexCoord = 2, kGpuAttrNormal = 3 };

// Where a program failed: a stage's compilation, or the link.
enum GpuProgramStage : int8_t { kGpuStageNone = -1, kGpuStageVertex, kGpuStageFragment, kGpuStageLink };

struct GpuProgramBindings {
  const char* const* blocks = nullptr;
  int blockCount = 0;
  const char* const* samplers = nullptr;
  int samplerCount = 0;
  // Vertex inputs that take the location of their place in this list.
  const char* const* attributes = nullptr;
  int attributeCount = 0;
  // Receives the stage that failed when the program cannot be made.
  GpuProgramStage* failedStage = nullptr;
};

// A program's plain uniforms (outside uniform blocks) and vertex inputs, as
// the compiled program reports them. A uniform holds arraySize elements (0:
// not an array) of columns x rows values: floats, or 32-bit integers for
// the other types (a sampler's value is its texture stage).
enum GpuUniformType : uint8_t { kGpuUniformFloat, kGpuUniformInt, kGpuUniformBool, kGpuUniformSampler };
struct GpuUniformInfo {
  std::string name;
  GpuUniformType type = kGpuUniformFloat;
  uint8_t columns = 1, rows = 1;
  int arraySize = 0;
  int location = -1;
};
struct GpuInputInfo {
  std::string name;
  int location = -1;
};

struct GpuVertexElement {
  uint8_t location;
  GpuElementType type;
  uint16_t offset;
};

enum GpuBufferKind : uint8_t { kGpuVertexBuffer, kGpuUniformBuffer };

enum GpuStatus : uint8_t { kGpuOk, kGpuFailed, kGpuDeviceLost, kGpuOccluded };

struct GpuInfo {
  std::string renderer;
  bool software = false;      // a software rasteriser (llvmpipe and kin)
  int maxTextureSize = 2048;
  int sampleMask = 0;         // bit n set: n samples can be rendered (2, 4, 8, 16)
  bool hasWindow = false;     // presents to a window rather than to an offscreen target
  // The swap chain's contents are shown (a window) or kept for reading (the
  // recording device). When false they go nowhere, so nothing need be
  // copied there to present a frame.
  bool swapChainSeen = true;
  // DrawIndexed is worth using: a vertex shared by two triangles is then
  // shaded once.
  bool indexedDraws = false;
};

struct GpuDisplayMode {
  int width = 0, height = 0, bitsPerPixel = 32, frequency = 60;
};

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;
  virtual const GpuInfo& Info() const = 0;

  // Swap chain and output. The swap chain is the window's own surface, or an
  // offscreen target of the given size when there is no window.
  virtual GpuStatus ConfigureSwapChain(int width, int height, bool fullscreen) = 0;
  virtual GpuStatus Present(int syncInterval) = 0;
  // The window's client area: its size, a resize (centred on the display when
  // asked, else keeping its top-left corner) and showing it. Without a window
  // the size is the swap chain's and the rest does nothing.
  virtual void GetWindowSize(int* width, int* height) = 0;
  virtual void ResizeWindow(int width, int height, bool centre) = 0;
  virtual void ShowWindow() = 0;
  // Waits for the output's next vertical blank; false when the output cannot.
  virtual bool WaitForVBlank() = 0;
  virtual bool GetDisplayMode(GpuDisplayMode* mode) = 0;
  // The display the window is on (0 without a window). A new value means the
  // window moved to another monitor.
  virtual int DisplayIndex() { return 0; }
  // Applies (or with testOnly only checks) a display mode; fields 0 or below are kept.
  virtual bool SetDisplayMode(const GpuDisplayMode& mode, bool testOnly) = 0;

  // Resources. Creation returns null on failure.
  virtual GpuTexture* CreateTexture(const GpuTextureDesc& desc) = 0;
  virtual void UpdateTexture(GpuTexture* t, int level, int x, int y, int w, int h, const void* pixels,
                             int rowPitch) = 0;
  // Reads a rectangle of level 0 as RGBA8, rows top first, packed.
  virtual bool ReadTexture(GpuTexture* t, int x, int y, int w, int h, void* out) = 0;
  virtual void ResolveTexture(GpuTexture* multisampled, GpuTexture* target) = 0;
  virtual void DestroyTexture(GpuTexture* t) = 0;
  virtual GpuBuffer* CreateBuffer(GpuBufferKind kind, int bytes, bool dynamic) = 0;
  // discard: the previous contents may be dropped (the GPU never waits on them).
  virtual void UpdateBuffer(GpuBuffer* b, int offset, const void* data, int bytes, bool discard) = 0;
  virtual void DestroyBuffer(GpuBuffer* b) = 0;
  // Uniform blocks named in bindings take the binding slot of their index,
  // samplers the texture stage of theirs; vertex inputs declare their own
  // locations. The log receives the compiler's or linker's text on failure.
  virtual GpuProgram* CreateProgram(const char* vertexSource, const char* fragmentSource,
                                    const GpuProgramBindings& bindings, std::string* log) = 0;
  virtual void DestroyProgram(GpuProgram* p) = 0;
  virtual void ReflectProgram(GpuProgram* p, std::vector<GpuUniformInfo>* uniforms,
                              std::vector<GpuInputInfo>* inputs) = 0;
  // Writes count elements of the uniform, laid out one after another (a
  // matrix column after column, as GLSL reads it).
  virtual void SetUniform(GpuProgram* p, const GpuUniformInfo& uniform, int count, const void* data) = 0;
  virtual GpuLayout* CreateLayout(const GpuVertexElement* elements, int count, int stride) = 0;
  virtual void DestroyLayout(GpuLayout* l) = 0;

  // Pipeline. No colour target and no depth target selects the swap chain.
  virtual void SetRenderTargets(GpuTexture* const colour[4], GpuTexture* depth) = 0;
  // The viewport is also the scissor rectangle.
  virtual void SetViewport(int x, int y, int w, int h) = 0;
  virtual void SetBlendState(const GpuBlendState& s) = 0;
  virtual void SetDepthStencilState(const GpuDepthStencilState& s) = 0;
  virtual void SetRasterState(const GpuRasterState& s) = 0;
  virtual void SetSampler(int stage, const GpuSamplerState& s) = 0;
  virtual void BindTexture(int stage, GpuTexture* t) = 0;
  virtual void BindUniformBuffer(int slot, GpuBuffer* b) = 0;
  // Clears every bound target whole, whatever the write mask and scissor.
  virtual void Clear(const float rgba[4], bool colour, bool depthStencil) = 0;
  // The colour a texture holds everywhere when the last thing that wrote it
  // was a whole clear; false when something else wrote it since, or when the
  // device does not keep track.
  virtual bool ClearedColour(GpuTexture*, float[4]) { return false; }
  virtual void Draw(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer,
                    int byteOffset, int count) = 0;
  // Draws count 16-bit indices read at indexOffset bytes of the same buffer;
  // index i names the vertex at byteOffset + i * stride.
  virtual void DrawIndexed(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer,
                           int byteOffset, int indexOffset, int count) = 0;
};

struct GpuOpenGLOptions {
  void* window = nullptr;        // an SDL_Window made with SDL_WINDOW_OPENGL, or null for no display
  bool software = false;         // ask for the software rasteriser
  bool noClipControl = false;    // emulate the Direct3D conventions in the shaders instead
};

// The OpenGL 3.3 device; null with a reason in *error when no context can be made.
GpuDevice* Gpu_CreateOpenGL(const GpuOpenGLOptions& options, std::string* error);
// The recording device (see host/gpu_recorder.h); keepCalls false makes it the null device.
GpuDevice* Gpu_CreateRecorder(bool keepCalls);
// The null device; with keepTextures the contents of textures (uploads and
// clears, nothing drawn) are kept and read back.
GpuDevice* Gpu_CreateNullDevice(bool keepTextures);
