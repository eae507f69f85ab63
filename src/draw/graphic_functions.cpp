// The graphics family's registrar and its text built-ins: thin handlers that
// read their arguments and call the text core (text.h).
#include "draw/graphic_functions.h"

#include "draw/drawing_args.h"
#include "draw/text.h"
#include "assets/vector_sprite.h"
#include "gfx/primitives.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "vm/code_function.h"

namespace {

// Handlers made with this leave the self and other objects unnamed because none of them needs an
// instance. Getters write result, while setters leave it as they found it.
#define GRAPHIC_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

GRAPHIC_BUILTIN(F_DrawSetColour) {
  BuiltinArgs<1> a(args, argc);
  GR_Draw_SetColour(KXGetUint32(a, 0));
}
// Keeps the low 24 bits, so a stored 0x800000FF reads back as 0x0000FF, which is 255. The setter
// passes all 32 bits on; only the read drops the top byte.
GRAPHIC_BUILTIN(F_DrawGetColour) { Builtin_SetReal(result, GR_Draw_GetColour() & 0xFFFFFFu); }
GRAPHIC_BUILTIN(F_DrawSetAlpha) {
  BuiltinArgs<1> a(args, argc);
  GR_Draw_SetAlpha(KXGetFloat(a, 0));
}
GRAPHIC_BUILTIN(F_DrawGetAlpha) { Builtin_SetReal(result, GR_Draw_GetAlpha()); }
GRAPHIC_BUILTIN(F_DrawEnableSwfAA) {
  BuiltinArgs<1> a(args, argc);
  VectorSprite_SetAntialias(KXGetBool(a, 0));
}
GRAPHIC_BUILTIN(F_DrawSetSwfAALevel) {
  BuiltinArgs<1> a(args, argc);
  VectorSprite_SetAntialiasLevel(KXGetFloat(a, 0));
}
GRAPHIC_BUILTIN(F_DrawGetSwfAALevel) { Builtin_SetReal(result, VectorSprite_GetAntialiasLevel()); }
GRAPHIC_BUILTIN(F_DrawSetFont) {
  BuiltinArgs<1> a(args, argc);
  GR_Text_SetFont(KXGetInt32Sat(a, 0));
}
GRAPHIC_BUILTIN(F_DrawGetFont) { Builtin_SetReal(result, GR_Text_GetFont()); }
GRAPHIC_BUILTIN(F_DrawSetHAlign) {
  BuiltinArgs<1> a(args, argc);
  GR_Text_SetHAlign(KXGetInt32Sat(a, 0));
}
GRAPHIC_BUILTIN(F_DrawSetVAlign) {
  BuiltinArgs<1> a(args, argc);
  GR_Text_SetVAlign(KXGetInt32Sat(a, 0));
}
GRAPHIC_BUILTIN(F_DrawGetHAlign) { Builtin_SetReal(result, GR_Text_GetHAlign()); }
GRAPHIC_BUILTIN(F_DrawGetVAlign) { Builtin_SetReal(result, GR_Text_GetVAlign()); }
GRAPHIC_BUILTIN(F_ShaderEnableCornerId) {
  BuiltinArgs<1> a(args, argc);
  GR_Draw_SetCornerId(KXGetBool(a, 0));
}

// Text forms: argument 2 is a value of any kind, drawn as its display text;
// from argument 3 on come the separation and the width when `ext`, then the
// scales and angle when `turned`, then four colours and an alpha when
// `coloured`.
template <bool ext, bool turned, bool coloured>
void DrawTextForm(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  // Sized for the longest form: 3 + 2 + 3 + 5 = 13. A shorter form leaves the later entries
  // unread.
  BuiltinArgs<13> a(args, argc);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  // Must stay a named local. For a non-string argument the text lives in a buffer that this object
  // frees, so a temporary would leave text dangling before the draw call.
  const DrawingText value(a, 2);
  const char* text = value.c_str();
  // k walks the optional arguments, so each block starts where the previous one stopped. With ext
  // and coloured but not turned, separation is 3, width 4, the colours 5 to 8 and alpha 9. The
  // blocks must therefore keep this order. Forms without ext hand -1 for both values to the text
  // core.
  int k = 3, separation = -1, width = -1;
  if (ext) {
    separation = KXGetInt32Sat(a, k++);
    width = KXGetInt32Sat(a, k++);
  }
  float xscale = 1, yscale = 1, angle = 0;
  if (turned) {
    xscale = KXGetFloat(a, k++);
    yscale = KXGetFloat(a, k++);
    angle = KXGetFloat(a, k++);
  }
  // These defaults never reach the text core, since only the coloured calls below pass colours and
  // an alpha.
  uint32_t c[4] = {};
  float alpha = 1;
  if (coloured) {
    for (uint32_t& colour : c) colour = KXGetUint32(a, k++);
    alpha = KXGetFloat(a, k++);
  }
  // The two flags have four combinations and each has its own call, so exactly one of these tests
  // holds in any instantiation.
  if (!turned && !coloured) GR_Text_Draw(x, y, text, separation, width);
  if (!turned && coloured) GR_Text_DrawColour(x, y, text, separation, width, c[0], c[1], c[2], c[3], alpha);
  if (turned && !coloured) GR_Text_DrawTransformed(x, y, text, separation, width, xscale, yscale, angle);
  if (turned && coloured)
    GR_Text_DrawTransformedColour(x, y, text, separation, width, xscale, yscale, angle, c[0], c[1], c[2], c[3],
                                  alpha);
}

}  // namespace

