// The OpenGL 3.3 core device. Direct3D conventions are kept by rendering
// into textures with the upper-left clip origin and a 0-to-1 depth range
// (glClipControl), so that texture row 0 is the picture's top row, and by
// flipping only when drawing into a window's own framebuffer. Without
// glClipControl every vertex shader is wrapped to do the same arithmetic.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "host/gpu.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY
// Headers that predate anisotropic filtering in core GL lack these two names, so they are supplied
// here. The extension and core GL 4.6 share the values, so one constant serves both.
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

namespace {

// Holds one of two GL objects, never both: a texture when the description asks for at most one
// sample, a renderbuffer when it asks for more. Code that samples, uploads or reads back tests
// texture, and ResolveTexture tests renderbuffer to know its source really is multisampled.
struct GlTexture : GpuTexture {
  GpuTextureDesc desc;
  GLuint texture = 0;       // plain textures
  GLuint renderbuffer = 0;  // multisampled targets
  // Kept true only while clearColour describes every pixel. Draw, DrawIndexed, UpdateTexture and
  // ResolveTexture reset it before they write; any new path that writes a texture must do the
  // same, or ClearedColour will report a colour that is gone.
  bool cleared = false;     // last written by a whole clear, to clearColour
  float clearColour[4] = {};
};

// The byte size is kept so that UpdateBuffer and DrawIndexed can check ranges without asking GL.
// The target is the binding point used for creation and updates; DrawIndexed still binds the same
// buffer as an element array.
struct GlBuffer : GpuBuffer {
  GLuint id = 0;
  GLenum target = 0;
  int bytes = 0;
};

struct GlProgram : GpuProgram {
  GLuint id = 0;
  // Stays -1 when glClipControl does the work, and BindDraw then skips the uniform.
  GLint clipFix = -1;  // location of the emulated clip-control uniform
};

// A vertex array object plus a record of what its attributes and element binding point at, so that
// BindDraw and DrawIndexed issue pointer calls only when the buffer or base offset changes.
// DestroyBuffer clears these pointers when their buffer goes.
struct GlLayout : GpuLayout {
  GLuint vao = 0;
  int stride = 0;
  int count = 0;
  // Sixteen entries, the bound CreateLayout checks before it copies into the array.
  GpuVertexElement elements[16];
  GpuBuffer* boundBuffer = nullptr;  // buffer and base offset the attributes point at
  int boundBase = -1;
  GpuBuffer* boundIndices = nullptr;  // the element array buffer of the vertex array
};

GlTexture* Gl(GpuTexture* t) { return static_cast<GlTexture*>(t); }
GlBuffer* Gl(GpuBuffer* b) { return static_cast<GlBuffer*>(b); }
GlProgram* Gl(GpuProgram* p) { return static_cast<GlProgram*>(p); }
GlLayout* Gl(GpuLayout* l) { return static_cast<GlLayout*>(l); }

// Bits 0 to 3 of the mask enable red, green, blue and alpha, so 7 writes colour but leaves alpha
// alone.
void ColourMask(int writeMask) {
  glColorMask((writeMask & 1) != 0, (writeMask & 2) != 0, (writeMask & 4) != 0, (writeMask & 8) != 0);
}

// Declares the uniform and renames the shader's own main through the preprocessor, so the source
// need not be parsed. CreateProgram places it after the leading directives and before the body.
const char* const kWrapPrelude =
    "uniform vec2 qv_ClipFix;\n"
    "#define main qv_user_main\n";
// The real main, run after the renamed one. It scales y by the sign BindDraw sets and maps depth
// from 0..w to GL's -w..w: with w = 1, z = 0 becomes -1, 0.5 becomes 0 and 1 stays 1. The undef
// must come first, or this main would be renamed as well.
const char* const kWrapMain =
    "\n#undef main\n"
    "void main() {\n"
    "  qv_user_main();\n"
    "  gl_Position.y *= qv_ClipFix.x;\n"
    "  gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n"
    "}\n";

GLenum BlendFactor(GpuBlend b) {
  switch (b) {
    case kGpuBlendZero: return GL_ZERO;
    case kGpuBlendOne: return GL_ONE;
    case kGpuBlendSrcColour: return GL_SRC_COLOR;
    case kGpuBlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
    case kGpuBlendSrcAlpha: return GL_SRC_ALPHA;
    case kGpuBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kGpuBlendDstAlpha: return GL_DST_ALPHA;
    case kGpuBlendInvDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kGpuBlendDstColour: return GL_DST_COLOR;
    case kGpuBlendInvDstColour: return GL_ONE_MINUS_DST_COLOR;
    case kGpuBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case kGpuBlendConstant: return GL_CONSTANT_COLOR;
    case kGpuBlendInvConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ZERO;
}

// Indexed by the enum's value, so the table must keep the order of GpuCompare. Values past
// kGpuAlways compare as always.
GLenum Compare(GpuCompare c) {
  static const GLenum k[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return c <= kGpuAlways ? k[c] : GL_ALWAYS;
}

// Also indexed by enum value and bound to the order of GpuStencilOp. INCR and DECR stop at the
// ends of the range, the WRAP forms run over them. Values past the last one keep the stencil.
GLenum StencilOp(GpuStencilOp o) {
  static const GLenum k[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return o <= kGpuStencilDecrWrap ? k[o] : GL_KEEP;
}

GLenum Topology(GpuTopology t) {
  switch (t) {
    case kGpuPoints: return GL_POINTS;
    case kGpuLines: return GL_LINES;
    case kGpuLineStrip: return GL_LINE_STRIP;
    case kGpuTriangles: return GL_TRIANGLES;
    case kGpuTriangleStrip: return GL_TRIANGLE_STRIP;
  }
  return GL_POINTS;
}

// The storage format, the layout of pixels handed to glTexImage2D and glTexSubImage2D, and the
// bytes one such pixel takes, by which UpdateTexture turns a byte pitch into a pixel count.
struct FormatGL {
  GLenum internal, format, type;
  int bytes;
};

FormatGL TextureFormat(GpuFormat f) {
  switch (f) {
    case kGpuFormatRGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    // Sixteen bits a pixel with blue in the lowest four and alpha in the highest: the REV type
    // counts components from the low end.
    case kGpuFormatBGRA4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2};
    case kGpuFormatR16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
    case kGpuFormatR32F: return {GL_R32F, GL_RED, GL_FLOAT, 4};
    case kGpuFormatDepth24S8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

// The EGL display of the surfaceless platform is made once per process and
// kept: terminating it would pull it from under any other device.
EGLDisplay SurfacelessDisplay(std::string* error) {
  static EGLDisplay display = EGL_NO_DISPLAY;
  static bool tried = false;
  if (tried) {
    if (display == EGL_NO_DISPLAY && error) *error = "no EGL surfaceless display";
    return display;
  }
  // Set before the attempt, so a failure is remembered too: later calls do not try again and
  // report the general message, whatever the first call reported.
  tried = true;
  auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
  if (!getPlatformDisplay) {
    if (error) *error = "EGL lacks eglGetPlatformDisplayEXT";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
    if (error) *error = "no EGL surfaceless display";
    return EGL_NO_DISPLAY;
  }
  // Stored only once eglInitialize has succeeded, so a display returned by a later call is an
  // initialised one.
  display = d;
  return display;
}

// A core profile has no single extension string, so the names are read one by one. Whole names are
// compared, since one extension's name may be the start of another's. Needs a current context.
bool HasExtension(const char* name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

class GpuOpenGL final : public GpuDevice {
 public:
  explicit GpuOpenGL(const GpuOpenGLOptions& o) : options_(o) {}
  ~GpuOpenGL() override;
  bool Open(std::string* error);

  const GpuInfo& Info() const override { return info_; }
  GpuStatus ConfigureSwapChain(int width, int height, bool fullscreen) override;
  GpuStatus Present(int syncInterval) override;
  void GetWindowSize(int* width, int* height) override;
  void ResizeWindow(int width, int height, bool centre) override;
  void ShowWindow() override;
  bool WaitForVBlank() override { return false; }
  bool GetDisplayMode(GpuDisplayMode* mode) override;
  int DisplayIndex() override;
  bool SetDisplayMode(const GpuDisplayMode& mode, bool testOnly) override;
  GpuTexture* CreateTexture(const GpuTextureDesc& desc) override;
  void UpdateTexture(GpuTexture* t, int level, int x, int y, int w, int h, const void* pixels,
                     int rowPitch) override;
  bool ReadTexture(GpuTexture* t, int x, int y, int w, int h, void* out) override;
  void ResolveTexture(GpuTexture* multisampled, GpuTexture* target) override;
  void DestroyTexture(GpuTexture* t) override;
  bool ClearedColour(GpuTexture* t, float rgba[4]) override;
  GpuBuffer* CreateBuffer(GpuBufferKind kind, int bytes, bool dynamic) override;
  void UpdateBuffer(GpuBuffer* b, int offset, const void* data, int bytes, bool discard) override;
  void DestroyBuffer(GpuBuffer* b) override;
  GpuProgram* CreateProgram(const char* vertexSource, const char* fragmentSource,
                            const GpuProgramBindings& bindings, std::string* log) override;
  void DestroyProgram(GpuProgram* p) override;
  void ReflectProgram(GpuProgram* p, std::vector<GpuUniformInfo>* uniforms, std::vector<GpuInputInfo>* inputs) override;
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
  void DrawIndexed(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer,
                   int byteOffset, int indexOffset, int count) override;

 private:
  // One entry of the framebuffer cache. The four colour pointers, in order, and the depth pointer
  // are the key; they are not owned, and DestroyTexture drops each entry that names a dying
  // texture.
  struct Framebuffer {
    GpuTexture* colour[4];
    GpuTexture* depth;
    GLuint fbo;
  };

  bool MakeContext(std::string* error);
  void MakeCurrent();
  GLuint FramebufferFor(GpuTexture* const colour[4], GpuTexture* depth);
  void Attach(GLenum point, GpuTexture* t);
  void ApplyTarget();
  void ApplyViewport();
  // Framebuffer 0 is the window's own. Everything else, the offscreen swap chain included, is a
  // texture target that keeps row 0 at the top.
  bool DrawsToWindow() const { return boundFbo_ == 0; }
  // The most vertices one GL draw takes. A software rasteriser's clipping
  // path walks every vertex of the draw each time its small vertex buffer
  // fills, so a long triangle list with a triangle over the viewport's edge
  // costs the square of its length; in pieces of a few hundred it stays
  // linear. Triangles stay whole and in order.
  int PieceOf(GpuTopology topology, int count) const {
    // 384 is a multiple of three, so a cut falls between triangles. A list of 900 vertices goes
    // out as 384, 384 and 132. Strips are not cut, because their neighbouring triangles share
    // vertices.
    return info_.software && topology == kGpuTriangles ? std::min(count, 384) : count;
  }
  // Program, vertex array and attributes for a draw from the buffer at
  // byteOffset; returns the index of the vertex there.
  int BindDraw(GpuProgram* program, GlLayout* layout, GpuBuffer* buffer, int byteOffset);
  // A new colour target holds transparent black rather than whatever its
  // memory held, and the device knows it.
  void ClearNewTarget(GlTexture* t);
  // Clears the attachments of the framebuffer bound for drawing whole,
  // whatever the scissor and write masks, which are then set back.
  void ClearWhole(const float rgba[4], bool colour, bool depthStencil);
  // A whole clear wrote the texture: it holds the colour everywhere.
  static void RecordClear(GlTexture* t, const float rgba[4]) {
    t->cleared = true;
    std::copy(rgba, rgba + 4, t->clearColour);
  }
  // A draw is about to write the bound colour targets: they no longer hold
  // only their clear colour.
  void DrawnOnTargets() {
    // Covers the offscreen swap chain too, since SetRenderTargets enters it here when no target is
    // chosen.
    for (GpuTexture* target : boundColour_)
      if (target) Gl(target)->cleared = false;
  }

  GpuOpenGLOptions options_;
  GpuInfo info_;
  SDL_GLContext sdlContext_ = nullptr;
  EGLDisplay eglDisplay_ = EGL_NO_DISPLAY;
  EGLContext eglContext_ = EGL_NO_CONTEXT;
  bool clipControl_ = false;
  bool anisotropy_ = false;
  float maxAnisotropy_ = 1;

  GlTexture* swapChain_ = nullptr;  // offscreen swap chain when there is no window
  int swapWidth_ = 1, swapHeight_ = 1;
  // Searched linearly by FramebufferFor. The order carries no meaning, which lets DestroyTexture
  // fill a gap with the last entry.
  std::vector<Framebuffer> framebuffers_;
  // Every live layout, so that DestroyBuffer can find those that still point at the buffer it
  // deletes.
  std::vector<GlLayout*> layouts_;
  // Scratch framebuffers for reading, resolving and the first clear of a target. They are used
  // with a texture attached for one operation and detached after it.
  GLuint readFbo_ = 0, drawFbo_ = 0;
  // The framebuffer that draws go to. Methods that bind a scratch framebuffer bind this one again
  // before they return.
  GLuint boundFbo_ = 0;
  GpuTexture* boundColour_[4] = {};  // the colour targets SetRenderTargets chose
  int viewport_[4] = {0, 0, 1, 1};
  // No interval has been set yet; the first Present with 0 or more differs from -1 and so sets it.
  int swapInterval_ = -1;
  GLuint samplers_[8] = {};
  // The program in use, as BindDraw and SetUniform last set it. It spares repeated glUseProgram
  // calls, so code that changes the program must keep this in step or put the old one back.
  GpuProgram* program_ = nullptr;
  GLuint vao_ = 0;
  GLsync framesInFlight_[2] = {};  // fences of the last frames presented offscreen, oldest first
  // The last state set by the caller. ClearWhole overrides the write masks in GL and restores them
  // from blend_ and depth_, so the setters must store here as well as call GL.
  GpuBlendState blend_;
  GpuDepthStencilState depth_;
  GpuRasterState raster_;
};

// Releases what the device made for itself; textures, buffers, programs and layouts handed to
// callers are not released here. It also runs after a failed Open, when some or all of these may
// not exist yet.
GpuOpenGL::~GpuOpenGL() {
  if (sdlContext_ || eglContext_ != EGL_NO_CONTEXT) {
    // GL deletes act on the current context, and another device's may be current by now.
    MakeCurrent();
    // Goes before the framebuffer loop, because DestroyTexture also removes the cache entries that
    // use the swap chain and deletes their framebuffers.
    if (swapChain_) DestroyTexture(swapChain_);
    for (Framebuffer& f : framebuffers_) glDeleteFramebuffers(1, &f.fbo);
    if (readFbo_) glDeleteFramebuffers(1, &readFbo_);
    if (drawFbo_) glDeleteFramebuffers(1, &drawFbo_);
    glDeleteSamplers(8, samplers_);
    for (GLsync fence : framesInFlight_)
      if (fence) glDeleteSync(fence);
    glFinish();
  }
  if (sdlContext_) SDL_GL_DeleteContext(sdlContext_);
  if (eglContext_ != EGL_NO_CONTEXT) {
    // A context that is still current is only marked for destruction, so it is released first.
    eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(eglDisplay_, eglContext_);
  }
}

// Makes a 3.3 core context and leaves it current: through SDL for a window, otherwise through EGL
// with no surface at all, in which case rendering goes to a texture. On failure it returns false
// with a reason in error when one is given.
bool GpuOpenGL::MakeContext(std::string* error) {
  // (refused: Mesa picks its driver as it would, and the context below says
  // what it got)
  if (options_.software) (void)setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (options_.window) {
    SDL_Window* w = (SDL_Window*)options_.window;
    // SDL reads these attributes when it creates the context, so they come before that call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdlContext_ = SDL_GL_CreateContext(w);
    if (!sdlContext_) {
      if (error) *error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
      return false;
    }
    SDL_GL_MakeCurrent(w, sdlContext_);
    return true;
  }
  eglDisplay_ = SurfacelessDisplay(error);
  if (eglDisplay_ == EGL_NO_DISPLAY) return false;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (error) *error = "EGL cannot bind the OpenGL API";
    return false;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // No config is named because the context draws to no EGL surface; it needs a driver that allows
  // contexts without one.
  eglContext_ = eglCreateContext(eglDisplay_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (eglContext_ == EGL_NO_CONTEXT) {
    if (error) *error = "eglCreateContext failed for OpenGL 3.3 core";
    return false;
  }
  if (!eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext_)) {
    if (error) *error = "eglMakeCurrent failed";
    return false;
  }
  return true;
}

void GpuOpenGL::MakeCurrent() {
  if (sdlContext_) {
    SDL_GL_MakeCurrent((SDL_Window*)options_.window, sdlContext_);
  } else if (eglContext_ != EGL_NO_CONTEXT) {
    eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext_);
  }
}

// Creates the context, learns what it can do, then sets the fixed state the other methods count
// on: samplers bound to their units, scissor on, byte alignment of 1. The capability queries
// precede the first SetSampler and CreateTexture, which read anisotropy_ and maxTextureSize.
bool GpuOpenGL::Open(std::string* error) {
  if (!MakeContext(error)) return false;
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Versions compare as two-digit numbers: 3.3 is 33 and 4.5 is 45.
  if (major * 10 + minor < 33) {
    if (error) *error = "OpenGL 3.3 is not available";
    return false;
  }
  const char* renderer = (const char*)glGetString(GL_RENDERER);
  info_.renderer = renderer ? renderer : "";
  info_.software = info_.renderer.find("llvmpipe") != std::string::npos ||
                   info_.renderer.find("softpipe") != std::string::npos ||
                   info_.renderer.find("Software") != std::string::npos;
  info_.hasWindow = options_.window != nullptr;
  info_.swapChainSeen = info_.hasWindow;  // the offscreen swap chain cannot be read through the device
  info_.indexedDraws = true;
  GLint maxSize = 2048, maxSamples = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  info_.maxTextureSize = maxSize;
  // The mask's bits are the sample counts themselves: with a limit of 8 it becomes 2 + 4 + 8 = 14.
  for (int s = 2; s <= 16; s *= 2)
    if (s <= maxSamples) info_.sampleMask |= s;
  // Clip control is core since 4.5 and an extension before that. The option turns it off, which
  // sends every vertex shader through the wrapper.
  clipControl_ = !options_.noClipControl && (major * 10 + minor >= 45 || HasExtension("GL_ARB_clip_control"));
  anisotropy_ = major * 10 + minor >= 46 || HasExtension("GL_ARB_texture_filter_anisotropic") ||
                HasExtension("GL_EXT_texture_filter_anisotropic");
  if (anisotropy_) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy_);

  glGenFramebuffers(1, &readFbo_);
  glGenFramebuffers(1, &drawFbo_);
  glGenSamplers(8, samplers_);
  for (int i = 0; i < 8; ++i) {
    // Sampler i stays on unit i for the life of the device, so SetSampler changes parameters only
    // and textures carry no filter state of their own.
    glBindSampler((GLuint)i, samplers_[i]);
    SetSampler(i, GpuSamplerState{});
  }
  // The scissor stays on, and ApplyViewport keeps it equal to the viewport. Code that turns it off
  // for a clear or a blit turns it on again.
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_DITHER);
  // With a zero blend constant, kGpuBlendConstant multiplies by 0 and kGpuBlendInvConstant by 1.
  glBlendColor(0, 0, 0, 0);
  // Rows are packed to the byte. With GL's default of 4, a 3-pixel row of a 2-byte format would be
  // taken as 8 bytes rather than 6.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Without a window a 1 by 1 texture stands in as the swap chain until ConfigureSwapChain gives
  // it a size.
  if (!options_.window) {
    GpuTextureDesc d;
    d.width = d.height = 1;
    d.renderTarget = true;
    swapChain_ = Gl(CreateTexture(d));
  }
  ApplyTarget();
  return glGetError() == GL_NO_ERROR;
}

GpuStatus GpuOpenGL::ConfigureSwapChain(int width, int height, bool fullscreen) {
  // At least 1 in each direction, since a texture needs a size and ApplyViewport divides by these
  // values.
  swapWidth_ = std::max(width, 1);
  swapHeight_ = std::max(height, 1);
  if (options_.window) {
    SDL_Window* w = (SDL_Window*)options_.window;
    bool isFull = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
    if (isFull != fullscreen && SDL_SetWindowFullscreen(w, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
      return fullscreen ? kGpuOccluded : kGpuFailed;
    return kGpuOk;
  }
  // The same size keeps the texture, its contents and the current render targets.
  if (swapChain_ && swapChain_->desc.width == swapWidth_ && swapChain_->desc.height == swapHeight_) return kGpuOk;
  // DestroyTexture also sets swapChain_ to null and, if the old texture was bound, falls back to
  // framebuffer 0 until SetRenderTargets below picks the new one.
  if (swapChain_) DestroyTexture(swapChain_);
  GpuTextureDesc d;
  d.width = swapWidth_;
  d.height = swapHeight_;
  d.renderTarget = true;
  swapChain_ = Gl(CreateTexture(d));
  GpuTexture* none[4] = {};
  // With no target named, SetRenderTargets chooses the new swap chain. Targets bound before a
  // change of size are therefore dropped.
  SetRenderTargets(none, nullptr);
  return swapChain_ ? kGpuOk : kGpuFailed;
}

// Offscreen there is nothing to swap, so the call only paces the CPU by fences; with a window it
// swaps buffers. Intervals above 1 count as 1.
GpuStatus GpuOpenGL::Present(int syncInterval) {
  if (!options_.window) {
    // A window's swap chain lets the CPU run at most a frame or two ahead
    // of the rasteriser; so does this one. Unchecked, the CPU queues frames
    // as fast as it can submit them and a software rasteriser spends its
    // time on the memory they hold.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The waits below pass no flush flag, so the fence has to be sent to the GPU here or it might
    // never signal.
    glFlush();
    // Both slots are empty for the first two frames. The third Present waits for the first frame's
    // fence, the fourth for the second's, so no more than two earlier frames stay queued unless
    // the wait times out.
    if (GLsync oldest = framesInFlight_[0]) {
      glClientWaitSync(oldest, 0, 10'000'000'000ull);  // ten seconds at most
      glDeleteSync(oldest);
    }
    framesInFlight_[0] = framesInFlight_[1];
    framesInFlight_[1] = fence;
    return kGpuOk;
  }
  if (syncInterval != swapInterval_) {
    swapInterval_ = syncInterval;
    SDL_GL_SetSwapInterval(syncInterval > 0 ? 1 : 0);
  }
  SDL_GL_SwapWindow((SDL_Window*)options_.window);
  return kGpuOk;
}

void GpuOpenGL::GetWindowSize(int* width, int* height) {
  if (options_.window) {
    SDL_GetWindowSize((SDL_Window*)options_.window, width, height);
  } else {
    *width = swapWidth_;
    *height = swapHeight_;
  }
}

void GpuOpenGL::ResizeWindow(int width, int height, bool centre) {
  if (!options_.window) return;
  SDL_Window* w = (SDL_Window*)options_.window;
  SDL_SetWindowSize(w, width, height);
  if (centre) SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void GpuOpenGL::ShowWindow() {
  if (options_.window) SDL_ShowWindow((SDL_Window*)options_.window);
}

// Offscreen, the mode is the swap chain's size at a nominal 32 bits and 60 Hz. With a window it is
// the current mode of the display the window is on, or of display 0 when SDL cannot tell.
bool GpuOpenGL::GetDisplayMode(GpuDisplayMode* mode) {
  if (!options_.window) {
    *mode = GpuDisplayMode{swapWidth_, swapHeight_, 32, 60};
    return true;
  }
  SDL_DisplayMode m;
  int index = SDL_GetWindowDisplayIndex((SDL_Window*)options_.window);
  if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &m) != 0) return false;
  mode->width = m.w;
  mode->height = m.h;
  // SDL counts 24 bits for formats whose fourth byte is unused, while callers expect such a mode
  // to be called 32.
  mode->bitsPerPixel = SDL_BITSPERPIXEL(m.format) == 24 ? 32 : (int)SDL_BITSPERPIXEL(m.format);
  mode->frequency = m.refresh_rate;
  return true;
}

int GpuOpenGL::DisplayIndex() {
  if (!options_.window) return 0;
  const int index = SDL_GetWindowDisplayIndex((SDL_Window*)options_.window);
  return index < 0 ? 0 : index;
}

bool GpuOpenGL::SetDisplayMode(const GpuDisplayMode& want, bool testOnly) {
  if (!options_.window) return false;
  SDL_Window* w = (SDL_Window*)options_.window;
  int index = SDL_GetWindowDisplayIndex(w);
  SDL_DisplayMode current, asked, closest;
  if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &current) != 0) return false;
  // Fields the caller leaves at zero or below keep the current mode's values.
  asked = current;
  if (want.width > 0) asked.w = want.width;
  if (want.height > 0) asked.h = want.height;
  if (want.frequency > 0) asked.refresh_rate = want.frequency;
  if (!SDL_GetClosestDisplayMode(index < 0 ? 0 : index, &asked, &closest)) return false;
  // SDL may offer a larger mode than the one asked for; only an exact size is accepted. The
  // refresh rate may differ.
  if (closest.w != asked.w || closest.h != asked.h) return false;
  // A request for 32 bits passes whatever SDL reports, since such modes may count as 24 there.
  if (want.bitsPerPixel > 0 && want.bitsPerPixel != 32 && (int)SDL_BITSPERPIXEL(closest.format) != want.bitsPerPixel)
    return false;
  if (testOnly) return true;
  return SDL_SetWindowDisplayMode(w, &closest) == 0;
}

// Returns null for a size outside 1..maxTextureSize or when GL reports an error, such as running
// out of memory. The caller owns the result and gives it back through DestroyTexture.
GpuTexture* GpuOpenGL::CreateTexture(const GpuTextureDesc& desc) {
  if (desc.width <= 0 || desc.height <= 0 || desc.width > info_.maxTextureSize ||
      desc.height > info_.maxTextureSize)
    return nullptr;
  // Old errors are drained first, so that the check after allocation speaks only of this texture.
  while (glGetError() != GL_NO_ERROR) {
  }
  auto* t = new GlTexture;
  t->desc = desc;
  FormatGL f = TextureFormat(desc.format);
  const int levels = std::max(desc.levels, 1);
  if (desc.samples > 1) {
    glGenRenderbuffers(1, &t->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, t->renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, desc.samples, f.internal, desc.width, desc.height);
  } else {
    glGenTextures(1, &t->texture);
    glActiveTexture(GL_TEXTURE0 + 8);  // a unit the stages never use, so bindings stay as set
    glBindTexture(GL_TEXTURE_2D, t->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // The sampler filters always use mipmaps, and a texture with missing levels would be
    // incomplete and sample as black. Naming the last level that exists makes even a single level
    // complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    int w = desc.width, h = desc.height;
    for (int level = 0; level < levels; ++level) {
      glTexImage2D(GL_TEXTURE_2D, level, (GLint)f.internal, w, h, 0, f.format, f.type, nullptr);
      // Each level halves and rounds down, but not below 1: 5 by 3 gives 2 by 1, then 1 by 1.
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // On failure the half-made object goes through DestroyTexture, which frees whichever GL object
  // exists.
  if (glGetError() != GL_NO_ERROR) {
    DestroyTexture(t);
    return nullptr;
  }
  // Only single-level colour textures are cleared here. Multisampled and depth targets start with
  // undefined contents, and cleared stays false for them.
  if (desc.renderTarget && t->texture && levels == 1 && desc.format != kGpuFormatDepth24S8) ClearNewTarget(t);
  return t;
}

void GpuOpenGL::ClearNewTarget(GlTexture* t) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture, 0);
  // A format the driver cannot render to leaves the framebuffer incomplete; the texture is then
  // left uncleared and is not recorded as cleared.
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    constexpr float kTransparentBlack[4] = {0, 0, 0, 0};
    ClearWhole(kTransparentBlack, true, false);
    RecordClear(t, kTransparentBlack);
  }
  // Detached because a texture deleted while attached to a framebuffer that is not bound keeps its
  // memory until that attachment goes.
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
}

// Uploads a rectangle into one level. Multisampled targets have no texture and are ignored, as are
// null pixels and empty rectangles. The rectangle is not checked against the level's size here.
void GpuOpenGL::UpdateTexture(GpuTexture* texture, int level, int x, int y, int w, int h, const void* pixels,
                              int rowPitch) {
  GlTexture* t = Gl(texture);
  if (!t || !t->texture || !pixels || w <= 0 || h <= 0) return;
  t->cleared = false;
  FormatGL f = TextureFormat(t->desc.format);
  glActiveTexture(GL_TEXTURE0 + 8);
  glBindTexture(GL_TEXTURE_2D, t->texture);
  // GL counts the row length in pixels: a pitch of 1024 bytes is 256 pixels of RGBA8 or 512 of
  // BGRA4. A pitch of 0 makes GL take w as the row length.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / f.bytes);
  glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, f.format, f.type, pixels);
  // Put back to 0, as the setting is global and would skew later uploads.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Reads a rectangle of level 0 as RGBA bytes, whatever the texture's format, so out needs w * h *
// 4 bytes. Rows are tightly packed and start at texture row y. A multisampled target must be
// resolved into a plain texture first.
bool GpuOpenGL::ReadTexture(GpuTexture* texture, int x, int y, int w, int h, void* out) {
  GlTexture* t = Gl(texture);
  if (!t || !t->texture || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > t->desc.width ||
      y + h > t->desc.height)
    return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture, 0);
  // A depth texture is not valid as a colour attachment, so the check fails for it and the method
  // returns false.
  bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok) {
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
  }
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, boundFbo_);
  return ok && glGetError() == GL_NO_ERROR;
}

