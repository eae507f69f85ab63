// The surface and texture built-ins: surfaces made, freed, resized, bound
// as targets, read back, saved as PNG and copied into each other; texture
// handles queried and texture filtering, wrapping and the load-time scale
// set. Every surface id is checked before it is used.
#include <algorithm>
#include <cstring>

#include "base/console.h"
#include "base/game_header.h"
#include "base/memory_manager.h"
#include "draw/draw_functions.h"
#include "draw/room_draw.h"
#include "assets/texture_info.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/image_decode.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"
#include "vm/vm_debug.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// Handlers for the surface_ and texture_ script functions, thin layers over the graphics core.
// Each reads its arguments, rejects sizes, ids or handles it cannot use, calls the GR_ or
// Graphics_ layer and writes result if it has something to return. Shared work sits in helpers:
// Create, SurfaceTexture, SurfacePixel, SaveRect and Copy for surfaces, TextureId for texture
// handles. The only state kept here is the depth flag; GraphicFunctions_RegisterSurfaces at the
// end binds script names to handlers.
#define SURFACE_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

constexpr const char* kNoSurface = "Trying to use non-existing surface.";
constexpr int kMaxSurfaceSide = kSurfaceMaxSide;

struct SurfaceFunctionsState {
  // Kept here so that surface_get_depth_disable can answer; the texture layer is told separately
  // whenever it changes.
  bool surfacesHaveDepth = true;  // surface_depth_disable stores its negation
};
SurfaceFunctionsState g_surfaceFunctions;

// Creation, resize and free messages for the debugger (layer-mode games
// that let the debugger start).
bool PostSurfaceMessages() { return GR_IsLayerMode() && g_GameHeader.debugOff == 0; }

// The surface's device texture, or null with the missing-surface error.
DeviceTexture* SurfaceTexture(int32_t id) {
  // Two things can be missing, the surface or the device texture behind it. Both raise the same
  // error, so a caller that gets null only has to return.
  if (!GR_Surface_Exists(id)) {
    VM_Error(kNoSurface);
    return nullptr;
  }
  DeviceTexture* t = GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(id));
  if (!t) VM_Error(kNoSurface);
  return t;
}

// Common path of surface_create and surface_create_special; kind counts only when special is true.
// On either size error the result is left unwritten.
void Create(RValue* result, int32_t width, int32_t height, int kind, bool special) {
  // Zero is tested apart from the range check below only to give it a message of its own.
  if (width == 0 || height == 0) {
    VM_Error("Can't create a surface with either a width or height of 0");
    return;
  }
  // A size the device cannot hold is refused before any texture is made.
  if (width < 0 || height < 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    VM_Error("Invalid surface dimensions");
    return;
  }
  const int32_t id = special ? GR_Surface_CreateExt(width, height, -1, kind) : GR_Surface_Create(width, height, -1);
  Builtin_SetReal(result, id);
  // A negative id still goes back to the script as the result, but it is not announced as a
  // created surface.
  if (id >= 0 && PostSurfaceMessages()) VM_DebugLink_AddMessage(4, "Create %ix%i surface (id %i)", width, height, id);
}

