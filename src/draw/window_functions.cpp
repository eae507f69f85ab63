// The window and display built-ins: the main window's caption, colour,
// cursor, fullscreen state, position, size and size limits, the mouse in
// window and view coordinates, the displays' rectangles; the display mode,
// the desktop cursor, anti-aliasing and vertical sync, frame timing and the
// sleep margin. With no display (headless runs, the null window) the
// queries answer the null window's desktop and the setters change only the
// recorded state. Several handlers keep the script interface complete and
// do nothing here.
#include <algorithm>

#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/timing.h"
#include "base/window_state.h"
#include "base/window_views.h"
#include "draw/draw_functions.h"
#include "draw/graphic_functions.h"
#include "draw/views.h"
#include "input/window_coords.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/code_function.h"

namespace {

// Gives each handler the one signature that registration takes. The two object parameters are
// unnamed because no handler here reads them; handlers without arguments leave argc and args
// alone.
#define WINDOW_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// ---- display ---------------------------------------------------------------

WINDOW_BUILTIN(F_DisplayGetWidth) { Builtin_SetReal(result, Graphics_GetDisplayWidth()); }
WINDOW_BUILTIN(F_DisplayGetHeight) { Builtin_SetReal(result, Graphics_GetDisplayHeight()); }
WINDOW_BUILTIN(F_DisplayGetColourDepth) { Builtin_SetReal(result, Graphics_GetDisplayBitsPerPixel()); }
WINDOW_BUILTIN(F_DisplayGetFrequency) { Builtin_SetReal(result, Graphics_GetDisplayFrequency()); }
WINDOW_BUILTIN(F_DisplayGetOrientation) { Builtin_SetReal(result, 0); }

// The display-mode setters answer whether the system took the mode; the
// display is reset either way.
void ModeResult(RValue* result, bool ok) {
  Builtin_SetReal(result, ok ? 1 : 0);
  GR_D3D_ResetDisplay();
}
WINDOW_BUILTIN(F_DisplaySetSize) {
  BuiltinArgs<2> a(args, argc);
  // Read into a local first because C++ leaves open the order in which call arguments are
  // evaluated; this way the script's first argument is read before its second. The other
  // two-argument setters here do the same.
  const int width = KXGetInt32Sat(a, 0);
  ModeResult(result, Graphics_SetDisplaySize(width, KXGetInt32Sat(a, 1)));
}
WINDOW_BUILTIN(F_DisplaySetColourDepth) {
  BuiltinArgs<1> a(args, argc);
  ModeResult(result, Graphics_SetDisplayBitsPerPixel(KXGetInt32Sat(a, 0)));
}
WINDOW_BUILTIN(F_DisplaySetFrequency) {
  BuiltinArgs<1> a(args, argc);
  ModeResult(result, Graphics_SetDisplayFrequency(KXGetInt32Sat(a, 0)));
}
WINDOW_BUILTIN(F_DisplaySetAll) {
  BuiltinArgs<4> a(args, argc);
  // Script order is width, height, frequency, colour depth; the declarators of one declaration are
  // initialised left to right, so the reads keep that order.
  const int w = KXGetInt32Sat(a, 0), h = KXGetInt32Sat(a, 1), f = KXGetInt32Sat(a, 2), bits = KXGetInt32Sat(a, 3);
  ModeResult(result, Graphics_SetDisplayMode(w, h, f, bits));
}
// Only asks about the mode: it does not go through ModeResult, so the display is not reset.
WINDOW_BUILTIN(F_DisplayTestAll) {
  BuiltinArgs<4> a(args, argc);
  const int w = KXGetInt32Sat(a, 0), h = KXGetInt32Sat(a, 1), f = KXGetInt32Sat(a, 2), bits = KXGetInt32Sat(a, 3);
  Builtin_SetReal(result, Graphics_TestDisplayMode(w, h, f, bits) ? 1 : 0);
}
WINDOW_BUILTIN(F_DisplayReset) {
  BuiltinArgs<2> a(args, argc);
  const int level = KXGetInt32Sat(a, 0);
  const bool vsync = KXGetBool(a, 1);
  // Only the low byte counts: a level of 264 becomes 8, and -1 becomes 255.
  Graphics_SetAntialiasing(level & 0xFF);
  Graphics_SetVSync(vsync);
  // Leaves a countdown of 1 in the shared window state instead of calling GR_D3D_ResetDisplay
  // here, as ModeResult does. Both settings above are passed on first, so they are in place before
  // the count is set.
  Window_State().displayResetCountdown = 1;
}
WINDOW_BUILTIN(F_DisplayMouseGetX) { Builtin_SetReal(result, Window_GetDisplayMouseX()); }
WINDOW_BUILTIN(F_DisplayMouseGetY) { Builtin_SetReal(result, Window_GetDisplayMouseY()); }
WINDOW_BUILTIN(F_DisplayMouseSet) {
  BuiltinArgs<2> a(args, argc);
  const int x = KXGetInt32Sat(a, 0);
  Graphics_SetCursorPos(x, KXGetInt32Sat(a, 1));
}
WINDOW_BUILTIN(F_DisplaySetTimingMethod) {
  BuiltinArgs<1> a(args, argc);
  const int method = KXGetInt32Sat(a, 0);
  // 0 turns sleep timing on and 1 turns it off; another number matches neither test and leaves the
  // method as it was.
  if (method == 0) Graphics_GetFramePacing().sleepTiming = true;
  if (method == 1) Graphics_GetFramePacing().sleepTiming = false;
}
WINDOW_BUILTIN(F_DisplayGetTimingMethod) {
  // Inverse of the setter's mapping, so what is read can be passed back: on is 0, off is 1.
  Builtin_SetReal(result, Graphics_GetFramePacing().sleepTiming ? 0 : 1);
}
WINDOW_BUILTIN(F_DisplaySetSleepMargin) {
  BuiltinArgs<1> a(args, argc);
  Timing_SetSleepMargin(KXGetInt32Sat(a, 0));
}
WINDOW_BUILTIN(F_DisplayGetSleepMargin) { Builtin_SetReal(result, double(Timing_GetSleepMargin())); }
// Handlers without effect: display_set_ui_visibility, the two
// display_set_windows_ setters and every window_ built-in of a feature this
// program does not have (their arguments are not read), and the constant
// getters.
WINDOW_BUILTIN(F_Nothing) {}
WINDOW_BUILTIN(F_AnswerOne) { Builtin_SetReal(result, 1); }

// ---- window ----------------------------------------------------------------

WINDOW_BUILTIN(F_WindowSetCaption) {
  BuiltinArgs<1> a(args, argc);
  Window_SetCaption(KXGetString(a, 0));
}
WINDOW_BUILTIN(F_WindowGetCaption) {
  result->SetString(Window_GetCaption());
}
WINDOW_BUILTIN(F_WindowSetColour) {
  BuiltinArgs<1> a(args, argc);
  // Read as an unsigned 32-bit number, so a colour with its top bit set does not turn negative.
  Window_SetColour(KXGetUint32(a, 0));
}
WINDOW_BUILTIN(F_WindowGetColour) { Builtin_SetReal(result, double(Window_GetColour())); }
WINDOW_BUILTIN(F_WindowSetCursor) {
  BuiltinArgs<1> a(args, argc);
  Window_SetCursor(KXGetInt32Sat(a, 0));
}
WINDOW_BUILTIN(F_WindowGetCursor) { Builtin_SetReal(result, Window_GetCursor()); }
WINDOW_BUILTIN(F_WindowSetFullscreen) {
  BuiltinArgs<1> a(args, argc);
  Window_SetFullscreen(KXGetBool(a, 0));
}
WINDOW_BUILTIN(F_WindowGetFullscreen) { Builtin_SetReal(result, Window_GetFullscreen() ? 1 : 0); }
WINDOW_BUILTIN(F_WindowSetPosition) {
  BuiltinArgs<2> a(args, argc);
  const int x = KXGetInt32Sat(a, 0);
  Window_SetPosition(x, KXGetInt32Sat(a, 1));
}
WINDOW_BUILTIN(F_WindowSetSize) {
  BuiltinArgs<2> a(args, argc);
  const int width = KXGetInt32Sat(a, 0);
  Window_SetSize(width, KXGetInt32Sat(a, 1));
}
WINDOW_BUILTIN(F_WindowSetRectangle) {
  BuiltinArgs<4> a(args, argc);
  const int x = KXGetInt32Sat(a, 0), y = KXGetInt32Sat(a, 1), width = KXGetInt32Sat(a, 2);
  Window_SetRectangle(x, y, width, KXGetInt32Sat(a, 3));
}
WINDOW_BUILTIN(F_WindowCenter) { Window_Center(); }
WINDOW_BUILTIN(F_WindowGetX) { Builtin_SetReal(result, Window_GetX()); }
WINDOW_BUILTIN(F_WindowGetY) { Builtin_SetReal(result, Window_GetY()); }
WINDOW_BUILTIN(F_WindowGetWidth) { Builtin_SetReal(result, Window_GetWidth()); }
WINDOW_BUILTIN(F_WindowGetHeight) { Builtin_SetReal(result, Window_GetHeight()); }

// One handler body for the four size limits: the setter is a template argument, so each
// instantiation is a separate function with the plain handler signature and needs no lookup at run
// time.
template <void (*set)(int)>
void SizeLimit(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  set(KXGetInt32Sat(a, 0));
}

WINDOW_BUILTIN(F_WindowMouseGetX) { Builtin_SetReal(result, Window_GetWindowMouseX()); }
WINDOW_BUILTIN(F_WindowMouseGetY) { Builtin_SetReal(result, Window_GetWindowMouseY()); }
WINDOW_BUILTIN(F_WindowMouseSet) {
  BuiltinArgs<2> a(args, argc);
  const int x = KXGetInt32Sat(a, 0);
  Window_SetMousePos(x, KXGetInt32Sat(a, 1));
}
WINDOW_BUILTIN(F_WindowViewMouseGetX) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Window_GetViewMouseX(KXGetInt32Sat(a, 0)));
}
WINDOW_BUILTIN(F_WindowViewMouseGetY) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Window_GetViewMouseY(KXGetInt32Sat(a, 0)));
}
// Goes through Window_GetMouseX with a fixed 0, where the window_view_ forms above take a view
// index from the script.
WINDOW_BUILTIN(F_WindowViewsMouseGetX) { Builtin_SetReal(result, Window_GetMouseX(0)); }
WINDOW_BUILTIN(F_WindowViewsMouseGetY) { Builtin_SetReal(result, Window_GetMouseY(0)); }

