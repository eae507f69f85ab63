// The font family of the resource built-ins: adding, replacing and deleting
// fonts, their getters, and the settings of TrueType fonts added later
// (font_set_cache_size is registered with the sprite family).
#include "assets/font.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "assets/sprite.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// The names result, argc and args are fixed here, and the bodies below rely on them. The two
// object pointers stay unnamed because none of these functions uses them. The function templates
// further down write the same signature by hand, so a change here must be made there too.
#define FONT_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

FONT_BUILTIN(F_FontGetName) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetString(result, Font_Name(KXGetInt32Sat(a, 0)));
}

FONT_BUILTIN(F_FontExists) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Font_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

FONT_BUILTIN(F_FontGetFontname) {
  BuiltinArgs<1> a(args, argc);
  // Font_Data is asked only once Font_Exists has accepted the index. A missing font gives an empty
  // string rather than an error.
  CFontQV* f = Font_Exists(KXGetInt32Sat(a, 0)) ? Font_Data(KXGetInt32Sat(a, 0)) : nullptr;
  Resource_SetString(result, f ? f->GetName() : "");
}

// The getters with their value for a missing font.
template <int which>
void FontGetter(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const int index = KXGetInt32Sat(a, 0);
  CFontQV* f = Font_Exists(index) ? Font_Data(index) : nullptr;
  double v = 0;
  // The case is fixed by the template argument, so each table entry gets its own getter. With a
  // missing font, FontGetter<0> gives 0 and FontGetter<3> gives -1; a size, bold or italic of 0
  // therefore does not show by itself that the font exists.
  switch (which) {
    case 0: v = f ? f->GetSize() : 0; break;
    case 1: v = f && f->GetBold() ? 1 : 0; break;
    case 2: v = f && f->GetItalic() ? 1 : 0; break;
    case 3: v = f ? f->GetFirst() : -1; break;
    case 4: v = f ? f->GetLast() : -1; break;
  }
  Builtin_SetReal(result, v);
}

FONT_BUILTIN(F_FontAddEnableAA) {
  BuiltinArgs<1> a(args, argc);
  Font_SetAddAntialias(KXGetBool(a, 0));
}

FONT_BUILTIN(F_FontAddGetEnableAA) { Builtin_SetReal(result, Font_GetAddAntialias() ? 1 : 0); }

FONT_BUILTIN(F_FontAdd) {
  BuiltinArgs<6> a(args, argc);
  const char* file = KXGetString(a, 0);
  const float size = KXGetFloat(a, 1);
  const bool bold = KXGetBool(a, 2), italic = KXGetBool(a, 3);
  const int first = KXGetInt32Sat(a, 4), last = KXGetInt32Sat(a, 5);
  // The script receives the number Font_Add returns, unchanged; this function raises no error of
  // its own.
  Builtin_SetReal(result, Font_Add(file, size, bold, italic, first, last));
}

// font_add_sprite and _ext: the characters are a first code point or a string.
template <bool ext>
void FontAddSprite(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<4> a(args, argc);
  const int sprite = KXGetInt32Sat(a, 0);
  if (!Sprite_Exists(sprite)) {
    // The -1 is stored before the error is raised, so it is in place however VM_Error ends.
    Builtin_SetReal(result, -1);
    VM_Error("Trying to create font from non-existing sprite.");
    return;
  }
  const bool proportional = KXGetBool(a, 2);
  const int separation = KXGetInt32Sat(a, 3);
  // Only the chosen branch runs, so argument 1 is read once, as text or as a number:
  // font_add_sprite with 33 starts at code point 33, while font_add_sprite_ext with "ABC" passes
  // that string on.
  Builtin_SetReal(result, ext ? Font_AddSpriteExt(sprite, KXGetString(a, 1), proportional, separation)
                              : Font_AddSprite(sprite, KXGetInt32Sat(a, 1), proportional, separation));
}