SURFACE_BUILTIN(F_SurfaceCreate) {
  BuiltinArgs<2> a(args, argc);
  // Read into a local first because C++ does not fix the order in which call arguments are
  // evaluated; this way the width is always converted before the height.
  const int32_t width = KXGetInt32Sat(a, 0);
  Create(result, width, KXGetInt32Sat(a, 1), 0, false);
}
SURFACE_BUILTIN(F_SurfaceCreateSpecial) {
  BuiltinArgs<3> a(args, argc);
  const int32_t width = KXGetInt32Sat(a, 0), height = KXGetInt32Sat(a, 1);
  Create(result, width, height, KXGetInt32Sat(a, 2), true);
}
SURFACE_BUILTIN(F_SurfaceCreateExt) {
  // The result is set first, so it already holds -1 when the error is raised.
  Builtin_SetReal(result, -1);
  VM_Error("surface_create_ext() not supported");
}
SURFACE_BUILTIN(F_SurfaceResize) {
  BuiltinArgs<3> a(args, argc);
  const int32_t id = KXGetInt32Sat(a, 0), width = KXGetInt32Sat(a, 1), height = KXGetInt32Sat(a, 2);
  // The size is judged before the id, so a bad size on a missing surface is reported as a size
  // error. Unlike Create, zero gets no separate message.
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    VM_Error("Invalid surface dimensions");
    return;
  }
  // The application surface is not resized here: the new size is only requested, and 1 means the
  // request was made. This path skips the existence check and posts no debugger message.
  if (id == Graphics_ApplicationSurfaceId()) {
    AppSurface_RequestResize(width, height);
    Builtin_SetReal(result, 1);
    return;
  }
  if (!GR_Surface_Exists(id)) {
    VM_Error("Surface does not exist");
    return;
  }
  // When the resize fails the script gets no 1 and the debugger no message; result stays as it
  // came in.
  if (!GR_Surface_Resize(id, width, height)) return;
  Builtin_SetReal(result, 1);
  if (PostSurfaceMessages()) VM_DebugLink_AddMessage(4, "Resize surface to %ix%i (id %i)", width, height, id);
}
SURFACE_BUILTIN(F_SurfaceFree) {
  BuiltinArgs<1> a(args, argc);
  const int32_t id = KXGetInt32Sat(a, 0);
  // Freeing a negative id does nothing and raises no error.
  if (id < 0) return;
  // A surface still bound as a target must stay alive until it is unbound, so this test has to
  // come before the free.
  if (GR_Surface_IsOnStack(id)) {
    VM_Error(
        "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
        "stack.");
    return;
  }
  // Noted before the free, since afterwards the id could no longer be told from one that never
  // existed. Only a surface that was really there is announced.
  const bool existed = GR_Surface_Exists(id);
  GR_Surface_Free(id, false);
  if (existed && PostSurfaceMessages()) VM_DebugLink_AddMessage(4, "Free surface (id %i)", id);
}
SURFACE_BUILTIN(F_SurfaceExists) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, GR_Surface_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}
SURFACE_BUILTIN(F_SurfaceGetWidth) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, GR_Surface_GetWidth(KXGetInt32Sat(a, 0)));
}
SURFACE_BUILTIN(F_SurfaceGetHeight) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, GR_Surface_GetHeight(KXGetInt32Sat(a, 0)));
}
SURFACE_BUILTIN(F_SurfaceGetTexture) {
  BuiltinArgs<1> a(args, argc);
  // The old value is released before the slot is overwritten, or whatever it held would be lost.
  RValue_Free(result);
  *result = RValue_OfKind(KIND_PTR);
  // The pointer carries the texture id itself, not an address: id 5 becomes the pointer value 5,
  // and TextureId below narrows it back. Going through intptr_t keeps the sign, so -1 survives the
  // round trip.
  result->ptr = reinterpret_cast<void*>(intptr_t(GR_Surface_GetTexture(KXGetInt32Sat(a, 0))));
}
// Binds to target 0; surface_set_target_ext is the same call with the target number taken from the
// script.
SURFACE_BUILTIN(F_SurfaceSetTarget) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, GR_Surface_SetTarget(0, KXGetInt32Sat(a, 0)) ? 1 : 0);
}
SURFACE_BUILTIN(F_SurfaceSetTargetExt) {
  BuiltinArgs<2> a(args, argc);
  // Read before the call so that the target is converted ahead of the surface id.
  const int32_t target = KXGetInt32Sat(a, 0);
  Builtin_SetReal(result, GR_Surface_SetTarget(uint32_t(target), KXGetInt32Sat(a, 1)) ? 1 : 0);
}
SURFACE_BUILTIN(F_SurfaceGetTarget) { Builtin_SetReal(result, GR_Surface_GetTarget()); }
SURFACE_BUILTIN(F_SurfaceGetTargetExt) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, GR_Surface_GetTargetExt(uint32_t(KXGetInt32Sat(a, 0))));
}
SURFACE_BUILTIN(F_SurfaceResetTarget) { Builtin_SetReal(result, GR_Surface_ResetTarget() ? 1 : 0); }
SURFACE_BUILTIN(F_SurfaceDepthDisable) {
  BuiltinArgs<1> a(args, argc);
  // The script passes "disable" while the flag means "have depth", hence the negation;
  // surface_get_depth_disable turns it back. Passing true stores false here and later reads back
  // as 1.
  g_surfaceFunctions.surfacesHaveDepth = !KXGetBool(a, 0);
  GR_Texture_SetSurfacesHaveDepth(g_surfaceFunctions.surfacesHaveDepth);
}
SURFACE_BUILTIN(F_SurfaceGetDepthDisable) { Builtin_SetReal(result, g_surfaceFunctions.surfacesHaveDepth ? 0 : 1); }