// Averages the samples of a multisampled colour target into a plain texture through the two
// scratch framebuffers. It covers only the area both have, so neither size is scaled.
void GpuOpenGL::ResolveTexture(GpuTexture* from, GpuTexture* to) {
  GlTexture *multisampled = Gl(from), *target = Gl(to);
  if (!multisampled || !multisampled->renderbuffer || !target || !target->texture) return;
  target->cleared = false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, multisampled->renderbuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->texture, 0);
  // A blit obeys the scissor, which would limit the copy to the current viewport.
  glDisable(GL_SCISSOR_TEST);
  int w = std::min(multisampled->desc.width, target->desc.width);
  int h = std::min(multisampled->desc.height, target->desc.height);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glEnable(GL_SCISSOR_TEST);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
}

// Besides the GL object, every record of its address has to go: a later texture may be allocated
// at the same address and would then match a stale cache entry.
void GpuOpenGL::DestroyTexture(GpuTexture* t) {
  if (!t) return;
  bool wasBound = false;
  for (size_t i = 0; i < framebuffers_.size();) {
    Framebuffer& f = framebuffers_[i];
    bool uses = f.depth == t;
    for (GpuTexture* c : f.colour) uses |= c == t;
    if (uses) {
      if (f.fbo == boundFbo_) wasBound = true;
      glDeleteFramebuffers(1, &f.fbo);
      // The last entry takes the freed place, so the index stays put and the moved entry is
      // examined next.
      framebuffers_[i] = framebuffers_.back();
      framebuffers_.pop_back();
    } else {
      ++i;
    }
  }
  for (GpuTexture*& c : boundColour_)
    if (c == t) c = nullptr;
  GlTexture* gl = Gl(t);
  if (gl->texture) glDeleteTextures(1, &gl->texture);
  if (gl->renderbuffer) glDeleteRenderbuffers(1, &gl->renderbuffer);
  // Cleared before SetRenderTargets runs below, which would otherwise choose the texture just
  // deleted.
  if (t == swapChain_) swapChain_ = nullptr;
  delete gl;
  // The bound framebuffer is gone, so drawing moves to the default target: the swap chain if one
  // is left, otherwise framebuffer 0.
  if (wasBound) {
    GpuTexture* none[4] = {};
    SetRenderTargets(none, nullptr);
  }
}