// The color and colour spellings share one handler. The last number of each entry must match what
// its handler reads.
void GraphicFunctions_RegisterText() {
  Code_Function_Add("draw_set_color", F_DrawSetColour, 1);
  Code_Function_Add("draw_set_colour", F_DrawSetColour, 1);
  Code_Function_Add("draw_get_color", F_DrawGetColour, 0);
  Code_Function_Add("draw_get_colour", F_DrawGetColour, 0);
  Code_Function_Add("draw_set_alpha", F_DrawSetAlpha, 1);
  Code_Function_Add("draw_get_alpha", F_DrawGetAlpha, 0);
  Code_Function_Add("draw_set_font", F_DrawSetFont, 1);
  Code_Function_Add("draw_get_font", F_DrawGetFont, 0);
  Code_Function_Add("draw_set_halign", F_DrawSetHAlign, 1);
  Code_Function_Add("draw_set_valign", F_DrawSetVAlign, 1);
  Code_Function_Add("draw_get_halign", F_DrawGetHAlign, 0);
  Code_Function_Add("draw_get_valign", F_DrawGetVAlign, 0);
  Code_Function_Add("shader_enable_corner_id", F_ShaderEnableCornerId, 1);
  Code_Function_Add("draw_enable_swf_aa", F_DrawEnableSwfAA, 1);
  Code_Function_Add("draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1);
  Code_Function_Add("draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0);
  // For the text forms the count is 3, plus 2 for ext, 3 for turned and 5 for coloured.
  Code_Function_Add("draw_text", DrawTextForm<false, false, false>, 3);
  Code_Function_Add("draw_text_ext", DrawTextForm<true, false, false>, 5);
  Code_Function_Add("draw_text_color", DrawTextForm<false, false, true>, 8);
  Code_Function_Add("draw_text_colour", DrawTextForm<false, false, true>, 8);
  Code_Function_Add("draw_text_ext_color", DrawTextForm<true, false, true>, 10);
  Code_Function_Add("draw_text_ext_colour", DrawTextForm<true, false, true>, 10);
  Code_Function_Add("draw_text_transformed", DrawTextForm<false, true, false>, 6);
  Code_Function_Add("draw_text_ext_transformed", DrawTextForm<true, true, false>, 8);
  // Without ext the scales start at argument 3, giving 3 + 3 + 5 = 11.
  Code_Function_Add("draw_text_transformed_color", DrawTextForm<false, true, true>, 11);
  Code_Function_Add("draw_text_transformed_colour", DrawTextForm<false, true, true>, 11);
  Code_Function_Add("draw_text_ext_transformed_color", DrawTextForm<true, true, true>, 13);
  Code_Function_Add("draw_text_ext_transformed_colour", DrawTextForm<true, true, true>, 13);
}