// The word of one pixel of a surface; 0 when the read gives nothing.
bool SurfacePixel(RValue* a, uint32_t* word) {
  // False means that the surface is missing and the error has been raised. A read that yields no
  // pixels still returns true, with the word at 0.
  DeviceTexture* t = SurfaceTexture(KXGetInt32Sat(a, 0));
  if (!t) return false;
  const int32_t x = KXGetInt32Sat(a, 1), y = KXGetInt32Sat(a, 2);
  *word = 0;
  if (uint8_t* p = Graphics_ReadTexturePixels(t, x, y, 1, 1)) {
    // The read returns plain bytes; memcpy builds the word without assuming the buffer is aligned
    // for a uint32_t.
    std::memcpy(word, p, 4);
    // The buffer from the read belongs to the caller and has to be freed here.
    KX_FREE(p);
  }
  return true;
}
SURFACE_BUILTIN(F_SurfaceGetpixelExt) {
  BuiltinArgs<3> a(args, argc);
  uint32_t word;
  // Gives all 32 bits of the word. When the surface is missing, result is not written.
  if (SurfacePixel(a, &word)) Builtin_SetReal(result, word);
}
SURFACE_BUILTIN(F_SurfaceGetpixel) {
  BuiltinArgs<3> a(args, argc);
  uint32_t word;
  // Drops the top byte and keeps the low 24 bits: 0xFF336699 gives 0x336699, where
  // surface_getpixel_ext would give the whole word.
  if (SurfacePixel(a, &word)) Builtin_SetReal(result, word & 0xFFFFFFu);
}

// Writes the rectangle of the surface as read (zero where it leaves the
// surface) as a PNG.
void SaveRect(const char* builtin, DeviceTexture* t, const char* name, int x, int y, int width, int height) {
  // An empty or negative rectangle ends quietly, with no file and no message.
  if (width < 1 || height < 1) return;
  uint8_t* pixels = Graphics_ReadTexturePixels(t, x, y, width, height);
  if (!pixels) return;
  // A failed write is only logged to the console, and the function goes on to free the pixels. The
  // name may be null, which the message prints as an empty string.
  if (!write_png_file(name, pixels, width, height))
    ErrorConsole->Output("%s: unable to write \"%s\"\n", builtin, name ? name : "");
  KX_FREE(pixels);
}
SURFACE_BUILTIN(F_SurfaceSave) {
  BuiltinArgs<2> a(args, argc);
  const int32_t id = KXGetInt32Sat(a, 0);
  const char* name = KXGetString(a, 1);
  // Checking the id first means that the width and height below are asked only of a surface that
  // exists.
  DeviceTexture* t = SurfaceTexture(id);
  if (!t) return;
  SaveRect("surface_save", t, name, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}
SURFACE_BUILTIN(F_SurfaceSavePart) {
  BuiltinArgs<6> a(args, argc);
  const int32_t id = KXGetInt32Sat(a, 0);
  const char* name = KXGetString(a, 1);
  const int32_t x = KXGetInt32Sat(a, 2), y = KXGetInt32Sat(a, 3), width = KXGetInt32Sat(a, 4), height = KXGetInt32Sat(a, 5);
  DeviceTexture* t = SurfaceTexture(id);
  if (!t) return;
  // The image is width x height x 4 bytes: a side longer than a surface
  // may have is refused, as the surface grabs refuse it.
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    VM_Error("surface_save_part: a part of %d x %d pixels is more than a surface holds (at most %d x %d)", width,
             height, kMaxSurfaceSide, kMaxSurfaceSide);
    return;
  }
  // Only sides that are too long were refused above; a width or height below 1 gets this far and
  // is dropped by SaveRect. The position is not limited, since SaveRect copes with a rectangle
  // that leaves the surface.
  SaveRect("surface_save_part", t, name, x, y, width, height);
}

