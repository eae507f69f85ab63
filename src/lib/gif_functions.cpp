// A capture keeps its frames (palette, raster, delay) until it is saved;
// saving writes the whole stream through giflib into the capture's output
// buffer (made at gif_open) and then to the file or to the script. Captures
// live in a table of slots that grows by doubling; saving clears the slot.
#include "lib/gif_functions.h"

#include <gif_lib.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/scope_exit.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "gfx/device_texture.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"
#include "lib/neuquant.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"

namespace {

// Sides beyond GIF's 16-bit sizes, or pictures beyond this many pixels, are
// refused.
constexpr int32_t kMaxSide = 65535;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

struct GifFrame {
  std::vector<uint8_t> raster;
  bool localPalette = false;
  std::array<GifColorType, 256> palette{};
  uint16_t delay = 0;
};

struct GifCapture {
  int32_t width = 0, height = 0;
  uint8_t background = 0;
  // The output buffer's id and the buffer itself, which the capture holds a
  // reference to until it is saved (buffer_delete refuses it meanwhile).
  int32_t buffer = -1;
  IBuffer* held = nullptr;
  std::vector<GifFrame> frames;
};

// The capture's own output buffer, or null once it is gone: freed by other
// means than buffer_delete (the end of a game), its id may name another
// buffer by now, which holds no reference of a capture.
IBuffer* OutputBuffer(const GifCapture& c) {
  IBuffer* b = Buffer_Get(c.buffer);
  return b && b == c.held && b->m_RefCount >= 1 ? b : nullptr;
}

// Gives the reference back; the buffer is then the script's (or freed).
void ReleaseOutput(GifCapture& c) {
  if (IBuffer* b = OutputBuffer(c)) --b->m_RefCount;
  c.held = nullptr;
}

struct GifModule {
  std::vector<std::unique_ptr<GifCapture>> captures;
  std::array<GifColorType, 256> fixedPalette{};
};
GifModule g_gif;

const std::array<GifColorType, 256>& FixedPalette() {
  static const bool made = [] {
    for (int r = 0; r < 8; ++r)
      for (int g = 0; g < 8; ++g)
        for (int b = 0; b < 4; ++b) {
          GifColorType& c = g_gif.fixedPalette[size_t((r * 8 + g) * 4 + b)];
          c.Red = uint8_t(int((r + 0.5) * 255 / 8));
          c.Green = uint8_t(int((g + 0.5) * 255 / 8));
          c.Blue = uint8_t(int((b + 0.5) * 255 / 4));
        }
    return true;
  }();
  (void)made;
  return g_gif.fixedPalette;
}

// The first empty slot; the table doubles when full.
int32_t Gif_NewSlot() {
  std::vector<std::unique_ptr<GifCapture>>& t = g_gif.captures;
  for (size_t i = 0; i < t.size(); ++i)
    if (!t[i]) return int32_t(i);
  const size_t first = t.size();
  t.resize(first == 0 ? 1 : first * 2);
  return int32_t(first);
}

GifCapture* Capture(int32_t index) {
  if (index < 0 || size_t(index) >= g_gif.captures.size()) return nullptr;
  return g_gif.captures[size_t(index)].get();
}

// giflib's output: every block goes to the capture's buffer. Nothing here
// may raise a script error: giflib is C code between this and the script.
int Gif_WriteToBuffer(GifFileType* gif, const GifByteType* data, int length) {
  IBuffer* buffer = OutputBuffer(*static_cast<const GifCapture*>(gif->UserData));
  if (!buffer || !buffer->WriteArray(eBuffer_U8, data, length)) return 0;
  return length;
}

bool PutExtension(GifFileType* gif, int function, std::initializer_list<const std::vector<uint8_t>*> blocks) {
  if (EGifPutExtensionLeader(gif, function) == GIF_ERROR) return false;
  for (const std::vector<uint8_t>* b : blocks)
    if (EGifPutExtensionBlock(gif, int(b->size()), b->data()) == GIF_ERROR) return false;
  return EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

// Writes the whole stream into the capture's buffer; false when giflib
// could not.
bool WriteStream(GifCapture& c) {
  // The buffer is the capture's own, but a script may have deleted it by
  // guessing its index.
  if (!OutputBuffer(c)) {
    VM_Error("Illegal Buffer Index %d", c.buffer);
    return false;
  }
  int error = 0;
  GifFileType* gif = EGifOpen(&c, Gif_WriteToBuffer, &error);
  if (!gif) return false;
  EGifSetGifVersion(gif, true);
  bool ok = true;
  ColorMapObject* global = GifMakeMapObject(256, FixedPalette().data());
  ok = global && EGifPutScreenDesc(gif, c.width, c.height, 8, c.background, global) != GIF_ERROR;
  const std::vector<uint8_t> app = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const std::vector<uint8_t> loop = {1, 0, 0};
  for (size_t f = 0; ok && f < c.frames.size(); ++f) {
    GifFrame& frame = c.frames[f];
    const std::vector<uint8_t> control = {0, uint8_t(frame.delay & 0xFF), uint8_t(frame.delay >> 8), 255};
    ok = PutExtension(gif, APPLICATION_EXT_FUNC_CODE, {&app, &loop}) &&
         PutExtension(gif, GRAPHICS_EXT_FUNC_CODE, {&control});
    ColorMapObject* local = frame.localPalette ? GifMakeMapObject(256, frame.palette.data()) : nullptr;
    ok = ok && EGifPutImageDesc(gif, 0, 0, c.width, c.height, false, local) != GIF_ERROR;
    for (int32_t row = 0; ok && row < c.height; ++row)
      ok = EGifPutLine(gif, frame.raster.data() + size_t(row) * size_t(c.width), c.width) != GIF_ERROR;
    GifFreeMapObject(local);
  }
  GifFreeMapObject(global);
  if (EGifCloseFile(gif, &error) == GIF_ERROR) ok = false;
  return ok;
}

#define GIF_BUILTIN(Name) void Name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

GIF_BUILTIN(F_GifOpen) {
  Builtin_SetReal(result, -1);
  if (argc < 2) {
    VM_Error("gif_open: must specify dimensions for gif");
    return;
  }
  const int32_t width = KXGetInt32(args, 0), height = KXGetInt32(args, 1);
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxPixels) {
    ErrorConsole->Output("gif_open: a gif of %d by %d pixels cannot be made\n", width, height);
    return;
  }
  auto capture = std::make_unique<GifCapture>();
  capture->width = width;
  capture->height = height;
  if (argc >= 3) {
    const uint32_t colour = KXGetUint32(args, 2);
    capture->background = Gif_FixedIndex(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
  }
  capture->buffer = Buffer_Create(16384, buffer_grow, 1);
  if (capture->buffer < 0) return;
  capture->held = Buffer_Get(capture->buffer);
  ++capture->held->m_RefCount;
  const int32_t slot = Gif_NewSlot();
  g_gif.captures[size_t(slot)] = std::move(capture);
  Builtin_SetReal(result, slot);
}

// Quality: 0 the fixed palette; 1, 2, 3 the quantiser with sample factor
// 30, 10, 1; anything else 10.
int SampleFactor(int32_t quality) { return quality == 1 ? 30 : quality == 3 ? 1 : 10; }

GIF_BUILTIN(F_GifAddSurface) {
  BuiltinArgs<3> a(args, argc);
  Builtin_SetReal(result, -1);
  GifCapture* c = Capture(KXGetInt32(a, 0));
  const int32_t surface = KXGetInt32(a, 1);
  const int32_t delay = KXGetInt32(a, 2);
  int32_t x = 0, y = 0, quality = 2;
  if (argc > 4) {
    x = KXGetInt32(args, 3);
    y = KXGetInt32(args, 4);
  }
  if (argc > 5) quality = KXGetInt32(args, 5);
  if (!c || !GR_Surface_Exists(surface)) return;

  GifFrame frame;
  frame.delay = uint16_t(delay < 0 ? 0 : delay > 65535 ? 65535 : delay);
  frame.raster.assign(size_t(c->width) * size_t(c->height), c->background);
  Builtin_SetReal(result, 0);
  const int32_t sw = GR_Surface_GetWidth(surface), sh = GR_Surface_GetHeight(surface);
  DeviceTexture* t = GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(surface));
  uint8_t* pixels = t && sw > 0 && sh > 0 ? Graphics_ReadTexturePixels(t, 0, 0, sw, sh) : nullptr;
  if (!pixels) return;
  // (freed on every way out: the quantiser raises for a picture too small)
  const ScopeExit freePixels([pixels] { KX_FREE(pixels); });
  auto surfacePixel = [&](int32_t row, int32_t column, uint32_t* out) {
    const int64_t sx = int64_t(column) + x, sy = int64_t(row) + y;
    if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) return false;
    std::memcpy(out, pixels + (size_t(sy) * size_t(sw) + size_t(sx)) * 4, 4);
    return true;
  };
  if (quality == 0) {
    for (int32_t i = 0; i < c->height; ++i)
      for (int32_t j = 0; j < c->width; ++j) {
        uint32_t p;
        if (surfacePixel(i, j, &p))
          frame.raster[size_t(i) * size_t(c->width) + size_t(j)] =
              Gif_FixedIndex(uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16));
      }
  } else {
    std::vector<uint32_t> block(size_t(c->width) * size_t(c->height), 0);
    for (int32_t i = 0; i < c->height; ++i)
      for (int32_t j = 0; j < c->width; ++j)
        (void)surfacePixel(i, j, &block[size_t(i) * size_t(c->width) + size_t(j)]);  // (off the surface: 0 stays)
    CNeuQuant quantiser(SampleFactor(quality));
    if (quantiser.Init(block.data(), c->width, c->height)) {
      quantiser.Process();
      frame.localPalette = true;
      for (int k = 0; k < 256; ++k) {
        const int* entry = quantiser.ColourMap(k);
        frame.palette[size_t(k)] = {uint8_t(entry[2]), uint8_t(entry[1]), uint8_t(entry[0])};
      }
      for (size_t k = 0; k < block.size(); ++k) {
        const uint32_t p = block[k];
        frame.raster[k] = uint8_t(quantiser.Map(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)));
      }
    } else {
      return;
    }
  }
  c->frames.push_back(std::move(frame));
}

