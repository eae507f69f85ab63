// The background resource built-ins: backgrounds read, made at run time
// (blank, gradient, from files, the screen or surfaces), replaced,
// assigned, duplicated, deleted, saved as PNG files, and their textures
// released or made ready. A missing background makes getters answer -1;
// the operations that change one raise the error that names it.
#include <memory>

#include "base/console.h"
#include "assets/background.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/image_decode.h"
#include "gfx/surface.h"
#include "value/ref_array.h"
#include "value/script_error.h"

namespace {

// Script calls on backgrounds arrive here as argument arrays: a handler wraps them in BuiltinArgs,
// converts them by position, then works on the background table or on one CBackground and stores a
// number or string where the call has an answer. Several handlers serve two argument layouts, told
// apart by `argc`, the longer one ending in an extra flag. The texture calls, single or for a
// whole array, meet in Flush and Prefetch. The table at the end ties script names to handlers and
// is what gets registered.
CBackground* BackgroundArg(RValue* args, int position = 0) { return Background_Data(KXGetInt32Sat(args, position)); }

// A getter of one background value; -1 for a missing background.
template <typename Get>
void BackgroundGetter(RValue* result, RValue* args, int argc, Get get) {
  // `get` runs only on a background that was found, so the getter expressions need no null test of
  // their own.
  BuiltinArgs<1> a(args, argc);
  const CBackground* b = BackgroundArg(a);
  Resource_SetReal(result, b ? double(get(b)) : -1);
}

// `expr` is pasted into a lambda whose parameter is called `b`, so each use has to name the
// background exactly that. The lambda captures nothing and can't reach the call's arguments.
#define BACKGROUND_GETTER(name, expr) \
  RESOURCE_HANDLER(name) { BackgroundGetter(result, args, argc, [](const CBackground* b) { return (expr); }); }

BACKGROUND_GETTER(F_BackgroundGetWidth, b->GetWidth())
BACKGROUND_GETTER(F_BackgroundGetHeight, b->GetHeight())
BACKGROUND_GETTER(F_BackgroundGetTransparent, b->GetTransparent() ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetSmooth, b->GetSmooth() ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetPreload, b->GetPreload() ? 1 : 0)

}  // namespace

// Stands between the two anonymous namespaces, so they don't confine it to this file as they do
// its neighbours.
RESOURCE_HANDLER(F_BackgroundGetName) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetString(result, Background_Name(KXGetInt32Sat(a, 0)));
}

