#include "host/gpu_recorder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct RecordedTexture : GpuTexture {
  GpuTextureDesc desc;
  std::vector<uint8_t> pixels;  // level 0, RGBA8 or the format's own bytes
  std::vector<std::vector<uint8_t>> levels;  // levels above 0 as last uploaded whole
  // A kept level 0 stays one texel repeated until a part of it is written or
  // its bytes are read, so a target that is only cleared (a headless run's
  // swap chain and back buffer) never touches its memory.
  size_t pendingBytes = 0;  // level 0's bytes while it is not made yet, else 0
  uint8_t fill[4] = {};     // the texel repeated (zero for formats other than RGBA8)

  bool Kept() const { return pendingBytes != 0 || !pixels.empty(); }
  size_t Bytes() const { return pendingBytes ? pendingBytes : pixels.size(); }
  std::vector<uint8_t>& Texels() {
    if (pendingBytes) {
      pixels.resize(pendingBytes);
      if (fill[0] | fill[1] | fill[2] | fill[3])
        for (size_t i = 0; i + 4 <= pendingBytes; i += 4) std::memcpy(&pixels[i], fill, 4);
      pendingBytes = 0;
    }
    return pixels;
  }
};

struct RecordedBuffer : GpuBuffer {
  GpuBufferKind kind = kGpuVertexBuffer;
  std::vector<uint8_t> data;
  int bytes = 0;
};

struct RecordedProgram : GpuProgram {
  int id = 0;
  std::vector<GpuUniformInfo> uniforms;
  std::vector<GpuInputInfo> inputs;
};

struct RecordedLayout : GpuLayout {
  int stride = 0;
  std::vector<GpuVertexElement> elements;
};

RecordedTexture* Rec(GpuTexture* t) { return static_cast<RecordedTexture*>(t); }
RecordedBuffer* Rec(GpuBuffer* b) { return static_cast<RecordedBuffer*>(b); }
RecordedProgram* Rec(GpuProgram* p) { return static_cast<RecordedProgram*>(p); }
RecordedLayout* Rec(GpuLayout* l) { return static_cast<RecordedLayout*>(l); }

// The words of GLSL source: identifiers and numbers, and single punctuation
// characters; comments and preprocessor lines are left out.
std::vector<std::string> Tokens(const char* source) {
  std::vector<std::string> out;
  const char* p = source;
  bool lineStart = true;
  while (*p) {
    if (*p == '/' && p[1] == '/') {
      while (*p && *p != '\n') ++p;
    } else if (*p == '/' && p[1] == '*') {
      p += 2;
      while (*p && !(*p == '*' && p[1] == '/')) ++p;
      if (*p) p += 2;
    } else if (*p == '#' && lineStart) {
      while (*p && *p != '\n') ++p;
    } else if (std::isalnum((unsigned char)*p) || *p == '_') {
      const char* start = p;
      while (std::isalnum((unsigned char)*p) || *p == '_') ++p;
      out.emplace_back(start, p);
      lineStart = false;
      continue;
    } else if (!std::isspace((unsigned char)*p)) {
      out.emplace_back(1, *p);
    }
    if (*p == '\n') lineStart = true;
    else if (!std::isspace((unsigned char)*p)) lineStart = false;
    if (*p) ++p;
  }
  return out;
}

// The value kind, columns and rows of a GLSL type name; false for a name
// that is no plain type.
bool TypeShape(const std::string& t, GpuUniformType* kind, int* columns, int* rows) {
  *rows = 1;
  if (t == "float" || t == "int" || t == "bool") {
    *kind = t == "float" ? kGpuUniformFloat : t == "int" ? kGpuUniformInt : kGpuUniformBool;
    *columns = 1;
    return true;
  }
  if (t.size() == 4 && (t.rfind("vec", 0) == 0) && t[3] >= '2' && t[3] <= '4') {
    *kind = kGpuUniformFloat, *columns = t[3] - '0';
    return true;
  }
  if (t.size() == 5 && (t[0] == 'i' || t[0] == 'b') && t.compare(1, 3, "vec") == 0 && t[4] >= '2' && t[4] <= '4') {
    *kind = t[0] == 'i' ? kGpuUniformInt : kGpuUniformBool, *columns = t[4] - '0';
    return true;
  }
  if (t.rfind("mat", 0) == 0 && t.size() >= 4 && t[3] >= '2' && t[3] <= '4') {
    *kind = kGpuUniformFloat, *columns = t[3] - '0', *rows = *columns;
    if (t.size() == 6 && t[4] == 'x' && t[5] >= '2' && t[5] <= '4') *rows = t[5] - '0';
    return t.size() == 4 || t.size() == 6;
  }
  if (t.rfind("sampler", 0) == 0 || t.rfind("isampler", 0) == 0 || t.rfind("usampler", 0) == 0) {
    *kind = kGpuUniformSampler, *columns = 1;
    return true;
  }
  return false;
}

