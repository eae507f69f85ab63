// The sprite family of the resource built-ins, so far the rows that read
// and write image files: sprite_add and
// sprite_replace (and the alpha forms of older game files) from PNG, JPEG
// or GIF files cut into strips, and sprite_save and sprite_save_strip,
// which write PNG files into the save area.
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/game_data.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "draw/sprite.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// Script-facing handlers that load, replace and save sprite images. Each one wraps its arguments
// in BuiltinArgs, converts them with the KXGet readers, passes them to the sprite or PNG code and
// reports through result. The table near the end ties script names, argument counts and game
// variants to the handlers, and Resource_RegisterSpriteFunctions hands that table over. The macro
// gives them all the one signature the table needs; the two object parameters stay unnamed because
// no handler here uses them.
#define SPRITE_FILE_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// The cut is strictly above one half, so 0.5 reads as false and 0.6 or 1 as true.
bool Flag(RValue* a, int i) { return KXGetFloat(a, i) > 0.5f; }

SPRITE_FILE_BUILTIN(F_SpriteAdd) {
  BuiltinArgs<8> a(args, argc);
  const char* file = KXGetString(a, 0);
  const int frames = KXGetInt32(a, 1);
  int index;
  // Six arguments are the short form: it has no values for the third and sixth parameters, so both
  // are fixed to false and the origin comes from arguments 4 and 5. Any other count is read as the
  // long form, with the origin at 6 and 7.
  if (argc == 6)
    index = Sprite_Add(file, frames, false, Flag(a, 2), Flag(a, 3), false, KXGetInt32(a, 4), KXGetInt32(a, 5));
  else
    index = Sprite_Add(file, frames, Flag(a, 2), Flag(a, 3), Flag(a, 4), Flag(a, 5), KXGetInt32(a, 6),
                       KXGetInt32(a, 7));
  Builtin_SetReal(result, index);
}

SPRITE_FILE_BUILTIN(F_SpriteReplace) {
  BuiltinArgs<9> a(args, argc);
  const int sprite = KXGetInt32(a, 0);
  // The count and the sprite index are checked before the file name is read. A refusal gives -1,
  // which a script can tell from 0, a replacement that was tried and failed.
  if ((argc != 7 && argc != 9) || !Sprite_Exists(sprite)) {
    Builtin_SetReal(result, -1);
    return;
  }
  const char* file = KXGetString(a, 1);
  const int frames = KXGetInt32(a, 2);
  bool ok;
  if (argc == 7)
    ok = Sprite_Replace(sprite, file, frames, true, Flag(a, 3), Flag(a, 4), true, KXGetInt32(a, 5), KXGetInt32(a, 6));
  else
    ok = Sprite_Replace(sprite, file, frames, Flag(a, 3), Flag(a, 4), Flag(a, 5), Flag(a, 6), KXGetInt32(a, 7),
                        KXGetInt32(a, 8));
  Builtin_SetReal(result, ok ? 1 : 0);
}

SPRITE_FILE_BUILTIN(F_SpriteAddAlpha) {
  BuiltinArgs<6> a(args, argc);
  const char* file = KXGetString(a, 0);
  Builtin_SetReal(result, Sprite_AddAlpha(file, KXGetInt32(a, 1), Flag(a, 2), KXGetBool(a, 3), KXGetInt32(a, 4),
                                          KXGetInt32(a, 5)));
}

SPRITE_FILE_BUILTIN(F_SpriteReplaceAlpha) {
  BuiltinArgs<7> a(args, argc);
  const int sprite = KXGetInt32(a, 0);
  if (Sprite_Exists(sprite))
    Sprite_ReplaceAlpha(sprite, KXGetString(a, 1), KXGetInt32(a, 2), Flag(a, 3), Flag(a, 4), KXGetInt32(a, 5),
                        KXGetInt32(a, 6));
  Builtin_SetReal(result, -1);
}

// Shared by the sprite_add_sprite and sprite_replace_sprite rows; their arguments are ignored.
SPRITE_FILE_BUILTIN(F_SpriteUnsupported) {
  ErrorConsole->Output("unsupported function\n");
  Builtin_SetReal(result, -1);
}