// Allocates storage with undefined contents; UpdateBuffer fills it. Returns null for a size of
// zero or less or when GL refuses the storage.
GpuBuffer* GpuOpenGL::CreateBuffer(GpuBufferKind kind, int bytes, bool dynamic) {
  if (bytes <= 0) return nullptr;
  while (glGetError() != GL_NO_ERROR) {
  }
  auto* b = new GlBuffer;
  b->target = kind == kGpuUniformBuffer ? GL_UNIFORM_BUFFER : GL_ARRAY_BUFFER;
  b->bytes = bytes;
  glGenBuffers(1, &b->id);
  glBindBuffer(b->target, b->id);
  glBufferData(b->target, bytes, nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteBuffers(1, &b->id);
    delete b;
    return nullptr;
  }
  return b;
}

// Writes through a mapping, or by replacing the storage when a discard covers the whole buffer.
// Ranges outside the buffer are ignored. Binding GL_ARRAY_BUFFER here does not disturb the
// layouts, as a vertex array records it only when an attribute pointer is set.
void GpuOpenGL::UpdateBuffer(GpuBuffer* buffer, int offset, const void* data, int bytes, bool discard) {
  GlBuffer* b = Gl(buffer);
  if (!b || offset < 0 || bytes <= 0 || offset + bytes > b->bytes) return;
  glBindBuffer(b->target, b->id);
  if (discard && offset == 0 && bytes == b->bytes) {
    // Gives the buffer fresh storage, so draws still in flight keep the old contents without a
    // wait. The buffer's name stays the same and attribute pointers already set remain valid.
    glBufferData(b->target, bytes, data, GL_DYNAMIC_DRAW);
    return;
  }
  // Without discard the mapping does not wait for the GPU, so the caller must write only ranges
  // that no pending draw still reads. With discard the whole old contents are given up, not just
  // this range.
  GLbitfield access = GL_MAP_WRITE_BIT | (discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
  void* p = glMapBufferRange(b->target, offset, bytes, access | GL_MAP_INVALIDATE_RANGE_BIT);
  if (p) {
    std::memcpy(p, data, (size_t)bytes);
    glUnmapBuffer(b->target);
  } else {
    // A failed mapping falls back to a copy made by the driver.
    glBufferSubData(b->target, offset, bytes, data);
  }
}

void GpuOpenGL::DestroyBuffer(GpuBuffer* b) {
  if (!b) return;
  // A new buffer may get the same address; a layout that still held the old pointer would then
  // skip setting its attributes and draw from the deleted buffer.
  for (GlLayout* l : layouts_) {
    if (l->boundBuffer == b) l->boundBuffer = nullptr;
    if (l->boundIndices == b) l->boundIndices = nullptr;
  }
  glDeleteBuffers(1, &Gl(b)->id);
  delete Gl(b);
}

// The compiler's or linker's text of a shader or program into *log (when given).
void ReadInfoLog(GLuint object, decltype(&glGetShaderiv) getParameter, decltype(&glGetShaderInfoLog) getLog,
                 std::string* log) {
  if (!log) return;
  GLint n = 0;
  getParameter(object, GL_INFO_LOG_LENGTH, &n);
  // GL's length includes the terminating zero and is 0 when there is no log, so at least one byte
  // is kept. Assigning through c_str cuts the text at that zero.
  std::string text((size_t)std::max(n, 1), '\0');
  getLog(object, n, nullptr, text.data());
  *log = text.c_str();
}

// The parts are joined in order as one source, each ending at its zero. Returns 0 on failure, with
// the shader already deleted and the compiler's text in log.
GLuint Compile(GLenum stage, const char* const* parts, int count, std::string* log) {
  GLuint s = glCreateShader(stage);
  glShaderSource(s, count, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    ReadInfoLog(s, glGetShaderiv, glGetShaderInfoLog, log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Compiles both stages, links them and fixes the bindings: attribute, uniform block and sampler i
// of the lists go to location, binding point and texture unit i. Returns null on failure and names
// the failed stage where the caller asked for it.
GpuProgram* GpuOpenGL::CreateProgram(const char* vertexSource, const char* fragmentSource,
                                     const GpuProgramBindings& bindings, std::string* log) {
  auto failed = [&](GpuProgramStage stage) -> GpuProgram* {
    if (bindings.failedStage) *bindings.failedStage = stage;
    return nullptr;
  };
  if (!vertexSource) return failed(kGpuStageVertex);
  if (!fragmentSource) return failed(kGpuStageFragment);
  GLuint vs = 0;
  if (clipControl_) {
    vs = Compile(GL_VERTEX_SHADER, &vertexSource, 1, log);
  } else {
    // Keep the #version line and the #extension lines after it first (they
    // must come before any declaration), then wrap the shader's main.
    std::string src = vertexSource;
    size_t at = 0;
    // Recognises directives only as an unbroken run from the first character: first version lines,
    // then extension lines. After each match it moves just past the line's end, or to the end of
    // the text if there is no newline.
    for (const char* directive : {"#version", "#extension"})
      while (src.compare(at, std::strlen(directive), directive) == 0)
        at = src.find('\n', at) == std::string::npos ? src.size() : src.find('\n', at) + 1;
    std::string head = src.substr(0, at), body = src.substr(at);
    const char* parts[] = {head.c_str(), kWrapPrelude, body.c_str(), kWrapMain};
    vs = Compile(GL_VERTEX_SHADER, parts, 4, log);
  }
  if (!vs) return failed(kGpuStageVertex);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, &fragmentSource, 1, log);
  if (!fs) {
    glDeleteShader(vs);
    return failed(kGpuStageFragment);
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  // Attribute locations take effect at linking, so they are bound before it. Null names leave a
  // gap in the numbering.
  for (int i = 0; i < bindings.attributeCount; ++i)
    if (bindings.attributes[i]) glBindAttribLocation(p, (GLuint)i, bindings.attributes[i]);
  glLinkProgram(p);
  // An attached shader lives on until its program is deleted, so the names can be given up now.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    ReadInfoLog(p, glGetProgramiv, glGetProgramInfoLog, log);
    glDeleteProgram(p);
    return failed(kGpuStageLink);
  }
  for (int i = 0; i < bindings.blockCount; ++i) {
    GLuint index = glGetUniformBlockIndex(p, bindings.blocks[i]);
    // Blocks and samplers the linker dropped as unused are skipped here and below.
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(p, index, (GLuint)i);
  }
  glUseProgram(p);
  for (int i = 0; i < bindings.samplerCount; ++i) {
    GLint loc = glGetUniformLocation(p, bindings.samplers[i]);
    if (loc >= 0) glUniform1i(loc, i);
  }
  auto* program = new GlProgram;
  program->id = p;
  program->clipFix = clipControl_ ? -1 : glGetUniformLocation(p, "qv_ClipFix");
  // Setting the sampler units needed the new program in use. The former one returns, so that
  // program_ still tells the truth.
  glUseProgram(program_ ? Gl(program_)->id : 0);
  return program;
}

// A GL uniform type as value kind, columns and rows; false for the types
// scripts cannot set (images, atomic counters and the like).
bool UniformShape(GLenum type, GpuUniformType* kind, int* columns, int* rows) {
  *rows = 1;
  switch (type) {
    case GL_FLOAT: *kind = kGpuUniformFloat, *columns = 1; return true;
    case GL_FLOAT_VEC2: *kind = kGpuUniformFloat, *columns = 2; return true;
    case GL_FLOAT_VEC3: *kind = kGpuUniformFloat, *columns = 3; return true;
    case GL_FLOAT_VEC4: *kind = kGpuUniformFloat, *columns = 4; return true;
    case GL_INT: *kind = kGpuUniformInt, *columns = 1; return true;
    case GL_INT_VEC2: *kind = kGpuUniformInt, *columns = 2; return true;
    case GL_INT_VEC3: *kind = kGpuUniformInt, *columns = 3; return true;
    case GL_INT_VEC4: *kind = kGpuUniformInt, *columns = 4; return true;
    case GL_BOOL: *kind = kGpuUniformBool, *columns = 1; return true;
    case GL_BOOL_VEC2: *kind = kGpuUniformBool, *columns = 2; return true;
    case GL_BOOL_VEC3: *kind = kGpuUniformBool, *columns = 3; return true;
    case GL_BOOL_VEC4: *kind = kGpuUniformBool, *columns = 4; return true;
    case GL_FLOAT_MAT2: *kind = kGpuUniformFloat, *columns = 2, *rows = 2; return true;
    case GL_FLOAT_MAT3: *kind = kGpuUniformFloat, *columns = 3, *rows = 3; return true;
    case GL_FLOAT_MAT4: *kind = kGpuUniformFloat, *columns = 4, *rows = 4; return true;
    case GL_FLOAT_MAT2x3: *kind = kGpuUniformFloat, *columns = 2, *rows = 3; return true;
    case GL_FLOAT_MAT2x4: *kind = kGpuUniformFloat, *columns = 2, *rows = 4; return true;
    case GL_FLOAT_MAT3x2: *kind = kGpuUniformFloat, *columns = 3, *rows = 2; return true;
    case GL_FLOAT_MAT3x4: *kind = kGpuUniformFloat, *columns = 3, *rows = 4; return true;
    case GL_FLOAT_MAT4x2: *kind = kGpuUniformFloat, *columns = 4, *rows = 2; return true;
    case GL_FLOAT_MAT4x3: *kind = kGpuUniformFloat, *columns = 4, *rows = 3; return true;
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D: *kind = kGpuUniformSampler, *columns = 1; return true;
    default: return false;
  }
}

// Lists what a caller can set: uniforms outside blocks and vertex inputs, without GL's built-ins
// and the wrapper's own uniform. Either list may be null to skip it; results are appended to what
// is there.
void GpuOpenGL::ReflectProgram(GpuProgram* shader, std::vector<GpuUniformInfo>* uniforms,
                               std::vector<GpuInputInfo>* inputs) {
  if (!shader) return;
  const GLuint p = Gl(shader)->id;
  GLint count = 0, longest = 0;
  glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(p, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
  // One byte more than the longest name, and never empty, even for a program without active
  // uniforms.
  std::string name((size_t)std::max(longest, 1) + 1, '\0');
  for (GLint i = 0; uniforms && i < count; ++i) {
    GLint block = -1;
    GLuint index = (GLuint)i;
    glGetActiveUniformsiv(p, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
    GLint size = 0;
    GLenum type = 0;
    GLsizei length = 0;
    glGetActiveUniform(p, index, (GLsizei)name.size(), &length, &size, &type, name.data());
    GpuUniformInfo u;
    int columns = 1, rows = 1;
    if (block != -1 || !UniformShape(type, &u.type, &columns, &rows)) continue;
    u.name.assign(name.data(), (size_t)length);
    // An array reports its first element's name.
    const bool array = u.name.size() > 3 && u.name.compare(u.name.size() - 3, 3, "[0]") == 0;
    if (array) u.name.resize(u.name.size() - 3);
    if (u.name.rfind("qv_ClipFix", 0) == 0 || u.name.rfind("gl_", 0) == 0) continue;
    u.columns = (uint8_t)columns;
    u.rows = (uint8_t)rows;
    u.arraySize = array ? size : 0;
    u.location = glGetUniformLocation(p, u.name.c_str());
    if (u.location >= 0) uniforms->push_back(u);
  }
  count = longest = 0;
  glGetProgramiv(p, GL_ACTIVE_ATTRIBUTES, &count);
  glGetProgramiv(p, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
  name.assign((size_t)std::max(longest, 1) + 1, '\0');
  for (GLint i = 0; inputs && i < count; ++i) {
    GLint size = 0;
    GLenum type = 0;
    GLsizei length = 0;
    glGetActiveAttrib(p, (GLuint)i, (GLsizei)name.size(), &length, &size, &type, name.data());
    GpuInputInfo in;
    in.name.assign(name.data(), (size_t)length);
    if (in.name.rfind("gl_", 0) == 0) continue;
    in.location = glGetAttribLocation(p, in.name.c_str());
    if (in.location >= 0) inputs->push_back(in);
  }
}

// Sets count elements from tightly packed data. Anything but float is read as 32-bit integers:
// int, bool and sampler uniforms. A negative location, null data or a count below 1 does nothing.
void GpuOpenGL::SetUniform(GpuProgram* shader, const GpuUniformInfo& u, int count, const void* data) {
  if (!shader || !data || count <= 0 || u.location < 0) return;
  // glUniform calls write to the program in use, so it is switched first and stays in use.
  if (program_ != shader) {
    program_ = shader;
    glUseProgram(Gl(shader)->id);
  }
  const auto* f = static_cast<const GLfloat*>(data);
  const auto* n = static_cast<const GLint*>(data);
  const GLint at = u.location;
  if (u.type != kGpuUniformFloat) {
    switch (u.columns) {
      case 1: glUniform1iv(at, count, n); break;
      case 2: glUniform2iv(at, count, n); break;
      case 3: glUniform3iv(at, count, n); break;
      default: glUniform4iv(at, count, n); break;
    }
    return;
  }
  // Rows times 8 plus columns gives each shape its own number: a vec3 is 1 * 8 + 3 = 11, and a
  // matrix of 2 columns and 3 rows is 3 * 8 + 2 = 26. Matrices are passed untransposed, so data is
  // column by column.
  switch (u.rows * 8 + u.columns) {
    case 9: glUniform1fv(at, count, f); break;
    case 10: glUniform2fv(at, count, f); break;
    case 11: glUniform3fv(at, count, f); break;
    case 12: glUniform4fv(at, count, f); break;
    case 18: glUniformMatrix2fv(at, count, GL_FALSE, f); break;
    case 27: glUniformMatrix3fv(at, count, GL_FALSE, f); break;
    case 36: glUniformMatrix4fv(at, count, GL_FALSE, f); break;
    case 26: glUniformMatrix2x3fv(at, count, GL_FALSE, f); break;
    case 34: glUniformMatrix2x4fv(at, count, GL_FALSE, f); break;
    case 19: glUniformMatrix3x2fv(at, count, GL_FALSE, f); break;
    case 35: glUniformMatrix3x4fv(at, count, GL_FALSE, f); break;
    case 20: glUniformMatrix4x2fv(at, count, GL_FALSE, f); break;
    case 28: glUniformMatrix4x3fv(at, count, GL_FALSE, f); break;
    default: break;
  }
}

void GpuOpenGL::DestroyProgram(GpuProgram* p) {
  if (!p) return;
  // GL delays deleting a program that is in use, and a stale program_ could match a new program at
  // the same address.
  if (program_ == p) {
    program_ = nullptr;
    glUseProgram(0);
  }
  glDeleteProgram(Gl(p)->id);
  delete Gl(p);
}

// Only records the elements and makes the vertex array. The attribute pointers need a buffer, so
// BindDraw sets them at the first draw. Returns null for a count outside 1..16 or a stride that is
// not positive.
GpuLayout* GpuOpenGL::CreateLayout(const GpuVertexElement* elements, int count, int stride) {
  if (count <= 0 || count > 16 || stride <= 0) return nullptr;
  auto* l = new GlLayout;
  l->stride = stride;
  l->count = count;
  std::copy(elements, elements + count, l->elements);
  glGenVertexArrays(1, &l->vao);
  layouts_.push_back(l);
  return l;
}

void GpuOpenGL::DestroyLayout(GpuLayout* layout) {
  if (!layout) return;
  GlLayout* l = Gl(layout);
  // GL may hand out the deleted name again, and BindDraw would then believe the new array was
  // already bound.
  if (vao_ == l->vao) {
    vao_ = 0;
    glBindVertexArray(0);
  }
  glDeleteVertexArrays(1, &l->vao);
  // The layout must be one this device made and has not yet destroyed, as the search is taken to
  // succeed.
  layouts_.erase(std::find(layouts_.begin(), layouts_.end(), l));
  delete l;
}

// Attaches to the framebuffer currently bound, as a renderbuffer for multisampled targets and as
// level 0 for plain textures. Null leaves the point empty.
void GpuOpenGL::Attach(GLenum point, GpuTexture* texture) {
  GlTexture* t = Gl(texture);
  if (t && t->renderbuffer) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, t->renderbuffer);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, t ? t->texture : 0, 0);
  }
}

// Finds the framebuffer for this exact set of targets or makes and caches one. A new one is left
// bound and a cached one is not, so the caller has to bind the result; SetRenderTargets does so
// through ApplyTarget.
GLuint GpuOpenGL::FramebufferFor(GpuTexture* const colour[4], GpuTexture* depth) {
  for (const Framebuffer& f : framebuffers_)
    if (f.depth == depth && std::equal(colour, colour + 4, f.colour)) return f.fbo;
  Framebuffer f{};
  std::copy(colour, colour + 4, f.colour);
  f.depth = depth;
  glGenFramebuffers(1, &f.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
  GLenum buffers[4];
  for (int i = 0; i < 4; ++i) {
    Attach(GL_COLOR_ATTACHMENT0 + (GLenum)i, colour[i]);
    // Empty slots map to GL_NONE, so fragment output i still goes to target i when an earlier slot
    // is empty.
    buffers[i] = colour[i] ? GL_COLOR_ATTACHMENT0 + (GLenum)i : GL_NONE;
  }
  Attach(GL_DEPTH_STENCIL_ATTACHMENT, depth);
  glDrawBuffers(4, buffers);
  framebuffers_.push_back(f);
  return f.fbo;
}

// With neither colour nor depth given, the default target is chosen: the offscreen swap chain if
// there is one, otherwise the window. A depth target alone counts as a choice and draws no colour.
void GpuOpenGL::SetRenderTargets(GpuTexture* const colour[4], GpuTexture* depth) {
  std::copy(colour, colour + 4, boundColour_);
  bool any = depth != nullptr;
  for (int i = 0; i < 4; ++i) any |= colour[i] != nullptr;
  if (!any && swapChain_) {
    GpuTexture* swap[4] = {swapChain_, nullptr, nullptr, nullptr};
    // Entered as a bound target, so that clears and draws keep the swap chain's cleared record
    // right.
    boundColour_[0] = swapChain_;
    boundFbo_ = FramebufferFor(swap, nullptr);
  } else if (!any) {
    boundFbo_ = 0;
  } else {
    boundFbo_ = FramebufferFor(colour, depth);
  }
  ApplyTarget();
}

// Binds the target and sets what depends on its kind: clip origin, winding and viewport. The
// viewport has to be redone because the window needs it scaled and flipped while a texture takes
// it as given.
void GpuOpenGL::ApplyTarget() {
  glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
  bool window = DrawsToWindow();
  if (clipControl_) glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Front faces are clockwise on screen (y down). The window's framebuffer
  // sees them clockwise; a texture seen through the upper-left origin also
  // does, since that origin reverses the winding with the picture. Only the
  // emulated flip (y negated in clip space) turns them counter-clockwise.
  glFrontFace(window || clipControl_ ? GL_CW : GL_CCW);
  ApplyViewport();
}

void GpuOpenGL::SetViewport(int x, int y, int w, int h) {
  viewport_[0] = x, viewport_[1] = y, viewport_[2] = w, viewport_[3] = h;
  ApplyViewport();
}

// Sets viewport and scissor alike from the stored rectangle, whose y counts down from the top. In
// a texture that is already the row number; for a window the rectangle is scaled to the drawable
// and turned over.
void GpuOpenGL::ApplyViewport() {
  int x = viewport_[0], y = viewport_[1], w = viewport_[2], h = viewport_[3];
  if (DrawsToWindow() && options_.window) {
    // The window shows the swap chain stretched over its drawable area.
    int dw = swapWidth_, dh = swapHeight_;
    SDL_GL_GetDrawableSize((SDL_Window*)options_.window, &dw, &dh);
    // Viewports and swap sizes may be anything a script asks for: edges are
    // taken in 64 bits (a drawable is far below 2^31 pixels across, so the
    // scaled edges stay well inside them) and the results are kept in int.
    const double sx = (double)dw / swapWidth_, sy = (double)dh / swapHeight_;
    // Edges are scaled rather than sizes, so viewports that share an edge still meet after
    // rounding.
    const int64_t x0 = int64_t(double(x) * sx), x1 = int64_t((double(x) + w) * sx);
    const int64_t y0 = int64_t(double(y) * sy), y1 = int64_t((double(y) + h) * sy);
    const auto toInt = [](int64_t v) {
      return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    x = toInt(x0), w = toInt(x1 - x0), h = toInt(y1 - y0);
    // GL counts window rows from the bottom, so the lower edge becomes y. With a 640 by 480 swap
    // chain on a 1280 by 960 drawable, the viewport 0, 0, 320, 240 has y1 = 480 and lands at y =
    // 480 with size 640 by 480: the upper left quarter.
    y = toInt(dh - y1);
  }
  glViewport(x, y, std::max(w, 0), std::max(h, 0));
  // The viewport alone does not cut off wide points and lines that reach past its edge; the
  // scissor does.
  glScissor(x, y, std::max(w, 0), std::max(h, 0));
}

void GpuOpenGL::SetBlendState(const GpuBlendState& s) {
  blend_ = s;
  if (s.enable) glEnable(GL_BLEND);
  else glDisable(GL_BLEND);
  // Colour and alpha have factors of their own, and both are combined by addition.
  glBlendFuncSeparate(BlendFactor(s.src), BlendFactor(s.dst), BlendFactor(s.srcAlpha), BlendFactor(s.dstAlpha));
  glBlendEquation(GL_FUNC_ADD);
  ColourMask(s.writeMask);
}

void GpuOpenGL::SetDepthStencilState(const GpuDepthStencilState& s) {
  depth_ = s;
  if (s.depthEnable) glEnable(GL_DEPTH_TEST);
  else glDisable(GL_DEPTH_TEST);
  // The depth mask also governs clears, which is why ClearWhole forces it on and then restores it
  // from depth_.
  glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
  glDepthFunc(Compare(s.depthFunc));
  if (s.stencilEnable) glEnable(GL_STENCIL_TEST);
  else glDisable(GL_STENCIL_TEST);
  glStencilFunc(Compare(s.stencilFunc), s.stencilRef, s.readMask);
  glStencilMask(s.writeMask);
  glStencilOp(StencilOp(s.failOp), StencilOp(s.depthFailOp), StencilOp(s.passOp));
}

// Front and back are judged by the winding ApplyTarget sets for the current target, so the cull
// mode itself needs no change when the target changes.
void GpuOpenGL::SetRasterState(const GpuRasterState& s) {
  raster_ = s;
  glPolygonMode(GL_FRONT_AND_BACK, s.wireframe ? GL_LINE : GL_FILL);
  if (s.cull == kGpuCullNone) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(s.cull == kGpuCullFront ? GL_FRONT : GL_BACK);
  }
}

// Sets the parameters of the stage's sampler object, which Open bound to the unit. Stages outside
// 0..7 are ignored. Anisotropic filtering turns on linear filtering for all three of min, mag and
// mip.
void GpuOpenGL::SetSampler(int stage, const GpuSamplerState& s) {
  if (stage < 0 || stage > 7) return;
  GLuint id = samplers_[stage];
  bool linearMin = s.anisotropic || s.minLinear, linearMag = s.anisotropic || s.magLinear;
  bool linearMip = s.anisotropic || s.mipLinear;
  GLenum minFilter = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                               : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, (GLint)minFilter);
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, s.wrapU ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, s.wrapV ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, s.minLod);
  glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, s.maxLod);
  glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, s.lodBias);
  if (anisotropy_) {
    // Held between 1 and the driver's limit, as GL rejects values below 1. Samplers that do not
    // ask for it go back to 1, which clears an earlier setting.
    float a = s.anisotropic ? std::clamp((float)s.maxAnisotropy, 1.0f, maxAnisotropy_) : 1.0f;
    glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, a);
  }
}