// Draws a rectangle of one surface into another at (x, y). The copy
// replaces the destination's pixels: depth test and blending are off inside
// a pushed render state, so the caller's blend state is as it was after.
void Copy(RValue* a, bool part) {
  // Both ids are checked before any graphics state changes, so the error returns have nothing to
  // undo.
  const int32_t destination = KXGetInt32Sat(a, 0);
  if (!GR_Surface_Exists(destination)) {
    VM_Error(kNoSurface);
    return;
  }
  const int32_t x = KXGetInt32Sat(a, 1), y = KXGetInt32Sat(a, 2), source = KXGetInt32Sat(a, 3);
  if (!GR_Surface_Exists(source)) {
    VM_Error(kNoSurface);
    return;
  }
  // Starts as the whole source surface; the part form replaces all six values' worth of source
  // position and size with its own arguments.
  int32_t sx = 0, sy = 0, width = GR_Surface_GetWidth(source), height = GR_Surface_GetHeight(source);
  if (part) {
    // Arguments 4 to 7 exist only for surface_copy_part, so part may be true only when the caller
    // wrapped 8 arguments.
    sx = KXGetInt32Sat(a, 4), sy = KXGetInt32Sat(a, 5), width = KXGetInt32Sat(a, 6), height = KXGetInt32Sat(a, 7);
  }
  // A failed bind returns before the push, so there is neither a state to pop nor a target to
  // reset.
  if (!GR_Surface_SetTarget(0, destination)) return;
  g_RenderStateManager.Push();
  g_RenderStateManager.SetRenderState(kRS_ZEnable, 0);
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 0);
  Graphics_CopyTextureRegion(GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(destination)), x, y,
                             GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(source)), sx, sy, width, height);
  // The pop and the reset match the push and the bind above. A return added between them would
  // leave the destination bound and blending off for whatever is drawn next.
  g_RenderStateManager.Pop();
  GR_Surface_ResetTarget();
}
SURFACE_BUILTIN(F_SurfaceCopy) {
  BuiltinArgs<4> a(args, argc);
  Copy(a, false);
}
SURFACE_BUILTIN(F_SurfaceCopyPart) {
  BuiltinArgs<8> a(args, argc);
  Copy(a, true);
}

// ---- textures --------------------------------------------------------------

// The handle as a texture id (page entries and out-of-range handles give -1).
int TextureId(RValue* a) {
  // The handle can be wider than an int, so the range is tested before narrowing. Cut down
  // blindly, 0x100000005 would become 5 and name an unrelated texture; here it gives -1.
  const intptr_t handle = KXGetPtrOrInt(a, 0);
  return handle >= INT32_MIN && handle <= INT32_MAX ? int(handle) : -1;
}
SURFACE_BUILTIN(F_TextureExists) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, GR_Texture_Exists(TextureId(a)) ? 1 : 0);
}
SURFACE_BUILTIN(F_TextureGetWidth) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, GR_Texture_GetWidthUV(TextureId(a)));
}
SURFACE_BUILTIN(F_TextureGetHeight) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, GR_Texture_GetHeightUV(TextureId(a)));
}
// Returns an array of eight reals taken from the handle.
SURFACE_BUILTIN(F_TextureGetUVs) {
  BuiltinArgs<1> a(args, argc);
  double uv[8];
  // The handle is passed at full width instead of through TextureId, which would turn a page entry
  // into -1.
  TextureInfo_HandleUVs(KXGetPtrOrInt(a, 0), uv);
  // The old value is released and replaced by a plain 0 first, so MakeRealArray starts from a
  // value that owns nothing.
  RValue_Free(result);
  *result = RValue_Real(0);
  MakeRealArray(result, 8, uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[6], uv[7]);
}
SURFACE_BUILTIN(F_TextureSetInterpolation) {
  BuiltinArgs<1> a(args, argc);
  GR_D3D_SetInterpolation(KXGetBool(a, 0));
}
SURFACE_BUILTIN(F_TextureSetInterpolationExt) {
  BuiltinArgs<2> a(args, argc);
  // Taken out of the call so that the stage is converted before the flag.
  const int stage = KXGetInt32Sat(a, 0);
  GR_D3D_SetInterpolationExt(stage, KXGetBool(a, 1));
}
SURFACE_BUILTIN(F_TextureSetRepeat) {
  BuiltinArgs<1> a(args, argc);
  GR_D3D_SetRepeat(KXGetBool(a, 0));
}
SURFACE_BUILTIN(F_TextureSetRepeatExt) {
  BuiltinArgs<2> a(args, argc);
  const int stage = KXGetInt32Sat(a, 0);
  GR_D3D_SetRepeatExt(stage, KXGetBool(a, 1));
}
SURFACE_BUILTIN(F_TextureSetBlending) {
  BuiltinArgs<1> a(args, argc);
  KXGetBool(a, 0);
  GR_D3D_FlushBatch();
}
SURFACE_BUILTIN(F_TexturePreload) {
  BuiltinArgs<1> a(args, argc);
  const int id = TextureId(a);
  // A handle that names no texture, including the -1 from TextureId, is ignored without an error.
  if (GR_Texture_Exists(id)) GR_Texture_Preload(id);
}
SURFACE_BUILTIN(F_TextureSetPriority) {
  BuiltinArgs<2> a(args, argc);
  const int id = TextureId(a);
  // Read as an integer and only then turned into a float, so a fractional priority does not reach
  // the texture.
  const int priority = KXGetInt32Sat(a, 1);
  if (GR_Texture_Exists(id)) GR_Texture_SetPriority(id, float(priority));
}
SURFACE_BUILTIN(F_TextureGlobalScale) {
  BuiltinArgs<1> a(args, argc);
  const int scale = KXGetInt32Sat(a, 0);
  // A power of two has a single bit set, so clearing its lowest bit leaves nothing: 8 & 7 is 0 and
  // passes, 6 & 5 is 4 and is refused. The sign test must come first, because 0 would pass the bit
  // test and the lowest int would overflow in the subtraction.
  if (scale <= 0 || (scale & (scale - 1)) != 0) {
    VM_Error("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    return;
  }
  PNG_SetTextureScale(scale);
}

}  // namespace