// Answers one flat array, eight reals to a rectangle, with no nesting: two rectangles fill
// elements 0 to 15, the second starting at 8.
WINDOW_BUILTIN(F_WindowGetVisibleRects) {
  BuiltinArgs<4> a(args, argc);
  // The four inputs are copied out before result is touched, so clearing result below cannot
  // affect them.
  int c[4];
  // Desktop coordinates as the display walk takes them: stopped at the int
  // ends, NaN 0.
  for (int i = 0; i < 4; ++i) c[i] = Saturate_ToInt32(KXGetReal(a, i));
  // Filled by Window_GetVisibleRects through the pointer and released here at the end; starting at
  // null covers the case where no block is handed back.
  double* block = nullptr;
  const int n = Window_GetVisibleRects(c[0], c[1], c[2], c[3], &block);
  // Releases whatever value result held before it becomes an array; overwriting it directly could
  // leak that value.
  RValue_Free(result);
  RValue_SetNewArray(result);
  // With no rectangles, no block or a failed resize the script still gets an array, the new one
  // without copied numbers. The product is taken in 64 bits so that a large n cannot overflow
  // before Resize sees it.
  if (n > 0 && block && result->pArray->Resize(int64_t(n) * 8))
    for (int i = 0; i < n * 8; ++i) *result->pArray->Element(i) = RValue_Real(block[i]);
  // Reached on each path, the ones that copied nothing included; the numbers wanted are in the
  // array by now.
  KX_FREE(block);
}

