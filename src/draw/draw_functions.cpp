// The drawing built-ins that draw no images: render state (blend modes,
// colour write mask, alpha test, circle precision, clears), shapes, the
// script primitive builder, paths, the back-buffer pixel read and the
// draw-event switch. Each is a thin handler over the primitives core; the
// core bounds what a script can ask for (precision 4 to 64, at most 1001
// vertices per primitive).
#include "draw/draw_functions.h"
#include "draw/drawing_args.h"

#include "base/colour.h"
#include "draw/views.h"
#include "input/window_coords.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "world/path.h"
#include "draw/room_draw.h"

namespace {

// The signature shared by the handlers. The two object parameters have no names because no drawing
// built-in here looks at the instances it is called for; `result` is touched only by the handlers
// that answer a value.
#define DRAW_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)


DRAW_BUILTIN(F_DrawSetBlendMode) {
  // The number given to BuiltinArgs is the argument count under which the handler is registered at
  // the end, here and in the handlers below. The two have to be changed together, since the body
  // reads indexes up to that number less one.
  BuiltinArgs<1> a(args, argc);
  GR_D3D_SetBlendMode(KXGetInt32Sat(a, 0));
}
DRAW_BUILTIN(F_DrawSetBlendModeExt) {
  BuiltinArgs<2> a(args, argc);
  // Read into a local first because C++ does not fix the order in which the arguments of a call
  // are evaluated. This way the first script argument is always converted before the second; the
  // handlers below use locals for the same reason.
  const int source = KXGetInt32Sat(a, 0);
  GR_D3D_SetBlendModeExt(source, KXGetInt32Sat(a, 1));
}
DRAW_BUILTIN(F_DrawSetColourWriteEnable) {
  BuiltinArgs<4> a(args, argc);
  // Declarators in one declaration are evaluated from left to right, so red, green and blue are
  // converted in order, and alpha last, inside the call.
  const bool r = KXGetBool(a, 0), g = KXGetBool(a, 1), b = KXGetBool(a, 2);
  GR_D3D_SetColourWriteEnable(r, g, b, KXGetBool(a, 3));
}
DRAW_BUILTIN(F_DrawSetAlphaTest) {
  BuiltinArgs<1> a(args, argc);
  GR_D3D_SetAlphaTestEnable(KXGetBool(a, 0));
}
DRAW_BUILTIN(F_DrawSetAlphaTestRefValue) {
  BuiltinArgs<1> a(args, argc);
  GR_D3D_SetAlphaTestRef(KXGetInt32Sat(a, 0));
}
// The flag is answered as the real 1 or 0.
DRAW_BUILTIN(F_DrawGetAlphaTest) { Builtin_SetReal(result, GR_D3D_GetAlphaTestEnable() ? 1 : 0); }
DRAW_BUILTIN(F_DrawGetAlphaTestRefValue) { Builtin_SetReal(result, GR_D3D_GetAlphaTestRef()); }
DRAW_BUILTIN(F_DrawSetCirclePrecision) {
  BuiltinArgs<1> a(args, argc);
  GR_Draw_SetCirclePrecision(KXGetInt32Sat(a, 0));
}
DRAW_BUILTIN(F_DrawGetCirclePrecision) { Builtin_SetReal(result, GR_Draw_GetCirclePrecision()); }
DRAW_BUILTIN(F_DrawClear) {
  BuiltinArgs<1> a(args, argc);
  // The top byte is forced to 255, so this clear is opaque: a colour of 0x0000FF goes on as
  // 0xFF0000FF.
  GR_D3D_Clear(DrawingColour(a, 0) | 0xFF000000u);
}
DRAW_BUILTIN(F_DrawClearAlpha) {
  BuiltinArgs<2> a(args, argc);
  // Unlike in draw_clear the colour goes on without a forced top byte, as the alpha travels
  // separately as a float.
  const uint32_t colour = DrawingColour(a, 0);
  GR_D3D_ClearAlpha(colour, KXGetFloat(a, 1));
}
DRAW_BUILTIN(F_DrawEnableDrawevent) {
  BuiltinArgs<1> a(args, argc);
  DrawRoom_SetDrawEventsOn(KXGetBool(a, 0));
}

DRAW_BUILTIN(F_DrawPoint) {
  BuiltinArgs<2> a(args, argc);
  // Takes the leading arguments as floats, starting at index 0. In the handlers that also take
  // colours or flags, those are then read from the index after the last float.
  DrawingFloats<2> p(a, 0);
  GR_Draw_Point(p[0], p[1]);
}
DRAW_BUILTIN(F_DrawPointColour) {
  BuiltinArgs<3> a(args, argc);
  DrawingFloats<2> p(a, 0);
  // The floats were converted when `p` was made, so the colour, argument 2, comes last here as
  // well.
  GR_Draw_PointColour(p[0], p[1], DrawingColour(a, 2));
}
DRAW_BUILTIN(F_DrawLine) {
  BuiltinArgs<4> a(args, argc);
  DrawingFloats<4> p(a, 0);
  GR_Draw_Line(p[0], p[1], p[2], p[3]);
}
DRAW_BUILTIN(F_DrawLineColour) {
  BuiltinArgs<6> a(args, argc);
  DrawingFloats<4> p(a, 0);
  // Arguments 4 and 5 are the colours of the two ends, in the order of the points.
  const uint32_t c1 = DrawingColour(a, 4);
  GR_Draw_LineColour(p[0], p[1], p[2], p[3], c1, DrawingColour(a, 5));
}
DRAW_BUILTIN(F_DrawLineWidth) {
  BuiltinArgs<5> a(args, argc);
  // The width is simply the fifth float, after the two points, which moves the colours of the
  // coloured form to arguments 5 and 6.
  DrawingFloats<5> p(a, 0);
  GR_Draw_LineWidth(p[0], p[1], p[2], p[3], p[4]);
}
DRAW_BUILTIN(F_DrawLineWidthColour) {
  BuiltinArgs<7> a(args, argc);
  DrawingFloats<5> p(a, 0);
  const uint32_t c1 = DrawingColour(a, 5);
  GR_Draw_LineWidthColour(p[0], p[1], p[2], p[3], p[4], c1, DrawingColour(a, 6));
}
DRAW_BUILTIN(F_DrawRectangle) {
  BuiltinArgs<5> a(args, argc);
  DrawingFloats<4> p(a, 0);
  GR_Draw_Rectangle(p[0], p[1], p[2], p[3], KXGetBool(a, 4));
}
DRAW_BUILTIN(F_DrawRectangleColour) {
  BuiltinArgs<9> a(args, argc);
  DrawingFloats<4> p(a, 0);
  uint32_t c[4];
  // Arguments 4 to 7 are the four corner colours, which leaves the flag at 8. Only the low 24 bits
  // are kept, so a script value of 0x80FF0000 reaches the core as 0xFF0000.
  for (int i = 0; i < 4; ++i) c[i] = DrawingColour(a, 4 + i) & 0xFFFFFFu;
  GR_Draw_RectangleColour(p[0], p[1], p[2], p[3], c[0], c[1], c[2], c[3], KXGetBool(a, 8));
}
DRAW_BUILTIN(F_DrawRoundRect) {
  BuiltinArgs<5> a(args, argc);
  DrawingFloats<4> p(a, 0);
  // The two 10s are the fixed corner sizes; the ext form takes them from the script as arguments 4
  // and 5.
  GR_Draw_RoundRect(p[0], p[1], p[2], p[3], 10, 10, KXGetBool(a, 4));
}
DRAW_BUILTIN(F_DrawRoundRectExt) {
  BuiltinArgs<7> a(args, argc);
  // The last of the seven floats is the flag, tested with `> 0` and not read by KXGetBool as in
  // the plain form. So 0.25 counts as true, and 0 or a negative number as false.
  DrawingFloats<7> p(a, 0);
  GR_Draw_RoundRect(p[0], p[1], p[2], p[3], p[4], p[5], p[6] > 0);
}
DRAW_BUILTIN(F_DrawRoundRectColour) {
  BuiltinArgs<7> a(args, argc);
  DrawingFloats<4> p(a, 0);
  // With fixed corner sizes the colours follow the rectangle at 4 and 5; in the ext form below the
  // sizes take those places and the colours move to 6 and 7.
  const uint32_t c1 = DrawingColour(a, 4), c2 = DrawingColour(a, 5);
  GR_Draw_RoundRectColour(p[0], p[1], p[2], p[3], 10, 10, c1, c2, KXGetBool(a, 6));
}
DRAW_BUILTIN(F_DrawRoundRectColourExt) {
  BuiltinArgs<9> a(args, argc);
  DrawingFloats<6> p(a, 0);
  const uint32_t c1 = DrawingColour(a, 6), c2 = DrawingColour(a, 7);
  GR_Draw_RoundRectColour(p[0], p[1], p[2], p[3], p[4], p[5], c1, c2, KXGetBool(a, 8));
}
DRAW_BUILTIN(F_DrawTriangle) {
  BuiltinArgs<7> a(args, argc);
  // As in draw_roundrect_ext, the flag is read as a float, here after the three corner points, and
  // is true when above 0.
  DrawingFloats<7> p(a, 0);
  GR_Draw_Triangle(p[0], p[1], p[2], p[3], p[4], p[5], p[6] > 0);
}
DRAW_BUILTIN(F_DrawTriangleColour) {
  BuiltinArgs<10> a(args, argc);
  DrawingFloats<6> p(a, 0);
  // One colour for each corner, in the order of the points. The coloured form reads its flag,
  // argument 9, with KXGetBool.
  const uint32_t c1 = DrawingColour(a, 6), c2 = DrawingColour(a, 7), c3 = DrawingColour(a, 8);
  GR_Draw_TriangleColour(p[0], p[1], p[2], p[3], p[4], p[5], c1, c2, c3, KXGetBool(a, 9));
}
DRAW_BUILTIN(F_DrawCircle) {
  BuiltinArgs<4> a(args, argc);
  DrawingFloats<3> p(a, 0);
  GR_Draw_Circle(p[0], p[1], p[2], KXGetBool(a, 3));
}
DRAW_BUILTIN(F_DrawCircleColour) {
  BuiltinArgs<6> a(args, argc);
  DrawingFloats<3> p(a, 0);
  // The colour of the centre comes before that of the edge in the script's arguments, and they go
  // on in that order.
  const uint32_t centre = DrawingColour(a, 3), edge = DrawingColour(a, 4);
  GR_Draw_CircleColour(p[0], p[1], p[2], centre, edge, KXGetBool(a, 5));
}
DRAW_BUILTIN(F_DrawEllipse) {
  BuiltinArgs<5> a(args, argc);
  DrawingFloats<4> p(a, 0);
  GR_Draw_Ellipse(p[0], p[1], p[2], p[3], KXGetBool(a, 4));
}
DRAW_BUILTIN(F_DrawEllipseColour) {
  BuiltinArgs<7> a(args, argc);
  DrawingFloats<4> p(a, 0);
  const uint32_t centre = DrawingColour(a, 4), edge = DrawingColour(a, 5);
  GR_Draw_EllipseColour(p[0], p[1], p[2], p[3], centre, edge, KXGetBool(a, 6));
}
DRAW_BUILTIN(F_DrawArrow) {
  BuiltinArgs<5> a(args, argc);
  DrawingFloats<5> p(a, 0);
  GR_Draw_Arrow(p[0], p[1], p[2], p[3], p[4]);
}
DRAW_BUILTIN(F_DrawButton) {
  BuiltinArgs<5> a(args, argc);
  DrawingFloats<4> p(a, 0);
  GR_Draw_Button(p[0], p[1], p[2], p[3], KXGetBool(a, 4));
}
DRAW_BUILTIN(F_DrawHealthbar) {
  BuiltinArgs<11> a(args, argc);
  DrawingFloats<5> p(a, 0);
  // The script gives the background colour and the colours for an empty and a full bar.
  const uint32_t back = DrawingColour(a, 5), minimum = DrawingColour(a, 6), maximum = DrawingColour(a, 7);
  const int direction = KXGetInt32Sat(a, 8);
  const bool showBack = KXGetBool(a, 9), showBorder = KXGetBool(a, 10);
  // The core wants a middle colour too, which the script does not give: it is made by merging the
  // minimum and maximum colours half and half.
  GR_Draw_Healthbar(p[0], p[1], p[2], p[3], p[4], back, minimum, Colour_Merge(minimum, maximum, 0.5), maximum,
                    direction, showBack, showBorder);
}
DRAW_BUILTIN(F_DrawPath) {
  BuiltinArgs<4> a(args, argc);
  // The path is looked up before the other arguments are read; with no such path the error is
  // raised and nothing is drawn.
  CPath* path = Path_Find(KXGetInt32Sat(a, 0));
  if (!path) {
    VM_Error("Trying to drawn non-existing path.");
    return;
  }
  // When the flag is set the path is drawn with its own coordinates: arguments 1 and 2 are not
  // even read, and zeros are passed in their place.
  if (KXGetBool(a, 3)) {
    path->Draw(0, 0, true);
    return;
  }
  const float x = KXGetFloat(a, 1);
  path->Draw(x, KXGetFloat(a, 2), false);
}

DRAW_BUILTIN(F_DrawPrimitiveBegin) {
  BuiltinArgs<1> a(args, argc);
  // The -1 stands where the texture form passes the script's texture, so the primitive is begun
  // without one.
  GR_Draw_PrimitiveBegin(KXGetInt32Sat(a, 0), -1);
}
DRAW_BUILTIN(F_DrawPrimitiveBeginTexture) {
  BuiltinArgs<2> a(args, argc);
  const int kind = KXGetInt32Sat(a, 0);
  // A texture may come from the script as a pointer or as a number, hence a different reader from
  // the one for the kind.
  GR_Draw_PrimitiveBegin(kind, KXGetPtrOrInt(a, 1));
}
// Nothing is kept in these handlers between begin, the vertices and end. The primitive being built
// lives in the primitives core, so the script has to make the calls in that order.
DRAW_BUILTIN(F_DrawPrimitiveEnd) { GR_Draw_PrimitiveEnd(); }
DRAW_BUILTIN(F_DrawVertex) {
  BuiltinArgs<2> a(args, argc);
  DrawingFloats<2> p(a, 0);
  GR_Draw_Vertex(p[0], p[1]);
}
DRAW_BUILTIN(F_DrawVertexColour) {
  BuiltinArgs<4> a(args, argc);
  DrawingFloats<2> p(a, 0);
  // The colour is argument 2 and the vertex's own alpha is argument 3, passed on as a separate
  // float.
  const uint32_t colour = DrawingColour(a, 2);
  GR_Draw_VertexColour(p[0], p[1], colour, KXGetFloat(a, 3));
}
DRAW_BUILTIN(F_DrawVertexTexture) {
  BuiltinArgs<4> a(args, argc);
  // The four floats are the position and then the texture coordinates, so the coloured form below
  // finds its colour at 4 and its alpha at 5.
  DrawingFloats<4> p(a, 0);
  GR_Draw_VertexTexture(p[0], p[1], p[2], p[3]);
}
DRAW_BUILTIN(F_DrawVertexTextureColour) {
  BuiltinArgs<6> a(args, argc);
  DrawingFloats<4> p(a, 0);
  const uint32_t colour = DrawingColour(a, 4);
  GR_Draw_VertexTextureColour(p[0], p[1], p[2], p[3], colour, KXGetFloat(a, 5));
}

// The back buffer's word at the window position of a room point seen
// through the view being drawn.
uint32_t PixelAt(RValue* a) {
  DrawingFloats<2> p(a, 0);
  int x = 0, y = 0;
  // The window position comes back in x and y. The view matters because the same room point falls
  // on different pixels in different views.
  Window_RoomToWindow(DrawRoom_CurrentView(), p[0], p[1], x, y);
  return GR_D3D_GetPixel(x, y);
}
DRAW_BUILTIN(F_DrawGetpixelExt) {
  BuiltinArgs<2> a(args, argc);
  // The whole 32-bit word is answered, top byte included. A word of 0xFF0000FF comes out as
  // 4278190335, which a real holds exactly.
  Builtin_SetReal(result, PixelAt(a));
}
DRAW_BUILTIN(F_DrawGetpixel) {
  BuiltinArgs<2> a(args, argc);
  // Only the 24 colour bits are kept, so the same word of 0xFF0000FF gives 255 here.
  Builtin_SetReal(result, PixelAt(a) & 0xFFFFFFu);
}

}  // namespace

