// Built-ins that show a script the textures behind its sprites, backgrounds
// and fonts, build and take apart colours, measure text and save the window's
// picture; with the pixel-block helpers the screen saving of the world uses.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/colour.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/window_state.h"
#include "assets/background.h"
#include "assets/font.h"
#include "draw/graphic_functions.h"
#include "assets/sprite.h"
#include "draw/text.h"
#include "assets/texture_info.h"
#include "input/window_coords.h"
#include "gfx/graphics_display.h"
#include "gfx/image_decode.h"
#include "gfx/texture_table.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "vm/code_function.h"

// Pixels are four bytes with alpha last, so a 2 by 1 block sets bytes 3 and 7. A negative size
// counts as zero, and the product is taken in size_t so that large sizes do not overflow int.
void Pixels_MakeOpaque(uint8_t* pixels, int width, int height) {
  const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  for (size_t i = 0; i < n; ++i) pixels[i * 4 + 3] = 255;
}

// Exchanges the first and third byte of each four-byte pixel and leaves green and alpha alone; a
// second call undoes the first.
void Pixels_SwapRedBlue(uint8_t* pixels, int width, int height) {
  const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  for (size_t i = 0; i < n; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

// Fills out with the left, top, right and bottom texture coordinates, the entry's target offset,
// and the share of the bound size that the source covers. With a scale of 1/256, sourceX 64 and
// targetWidth 32 give 0.25 and 0.375. On false, out is left untouched.
bool TextureInfo_EntryUVs(const TPageEntry* e, double out[8]) {
  const TextureRecord* r = e ? GR_Texture_Get(e->texture) : nullptr;
  if (!r) return false;
  const float iw = r->uScale, ih = r->vScale;
  out[0] = float(e->sourceX) * iw;
  out[1] = float(e->sourceY) * ih;
  out[2] = float(e->sourceX + e->targetWidth) * iw;
  out[3] = float(e->sourceY + e->targetHeight) * ih;
  out[4] = e->targetX;
  out[5] = e->targetY;
  // A source 48 wide in a bound of 64 gives 0.75; a bound of zero gives 1 instead of a division by
  // zero.
  out[6] = e->boundWidth ? double(e->sourceWidth) / double(e->boundWidth) : 1;
  out[7] = e->boundHeight ? double(e->sourceHeight) / double(e->boundHeight) : 1;
  return true;
}

// Writes all eight values either way, so callers may ignore the result: a handle that leads to no
// page entry gives the whole texture, no offset and full shares.
bool TextureInfo_HandleUVs(intptr_t handle, double out[8]) {
  static const double kDefault[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  TPageEntry* e = nullptr;
  if (GR_Texture_ResolveHandle(handle, nullptr, &e) == kTextureHandleEntry && TextureInfo_EntryUVs(e, out))
    return true;
  std::copy(kDefault, kDefault + 8, out);
  return false;
}

namespace {

#define INFO_BUILTIN(name) void name(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args)

void SetUVs(RValue* result, const double uv[8], int count) {
  // The old value is released before it is overwritten, and the plain number keeps the array
  // builder from meeting what was just freed.
  RValue_Free(result);
  *result = RValue_Real(0);
  if (count == 4)
    MakeRealArray(result, 4, uv[0], uv[1], uv[2], uv[3]);
  else
    MakeRealArray(result, 8, uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[6], uv[7]);
}

// Carries the handle's bits in a pointer value, which keeps its full width; a real would round
// integers beyond 2^53.
void SetPointer(RValue* result, intptr_t handle) {
  RValue_Free(result);
  *result = RValue_OfKind(KIND_PTR);
  result->ptr = reinterpret_cast<void*>(handle);
}

// The frame argument: a negative frame is the floor of self's image_index.
int FrameArgument(KXObjectBase* self, RValue* a) {
  int frame = KXGetInt32Sat(a, 1);
  // An image_index of 2.7 gives frame 2, and no instance gives 0. The frame can still be negative
  // or past the last one, so range handling is left to the callers.
  if (frame < 0) {
    CInstance* inst = CInstance_From(self);
    frame = inst ? Saturate_ToInt32(std::floor(inst->GetImageIndex())) : 0;
  }
  return frame;
}

// The sprite and frame arguments; null after the error for no sprite.
CSprite* SpriteArgument(KXObjectBase* self, RValue* a, int* frame) {
  // The frame is written even when the sprite does not exist. Callers must stop on null, as the
  // error has already been raised.
  const int index = KXGetInt32Sat(a, 0);
  *frame = FrameArgument(self, a);
  CSprite* s = Sprite_Data(index);
  if (!s) VM_Error("Trying to get texture from non-existing sprite.");
  return s;
}

INFO_BUILTIN(F_SpriteGetUVs) {
  BuiltinArgs<2> a(args, argc);
  int frame;
  CSprite* s = SpriteArgument(self, a, &frame);
  if (!s) return;
  if (s->m_type != SPRITE_TYPE_BITMAP) {
    VM_Error("sprite_get_uvs: not supported for vector sprites");
    return;
  }
  double uv[8];
  const int n = s->m_numFrames;
  // Fills uv with the defaults first: a sprite without frames, or a frame without a page entry,
  // writes nothing more, and SetUVs reads all eight.
  TextureInfo_HandleUVs(-1, uv);
  if (n > 0) {
    // Wraps in both directions, since % keeps the sign in C++: with 4 frames, -1 becomes 3 and 9
    // becomes 1.
    const int f = ((frame % n) + n) % n;
    if (TPageEntry* e = s->GetPageEntry(f)) TextureInfo_EntryUVs(e, uv);
  }
  SetUVs(result, uv, 8);
}

INFO_BUILTIN(F_SpriteGetTexture) {
  BuiltinArgs<2> a(args, argc);
  int frame;
  CSprite* s = SpriteArgument(self, a, &frame);
  if (!s) return;
  if (s->m_type != SPRITE_TYPE_BITMAP) {
    Builtin_SetReal(result, -1);
    // Whatever is neither bitmap nor vector is reported as skeleton based. Unlike sprite_get_uvs,
    // this path sets the result to -1 before the error.
    VM_Error(s->m_type == SPRITE_TYPE_VECTOR ? "sprite_get_texture: not supported for vector sprites"
                                             : "sprite_get_texture: not supported for skeleton based sprites");
    return;
  }
  // The frame goes on as read, without the wrapping that sprite_get_uvs does itself.
  SetPointer(result, s->GetTexture(frame));
}

// The texture handle of a background (isFont false) or font argument;
// false after the built-in's error when there is none at the index.
template <bool isFont>
bool ResourceTexture(RValue* a, intptr_t* handle) {
  const int index = KXGetInt32Sat(a, 0);
  // Existence is tested first because the data pointer is used below without a null test. The
  // handle is written only on success.
  if (isFont ? !Font_Exists(index) : !Background_Exists(index)) {
    VM_Error(isFont ? "trying to get texture from non-existing font"
                    : "Trying to get texture from non-existing background.");
    return false;
  }
  *handle = isFont ? Font_Data(index)->GetTexture() : Background_Data(index)->GetTexture();
  return true;
}

// background_get_uvs and font_get_uvs (fonts answer the first four).
template <bool isFont>
void ResourceUVs(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  intptr_t handle;
  if (!ResourceTexture<isFont>(a, &handle)) return;
  double uv[8];
  TextureInfo_HandleUVs(handle, uv);
  SetUVs(result, uv, isFont ? 4 : 8);
}

// background_get_texture and font_get_texture.
template <bool isFont>
void ResourceTexturePointer(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  intptr_t handle;
  if (ResourceTexture<isFont>(a, &handle)) SetPointer(result, handle);
}

INFO_BUILTIN(F_MakeColourRGB) {
  BuiltinArgs<3> a(args, argc);
  // Red is the lowest byte: 255, 128, 0 gives 255 + 32768 = 33023. Components are not clamped, so
  // a red of 256 equals a green of 1. Working in doubles keeps large arguments from overflowing
  // int32.
  const double r = KXGetInt32Sat(a, 0), g = KXGetInt32Sat(a, 1), b = KXGetInt32Sat(a, 2);
  Builtin_SetReal(result, r + 256.0 * g + 65536.0 * b);
}

INFO_BUILTIN(F_MakeColourHSV) {
  BuiltinArgs<3> a(args, argc);
  const ColourHSV hsv = Colour_MakeHSV(KXGetFloat(a, 0), KXGetFloat(a, 1), KXGetFloat(a, 2));
  Builtin_SetReal(result, double(Colour_FromHSV(hsv)));
}

INFO_BUILTIN(F_MergeColour) {
  BuiltinArgs<3> a(args, argc);
  const uint32_t c1 = KXGetUint32(a, 0), c2 = KXGetUint32(a, 1);
  Builtin_SetReal(result, double(Colour_Merge(c1, c2, KXGetReal(a, 2))));
}

// The shift selects the byte, 0 for red, 8 for green and 16 for blue: 0x0080FF shifted by 8 and
// masked gives 0x80, a green of 128.
template <int shift>
void ColourByte(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, double((KXGetUint32(a, 0) >> shift) & 0xFF));
}

// Converts the whole colour each time and returns one part: 0 is hue, 1 saturation, anything else
// value.
template <int part>
void ColourHSVPart(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const ColourHSV hsv = Colour_ToHSV(KXGetUint32(a, 0));
  Builtin_SetReal(result, part == 0 ? hsv.hue : part == 1 ? hsv.saturation : hsv.value);
}

INFO_BUILTIN(F_StringWidth) {
  BuiltinArgs<1> a(args, argc);
  // The width of -1 turns wrapping off, so only the text's own breaks separate lines.
  Builtin_SetReal(result, GR_Text_Width(KXGetString(a, 0), -1));
}

INFO_BUILTIN(F_StringHeight) {
  BuiltinArgs<1> a(args, argc);
  // The first -1 selects the font's line height as separation, the second turns wrapping off.
  Builtin_SetReal(result, GR_Text_Height(KXGetString(a, 0), -1, -1));
}

INFO_BUILTIN(F_StringWidthExt) {
  BuiltinArgs<3> a(args, argc);
  const char* text = KXGetString(a, 0);
  KXGetInt32Sat(a, 1);  // the separation is read and not used
  Builtin_SetReal(result, GR_Text_Width(text, KXGetInt32Sat(a, 2)));
}

INFO_BUILTIN(F_StringHeightExt) {
  BuiltinArgs<3> a(args, argc);
  const char* text = KXGetString(a, 0);
  const int separation = KXGetInt32Sat(a, 1);
  Builtin_SetReal(result, GR_Text_Height(text, separation, KXGetInt32Sat(a, 2)));
}

// Writes a rectangle of the back buffer as a PNG; parts outside it are zero.
void SaveRectangle(const char* builtin, const char* name, int x, int y, int width, int height) {
  int w = width, h = height;
  // The size is passed by pointer and may come back different, so w and h describe the block read,
  // while width and height stay the size of the picture written. A null block ends the call
  // without a message.
  uint8_t* read = Graphics_ReadBackBuffer(x, y, &w, &h);
  if (!read) return;
  auto* block = static_cast<uint8_t*>(KX_ALLOC(size_t(width) * size_t(height) * 4));
  std::memset(block, 0, size_t(width) * size_t(height) * 4);
  // Each side steps by its own row length. If 100 columns are wanted and 80 were read, each row
  // copies 320 bytes, from multiples of 320 to multiples of 400, and the last 20 pixels stay zero.
  for (int row = 0; row < std::min(h, height); ++row)
    std::memcpy(block + size_t(row) * size_t(width) * 4, read + size_t(row) * size_t(w) * 4,
                size_t(std::min(w, width)) * 4);
  KX_FREE(read);
  // Comes after the copy so that it covers the unread parts too, which end up opaque black.
  Pixels_MakeOpaque(block, width, height);
  if (!write_png_file(name, block, width, height))
    ErrorConsole->Output("%s: unable to write \"%s\"\n", builtin, name ? name : "");
  KX_FREE(block);
}

INFO_BUILTIN(F_ScreenSave) {
  BuiltinArgs<1> a(args, argc);
  const char* name = KXGetString(a, 0);
  int left = 0, top = 0, right = 0, bottom = 0;
  Window_GetLetterbox(left, top, right, bottom);
  // An empty letterbox area writes no picture and reports nothing.
  if (right - left < 1 || bottom - top < 1) return;
  SaveRectangle("screen_save", name, left, top, right - left, bottom - top);
}

INFO_BUILTIN(F_ScreenSavePart) {
  BuiltinArgs<5> a(args, argc);
  const char* name = KXGetString(a, 0);
  int x = KXGetInt32Sat(a, 1), y = KXGetInt32Sat(a, 2), width = KXGetInt32Sat(a, 3), height = KXGetInt32Sat(a, 4);
  // A corner left of or above the screen shortens the part; the sum stops at
  // int32's ends (a corner and a size may both be at the ends).
  if (x < 0) width = Saturate_AddInt32(width, x), x = 0;
  // The size is shortened before the corner is zeroed, as it needs the old corner: y -10 with
  // height 100 becomes y 0 with height 90.
  if (y < 0) height = Saturate_AddInt32(height, y), y = 0;
  // Relies on x and y being at least 0 by now. In a window 640 wide, x 600 with width 100 leaves
  // 40; a corner beyond the edge gives a negative size, which the next test turns away.
  width = std::min(width, Window_GetWidth() - x);
  height = std::min(height, Window_GetHeight() - y);
  if (width < 1 || height < 1) return;
  SaveRectangle("screen_save_part", name, x, y, width, height);
}

}  // namespace

// Gives the template a name with external linkage; the template itself is in the unnamed namespace
// and cannot be reached from another source file.
void F_BackgroundGetUVs(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  ResourceUVs<false>(result, self, other, argc, args);
}

void F_BackgroundGetTexture(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  ResourceTexturePointer<false>(result, self, other, argc, args);
}

// Both spellings of a colour name share one function, and make_color is the same as
// make_color_rgb. The template numbers choose the part, so ColourByte takes a bit shift while
// ColourHSVPart takes a position.
void GraphicFunctions_RegisterTextureInfo() {
  Code_Function_Add("sprite_get_uvs", F_SpriteGetUVs, 2);
  Code_Function_Add("sprite_get_texture", F_SpriteGetTexture, 2);
  Code_Function_Add("background_get_uvs", F_BackgroundGetUVs, 2);
  Code_Function_Add("background_get_texture", F_BackgroundGetTexture, 1);
  Code_Function_Add("font_get_uvs", ResourceUVs<true>, 2);
  Code_Function_Add("font_get_texture", ResourceTexturePointer<true>, 1);
  for (const char* name : {"make_color", "make_colour", "make_color_rgb", "make_colour_rgb"})
    Code_Function_Add(name, F_MakeColourRGB, 3);
  Code_Function_Add("make_color_hsv", F_MakeColourHSV, 3);
  Code_Function_Add("make_colour_hsv", F_MakeColourHSV, 3);
  Code_Function_Add("merge_color", F_MergeColour, 3);
  Code_Function_Add("merge_colour", F_MergeColour, 3);
  Code_Function_Add("color_get_red", ColourByte<0>, 1);
  Code_Function_Add("colour_get_red", ColourByte<0>, 1);
  Code_Function_Add("color_get_green", ColourByte<8>, 1);
  Code_Function_Add("colour_get_green", ColourByte<8>, 1);
  Code_Function_Add("color_get_blue", ColourByte<16>, 1);
  Code_Function_Add("colour_get_blue", ColourByte<16>, 1);
  Code_Function_Add("color_get_hue", ColourHSVPart<0>, 1);
  Code_Function_Add("colour_get_hue", ColourHSVPart<0>, 1);
  Code_Function_Add("color_get_saturation", ColourHSVPart<1>, 1);
  Code_Function_Add("colour_get_saturation", ColourHSVPart<1>, 1);
  Code_Function_Add("color_get_value", ColourHSVPart<2>, 1);
  Code_Function_Add("colour_get_value", ColourHSVPart<2>, 1);
  Code_Function_Add("string_width", F_StringWidth, 1);
  Code_Function_Add("string_height", F_StringHeight, 1);
  Code_Function_Add("string_width_ext", F_StringWidthExt, 3);
  Code_Function_Add("string_height_ext", F_StringHeightExt, 3);
  Code_Function_Add("screen_save", F_ScreenSave, 1);
  Code_Function_Add("screen_save_part", F_ScreenSavePart, 5);
}