// The plain uniforms and vertex inputs a program's sources declare, as a
// compiler would report them (every declared one counts as used).
void DeclaredInterface(const char* source, bool vertex, const GpuProgramBindings& bindings, RecordedProgram* p) {
  const std::vector<std::string> t = Tokens(source);
  int depth = 0, parens = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string& w = t[i];
    if (w == "{") ++depth;
    else if (w == "}") --depth;
    else if (w == "(") ++parens;
    else if (w == ")") --parens;
    if (depth != 0 || parens != 0) continue;
    const bool uniform = w == "uniform", input = vertex && (w == "attribute" || w == "in");
    if (!uniform && !input) continue;
    size_t k = i + 1;
    while (k < t.size() && (t[k] == "lowp" || t[k] == "mediump" || t[k] == "highp")) ++k;
    GpuUniformType kind;
    int columns, rows;
    if (k + 1 >= t.size() || !TypeShape(t[k], &kind, &columns, &rows)) continue;
    for (++k; k < t.size() && t[k] != ";"; ++k) {
      if (t[k] == ",") continue;
      const std::string& name = t[k];
      int arraySize = 0;
      if (k + 3 < t.size() && t[k + 1] == "[") {
        arraySize = std::atoi(t[k + 2].c_str());
        k += 3;
      }
      if (uniform) {
        bool known = false;
        for (const GpuUniformInfo& u : p->uniforms) known = known || u.name == name;
        if (known) continue;
        GpuUniformInfo u;
        u.name = name, u.type = kind, u.columns = (uint8_t)columns, u.rows = (uint8_t)rows;
        u.arraySize = arraySize;
        u.location = int(p->uniforms.size());
        p->uniforms.push_back(u);
      } else {
        GpuInputInfo in;
        in.name = name;
        for (int a = 0; a < bindings.attributeCount; ++a)
          if (bindings.attributes[a] && name == bindings.attributes[a]) in.location = a;
        if (in.location < 0) in.location = bindings.attributeCount + int(p->inputs.size());
        p->inputs.push_back(in);
      }
    }
  }
}

int BytesPerPixel(GpuFormat f) {
  switch (f) {
    case kGpuFormatBGRA4:
    case kGpuFormatR16F: return 2;
    default: return 4;
  }
}
}  // namespace

GpuRecorder::GpuRecorder(bool keepCalls, bool keepTextures) : keep_(keepCalls), keepTextures_(keepTextures) {
  info_.renderer = keepCalls ? "recorder" : "null";
  info_.software = true;
  info_.maxTextureSize = 16384;
  info_.sampleMask = 0;
  info_.hasWindow = false;
}

GpuRecorder::~GpuRecorder() {
  if (swapChain_) DestroyTexture(swapChain_);
}

GpuCall& GpuRecorder::Add(GpuCallKind kind) {
  static thread_local GpuCall scratch{};
  if (!keep_) {
    scratch = GpuCall{};
    scratch.kind = kind;
    return scratch;
  }
  calls.emplace_back();
  calls.back().kind = kind;
  return calls.back();
}

int GpuRecorder::CountCalls(GpuCallKind kind) const {
  return (int)std::count_if(calls.begin(), calls.end(), [&](const GpuCall& c) { return c.kind == kind; });
}

std::vector<const GpuCall*> GpuRecorder::Draws() const {
  std::vector<const GpuCall*> out;
  for (const GpuCall& c : calls)
    if (c.kind == kGpuCallDraw) out.push_back(&c);
  return out;
}

const std::vector<uint8_t>* GpuRecorder::Pixels(GpuTexture* t) const {
  if (!t) t = swapChain_;
  return t ? &Rec(t)->Texels() : nullptr;
}

const std::vector<uint8_t>* GpuRecorder::LevelPixels(GpuTexture* texture, int level) const {
  static const std::vector<uint8_t> none;
  RecordedTexture* t = Rec(texture);
  if (!t || level <= 0 || (size_t)level >= t->levels.size()) return &none;
  return &t->levels[(size_t)level];
}