namespace {

RESOURCE_HANDLER(F_BackgroundExists) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, Background_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

// Both backgrounds must exist. If either is missing the call changes nothing and raises no error.
RESOURCE_HANDLER(F_BackgroundSetAlphaFromBackground) {
  BuiltinArgs<2> a(args, argc);
  CBackground* target = BackgroundArg(a);
  const CBackground* source = BackgroundArg(a, 1);
  if (target && source) target->SetAlphaFromBackground(source);
}

// The preload flag at `position` when the call has the older layout's
// `longCount` arguments; true otherwise.
bool PreloadArg(RValue* a, int argc, int longCount, int position) {
  // `position` is the last slot of the long layout, so it is read only when the caller filled it.
  // For background_create_colour, longCount is 4 and position 3: four arguments read the flag from
  // a[3], three give true without touching that slot.
  return argc == longCount ? KXGetBool(a, position) : true;
}

// The create built-ins read every argument before they make the background:
// reading may run a struct's valueOf, and the call is then made again.
RESOURCE_HANDLER(F_BackgroundCreateColour) {
  BuiltinArgs<4> a(args, argc);
  const int32_t w = KXGetInt32Sat(a, 0), h = KXGetInt32Sat(a, 1);
  const uint32_t colour = KXGetUint32(a, 2);
  const bool preload = PreloadArg(a, argc, 4, 3);
  const int index = Background_Create();
  Resource_SetReal(result, index);
  // The index is already stored as the result, so the script gets it whatever happens while the
  // picture is filled in.
  if (CBackground* b = Background_Data(index)) b->CreateBlank(w, h, colour, preload);
}

RESOURCE_HANDLER(F_BackgroundCreateGradient) {
  BuiltinArgs<6> a(args, argc);
  const int32_t w = KXGetInt32Sat(a, 0), h = KXGetInt32Sat(a, 1);
  const uint32_t from = KXGetUint32(a, 2), to = KXGetUint32(a, 3);
  const int32_t kind = KXGetInt32Sat(a, 4);
  const bool preload = PreloadArg(a, argc, 6, 5);
  const int index = Background_Create();
  Resource_SetReal(result, index);
  if (CBackground* b = Background_Data(index)) b->CreateGradient(w, h, from, to, kind, preload);
}

RESOURCE_HANDLER(F_BackgroundReplace) {
  BuiltinArgs<5> a(args, argc);
  // Zero is stored first so that the error path below leaves a defined answer; only a successful
  // replace turns it into 1.
  Resource_SetReal(result, 0);
  const int32_t background = KXGetInt32Sat(a, 0);
  if (!Background_Exists(background)) {
    VM_Error("Trying to replace non-existing background.");
    // Without this return a missing index would go on to Background_Replace whenever VM_Error
    // comes back.
    return;
  }
  Resource_SetReal(result, Background_Replace(background, KXGetString(a, 1), KXGetBool(a, 2), KXGetBool(a, 3),
                                              PreloadArg(a, argc, 5, 4))
                               ? 1
                               : 0);
}

RESOURCE_HANDLER(F_BackgroundCreateFromScreen) {
  BuiltinArgs<7> a(args, argc);
  // Everything is read before the background is made and the screen
  // grabbed: reading may run a struct's valueOf.
  const int32_t x = KXGetInt32Sat(a, 0), y = KXGetInt32Sat(a, 1), w = KXGetInt32Sat(a, 2), h = KXGetInt32Sat(a, 3);
  // The flag slots exist only in calls of six or seven arguments. With any other count they are
  // left unread and the flags stay false.
  const bool flags = argc == 6 || argc == 7;
  const bool flag4 = flags && Resource_Positive(a, 4), flag5 = flags && Resource_Positive(a, 5);
  const bool flag6 = argc == 7 && Resource_Positive(a, 6);
  const int index = Background_Create();
  Resource_SetReal(result, index);
  CBackground* b = Background_Data(index);
  // The handler owns the grabbed bitmap and frees it on every way out, so CreateFromBitmap is only
  // lent the pointer and the background must not hold on to it.
  const std::unique_ptr<TBitmap> grabbed(GR_D3D_GrabScreenRect(x, y, w, h));
  // A failed grab leaves the new background in the table without a picture, and its index remains
  // the result.
  if (!grabbed || !b) return;
  // The two layouts differ in the last two parameters. With six arguments the third flag is fixed
  // at false and the last value is the opposite of flag4: a positive a[4] passes true first and
  // false last. With seven, the third flag comes from a[6] and the last value is false. Any other
  // count fills in nothing.
  if (argc == 6)
    b->CreateFromBitmap(grabbed.get(), flag4, flag5, false, !flag4);
  else if (argc == 7)
    b->CreateFromBitmap(grabbed.get(), flag4, flag5, flag6, false);
}

RESOURCE_HANDLER(F_BackgroundCreateFromSurface) {
  BuiltinArgs<8> a(args, argc);
  const int32_t surface = KXGetInt32Sat(a, 0), x = KXGetInt32Sat(a, 1), y = KXGetInt32Sat(a, 2), w = KXGetInt32Sat(a, 3),
                h = KXGetInt32Sat(a, 4);
  // The short layout has seven arguments and gets preload true; the eighth, when present, decides
  // it.
  const bool transparent = KXGetBool(a, 5), smooth = KXGetBool(a, 6), preload = PreloadArg(a, argc, 8, 7);
  const int index = Background_Create();
  Resource_SetReal(result, index);
  CBackground* b = Background_Data(index);
  const std::unique_ptr<TBitmap> grabbed(GR_Surface_GrabRect(surface, x, y, w, h));
  if (!grabbed || !b) return;
  // The last value is the opposite of `transparent` in both layouts, unlike the screen version,
  // where seven arguments fix it at false.
  b->CreateFromBitmap(grabbed.get(), transparent, smooth, preload, !transparent);
}

RESOURCE_HANDLER(F_BackgroundAdd) {
  BuiltinArgs<4> a(args, argc);
  // All arguments are converted before Background_Add is entered, so the rule of reading first
  // holds here without local copies.
  Resource_SetReal(result,
                   Background_Add(KXGetString(a, 0), KXGetBool(a, 1), KXGetBool(a, 2), PreloadArg(a, argc, 4, 3)));
}

RESOURCE_HANDLER(F_BackgroundAddAlpha) {
  BuiltinArgs<2> a(args, argc);
  Resource_SetReal(result, Background_AddAlpha(KXGetString(a, 0), KXGetBool(a, 1)));
}

RESOURCE_HANDLER(F_BackgroundReplaceAlpha) {
  BuiltinArgs<3> a(args, argc);
  Resource_SetReal(result, 0);
  const int32_t background = KXGetInt32Sat(a, 0);
  if (!Background_Exists(background)) {
    VM_Error("Trying to replace non-existing background.");
    return;
  }
  // Reached only for an existing background. The answer is 1 or 0 for success, not an index as in
  // F_BackgroundAddAlpha.
  Resource_SetReal(result, Background_ReplaceAlpha(background, KXGetString(a, 1), KXGetBool(a, 2)) ? 1 : 0);
}

RESOURCE_HANDLER(F_BackgroundDelete) {
  BuiltinArgs<1> a(args, argc);
  // Stays the answer if the background is missing or Background_Delete reports failure.
  Resource_SetReal(result, 0);
  const int32_t background = KXGetInt32Sat(a, 0);
  if (!Background_Exists(background)) {
    VM_Error("Trying to delete non-existing background.");
    return;
  }
  Resource_SetReal(result, Background_Delete(background) ? 1 : 0);
}

RESOURCE_HANDLER(F_BackgroundDuplicate) {
  BuiltinArgs<1> a(args, argc);
  // Failure is -1 here and not 0, because 0 can be the index of a real background.
  Resource_SetReal(result, -1);
  const int32_t background = KXGetInt32Sat(a, 0);
  if (!Background_Exists(background)) {
    VM_Error("Trying to duplicate non-existing background.");
    return;
  }
  Resource_SetReal(result, Background_Duplicate(background));
}

RESOURCE_HANDLER(F_BackgroundAssign) {
  BuiltinArgs<2> a(args, argc);
  // There is no existence test beforehand: whatever makes Background_Assign answer false ends in
  // this one error.
  if (!Background_Assign(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1))) VM_Error("Error assigning a background.");
}