SPRITE_FILE_BUILTIN(F_SpriteSave) {
  BuiltinArgs<3> a(args, argc);
  CSprite* s = Sprite_Data(KXGetInt32(a, 0));
  const int frame = KXGetInt32(a, 1);
  const char* file = KXGetString(a, 2);
  if (!s) return;
  if (s->m_type != SPRITE_TYPE_BITMAP) {
    VM_Error("sprite_save: not supported for vector sprites");
    return;
  }
  // The frame number is not wrapped: with 4 frames, 0 to 3 are accepted, while -1 or 4 gives null
  // and ends in the console message below.
  const CBitmap32* picture = frame >= 0 && frame < s->m_numFrames ? s->GetPicture(frame) : nullptr;
  if (!picture || !picture->GetPixels()) {
    ErrorConsole->Output("sprite_save() failed - no bitmap data available\n");
    return;
  }
  write_png_file(file, picture->GetPixels(), picture->GetWidth(), picture->GetHeight());
}

// Lays the frames side by side in one image, frame 0 at the left, and writes it only when every
// frame has pixels.
SPRITE_FILE_BUILTIN(F_SpriteSaveStrip) {
  BuiltinArgs<2> a(args, argc);
  CSprite* s = Sprite_Data(KXGetInt32(a, 0));
  const char* file = KXGetString(a, 1);
  if (!s || !file) return;
  if (s->m_type != SPRITE_TYPE_BITMAP) {
    VM_Error("sprite_save_strip: not supported for vector sprites");
    return;
  }
  const int frames = s->m_numFrames, w = s->m_width, h = s->m_height;
  if (frames <= 0 || w <= 0 || h <= 0) return;
  // Counted in pixels, not bytes: 3 frames of width 16 give 48. Widening to size_t first keeps the
  // products from overflowing int.
  const size_t stride = size_t(frames) * size_t(w);
  std::vector<uint32_t> strip(stride * size_t(h), 0xFF000000u);
  for (int i = 0; i < frames; ++i) {
    const CBitmap32* p = s->GetPicture(i);
    // One missing frame drops the whole strip; the file is written after the loop, so no partial
    // image is left.
    if (!p || !p->GetPixels()) {
      ErrorConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
      return;
    }
    // A picture larger than the sprite is clipped, or it would run into the next frame or past the
    // buffer; a smaller one leaves the 0xFF000000 fill showing. Rows are copied singly because
    // source and strip have different row lengths. With w 16 and stride 48, row 1 of frame 2
    // starts at 48 + 32 = 80.
    const int rows = std::min(h, p->GetHeight()), columns = std::min(w, p->GetWidth());
    for (int y = 0; y < rows; ++y)
      std::memcpy(&strip[size_t(y) * stride + size_t(i) * size_t(w)], p->GetPixels() + size_t(y) * size_t(p->GetWidth()),
                  size_t(columns) * 4);
  }
  write_png_file(file, strip.data(), int(stride), h);
}

SPRITE_FILE_BUILTIN(F_NoEffect) { Builtin_SetReal(result, 0); }

constexpr auto Always = ResourceVariant::Always, Gen8 = ResourceVariant::Gen8, Gen7 = ResourceVariant::Gen7;

// A name may have two rows with different counts and variants, as sprite_add has with 6 and 8;
// both lead to one handler, which picks the form by argc.
const ResourceFunction kSpriteFileFunctions[] = {
    {"sprite_add", F_SpriteAdd, 6, Gen8},
    {"sprite_add", F_SpriteAdd, 8, Gen7},
    {"sprite_replace", F_SpriteReplace, 7, Gen8},
    {"sprite_replace", F_SpriteReplace, 9, Gen7},
    {"sprite_add_sprite", F_SpriteUnsupported, 1, Gen8},
    {"sprite_replace_sprite", F_SpriteUnsupported, 2, Gen8},
    {"sprite_save_strip", F_SpriteSaveStrip, 2, Gen8},
    {"sprite_add_alpha", F_SpriteAddAlpha, 6, Gen7},
    {"sprite_replace_alpha", F_SpriteReplaceAlpha, 7, Gen7},
    {"sprite_save", F_SpriteSave, 3, Always},
    {"font_set_cache_size", F_NoEffect, 2, Always},
};

}  // namespace

// The sprite family: so far the rows that read and write image files.
void Resource_RegisterSpriteFunctions() { Resource_Register(kSpriteFileFunctions); }