int GpuRecorder::TextureWidth(GpuTexture* t) const {
  if (!t) t = swapChain_;
  return t ? Rec(t)->desc.width : 0;
}

int GpuRecorder::TextureHeight(GpuTexture* t) const {
  if (!t) t = swapChain_;
  return t ? Rec(t)->desc.height : 0;
}

GpuStatus GpuRecorder::ConfigureSwapChain(int width, int height, bool) {
  if (swapChain_) DestroyTexture(swapChain_);
  GpuTextureDesc d;
  d.width = std::max(width, 1);
  d.height = std::max(height, 1);
  d.renderTarget = true;
  swapChain_ = CreateTexture(d);
  return kGpuOk;
}

GpuStatus GpuRecorder::Present(int syncInterval) {
  GpuCall& c = Add(kGpuCallPresent);
  c.stage = syncInterval;
  GpuStatus s = nextPresentStatus;
  nextPresentStatus = kGpuOk;
  return s;
}

void GpuRecorder::GetWindowSize(int* width, int* height) {
  *width = windowWidth_ ? windowWidth_ : TextureWidth(nullptr);
  *height = windowHeight_ ? windowHeight_ : TextureHeight(nullptr);
}

void GpuRecorder::ResizeWindow(int width, int height, bool) {
  windowWidth_ = width;
  windowHeight_ = height;
}

bool GpuRecorder::GetDisplayMode(GpuDisplayMode* mode) {
  *mode = GpuDisplayMode{1920, 1080, 32, 60};
  return true;
}

bool GpuRecorder::SetDisplayMode(const GpuDisplayMode& mode, bool testOnly) {
  if (!testOnly) displayModesAsked.push_back(mode);
  return testOnly;
}

GpuTexture* GpuRecorder::CreateTexture(const GpuTextureDesc& desc) {
  if (desc.width <= 0 || desc.height <= 0 || desc.width > info_.maxTextureSize || desc.height > info_.maxTextureSize)
    return nullptr;
  auto* t = new RecordedTexture;
  t->desc = desc;
  if (keepTextures_) t->pendingBytes = (size_t)desc.width * desc.height * BytesPerPixel(desc.format);
  ++liveTextures_;
  return t;
}

void GpuRecorder::UpdateTexture(GpuTexture* texture, int level, int x, int y, int w, int h, const void* pixels,
                                int rowPitch) {
  GpuCall& c = Add(kGpuCallUpdateTexture);
  c.texture = texture;
  RecordedTexture* t = Rec(texture);
  c.stage = level;
  c.x = x, c.y = y, c.w = w, c.h = h;
  if (t && level > 0 && keepTextures_ && pixels && x == 0 && y == 0) {
    if (t->levels.size() <= (size_t)level) t->levels.resize((size_t)level + 1);
    std::vector<uint8_t>& l = t->levels[(size_t)level];
    l.resize((size_t)w * h * BytesPerPixel(t->desc.format));
    for (int row = 0; row < h; ++row)
      std::memcpy(&l[(size_t)row * w * BytesPerPixel(t->desc.format)], (const uint8_t*)pixels + (size_t)row * rowPitch,
                  (size_t)w * BytesPerPixel(t->desc.format));
  }
  if (!t || level != 0 || !t->Kept() || !pixels) return;
  std::vector<uint8_t>& texels = t->Texels();
  int bpp = BytesPerPixel(t->desc.format);
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, t->desc.width), y1 = std::min(y + h, t->desc.height);
  for (int row = y0; row < y1; ++row)
    std::memcpy(&texels[((size_t)row * t->desc.width + x0) * bpp],
                (const uint8_t*)pixels + (size_t)(row - y) * rowPitch + (size_t)(x0 - x) * bpp,
                (size_t)(x1 - x0) * bpp);
}

bool GpuRecorder::ReadTexture(GpuTexture* texture, int x, int y, int w, int h, void* out) {
  RecordedTexture* t = Rec(texture);
  if (!t || x < 0 || y < 0 || x + w > t->desc.width || y + h > t->desc.height) return false;
  if (!t->Kept() || t->desc.format != kGpuFormatRGBA8) {
    std::memset(out, 0, (size_t)w * h * 4);
    return true;
  }
  if (t->pendingBytes) {
    for (size_t i = 0; i < (size_t)w * h; ++i) std::memcpy((uint8_t*)out + i * 4, t->fill, 4);
    return true;
  }
  for (int row = 0; row < h; ++row)
    std::memcpy((uint8_t*)out + (size_t)row * w * 4, &t->pixels[((size_t)(y + row) * t->desc.width + x) * 4],
                (size_t)w * 4);
  return true;
}