// The stage is the texture unit, matching the sampler numbers CreateProgram assigns. A null
// texture unbinds the unit, and so does a multisampled target, whose texture name is 0.
void GpuOpenGL::BindTexture(int stage, GpuTexture* t) {
  if (stage < 0 || stage > 7) return;
  glActiveTexture(GL_TEXTURE0 + (GLenum)stage);
  glBindTexture(GL_TEXTURE_2D, t ? Gl(t)->texture : 0);
}

void GpuOpenGL::BindUniformBuffer(int slot, GpuBuffer* b) {
  glBindBufferBase(GL_UNIFORM_BUFFER, (GLuint)slot, b ? Gl(b)->id : 0);
}

// Clears the whole of the bound targets, not just the viewport, and so may record each colour
// target as holding one colour. Clearing depth alone leaves the records as they were.
void GpuOpenGL::Clear(const float rgba[4], bool colour, bool depthStencil) {
  ClearWhole(rgba, colour, depthStencil);
  if (colour)
    for (GpuTexture* target : boundColour_)
      if (GlTexture* t = Gl(target)) RecordClear(t, rgba);
}

void GpuOpenGL::ClearWhole(const float rgba[4], bool colour, bool depthStencil) {
  GLbitfield mask = 0;
  // glClear obeys the scissor and the write masks, so each one that matters is opened first.
  // Without this a clear could leave part of a target or some channels as they were.
  glDisable(GL_SCISSOR_TEST);
  if (colour) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (depthStencil) {
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(1.0);
    glClearStencil(0);
    mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  }
  if (mask) glClear(mask);
  glEnable(GL_SCISSOR_TEST);
  // Puts back the masks of the last blend and depth states; if these were left open, the next draw
  // would write channels or depth its state forbids.
  ColourMask(blend_.writeMask);
  glDepthMask(depth_.depthWrite ? GL_TRUE : GL_FALSE);
  glStencilMask(depth_.writeMask);
}