RESOURCE_HANDLER(F_BackgroundSave) {
  BuiltinArgs<2> a(args, argc);
  const CBackground* b = BackgroundArg(a);
  const char* file = KXGetString(a, 1);
  // A null or empty file name raises the same error as a missing background, so the message alone
  // doesn't tell which argument was at fault.
  if (!b || !file || !*file) {
    VM_Error("Trying to save non-existing background bitmap.");
    return;
  }
  const CBitmap32* picture = b->GetBitmap();
  // A background without usable pixels gives a warning and not a script error, unlike a missing
  // background above.
  if (!picture || !picture->IsValid()) {
    Resource_Warning("background_save() failed - no bitmap data available\n");
    return;
  }
  // A failed write is reported on the console only; the script gets no error and no result from
  // this handler.
  if (!write_png_file(file, picture->GetPixels(), picture->GetWidth(), picture->GetHeight()))
    ErrorConsole->Output("background_save: unable to write \"%s\"\n", file ? file : "");
}

// ---- textures ----

void Flush(const CBackground* b) {
  // `b` must not be null, which the callers test first. A background without a device texture is
  // passed over silently.
  if (DeviceTexture* t = Resource_DeviceTextureOf(b->GetTexture())) Graphics_FlushTexture(t);
}
void Prefetch(const CBackground* b) {
  if (DeviceTexture* t = Resource_DeviceTextureOf(b->GetTexture())) Graphics_PrefetchTexture(t);
}

RESOURCE_HANDLER(F_BackgroundFlush) {
  BuiltinArgs<1> a(args, argc);
  // Zero is the answer whether or not the background is found; a missing one shows only in the
  // warning.
  Resource_SetReal(result, 0);
  const int32_t background = KXGetInt32Sat(a, 0);
  const CBackground* b = Background_Data(background);
  if (!b) {
    Resource_Warning("background_flush: Background id %d not found\n", background);
    return;
  }
  // Graphics_Flush has to come before the texture is let go, the same order as in
  // BackgroundTexturesMulti. Prefetching needs no such step.
  Graphics_Flush();
  Flush(b);
}

RESOURCE_HANDLER(F_BackgroundPrefetch) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, 0);
  const int32_t background = KXGetInt32Sat(a, 0);
  if (const CBackground* b = Background_Data(background))
    Prefetch(b);
  else
    Resource_Warning("background_prefetch: Background id %d not found\n", background);
}