void GpuRecorder::ResolveTexture(GpuTexture* multisampled, GpuTexture* target) {
  RecordedTexture* from = Rec(multisampled);
  RecordedTexture* to = Rec(target);
  if (!from || !to || from->Bytes() != to->Bytes()) return;
  to->pixels = from->pixels;
  to->pendingBytes = from->pendingBytes;
  std::memcpy(to->fill, from->fill, 4);
}

void GpuRecorder::DestroyTexture(GpuTexture* t) {
  if (!t) return;
  for (auto& s : stages_)
    if (s == t) s = nullptr;
  for (auto& s : targets_)
    if (s == t) s = nullptr;
  if (t == swapChain_) swapChain_ = nullptr;
  --liveTextures_;
  delete Rec(t);
}

GpuBuffer* GpuRecorder::CreateBuffer(GpuBufferKind kind, int bytes, bool) {
  if (bytes <= 0) return nullptr;
  auto* b = new RecordedBuffer;
  b->kind = kind;
  b->bytes = bytes;
  if (keep_) b->data.assign((size_t)bytes, 0);
  ++liveBuffers_;
  return b;
}

void GpuRecorder::UpdateBuffer(GpuBuffer* buffer, int offset, const void* data, int bytes, bool discard) {
  RecordedBuffer* b = Rec(buffer);
  if (!b) return;
  if (b->kind == kGpuVertexBuffer) {
    GpuCall& c = Add(kGpuCallUpdateBuffer);
    c.offset = offset;
    c.count = bytes;
    c.discard = discard;
  }
  if (b->data.empty() || offset < 0 || bytes <= 0) return;
  int n = std::min(bytes, b->bytes - offset);
  if (n > 0) std::memcpy(&b->data[(size_t)offset], data, (size_t)n);
}

void GpuRecorder::DestroyBuffer(GpuBuffer* b) {
  if (!b) return;
  --liveBuffers_;
  delete Rec(b);
}

GpuProgram* GpuRecorder::CreateProgram(const char* vs, const char* fs, const GpuProgramBindings& bindings,
                                       std::string*) {
  if (!vs || !fs || !*vs || !*fs) {
    if (bindings.failedStage) *bindings.failedStage = !vs || !*vs ? kGpuStageVertex : kGpuStageFragment;
    return nullptr;
  }
  auto* p = new RecordedProgram;
  p->id = ++created_;
  DeclaredInterface(vs, true, bindings, p);
  DeclaredInterface(fs, false, bindings, p);
  return p;
}

void GpuRecorder::DestroyProgram(GpuProgram* p) { delete Rec(p); }

void GpuRecorder::ReflectProgram(GpuProgram* p, std::vector<GpuUniformInfo>* uniforms,
                                 std::vector<GpuInputInfo>* inputs) {
  if (!p) return;
  if (uniforms) *uniforms = Rec(p)->uniforms;
  if (inputs) *inputs = Rec(p)->inputs;
}

void GpuRecorder::SetUniform(GpuProgram* p, const GpuUniformInfo& u, int count, const void* data) {
  if (!p || !data || count <= 0) return;
  GpuCall& c = Add(kGpuCallSetUniform);
  c.program = p;
  c.x = u.location;
  c.count = count;
  if (keep_) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    c.vertices.assign(bytes, bytes + size_t(count) * u.columns * u.rows * 4);
  }
}

GpuLayout* GpuRecorder::CreateLayout(const GpuVertexElement* elements, int count, int stride) {
  if (count <= 0) return nullptr;
  auto* l = new RecordedLayout;
  l->stride = stride;
  l->elements.assign(elements, elements + count);
  return l;
}

const std::vector<GpuVertexElement>* GpuRecorder::LayoutElements(GpuLayout* l) const {
  return l ? &Rec(l)->elements : nullptr;
}

void GpuRecorder::DestroyLayout(GpuLayout* l) { delete Rec(l); }

void GpuRecorder::SetRenderTargets(GpuTexture* const colour[4], GpuTexture* depth) {
  GpuCall& c = Add(kGpuCallSetTargets);
  for (int i = 0; i < 4; ++i) c.targets[i] = targets_[i] = colour[i];
  c.depth = depth;
}