// Answers from the record alone, without touching the GPU, so a caller can avoid a readback. False
// means only that the colour is not known; rgba is then left untouched.
bool GpuOpenGL::ClearedColour(GpuTexture* texture, float rgba[4]) {
  const GlTexture* t = Gl(texture);
  if (!t || !t->cleared) return false;
  std::copy(t->clearColour, t->clearColour + 4, rgba);
  return true;
}

int GpuOpenGL::BindDraw(GpuProgram* shader, GlLayout* layout, GpuBuffer* buffer, int byteOffset) {
  GlProgram* program = Gl(shader);
  if (program_ != shader) {
    program_ = shader;
    glUseProgram(program->id);
  }
  // Set for each draw, since one program may draw to the window and to textures in turn: 1 keeps y
  // for the window, -1 turns it over for a texture.
  if (program->clipFix >= 0) glUniform2f(program->clipFix, DrawsToWindow() ? 1.0f : -1.0f, 0.0f);
  if (vao_ != layout->vao) {
    vao_ = layout->vao;
    glBindVertexArray(layout->vao);
  }
  // The offset splits into a remainder for the attribute pointers and a whole vertex number. With
  // a stride of 24, offset 100 gives base 4 and vertex 4, as 4 + 4 * 24 = 100. Draws that step
  // through a buffer by whole vertices thus keep the same pointers.
  int base = byteOffset % layout->stride;
  if (layout->boundBuffer != buffer || layout->boundBase != base) {
    layout->boundBuffer = buffer;
    layout->boundBase = base;
    glBindBuffer(GL_ARRAY_BUFFER, Gl(buffer)->id);
    for (int i = 0; i < layout->count; ++i) {
      const GpuVertexElement& e = layout->elements[i];
      const void* at = (const void*)(uintptr_t)(base + e.offset);
      glEnableVertexAttribArray(e.location);
      switch (e.type) {
        case kGpuFloat1:
        case kGpuFloat2:
        case kGpuFloat3:
        case kGpuFloat4:
          // The float types follow one another in the enum, so the distance from kGpuFloat1 plus
          // one is the component count: kGpuFloat3 gives 3.
          glVertexAttribPointer(e.location, (GLint)e.type - kGpuFloat1 + 1, GL_FLOAT, GL_FALSE, layout->stride, at);
          break;
        case kGpuUNorm4x8:
          // Normalised: byte 255 reaches the shader as 1.0. The integer case below passes bytes
          // through unchanged, for inputs declared as integers.
          glVertexAttribPointer(e.location, 4, GL_UNSIGNED_BYTE, GL_TRUE, layout->stride, at);
          break;
        case kGpuUInt4x8:
          glVertexAttribIPointer(e.location, 4, GL_UNSIGNED_BYTE, layout->stride, at);
          break;
      }
    }
  }
  return byteOffset / layout->stride;
}

