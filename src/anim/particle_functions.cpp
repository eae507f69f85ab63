// The particle built-ins: each reads its arguments and calls one operation
// of the particle modules, which handle bad indices as they say; the
// handlers add no checks of their own. A built-in without a result leaves
// the result as the interpreter set it.
#include "anim/particle_effect.h"
#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "base/game_header.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "vm/code_function.h"

namespace {

#define PARTICLE_HANDLER(NAME) void NAME(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// Numbers that do not fit are clamped to the int32 range, so an oversized id or count stays
// oversized and does not wrap round to some other valid one.
inline int32_t I(RValue* a, int n) { return KXGetInt32Sat(a, n); }
// A colour: its 32 bits as the particle tables keep them.
inline int32_t C(RValue* a, int n) { return int32_t(KXGetUint32(a, n)); }
inline float F(RValue* a, int n) { return KXGetFloat(a, n); }
inline bool B(RValue* a, int n) { return KXGetBool(a, n); }

// ---- types ----------------------------------------------------------------------------
PARTICLE_HANDLER(F_PartTypeCreate) { Builtin_SetReal(result, ParticleType_Create()); }
PARTICLE_HANDLER(F_PartTypeDestroy) { ParticleType_Destroy(I(args, 0)); }
PARTICLE_HANDLER(F_PartTypeExists) { Builtin_SetBool(result, ParticleType_Exists(I(args, 0))); }
PARTICLE_HANDLER(F_PartTypeClear) { ParticleType_Clear(I(args, 0)); }
PARTICLE_HANDLER(F_PartTypeShape) { ParticleType_Shape(I(args, 0), I(args, 1)); }
PARTICLE_HANDLER(F_PartTypeSprite) { ParticleType_Sprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4)); }
// Minimum, maximum, increase per step and wiggle, the order that size, speed, direction and
// orientation share.
PARTICLE_HANDLER(F_PartTypeSize) { ParticleType_Size(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
PARTICLE_HANDLER(F_PartTypeScale) { ParticleType_Scale(I(args, 0), F(args, 1), F(args, 2)); }
PARTICLE_HANDLER(F_PartTypeLife) { ParticleType_Life(I(args, 0), I(args, 1), I(args, 2)); }
PARTICLE_HANDLER(F_PartTypeStep) { ParticleType_Step(I(args, 0), I(args, 1), I(args, 2)); }
PARTICLE_HANDLER(F_PartTypeDeath) { ParticleType_Death(I(args, 0), I(args, 1), I(args, 2)); }
PARTICLE_HANDLER(F_PartTypeSpeed) { ParticleType_Speed(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
PARTICLE_HANDLER(F_PartTypeDirection) {
  ParticleType_Direction(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
PARTICLE_HANDLER(F_PartTypeOrientation) {
  ParticleType_Orientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), B(args, 5));
}
PARTICLE_HANDLER(F_PartTypeGravity) { ParticleType_Gravity(I(args, 0), F(args, 1), F(args, 2)); }
PARTICLE_HANDLER(F_PartTypeColourMix) { ParticleType_ColourMix(I(args, 0), C(args, 1), C(args, 2)); }
// The components are ordinary numbers, not packed colours, so they are read with I: after the type
// come a minimum and a maximum for each of the three channels.
PARTICLE_HANDLER(F_PartTypeColourRGB) {
  ParticleType_ColourRGB(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
PARTICLE_HANDLER(F_PartTypeColourHSV) {
  ParticleType_ColourHSV(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
PARTICLE_HANDLER(F_PartTypeColour1) { ParticleType_Colour1(I(args, 0), C(args, 1)); }
PARTICLE_HANDLER(F_PartTypeColour2) { ParticleType_Colour2(I(args, 0), C(args, 1), C(args, 2)); }
PARTICLE_HANDLER(F_PartTypeColour3) { ParticleType_Colour3(I(args, 0), C(args, 1), C(args, 2), C(args, 3)); }
PARTICLE_HANDLER(F_PartTypeAlpha1) { ParticleType_Alpha1(I(args, 0), F(args, 1)); }
PARTICLE_HANDLER(F_PartTypeAlpha2) { ParticleType_Alpha2(I(args, 0), F(args, 1), F(args, 2)); }
PARTICLE_HANDLER(F_PartTypeAlpha3) { ParticleType_Alpha3(I(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
PARTICLE_HANDLER(F_PartTypeBlend) { ParticleType_Blend(I(args, 0), B(args, 1)); }

// ---- systems ----------------------------------------------------------------------------
PARTICLE_HANDLER(F_PartSystemCreate) { Builtin_SetReal(result, ParticleSystem_Create(-1, true)); }
PARTICLE_HANDLER(F_PartSystemDestroy) { ParticleSystem_Destroy(I(args, 0)); }
PARTICLE_HANDLER(F_PartSystemExists) { Builtin_SetBool(result, ParticleSystem_Exists(I(args, 0))); }
// Resets the whole system: particles and emitters go, and depth, position and the automatic flags
// return to their starting values. F_PartParticlesClear is the one that drops the particles alone.
PARTICLE_HANDLER(F_PartSystemClear) { ParticleSystem_Clear(I(args, 0)); }
PARTICLE_HANDLER(F_PartSystemDrawOrder) { ParticleSystem_SetDrawOrder(I(args, 0), B(args, 1)); }
// The depth is stored at once, but the system's place in the room changes only when the queued
// depth changes are flushed.
PARTICLE_HANDLER(F_PartSystemDepth) { ParticleSystem_SetDepth(I(args, 0), F(args, 1)); }
PARTICLE_HANDLER(F_PartSystemPosition) { ParticleSystem_SetPosition(I(args, 0), F(args, 1), F(args, 2)); }
PARTICLE_HANDLER(F_PartSystemAutomaticUpdate) { ParticleSystem_SetAutoUpdate(I(args, 0), B(args, 1)); }
PARTICLE_HANDLER(F_PartSystemAutomaticDraw) { ParticleSystem_SetAutoDraw(I(args, 0), B(args, 1)); }
PARTICLE_HANDLER(F_PartSystemUpdate) { ParticleSystem_Update(I(args, 0)); }
PARTICLE_HANDLER(F_PartSystemDrawit) { ParticleSystem_Draw(I(args, 0)); }

// Hands over the raw value and not a number, so that the hook decides what counts as naming a
// layer. Without a hook the answer is -1, which both callers take to mean that there is no such
// layer.
int32_t ResolveLayer(const RValue* arg) {
  const ParticleRoomHooks& hooks = ParticleSystem_RoomHooks();
  return hooks.resolveLayer ? hooks.resolveLayer(arg) : -1;
}

// Registered without padding: a call that leaves out `persistent` makes a
// system that dies with its room.
PARTICLE_HANDLER(F_PartSystemCreateLayer) {
  // Without padding a short call may bring no args[0] or args[1], so argc has to be tested before
  // either is touched.
  const int32_t layer = argc > 0 ? ResolveLayer(&args[0]) : -1;
  const bool persistent = argc > 1 && B(args, 1);
  // The -1 must be caught here: ParticleSystem_Create reads layer -1 as a request to be placed by
  // depth, and would make a system although the script named a layer that could not be resolved.
  Builtin_SetReal(result, layer == -1 ? -1 : ParticleSystem_Create(layer, persistent));
}
PARTICLE_HANDLER(F_PartSystemGetLayer) { Builtin_SetReal(result, ParticleSystem_GetLayer(I(args, 0))); }
PARTICLE_HANDLER(F_PartSystemLayer) {
  const int32_t ps = I(args, 0);
  const int32_t layer = ResolveLayer(&args[1]);
  // An unresolved layer has to stop here, since ParticleSystem_SetLayer takes the system off its
  // present layer before it looks up the new one. This way the system stays where it was.
  if (layer != -1) ParticleSystem_SetLayer(ps, layer);
  // The result is -1 whether the system moved or not, so a script that needs to know has to ask
  // part_system_get_layer.
  Builtin_SetReal(result, -1);
}

// ---- particles and emitters ----------------------------------------------------------------
PARTICLE_HANDLER(F_PartParticlesCreate) {
  ParticleSystem_CreateParticles(I(args, 0), F(args, 1), F(args, 2), I(args, 3), I(args, 4));
}
PARTICLE_HANDLER(F_PartParticlesCreateColour) {
  // The colour sits before the count, so the count is argument 5 here and not 4 as in the plain
  // variant.
  ParticleSystem_CreateParticlesColour(I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4), I(args, 5));
}
PARTICLE_HANDLER(F_PartParticlesClear) { ParticleSystem_ClearParticles(I(args, 0)); }
PARTICLE_HANDLER(F_PartParticlesCount) { Builtin_SetReal(result, ParticleSystem_ParticleCount(I(args, 0))); }
// The result is an index within this one system and has to be passed along with the system's id
// from then on. It is -1 when the system is missing.
PARTICLE_HANDLER(F_PartEmitterCreate) { Builtin_SetReal(result, ParticleEmitter_Create(I(args, 0))); }
PARTICLE_HANDLER(F_PartEmitterDestroy) { ParticleEmitter_Destroy(I(args, 0), I(args, 1)); }
PARTICLE_HANDLER(F_PartEmitterDestroyAll) { ParticleEmitter_DestroyAll(I(args, 0)); }
PARTICLE_HANDLER(F_PartEmitterExists) { Builtin_SetBool(result, ParticleEmitter_Exists(I(args, 0), I(args, 1))); }
PARTICLE_HANDLER(F_PartEmitterClear) { ParticleEmitter_Clear(I(args, 0), I(args, 1)); }
PARTICLE_HANDLER(F_PartEmitterRegion) {
  ParticleEmitter_Region(I(args, 0), I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                         I(args, 7));
}
// A negative number is a chance, not an error: -4 makes one particle on about a quarter of the
// calls.
PARTICLE_HANDLER(F_PartEmitterBurst) { ParticleEmitter_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }
// Stores the type and the number on the emitter; this call itself makes no particle.
PARTICLE_HANDLER(F_PartEmitterStream) { ParticleEmitter_Stream(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }

// ---- effects -------------------------------------------------------------------------------
PARTICLE_HANDLER(F_EffectCreateBelow) { Effect_Create(true, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4)); }
PARTICLE_HANDLER(F_EffectCreateAbove) {
  Effect_Create(false, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4));
}
PARTICLE_HANDLER(F_EffectClear) { Effect_Clear(); }

#undef PARTICLE_HANDLER

// One row per script name. American and British spellings, and short names such as
// part_type_color, are rows of their own that point to the same handler, so a change to a handler
// shows under all of its names.
struct ParticleBuiltin {
  const char* name;
  BuiltinFunctionHandler handler;
  // Passed to Code_Function_Add and, for rows built by the macros, also the padding count. It has
  // to cover the highest index the handler reads: F_PartTypeOrientation reads args[5] and is
  // listed with 6.
  int argc;
  // Rows with this set are not registered when newerRuntime is false.
  bool layerModeOnly;
};

// Every handler reads exactly its registered count, padded with undefined
// when a call passes fewer.
#define P(NAME, HANDLER, ARGC) {NAME, Builtin_Padded<HANDLER, ARGC>, ARGC, false}
// Handler and count are template arguments, so each pair gets its own padding wrapper at compile
// time. part_system_create_layer is written out without a macro because its handler recognises a
// short call by argc.
#define L(NAME, HANDLER, ARGC) {NAME, Builtin_Padded<HANDLER, ARGC>, ARGC, true}
// clang-format off
const ParticleBuiltin kParticleBuiltins[] = {
    P("part_type_create", F_PartTypeCreate, 0),
    P("part_type_destroy", F_PartTypeDestroy, 1),
    P("part_type_exists", F_PartTypeExists, 1),
    P("part_type_clear", F_PartTypeClear, 1),
    P("part_type_shape", F_PartTypeShape, 2),
    P("part_type_sprite", F_PartTypeSprite, 5),
    P("part_type_size", F_PartTypeSize, 5),
    P("part_type_scale", F_PartTypeScale, 3),
    P("part_type_life", F_PartTypeLife, 3),
    P("part_type_step", F_PartTypeStep, 3),
    P("part_type_death", F_PartTypeDeath, 3),
    P("part_type_speed", F_PartTypeSpeed, 5),
    P("part_type_direction", F_PartTypeDirection, 5),
    P("part_type_orientation", F_PartTypeOrientation, 6),
    P("part_type_gravity", F_PartTypeGravity, 3),
    P("part_type_color_mix", F_PartTypeColourMix, 3),
    P("part_type_color_rgb", F_PartTypeColourRGB, 7),
    P("part_type_color_hsv", F_PartTypeColourHSV, 7),
    P("part_type_color1", F_PartTypeColour1, 2),
    P("part_type_color2", F_PartTypeColour2, 3),
    P("part_type_color3", F_PartTypeColour3, 4),
    P("part_type_color", F_PartTypeColour3, 4),
    P("part_type_colour_mix", F_PartTypeColourMix, 3),
    P("part_type_colour_rgb", F_PartTypeColourRGB, 7),
    P("part_type_colour_hsv", F_PartTypeColourHSV, 7),
    P("part_type_colour1", F_PartTypeColour1, 2),
    P("part_type_colour2", F_PartTypeColour2, 3),
    P("part_type_colour3", F_PartTypeColour3, 4),
    P("part_type_colour", F_PartTypeColour3, 4),
    P("part_type_alpha1", F_PartTypeAlpha1, 2),
    P("part_type_alpha2", F_PartTypeAlpha2, 3),
    P("part_type_alpha3", F_PartTypeAlpha3, 4),
    P("part_type_alpha", F_PartTypeAlpha3, 4),
    P("part_type_blend", F_PartTypeBlend, 2),
    P("part_system_create", F_PartSystemCreate, 0),
    P("part_system_destroy", F_PartSystemDestroy, 1),
    P("part_system_exists", F_PartSystemExists, 1),
    P("part_system_clear", F_PartSystemClear, 1),
    P("part_system_draw_order", F_PartSystemDrawOrder, 2),
    P("part_system_depth", F_PartSystemDepth, 2),
    P("part_system_position", F_PartSystemPosition, 3),
    P("part_system_automatic_update", F_PartSystemAutomaticUpdate, 2),
    P("part_system_automatic_draw", F_PartSystemAutomaticDraw, 2),
    P("part_system_update", F_PartSystemUpdate, 1),
    P("part_system_drawit", F_PartSystemDrawit, 1),
    {"part_system_create_layer", F_PartSystemCreateLayer, 2, true},
    L("part_system_get_layer", F_PartSystemGetLayer, 1),
    L("part_system_layer", F_PartSystemLayer, 2),
    P("part_particles_create", F_PartParticlesCreate, 5),
    P("part_particles_create_color", F_PartParticlesCreateColour, 6),
    P("part_particles_create_colour", F_PartParticlesCreateColour, 6),
    P("part_particles_clear", F_PartParticlesClear, 1),
    P("part_particles_count", F_PartParticlesCount, 1),
    P("part_emitter_create", F_PartEmitterCreate, 1),
    P("part_emitter_destroy", F_PartEmitterDestroy, 2),
    P("part_emitter_destroy_all", F_PartEmitterDestroyAll, 1),
    P("part_emitter_exists", F_PartEmitterExists, 2),
    P("part_emitter_clear", F_PartEmitterClear, 2),
    P("part_emitter_region", F_PartEmitterRegion, 8),
    P("part_emitter_burst", F_PartEmitterBurst, 4),
    P("part_emitter_stream", F_PartEmitterStream, 4),
    P("effect_create_below", F_EffectCreateBelow, 5),
    P("effect_create_above", F_EffectCreateAbove, 5),
    P("effect_clear", F_EffectClear, 0),
};
// clang-format on
#undef P
#undef L

}  // namespace

// newerRuntime is read once, as the rows are added, so it has to be final by then: a later change
// would neither add nor remove the layer built-ins.
void InitParticleFunctions() {
  // The registrar runs after the game header has set the mode.
  for (const ParticleBuiltin& b : kParticleBuiltins)
    if (!b.layerModeOnly || g_GameHeader.newerRuntime) Code_Function_Add(b.name, b.handler, b.argc);
}