void GpuRecorder::SetViewport(int x, int y, int w, int h) {
  GpuCall& c = Add(kGpuCallViewport);
  c.x = x, c.y = y, c.w = w, c.h = h;
}

void GpuRecorder::SetBlendState(const GpuBlendState& s) { Add(kGpuCallBlend).blend = s; }

void GpuRecorder::SetDepthStencilState(const GpuDepthStencilState& s) { Add(kGpuCallDepthStencil).depthStencil = s; }

void GpuRecorder::SetRasterState(const GpuRasterState& s) { Add(kGpuCallRaster).raster = s; }

void GpuRecorder::SetSampler(int stage, const GpuSamplerState& s) {
  GpuCall& c = Add(kGpuCallSampler);
  c.stage = stage;
  c.sampler = s;
}

void GpuRecorder::BindTexture(int stage, GpuTexture* t) {
  if (stage < 0 || stage > 7) return;
  stages_[stage] = t;
  GpuCall& c = Add(kGpuCallBindTexture);
  c.stage = stage;
  c.texture = t;
}

void GpuRecorder::BindUniformBuffer(int slot, GpuBuffer*) { Add(kGpuCallBindUniforms).stage = slot; }

void GpuRecorder::Clear(const float rgba[4], bool colour, bool depthStencil) {
  GpuCall& c = Add(kGpuCallClear);
  std::memcpy(c.colour, rgba, sizeof c.colour);
  c.clearColour = colour;
  c.clearDepth = depthStencil;
  if (!colour) return;
  uint8_t px[4];
  for (int i = 0; i < 4; ++i) px[i] = (uint8_t)std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f);
  bool any = false;
  auto fill = [&](RecordedTexture* t) {
    if (!t || t->desc.format != kGpuFormatRGBA8) return;
    if (t->pendingBytes) {
      std::memcpy(t->fill, px, 4);
      return;
    }
    for (size_t i = 0; i + 4 <= t->pixels.size(); i += 4) std::memcpy(&t->pixels[i], px, 4);
  };
  for (GpuTexture* t : targets_)
    if (t) any = true, fill(Rec(t));
  if (!any) fill(Rec(swapChain_));
}

GpuCall& GpuRecorder::AddDraw(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer,
                              int byteOffset, int count) {
  GpuCall& c = Add(kGpuCallDraw);
  c.topology = topology;
  c.program = program;
  c.layout = layout;
  c.buffer = buffer;
  c.offset = byteOffset;
  c.count = count;
  c.stride = layout ? Rec(layout)->stride : 0;
  std::memcpy(c.textures, stages_, sizeof c.textures);
  return c;
}

void GpuRecorder::Draw(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer,
                       int byteOffset, int count) {
  GpuCall& c = AddDraw(topology, program, layout, buffer, byteOffset, count);
  const int stride = c.stride;
  const std::vector<uint8_t>* data = buffer ? &Rec(buffer)->data : nullptr;
  if (keep_ && data && !data->empty() && layout) {
    size_t begin = (size_t)byteOffset, end = begin + (size_t)count * stride;
    if (end <= data->size()) c.vertices.assign(data->begin() + begin, data->begin() + end);
  }
}

void GpuRecorder::DrawIndexed(GpuTopology topology, GpuProgram* program, GpuLayout* layout, GpuBuffer* buffer,
                              int byteOffset, int indexOffset, int count) {
  GpuCall& c = AddDraw(topology, program, layout, buffer, byteOffset, count);
  c.indexed = true;
  const int stride = c.stride;
  const std::vector<uint8_t>* data = buffer ? &Rec(buffer)->data : nullptr;
  if (!keep_ || !data || data->empty() || !layout || byteOffset < 0 || indexOffset < 0 || count <= 0 ||
      (size_t)indexOffset + (size_t)count * 2 > data->size())
    return;
  c.vertices.reserve((size_t)count * stride);
  for (int i = 0; i < count; ++i) {
    uint16_t index;
    std::memcpy(&index, &(*data)[(size_t)indexOffset + (size_t)i * 2], 2);
    size_t begin = (size_t)byteOffset + (size_t)index * stride;
    if (begin + stride > data->size()) {
      c.vertices.clear();
      return;
    }
    c.vertices.insert(c.vertices.end(), data->begin() + begin, data->begin() + begin + stride);
  }
}

GpuDevice* Gpu_CreateRecorder(bool keepCalls) { return new GpuRecorder(keepCalls); }

GpuDevice* Gpu_CreateNullDevice(bool keepTextures) { return new GpuRecorder(false, keepTextures); }