// Writes the stream and clears the slot; the capture's buffer index, or -1
// (also when the buffer is gone).
int32_t Finish(int32_t index, bool* written) {
  if (!Capture(index)) return -1;
  // The slot is cleared first, so an error raised while writing leaves it
  // cleared too.
  std::unique_ptr<GifCapture> c = std::move(g_gif.captures[size_t(index)]);
  *written = WriteStream(*c);
  const int32_t buffer = OutputBuffer(*c) ? c->buffer : -1;
  ReleaseOutput(*c);
  return buffer;
}

// A stream giflib could not write, or a file that could not be written, is
// reported (a console line and -1) rather than answered 0: a script that
// checks the result would otherwise take a missing file for a saved one.
GIF_BUILTIN(F_GifSave) {
  BuiltinArgs<2> a(args, argc);
  const int32_t index = KXGetInt32(a, 0);
  const char* name = KXGetString(a, 1);
  bool written = false;
  const int32_t buffer = Finish(index, &written);
  if (buffer < 0) {
    Builtin_SetReal(result, -1);
    return;
  }
  IBuffer* b = Buffer_Get(buffer);
  const bool saved = written && b && name && b->Save(HostWriteSite{"gif_save"}, name, 0, -1);
  if (!saved) ErrorConsole->Output("gif_save: unable to write \"%s\"\n", name ? name : "");
  Buffer_Free(buffer);
  Builtin_SetReal(result, saved ? 0 : -1);
}

GIF_BUILTIN(F_GifSaveBuffer) {
  BuiltinArgs<1> a(args, argc);
  bool written = false;
  const int32_t buffer = Finish(KXGetInt32(a, 0), &written);
  Builtin_SetReal(result, buffer);
}

#undef GIF_BUILTIN

}  // namespace

void InitGifFunctions() {
  Code_Function_Add("gif_add_surface", F_GifAddSurface, 3);
  Code_Function_Add("gif_save", F_GifSave, 2);
  Code_Function_Add("gif_save_buffer", F_GifSaveBuffer, 1);
  Code_Function_Add("gif_open", F_GifOpen, -1);
}