// Binds each script name to its handler. The last number is the argument count and has to cover
// the indexes the handler reads: surface_copy_part reads up to index 7 and so needs 8. When a
// handler gains an argument, its BuiltinArgs size and its count here must change together.
void GraphicFunctions_RegisterSurfaces() {
  Code_Function_Add("texture_exists", F_TextureExists, 1);
  Code_Function_Add("texture_set_interpolation", F_TextureSetInterpolation, 1);
  Code_Function_Add("texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2);
  Code_Function_Add("texture_set_blending", F_TextureSetBlending, 1);
  Code_Function_Add("texture_set_repeat", F_TextureSetRepeat, 1);
  Code_Function_Add("texture_set_repeat_ext", F_TextureSetRepeatExt, 2);
  Code_Function_Add("texture_get_width", F_TextureGetWidth, 1);
  Code_Function_Add("texture_get_height", F_TextureGetHeight, 1);
  Code_Function_Add("texture_preload", F_TexturePreload, 1);
  Code_Function_Add("texture_set_priority", F_TextureSetPriority, 2);
  Code_Function_Add("texture_global_scale", F_TextureGlobalScale, 1);
  Code_Function_Add("texture_get_uvs", F_TextureGetUVs, 1);
  Code_Function_Add("surface_create", F_SurfaceCreate, 2);
  Code_Function_Add("surface_create_ext", F_SurfaceCreateExt, 3);
  Code_Function_Add("surface_create_special", F_SurfaceCreateSpecial, 3);
  Code_Function_Add("surface_resize", F_SurfaceResize, 3);
  Code_Function_Add("surface_free", F_SurfaceFree, 1);
  Code_Function_Add("surface_exists", F_SurfaceExists, 1);
  Code_Function_Add("surface_get_width", F_SurfaceGetWidth, 1);
  Code_Function_Add("surface_get_height", F_SurfaceGetHeight, 1);
  Code_Function_Add("surface_get_texture", F_SurfaceGetTexture, 1);
  Code_Function_Add("surface_get_target", F_SurfaceGetTarget, 0);
  Code_Function_Add("surface_set_target", F_SurfaceSetTarget, 1);
  Code_Function_Add("surface_get_target_ext", F_SurfaceGetTargetExt, 1);
  Code_Function_Add("surface_set_target_ext", F_SurfaceSetTargetExt, 2);
  Code_Function_Add("surface_reset_target", F_SurfaceResetTarget, 0);
  Code_Function_Add("surface_depth_disable", F_SurfaceDepthDisable, 1);
  Code_Function_Add("surface_get_depth_disable", F_SurfaceGetDepthDisable, 0);
  Code_Function_Add("surface_save", F_SurfaceSave, 2);
  Code_Function_Add("surface_save_part", F_SurfaceSavePart, 6);
  Code_Function_Add("surface_getpixel", F_SurfaceGetpixel, 3);
  Code_Function_Add("surface_getpixel_ext", F_SurfaceGetpixelExt, 3);
  Code_Function_Add("surface_copy", F_SurfaceCopy, 4);
  Code_Function_Add("surface_copy_part", F_SurfaceCopyPart, 8);
}