// ---- the GUI layer ---------------------------------------------------------

WINDOW_BUILTIN(F_DisplayGetGuiWidth) {
  int w = 0, h = 0;
  Display_GetGuiSize(w, h);
  Builtin_SetReal(result, w);
}
WINDOW_BUILTIN(F_DisplayGetGuiHeight) {
  int w = 0, h = 0;
  Display_GetGuiSize(w, h);
  Builtin_SetReal(result, h);
}
// While the GUI pass runs, Display_SetGUISize re-applies the transform at once; otherwise it only
// stores the size for the next GUI_ApplyTransform.
WINDOW_BUILTIN(F_DisplaySetGuiSize) {
  BuiltinArgs<2> a(args, argc);
  const int width = KXGetInt32Sat(a, 0);
  Display_SetGUISize(width, KXGetInt32Sat(a, 1));
}
// Every argument is optional: scales 1 and no offsets unless given.
WINDOW_BUILTIN(F_DisplaySetGuiMaximise) {
  // The offsets start at a marker value, not 0, so that an offset of 0 given by a script is told
  // apart from none given.
  float v[4] = {1, 1, kGuiNoOffset, kGuiNoOffset};
  // Reads args itself, bounded by argc, rather than through BuiltinArgs: the defaults must survive
  // for arguments that were left out. With argc 1 only v[0] changes and the y scale stays 1.
  for (int i = 0; i < 4 && i < argc; ++i) v[i] = KXGetFloat(args, i);
  Display_SetGUIMaximise(v[0], v[1], v[2], v[3]);
}

}  // namespace