template <bool ext>
void FontReplaceSprite(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<5> a(args, argc);
  const int font = KXGetInt32Sat(a, 0), sprite = KXGetInt32Sat(a, 1);
  // The font is checked before the sprite. The arguments are those of FontAddSprite moved up by
  // one, since the font index comes first: the characters are argument 2 here, not 1.
  if (!Font_Exists(font)) {
    VM_Error("Trying to replace non-existing font.");
    Builtin_SetReal(result, 0);
    return;
  }
  if (!Sprite_Exists(sprite)) {
    VM_Error("Trying to replace font from non-existing sprite.");
    Builtin_SetReal(result, 0);
    return;
  }
  const bool proportional = KXGetBool(a, 3);
  const int separation = KXGetInt32Sat(a, 4);
  const bool ok = ext ? Font_ReplaceSpriteExt(font, sprite, KXGetString(a, 2), proportional, separation)
                      : Font_ReplaceSprite(font, sprite, KXGetInt32Sat(a, 2), proportional, separation);
  // The answer is a success flag, 1 or 0, not a font index as when adding.
  Builtin_SetReal(result, ok ? 1 : 0);
}

FONT_BUILTIN(F_FontDelete) {
  BuiltinArgs<1> a(args, argc);
  const int index = KXGetInt32Sat(a, 0);
  // Font_Delete does the existence check itself, and its false return is what raises the error; 1
  // is stored only after a deletion.
  if (!Font_Delete(index)) {
    VM_Error("Trying to delete non-existing font.");
    return;
  }
  Builtin_SetReal(result, 1);
}

FONT_BUILTIN(F_FontSetDynamicTextureSize) {
  BuiltinArgs<1> a(args, argc);
  Font_SetTexturePageSize(KXGetInt32Sat(a, 0));
}

FONT_BUILTIN(F_FontGetDynamicTextureSize) { Builtin_SetReal(result, Font_GetTexturePageSize()); }

// The number in each row equals the BuiltinArgs size of its function, 6 for font_add for example,
// and is 0 for the two that read no arguments. Keep both in step when changing a signature. The
// template arguments must likewise match the switch in FontGetter: 3 is the first character, 4 the
// last.
const ResourceFunction kFontFunctions[] = {
    {"font_name", F_FontGetName, 1, ResourceVariant::Always},
    {"font_get_name", F_FontGetName, 1, ResourceVariant::Always},
    {"font_exists", F_FontExists, 1, ResourceVariant::Always},
    {"font_get_fontname", F_FontGetFontname, 1, ResourceVariant::Always},
    {"font_get_size", FontGetter<0>, 1, ResourceVariant::Always},
    {"font_get_bold", FontGetter<1>, 1, ResourceVariant::Always},
    {"font_get_italic", FontGetter<2>, 1, ResourceVariant::Always},
    {"font_get_first", FontGetter<3>, 1, ResourceVariant::Always},
    {"font_get_last", FontGetter<4>, 1, ResourceVariant::Always},
    {"font_add_enable_aa", F_FontAddEnableAA, 1, ResourceVariant::Always},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0, ResourceVariant::Always},
    {"font_add", F_FontAdd, 6, ResourceVariant::Always},
    {"font_add_sprite", FontAddSprite<false>, 4, ResourceVariant::Always},
    {"font_add_sprite_ext", FontAddSprite<true>, 4, ResourceVariant::Always},
    {"font_replace_sprite", FontReplaceSprite<false>, 5, ResourceVariant::Always},
    {"font_replace_sprite_ext", FontReplaceSprite<true>, 5, ResourceVariant::Always},
    {"font_delete", F_FontDelete, 1, ResourceVariant::Always},
    {"font_set_dynamic_texture_size", F_FontSetDynamicTextureSize, 1, ResourceVariant::Always},
    {"font_get_dynamic_texture_size", F_FontGetDynamicTextureSize, 0, ResourceVariant::Always},
};

}  // namespace

// The table is passed without a count and has no end marker, so it must remain a real array whose
// size is part of its type.
void Resource_RegisterFontFunctions() { Resource_Register(kFontFunctions); }