// Serves both array built-ins: `flush` picks releasing or preparing, and `name` is the script name
// used in the warnings.
void BackgroundTexturesMulti(RValue* result, RValue* args, int argc, bool flush, const char* name) {
  BuiltinArgs<1> a(args, argc);
  // Remains the answer when the argument yields no array; reaching the end of the loop replaces it
  // with 0.
  Resource_SetReal(result, -1);
  RefDynamicArrayOfRValue* array = Resource_IndexArray(&a[0], name);
  if (!array) return;
  // Done once for the whole array and not per entry, before the first texture is released.
  if (flush) Graphics_Flush();
  for (int32_t i = 0; i < array->Length(); ++i) {
    int32_t background = -1;
    // An unusable entry or unknown index is skipped and the rest still runs. With entries 3, 99
    // and 5, where 99 doesn't exist, 3 and 5 are handled, one warning names 99 and the result is
    // 0.
    if (!Resource_IndexEntry(array, i, name, &background)) continue;
    const CBackground* b = Background_Data(background);
    if (!b)
      Resource_Warning("%s: Background id %d not found\n", name, background);
    else if (flush)
      Flush(b);
    else
      Prefetch(b);
  }
  Resource_SetReal(result, 0);
}

RESOURCE_HANDLER(F_BackgroundFlushMulti) {
  BackgroundTexturesMulti(result, args, argc, true, "background_flush_multi");
}
RESOURCE_HANDLER(F_BackgroundPrefetchMulti) {
  BackgroundTexturesMulti(result, args, argc, false, "background_prefetch_multi");
}

// Short names for the variant column of the table below.
constexpr auto Always = ResourceVariant::Always;
constexpr auto Gen8 = ResourceVariant::Gen8;
constexpr auto Gen7 = ResourceVariant::Gen7;

// The number is the argument count of that layout. A name listed under both Gen8 and Gen7 shares
// one handler and takes one argument more under Gen7: background_add has 3 and 4, matching the 4
// its handler passes to PreloadArg. When a layout changes, change the count here, the BuiltinArgs
// size and the `argc` tests together.
const ResourceFunction kBackgroundFunctions[] = {
    {"background_name", F_BackgroundGetName, 1, Always},
    {"background_get_name", F_BackgroundGetName, 1, Always},
    {"background_exists", F_BackgroundExists, 1, Always},
    {"background_get_width", F_BackgroundGetWidth, 1, Always},
    {"background_get_height", F_BackgroundGetHeight, 1, Always},
    {"background_get_transparent", F_BackgroundGetTransparent, 1, Always},
    {"background_get_smooth", F_BackgroundGetSmooth, 1, Always},
    {"background_get_preload", F_BackgroundGetPreload, 1, Always},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2, Always},
    {"background_create_color", F_BackgroundCreateColour, 3, Gen8},
    {"background_create_colour", F_BackgroundCreateColour, 3, Gen8},
    {"background_replace", F_BackgroundReplace, 4, Gen8},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6, Gen8},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7, Gen8},
    {"background_create_gradient", F_BackgroundCreateGradient, 5, Gen8},
    {"background_add", F_BackgroundAdd, 3, Gen8},
    {"background_add_background", Resource_Unsupported, 1, Gen8},
    {"background_replace_background", Resource_Unsupported, 2, Gen8},
    {"background_create_color", F_BackgroundCreateColour, 4, Gen7},
    {"background_create_colour", F_BackgroundCreateColour, 4, Gen7},
    {"background_replace", F_BackgroundReplace, 5, Gen7},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 7, Gen7},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 8, Gen7},
    {"background_create_gradient", F_BackgroundCreateGradient, 6, Gen7},
    {"background_add", F_BackgroundAdd, 4, Gen7},
    {"background_add_alpha", F_BackgroundAddAlpha, 2, Gen7},
    {"background_replace_alpha", F_BackgroundReplaceAlpha, 3, Gen7},
    {"background_delete", F_BackgroundDelete, 1, Always},
    {"background_duplicate", F_BackgroundDuplicate, 1, Always},
    {"background_assign", F_BackgroundAssign, 2, Always},
    {"background_save", F_BackgroundSave, 2, Always},
    {"background_prefetch", F_BackgroundPrefetch, 1, Always},
    {"background_prefetch_multi", F_BackgroundPrefetchMulti, 1, Always},
    {"background_flush", F_BackgroundFlush, 1, Always},
    {"background_flush_multi", F_BackgroundFlushMulti, 1, Always},
};

}  // namespace

// The way in from outside: the table and nearly all handlers are private to this file, so a new
// built-in is reachable from scripts only once it has a row there.
void Resource_RegisterBackgroundFunctions() { Resource_Register(kBackgroundFunctions); }