// Registers the GUI layer's names apart from the rest; both spellings of maximise share one
// handler.
void Display_RegisterGuiFunctions() {
  Code_Function_Add("display_get_gui_width", F_DisplayGetGuiWidth, 0);
  Code_Function_Add("display_get_gui_height", F_DisplayGetGuiHeight, 0);
  Code_Function_Add("display_set_gui_size", F_DisplaySetGuiSize, 2);
  Code_Function_Add("display_set_gui_maximise", F_DisplaySetGuiMaximise, 2);
  Code_Function_Add("display_set_gui_maximize", F_DisplaySetGuiMaximise, 2);
}

// Binds the display_ and window_ names to their handlers; the number is the argument count
// declared for the name. Where a handler uses BuiltinArgs, the count equals its size, and the two
// must be changed together.
void GraphicFunctions_RegisterWindow() {
  Code_Function_Add("display_get_width", F_DisplayGetWidth, 0);
  Code_Function_Add("display_get_height", F_DisplayGetHeight, 0);
  Code_Function_Add("display_get_colordepth", F_DisplayGetColourDepth, 0);
  Code_Function_Add("display_get_frequency", F_DisplayGetFrequency, 0);
  Code_Function_Add("display_get_orientation", F_DisplayGetOrientation, 0);
  Code_Function_Add("display_set_size", F_DisplaySetSize, 2);
  Code_Function_Add("display_set_colordepth", F_DisplaySetColourDepth, 1);
  Code_Function_Add("display_set_frequency", F_DisplaySetFrequency, 1);
  Code_Function_Add("display_set_all", F_DisplaySetAll, 4);
  Code_Function_Add("display_test_all", F_DisplayTestAll, 4);
  Code_Function_Add("display_reset", F_DisplayReset, 2);
  Code_Function_Add("display_mouse_get_x", F_DisplayMouseGetX, 0);
  Code_Function_Add("display_mouse_get_y", F_DisplayMouseGetY, 0);
  Code_Function_Add("display_mouse_set", F_DisplayMouseSet, 2);
  // F_Nothing does not write result, so for the getters bound to it the script sees whatever value
  // the caller put there before the call.
  Code_Function_Add("display_get_windows_vertex_buffer_method", F_Nothing, 0);
  Code_Function_Add("display_get_windows_alternate_sync", F_Nothing, 0);
  Code_Function_Add("display_set_windows_vertex_buffer_method", F_Nothing, 1);
  Code_Function_Add("display_set_windows_alternate_sync", F_Nothing, 1);
  Code_Function_Add("display_set_ui_visibility", F_Nothing, 1);
  Code_Function_Add("display_set_timing_method", F_DisplaySetTimingMethod, 1);
  Code_Function_Add("display_get_timing_method", F_DisplayGetTimingMethod, 0);
  Code_Function_Add("display_set_sleep_margin", F_DisplaySetSleepMargin, 1);
  Code_Function_Add("display_get_sleep_margin", F_DisplayGetSleepMargin, 0);
  // Scripts are told the window is visible at all times: the setter has no effect and the getter
  // answers 1.
  Code_Function_Add("window_set_visible", F_Nothing, 1);
  Code_Function_Add("window_get_visible", F_AnswerOne, 0);
  Code_Function_Add("window_set_fullscreen", F_WindowSetFullscreen, 1);
  Code_Function_Add("window_get_fullscreen", F_WindowGetFullscreen, 0);
  // The border, icon, stay-on-top and sizeable rows have no effect in either direction; they let
  // scripts that use these names still find them.
  Code_Function_Add("window_set_showborder", F_Nothing, 1);
  Code_Function_Add("window_get_showborder", F_Nothing, 0);
  Code_Function_Add("window_set_showicons", F_Nothing, 1);
  Code_Function_Add("window_get_showicons", F_Nothing, 0);
  Code_Function_Add("window_set_stayontop", F_Nothing, 1);
  Code_Function_Add("window_get_stayontop", F_Nothing, 0);
  Code_Function_Add("window_set_sizeable", F_Nothing, 1);
  Code_Function_Add("window_get_sizeable", F_Nothing, 0);
  Code_Function_Add("window_set_caption", F_WindowSetCaption, 1);
  Code_Function_Add("window_get_caption", F_WindowGetCaption, 0);
  Code_Function_Add("window_set_cursor", F_WindowSetCursor, 1);
  Code_Function_Add("window_get_cursor", F_WindowGetCursor, 0);
  // Both spellings of colour lead to the same handlers, so they cannot drift apart.
  Code_Function_Add("window_set_color", F_WindowSetColour, 1);
  Code_Function_Add("window_set_colour", F_WindowSetColour, 1);
  Code_Function_Add("window_get_color", F_WindowGetColour, 0);
  Code_Function_Add("window_get_colour", F_WindowGetColour, 0);
  Code_Function_Add("window_set_min_width", SizeLimit<Window_SetMinWidth>, 1);
  Code_Function_Add("window_set_max_width", SizeLimit<Window_SetMaxWidth>, 1);
  Code_Function_Add("window_set_min_height", SizeLimit<Window_SetMinHeight>, 1);
  Code_Function_Add("window_set_max_height", SizeLimit<Window_SetMaxHeight>, 1);
  Code_Function_Add("window_set_position", F_WindowSetPosition, 2);
  Code_Function_Add("window_set_size", F_WindowSetSize, 2);
  Code_Function_Add("window_set_rectangle", F_WindowSetRectangle, 4);
  Code_Function_Add("window_center", F_WindowCenter, 0);
  // Accepted by name only; the window is left as it is.
  Code_Function_Add("window_default", F_Nothing, 0);
  Code_Function_Add("window_get_x", F_WindowGetX, 0);
  Code_Function_Add("window_get_y", F_WindowGetY, 0);
  Code_Function_Add("window_get_width", F_WindowGetWidth, 0);
  Code_Function_Add("window_get_height", F_WindowGetHeight, 0);
  Code_Function_Add("window_get_visible_rects", F_WindowGetVisibleRects, 4);
  Code_Function_Add("window_mouse_get_x", F_WindowMouseGetX, 0);
  Code_Function_Add("window_mouse_get_y", F_WindowMouseGetY, 0);
  Code_Function_Add("window_mouse_set", F_WindowMouseSet, 2);
  Code_Function_Add("window_view_mouse_get_x", F_WindowViewMouseGetX, 1);
  Code_Function_Add("window_view_mouse_get_y", F_WindowViewMouseGetY, 1);
  // Declares 3 arguments although F_Nothing reads none: the count describes what a script passes,
  // not what the handler uses.
  Code_Function_Add("window_view_mouse_set", F_Nothing, 3);
  Code_Function_Add("window_views_mouse_get_x", F_WindowViewsMouseGetX, 0);
  Code_Function_Add("window_views_mouse_get_y", F_WindowViewsMouseGetY, 0);
  Code_Function_Add("window_views_mouse_set", F_Nothing, 2);
}