void GpuOpenGL::Draw(GpuTopology topology, GpuProgram* shader, GpuLayout* vertexLayout, GpuBuffer* buffer,
                     int byteOffset, int count) {
  if (!shader || !vertexLayout || !buffer || count <= 0) return;
  // Done before drawing and without regard to what the draw covers: even one that writes no pixel
  // ends the cleared record.
  DrawnOnTargets();
  int first = BindDraw(shader, Gl(vertexLayout), buffer, byteOffset);
  for (int done = 0, piece = PieceOf(topology, count); done < count; done += piece)
    glDrawArrays(Topology(topology), first + done, std::min(piece, count - done));
}

// Vertices and 16-bit indices come from the same buffer: byteOffset is where vertex 0 of the
// indices lies, indexOffset where the indices start. The indices must begin on an even byte and
// end inside the buffer, or nothing is drawn.
void GpuOpenGL::DrawIndexed(GpuTopology topology, GpuProgram* shader, GpuLayout* vertexLayout, GpuBuffer* buffer,
                            int byteOffset, int indexOffset, int count) {
  if (!shader || !vertexLayout || !buffer || count <= 0 || indexOffset < 0 || indexOffset % 2 != 0 ||
      indexOffset + count * 2 > Gl(buffer)->bytes)
    return;
  GlLayout* layout = Gl(vertexLayout);
  DrawnOnTargets();
  int first = BindDraw(shader, layout, buffer, byteOffset);
  // The element array binding belongs to the vertex array, so it is tracked per layout and set
  // only after BindDraw has bound that layout.
  if (layout->boundIndices != buffer) {
    layout->boundIndices = buffer;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Gl(buffer)->id);
  }
  // Each piece starts 2 * done bytes further into the indices, 768 for the second piece of 384.
  // The base vertex from BindDraw is added to every index.
  for (int done = 0, piece = PieceOf(topology, count); done < count; done += piece)
    glDrawElementsBaseVertex(Topology(topology), std::min(piece, count - done), GL_UNSIGNED_SHORT,
                             (const void*)(uintptr_t)(indexOffset + 2 * done), first);
}

}  // namespace

// The caller owns the device. If Open fails, deleting the device releases whatever it had made,
// and null is returned.
GpuDevice* Gpu_CreateOpenGL(const GpuOpenGLOptions& options, std::string* error) {
  auto* device = new GpuOpenGL(options);
  if (!device->Open(error)) {
    delete device;
    return nullptr;
  }
  return device;
}