void GraphicFunctions_RegisterDrawing() {
  // Ties each script name to its handler, with the number of arguments it takes. That number
  // repeats the one the handler gives to BuiltinArgs, or is 0 for a handler that reads no
  // arguments.
  Code_Function_Add("draw_enable_drawevent", F_DrawEnableDrawevent, 1);
  Code_Function_Add("draw_getpixel", F_DrawGetpixel, 2);
  Code_Function_Add("draw_getpixel_ext", F_DrawGetpixelExt, 2);
  Code_Function_Add("draw_set_blend_mode", F_DrawSetBlendMode, 1);
  Code_Function_Add("draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2);
  // Names with "color" are registered a second time with "colour", both for the same handler, so a
  // change to one handler serves both spellings. A new name of this sort needs both lines, with
  // equal counts.
  Code_Function_Add("draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4);
  Code_Function_Add("draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4);
  Code_Function_Add("draw_set_alpha_test", F_DrawSetAlphaTest, 1);
  Code_Function_Add("draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1);
  Code_Function_Add("draw_get_alpha_test", F_DrawGetAlphaTest, 0);
  Code_Function_Add("draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0);
  Code_Function_Add("draw_clear", F_DrawClear, 1);
  Code_Function_Add("draw_clear_alpha", F_DrawClearAlpha, 2);
  Code_Function_Add("draw_point", F_DrawPoint, 2);
  Code_Function_Add("draw_line", F_DrawLine, 4);
  Code_Function_Add("draw_line_width", F_DrawLineWidth, 5);
  Code_Function_Add("draw_rectangle", F_DrawRectangle, 5);
  Code_Function_Add("draw_roundrect", F_DrawRoundRect, 5);
  Code_Function_Add("draw_roundrect_ext", F_DrawRoundRectExt, 7);
  Code_Function_Add("draw_triangle", F_DrawTriangle, 7);
  Code_Function_Add("draw_circle", F_DrawCircle, 4);
  Code_Function_Add("draw_ellipse", F_DrawEllipse, 5);
  Code_Function_Add("draw_arrow", F_DrawArrow, 5);
  Code_Function_Add("draw_button", F_DrawButton, 5);
  Code_Function_Add("draw_healthbar", F_DrawHealthbar, 11);
  Code_Function_Add("draw_path", F_DrawPath, 4);
  Code_Function_Add("draw_point_color", F_DrawPointColour, 3);
  Code_Function_Add("draw_point_colour", F_DrawPointColour, 3);
  Code_Function_Add("draw_line_color", F_DrawLineColour, 6);
  Code_Function_Add("draw_line_colour", F_DrawLineColour, 6);
  Code_Function_Add("draw_line_width_color", F_DrawLineWidthColour, 7);
  Code_Function_Add("draw_line_width_colour", F_DrawLineWidthColour, 7);
  Code_Function_Add("draw_rectangle_color", F_DrawRectangleColour, 9);
  Code_Function_Add("draw_rectangle_colour", F_DrawRectangleColour, 9);
  Code_Function_Add("draw_roundrect_color", F_DrawRoundRectColour, 7);
  Code_Function_Add("draw_roundrect_colour", F_DrawRoundRectColour, 7);
  Code_Function_Add("draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9);
  Code_Function_Add("draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9);
  Code_Function_Add("draw_triangle_color", F_DrawTriangleColour, 10);
  Code_Function_Add("draw_triangle_colour", F_DrawTriangleColour, 10);
  Code_Function_Add("draw_circle_color", F_DrawCircleColour, 6);
  Code_Function_Add("draw_circle_colour", F_DrawCircleColour, 6);
  Code_Function_Add("draw_ellipse_color", F_DrawEllipseColour, 7);
  Code_Function_Add("draw_ellipse_colour", F_DrawEllipseColour, 7);
  Code_Function_Add("draw_get_circle_precision", F_DrawGetCirclePrecision, 0);
  Code_Function_Add("draw_set_circle_precision", F_DrawSetCirclePrecision, 1);
  Code_Function_Add("draw_primitive_begin", F_DrawPrimitiveBegin, 1);
  Code_Function_Add("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2);
  Code_Function_Add("draw_primitive_end", F_DrawPrimitiveEnd, 0);
  Code_Function_Add("draw_vertex", F_DrawVertex, 2);
  Code_Function_Add("draw_vertex_color", F_DrawVertexColour, 4);
  Code_Function_Add("draw_vertex_colour", F_DrawVertexColour, 4);
  Code_Function_Add("draw_vertex_texture", F_DrawVertexTexture, 4);
  Code_Function_Add("draw_vertex_texture_color", F_DrawVertexTextureColour, 6);
  Code_Function_Add("draw_vertex_texture_colour", F_DrawVertexTextureColour, 6);
}
