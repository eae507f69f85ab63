// The GPU state built-ins: one getter and one setter per render-state and
// sampler-state family (the sampler ones with "_ext" forms for one stage),
// the whole state pushed, popped, and copied into and out of a ds_map, and
// draw_flush, draw_texture_flush and draw_enable_alphablend. Each handler
// checks the argument count it expects and reports a wrong one with its own
// message, leaving the state as it was.
#include "gfx/graphics_3d.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/game_header.h"
#include "base/saturate.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "gfx/graphics_core.h"
#include "gfx/render_state_manager.h"
#include "gfx/script_arrays.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "value/stored_conversion.h"
#include "vm/code_function.h"
#include "vm/vm_debug.h"

namespace {

// Shared signature of the script handlers below: the answer goes into result and argc counts the
// values in args. The two object pointers are left unnamed because no handler here uses them. It
// can follow a template line, which is how the family handlers are stamped out.
#define GPU_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// The state is one global manager, so what one handler sets is what the getters, the push and pop
// pair and the ds_map copies see.
CRenderStateManager& States() { return g_RenderStateManager; }

// Render and sampler states are stored as 32-bit integers, so a float state is kept as its bit
// pattern, not its rounded value: 1.0f is stored as 0x3F800000. memcpy does this without breaking
// the aliasing rules. BitsFloat is the exact inverse.
int32_t FloatBits(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i;
}

// Turns a stored word back into the float that FloatBits packed. Use it just for states written
// that way; an integer state read through it gives a meaningless number.
float BitsFloat(int32_t i) {
  float f;
  std::memcpy(&f, &i, 4);
  return f;
}

// A number for an integer state: a 32-bit word (Saturate_ToWord32), so an
// unsigned number such as a colour word comes back as it went out.
int32_t StateWord(double d) { return int32_t(Saturate_ToWord32(d)); }

// An array argument's elements read as reals; false (nothing read) unless
// it is an array whose length passes.
bool ArrayOfReals(const RValue* v, double* out, int minimum, int maximum) {
  // The kind is tested before pArray is used, and an array value without an array behind it is
  // refused too.
  if (v->Kind() != KIND_ARRAY || !v->pArray) return false;
  // The length is checked before any element is converted, so an array of the wrong size is
  // refused without running a valueOf.
  const int32_t n = v->pArray->Length();
  if (n < minimum || n > maximum) return false;
  // (from copies where an element is a struct: its valueOf may resize the array)
  std::vector<double> reals;
  // The reals are gathered in a local vector first, so a failed read leaves out untouched.
  if (!ScriptArray_ReadReals(v, &reals, minimum)) return false;
  // Exactly minimum values are written, whatever the array's length: extra elements are dropped,
  // and if fewer reals came back than the length check promised, the rest become 0.
  for (int i = 0; i < minimum; ++i) out[i] = size_t(i) < reals.size() ? reals[size_t(i)] : 0.0;
  return true;
}

// The arguments of the setters that take either `count` values or one array
// of them (at least `count` elements, at most `maximum`): the reals, or
// false after the built-in's message.
bool ValuesOrArray(int argc, RValue* args, int count, int maximum, double* out, const char* countMessage,
                   const char* arrayMessage) {
  // The separate-values form is tested first. The callers pass a count of 2 or 4, so it can't be
  // confused with the one-array form, where argc is 1.
  if (argc == count) {
    for (int i = 0; i < count; ++i) out[i] = KXGetReal(args, i);
    return true;
  }
  // Two different messages: this one for a wrong number of arguments, the one below for a single
  // argument that is no array or has the wrong length. In both cases the caller returns without
  // touching a state.
  if (argc != 1) {
    VM_Error("%s", countMessage);
    return false;
  }
  if (!ArrayOfReals(&args[0], out, count, maximum)) {
    VM_Error("%s", arrayMessage);
    return false;
  }
  return true;
}

// ---- render-state families with one value ----

enum ValueKind : uint8_t { kReadInt, kReadBool };
// kAnswerFlag folds every non-zero word to 1; kAnswerValue hands back the stored word as an
// unsigned number.
enum AnswerKind : uint8_t { kAnswerFlag, kAnswerValue };

// One row per simple render state. read picks how the setter converts its argument and answer how
// the getter reports the word. A row's position is the template argument used in kEntries (0 for
// blendenable up to 6 for alphatestref), so inserting or reordering rows means renumbering those
// entries as well.
struct RenderFamily {
  int state;
  ValueKind read;
  AnswerKind answer;
  const char* setMessage;
  const char* getMessage;
};

// "true\false" holds a form feed, as the messages always have.
constexpr RenderFamily kRenderFamilies[] = {
    {kRS_AlphaBlendEnable, kReadInt, kAnswerFlag,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true\false parameter)",
     "gpu_get_blendenable() - shouldn't take any arguments"},
    {kRS_ZEnable, kReadInt, kAnswerFlag,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true\false parameter)",
     "gpu_get_ztestenable() - shouldn't take any arguments"},
    {kRS_ZFunc, kReadInt, kAnswerValue, "gpu_set_zfunc() - should be passed a single parameter",
     "gpu_get_zfunc() - shouldn't take any arguments"},
    {kRS_ZWriteEnable, kReadBool, kAnswerFlag,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\false parameter)",
     "gpu_get_zwriteenable() - shouldn't take any arguments"},
    {kRS_CullMode, kReadInt, kAnswerValue, "gpu_set_cullmode() - should be passed a single parameter",
     "gpu_get_cullmode() - shouldn't take any arguments"},
    {kRS_AlphaTestEnable, kReadBool, kAnswerFlag,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\false parameter)",
     "gpu_get_alphatestenable() - shouldn't take any arguments"},
    {kRS_AlphaRef, kReadInt, kAnswerValue,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)",
     "gpu_get_alphatestref() - shouldn't take any arguments"},
};

// One setter serves the whole of kRenderFamilies, with the row fixed at compile time, since a
// handler is a plain function with no room for a row argument. Its answer is -1 on success as well
// as after a wrong count, so a script can't tell the two apart by it.
template <int I>
GPU_BUILTIN(F_SetRenderFamily) {
  const RenderFamily& f = kRenderFamilies[I];
  Builtin_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("%s", f.setMessage);
    return;
  }
  // A kReadBool row stores exactly 0 or 1, while a kReadInt row stores the number as given:
  // blendenable set to 2 keeps 2 in the state, though its getter still answers 1.
  States().SetRenderState(f.state, f.read == kReadBool ? (KXGetBool(args, 0) ? 1 : 0) : KXGetInt32Sat(args, 0));
}

// The getter for the same rows. The answer is set to 0 before the count is checked, so a call with
// arguments reports its error and yields 0.
template <int I>
GPU_BUILTIN(F_GetRenderFamily) {
  (void)args;
  const RenderFamily& f = kRenderFamilies[I];
  Builtin_SetReal(result, 0);
  if (argc != 0) {
    VM_Error("%s", f.getMessage);
    return;
  }
  // Going through uint32_t keeps words with the top bit set positive: a stored -1 is answered as
  // 4294967295.
  const uint32_t v = uint32_t(States().GetRenderState(f.state));
  Builtin_SetReal(result, f.answer == kAnswerFlag ? (v != 0 ? 1 : 0) : double(v));
}

// ---- fog, blend modes and the colour mask ----

GPU_BUILTIN(F_GpuSetFog) {
  // Takes enable, colour, start and end, either as four values or as one array of exactly four.
  Builtin_SetReal(result, -1);
  double v[4];
  if (!ValuesOrArray(argc, args, 4, 4, v,
                     "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                     "gpu_set_fog() - invalid array (must be 4 values)"))
    return;
  const int32_t enable = StateWord(v[0]);
  States().SetRenderState(kRS_FogEnable, enable);
  // Turning fog off leaves the colour and the distances as they were, so they are still there to
  // be read by gpu_get_fog; the other three arguments are ignored.
  if (enable == 0) return;
  // The colour keeps its low 24 bits and gets a top byte of 255: 0x0000FF is stored as 0xFF0000FF.
  States().SetRenderState(kRS_FogColour, int32_t((uint32_t(StateWord(v[1])) & 0xFFFFFFu) | 0xFF000000u));
  // The distances are float states, stored as bit patterns and unpacked by BitsFloat in
  // F_GpuGetFog.
  States().SetRenderState(kRS_FogStart, FloatBits(float(v[2])));
  States().SetRenderState(kRS_FogEnd, FloatBits(float(v[3])));
}

GPU_BUILTIN(F_GpuGetFog) {
  (void)argc, (void)args;
  // Same order as the setter takes, so the array can be passed straight back to gpu_set_fog. The
  // colour includes the top byte the setter added: 255 set there comes back as 4278190335, and the
  // setter masks that byte off again.
  MakeRealArray(result, 4, States().GetRenderState(kRS_FogEnable) != 0 ? 1.0 : 0.0,
                double(uint32_t(States().GetRenderState(kRS_FogColour))),
                double(BitsFloat(States().GetRenderState(kRS_FogStart))),
                double(BitsFloat(States().GetRenderState(kRS_FogEnd))));
}

// Writes the five blend states together. A setter that left out the alpha factors or the separate
// flag would inherit them from an earlier gpu_set_blendmode_ext_sepalpha call.
void SetBlend(int source, int destination, int sourceAlpha, int destinationAlpha, int separate) {
  States().SetRenderState(kRS_SrcBlend, source);
  States().SetRenderState(kRS_DestBlend, destination);
  States().SetRenderState(kRS_SrcBlendAlpha, sourceAlpha);
  States().SetRenderState(kRS_DestBlendAlpha, destinationAlpha);
  States().SetRenderState(kRS_SeparateAlphaBlendEnable, separate);
}

GPU_BUILTIN(F_GpuSetBlendmode) {
  Builtin_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("gpu_set_blendmode() - should be passed a single parameter");
    return;
  }
  // Mode 0 and any number without a case below fall back to the factors 5 and 6. Mode 1 gives 5
  // and 2, mode 2 gives 5 and 4, mode 3 gives 1 and 4; F_GpuGetBlendmode has the same pairs in
  // reverse, so a new mode must go in both.
  int source = 5, destination = 6;
  switch (KXGetInt32Sat(args, 0)) {
    case 1: destination = 2; break;
    case 2: destination = 4; break;
    case 3: source = 1, destination = 4; break;
    default: break;
  }
  SetBlend(source, destination, source, destination, 0);
}

GPU_BUILTIN(F_GpuGetBlendmode) {
  (void)args;
  Builtin_SetReal(result, -1);
  if (argc != 0) {
    VM_Error("gpu_get_blendmode() - shouldn't take any arguments");
    return;
  }
  // Works the mode out from the factors in force, as the mode number itself isn't stored. Factors
  // set through gpu_set_blendmode_ext therefore answer with a mode too when they match one.
  const int s = States().GetRenderState(kRS_SrcBlend), d = States().GetRenderState(kRS_DestBlend);
  // Alpha factors that differ from the colour ones belong to no simple mode, so the -1 set above
  // stands. The separate flag isn't consulted, just the factors.
  if (s != States().GetRenderState(kRS_SrcBlendAlpha) || d != States().GetRenderState(kRS_DestBlendAlpha)) return;
  int mode = -1;
  // For example source 5 with destination 4 is mode 2, and source 1 with destination 4 is mode 3;
  // source 5 with destination 5 matches nothing and gives -1.
  if (s == 5) mode = d == 2 ? 1 : d == 4 ? 2 : d == 6 ? 0 : -1;
  else if (s == 1 && d == 4) mode = 3;
  Builtin_SetReal(result, mode);
}

GPU_BUILTIN(F_GpuSetBlendmodeExt) {
  Builtin_SetReal(result, -1);
  double v[2];
  // The maximum is INT32_MAX here, so an array longer than two is accepted and its first two
  // elements are used. The four-value setters insist on exactly four.
  if (!ValuesOrArray(argc, args, 2, INT32_MAX, v, "gpu_set_blendmode_ext() - should be passed two parameters",
                     "gpu_set_blendmode_ext() - invalid array (must be 2 values)"))
    return;
  // The colour factors are repeated for alpha, which is also what lets F_GpuGetBlendmode recognise
  // the pair.
  SetBlend(StateWord(v[0]), StateWord(v[1]), StateWord(v[0]), StateWord(v[1]), 0);
}

GPU_BUILTIN(F_GpuSetBlendmodeExtSepalpha) {
  Builtin_SetReal(result, -1);
  double v[4];
  if (!ValuesOrArray(argc, args, 4, 4, v, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                     "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"))
    return;
  // Sets the separate flag, the one setter here that does; the next gpu_set_blendmode or
  // gpu_set_blendmode_ext clears it again.
  SetBlend(StateWord(v[0]), StateWord(v[1]), StateWord(v[2]), StateWord(v[3]), 1);
}

// The blend-state getters: count and states of the answer (one state: a
// number; more: an array).
template <int Count, int S0, int S1 = 0, int S2 = 0, int S3 = 0>
void BlendAnswer(RValue* result, int argc, const char* message) {
  // What a wrong argument count leaves behind: 0 for the single-state getters, -1 for the array
  // ones.
  Builtin_SetReal(result, Count == 1 ? 0 : -1);
  if (argc != 0) {
    VM_Error("%s", message);
    return;
  }
  const auto v = [](int s) { return double(uint32_t(States().GetRenderState(s))); };
  // Count is known at compile time, so just one branch is built per getter, and the state
  // parameters left at their default 0 are not read.
  if constexpr (Count == 1) Builtin_SetReal(result, v(S0));
  else if constexpr (Count == 2) MakeRealArray(result, 2, v(S0), v(S1));
  else MakeRealArray(result, 4, v(S0), v(S1), v(S2), v(S3));
}

GPU_BUILTIN(F_GpuGetBlendmodeExt) {
  (void)args;
  // Source before destination, the order gpu_set_blendmode_ext takes, so the array can be handed
  // back to it.
  BlendAnswer<2, kRS_SrcBlend, kRS_DestBlend>(result, argc, "gpu_get_blendmode_ext() - shouldn't take any arguments");
}
GPU_BUILTIN(F_GpuGetBlendmodeExtSepalpha) {
  (void)args;
  // The array fits gpu_set_blendmode_ext_sepalpha. Passing it back turns the separate flag on,
  // even if the factors came from a plain blend mode.
  BlendAnswer<4, kRS_SrcBlend, kRS_DestBlend, kRS_SrcBlendAlpha, kRS_DestBlendAlpha>(
      result, argc, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments");
}
GPU_BUILTIN(F_GpuGetBlendmodeSrc) {
  (void)args;
  BlendAnswer<1, kRS_SrcBlend>(result, argc, "gpu_get_blendmode_src() - shouldn't take any arguments");
}
GPU_BUILTIN(F_GpuGetBlendmodeDest) {
  (void)args;
  BlendAnswer<1, kRS_DestBlend>(result, argc, "gpu_get_blendmode_dest() - shouldn't take any arguments");
}
GPU_BUILTIN(F_GpuGetBlendmodeSrcalpha) {
  (void)args;
  BlendAnswer<1, kRS_SrcBlendAlpha>(result, argc, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments");
}
GPU_BUILTIN(F_GpuGetBlendmodeDestalpha) {
  (void)args;
  BlendAnswer<1, kRS_DestBlendAlpha>(result, argc, "gpu_get_blendmode_destalpha() - shouldn't take any arguments");
}

GPU_BUILTIN(F_GpuSetColourwriteenable) {
  Builtin_SetReal(result, -1);
  double v[4];
  if (!ValuesOrArray(argc, args, 4, 4, v, "gpu_set_colourwriteenable() - should be passed four parameters",
                     "gpu_set_colourwriteenable() - invalid array (must be 4 values)"))
    return;
  int mask = 0;
  // Argument i becomes bit i, with any non-zero word counting as on: (1, 0, 1, 1) gives 1 + 4 + 8
  // = 13.
  for (int i = 0; i < 4; ++i) mask |= (StateWord(v[i]) != 0 ? 1 : 0) << i;
  States().SetRenderState(kRS_ColourWriteEnable, mask);
}

GPU_BUILTIN(F_GpuGetColourwriteenable) {
  (void)args;
  Builtin_SetReal(result, 0);
  if (argc != 0) {
    VM_Error("gpu_get_colorwriteenable_r() - shouldn't take any arguments");
    return;
  }
  const int mask = States().GetRenderState(kRS_ColourWriteEnable);
  // Unpacks the bits in the setter's order: a mask of 13 comes back as [1, 0, 1, 1].
  MakeRealArray(result, 4, double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1),
                double((mask >> 3) & 1));
}

// ---- sampler-state families ----

enum SamplerKind : uint8_t { kSamplerFilter, kSamplerRepeat, kSamplerInt, kSamplerFloat, kSamplerAniso };

// One row per sampler state. kind decides how a value is converted on the way in
// (SetSamplerFamily), on the way out (SamplerAnswer) and what is answered when no stage is read
// (SamplerInitial). The plain and the one-stage forms have their own messages.
struct SamplerFamily {
  int state;
  SamplerKind kind;
  const char* setMessage;
  const char* setExtMessage;
  const char* getMessage;
  const char* getExtMessage;
};

// The rows are found by position through the kFamily constants below, so both lists must be kept
// in the same order.
constexpr SamplerFamily kSamplerFamilies[] = {
    {kSS_MagFilter, kSamplerFilter, "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)",
     "gpu_get_texfilter() - shouldn't take any arguments",
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {kSS_AddressU, kSamplerRepeat, "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
     "gpu_get_texrepeat() - shouldn't take any arguments",
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {kSS_MipFilter, kSamplerInt, "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
     "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {kSS_MipBias, kSamplerFloat, "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
     "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {kSS_MinMip, kSamplerFloat, "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
     "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {kSS_MaxMip, kSamplerFloat, "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
     "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index"},
    {kSS_MaxAniso, kSamplerAniso, "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
     "gpu_get_texmaxaniso() - shouldn't take any parameters", "gpu_get_texmaxaniso_ext() - should take stage index"},
    {kSS_MipEnable, kSamplerInt, "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)",
     "gpu_get_texmipenable() - shouldn't take any parameters",
     "gpu_get_texmipenable_ext() - should take stage index"},
};
// Indices into kSamplerFamilies, used as the template arguments in kEntries. A constant out of
// step with its row would make a built-in change another sampler state without any error.
enum : int { kFamilyFilter, kFamilyRepeat, kFamilyMipFilter, kFamilyMipBias, kFamilyMinMip, kFamilyMaxMip,
             kFamilyMaxAniso, kFamilyMipEnable };

// The setter's value read from args[index] and written to the stages in
// [first, last].
void SetSamplerFamily(const SamplerFamily& f, RValue* args, int index, int first, int last) {
  int32_t value = 0;
  switch (f.kind) {
    case kSamplerFilter: value = KXGetBool(args, index) ? 1 : 0; break;
    // Repeat is stored inverted: true becomes 0 and false becomes 1. SamplerAnswer turns it back.
    case kSamplerRepeat: value = KXGetBool(args, index) ? 0 : 1; break;
    case kSamplerFloat: value = FloatBits(KXGetFloat(args, index)); break;
    case kSamplerInt: value = KXGetInt32Sat(args, index); break;
    case kSamplerAniso:
      value = KXGetInt32Sat(args, index);
      // A value such as 0 or 17 is reported on the console, not as a script error, and the return
      // comes before the loop, so no stage is changed.
      if (value < 1 || value > 16) {
        ErrorConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
        return;
      }
      break;
  }
  // Both ends are included: the plain setters pass 0 to 7, the "_ext" ones the same stage twice.
  // The value has been converted once before the loop, so a valueOf isn't run again per stage.
  for (int stage = first; stage <= last; ++stage) {
    States().SetSamplerState(stage, f.state, value);
    // Filtering sets magnification and minification; repeat both directions.
    if (f.kind == kSamplerFilter) States().SetSamplerState(stage, kSS_MinFilter, value);
    // The getter reads the U direction alone, so this second write is what keeps its answer true
    // for V as well.
    if (f.kind == kSamplerRepeat) States().SetSamplerState(stage, kSS_AddressV, value);
  }
}

// Reads back what SetSamplerFamily stored, from the family's own state: magnification for the
// filter and U for repeat, without looking at the paired state.
double SamplerAnswer(const SamplerFamily& f, int stage) {
  const int32_t v = States().GetSamplerState(stage, f.state);
  switch (f.kind) {
    // Just the word 1 counts as filtering on. gpu_set_state can store other words here, and those
    // are answered as 0.
    case kSamplerFilter: return v == 1 ? 1 : 0;
    case kSamplerRepeat: return v == 0 ? 1 : 0;
    case kSamplerFloat: return double(BitsFloat(v));
    default: return double(uint32_t(v));
  }
}

// The getters' answer before and without a stage: 0 for the filter and
// repeat families, -1 for the others.
double SamplerInitial(const SamplerFamily& f) { return f.kind == kSamplerFilter || f.kind == kSamplerRepeat ? 0 : -1; }

// The plain setter writes all eight stages, 0 to 7, replacing anything an "_ext" call had set for
// a single one.
template <int I>
GPU_BUILTIN(F_SetSampler) {
  const SamplerFamily& f = kSamplerFamilies[I];
  Builtin_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("%s", f.setMessage);
    return;
  }
  SetSamplerFamily(f, args, 0, 0, 7);
}

template <int I>
GPU_BUILTIN(F_SetSamplerExt) {
  const SamplerFamily& f = kSamplerFamilies[I];
  Builtin_SetReal(result, -1);
  if (argc != 2) {
    VM_Error("%s", f.setExtMessage);
    return;
  }
  // As an unsigned number a negative stage becomes huge, -1 turning into 4294967295, so the one
  // comparison below refuses both ends of the range.
  const uint32_t stage = uint32_t(KXGetInt32Sat(args, 0));
  // A stage above 7 is ignored without a message, and the value in args[1] isn't read then.
  if (stage <= 7) SetSamplerFamily(f, args, 1, int(stage), int(stage));
}

template <int I>
GPU_BUILTIN(F_GetSampler) {
  (void)args;
  const SamplerFamily& f = kSamplerFamilies[I];
  Builtin_SetReal(result, SamplerInitial(f));
  if (argc != 0) {
    VM_Error("%s", f.getMessage);
    return;
  }
  // Stage 0 speaks for the others. After an "_ext" setter has changed another stage,
  // F_GetSamplerExt is needed to see it.
  Builtin_SetReal(result, SamplerAnswer(f, 0));
}

template <int I>
GPU_BUILTIN(F_GetSamplerExt) {
  const SamplerFamily& f = kSamplerFamilies[I];
  Builtin_SetReal(result, SamplerInitial(f));
  if (argc != 1) {
    VM_Error("%s", f.getExtMessage);
    return;
  }
  const uint32_t stage = uint32_t(KXGetInt32Sat(args, 0));
  // For a stage out of range the SamplerInitial answer stays: 0 for filter and repeat, -1 for the
  // rest.
  if (stage <= 7) Builtin_SetReal(result, SamplerAnswer(f, int(stage)));
}

// ---- the whole state ----

GPU_BUILTIN(F_GpuPushState) {
  (void)result, (void)argc, (void)args;
  // Neither push nor pop checks its argument count or writes an answer; the saved states are kept
  // by the manager.
  States().Push();
}

GPU_BUILTIN(F_GpuPopState) {
  (void)result, (void)argc, (void)args;
  States().Pop();
}

// How a state word appears in the map; ValueBits is its inverse, so a map from gpu_get_state
// restores the same words through gpu_set_state.
double StateNumber(int32_t bits, bool isFloat) { return isFloat ? double(BitsFloat(bits)) : double(uint32_t(bits)); }

GPU_BUILTIN(F_GpuGetState) {
  (void)argc, (void)args;
  // Held until the handler returns, so the map pointer is used under the lock from the lookup
  // through the last key added.
  DSLock lock;
  // A new map is made by each call. It isn't destroyed here: its index is the answer, and the
  // script has to destroy the map when done.
  const int32_t index = DS_MapCreateFromPairs(0);
  CDS_Map* map = DS_MapGet(index);
  if (!map) return;
  for (const RenderStateKey& k : g_RenderStateKeys)
    map->AddStringKey(k.name, StateNumber(States().GetRenderState(k.state), k.isFloat), nullptr);
  for (const RenderStateKey& k : g_SamplerStateKeys)
    for (int stage = 0; stage < 8; ++stage) {
      char key[256];
      // Sampler keys are the state's name with the stage digit appended, 0 to 7, which gives eight
      // keys per sampler state. FindStateKey takes them apart again.
      std::snprintf(key, sizeof key, "%s%d", k.name, stage);
      map->AddStringKey(key, StateNumber(States().GetSamplerState(stage, k.state), k.isFloat), nullptr);
    }
  Builtin_SetReal(result, index);
}

// Picks the storage form by the state's type: 1.5 for a float state becomes the bits 0x3FC00000,
// while an integer state goes through StateWord.
int32_t ValueBits(double d, bool isFloat) { return isFloat ? FloatBits(float(d)) : StateWord(d); }

// A state key of the map: which render state, or which sampler state of
// which stage (-1: no state).
struct StateOfKey {
  // Points into one of the two global key tables and isn't owned; null means the map key names no
  // state.
  const RenderStateKey* key = nullptr;
  int stage = -1;  // -1: a render state
};
// Render-state names must match in full and are tried first; sampler names are matched as a prefix
// followed by the stage number. A key that isn't a string or matches nothing gives an empty
// answer, which gpu_set_state skips.
StateOfKey FindStateKey(const RValue& name) {
  if (name.Kind() != KIND_STRING) return {};
  const char* key = name.GetString();
  if (!key) return {};
  for (const RenderStateKey& k : g_RenderStateKeys)
    if (std::strcmp(key, k.name) == 0) return {&k, -1};
  for (const RenderStateKey& k : g_SamplerStateKeys) {
    const size_t n = std::strlen(k.name);
    // The first sampler name that is a prefix of the key settles the search, since both branches
    // after the digits return.
    if (std::strncmp(key, k.name, n) != 0) continue;
    long stage = 0;
    // Stopping once stage reaches 1000 keeps a long run of digits from overflowing. A name with no
    // digits means stage 0, "12" after the name gives 12 and is refused below, and characters
    // after the digits are ignored.
    for (const char* p = key + n; *p >= '0' && *p <= '9' && stage < 1000; ++p) stage = stage * 10 + (*p - '0');
    if (stage <= 7) return {&k, int(stage)};
    return {};
  }
  return {};
}

GPU_BUILTIN(F_GpuSetState) {
  Builtin_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("gpu_set_state() - wrong number of arguments - should take ds_map");
    return;
  }
  const int32_t index = KXGetInt32Sat(args, 0);
  // The map's entries are copied and their values converted with the map
  // let go: a value's valueOf may change or destroy it.
  std::vector<StateOfKey> states;
  // Runs in step with states: value i belongs to states[i]. Both are added to in the same pass of
  // the loop below, after the check for unknown keys, and must stay that way.
  StoredReals values;
  {
    // The lock covers the lookup and the copying and ends with this block, before any value is
    // converted.
    DSLock lock;
    const CDS_Map* map = DS_MapGet(index);
    if (!map) {
      VM_Error("gpu_set_state() - ds_map index is invalid");
      return;
    }
    const CDS_Map::Entries entries(*map);
    states.reserve(entries.Size());
    values.Reserve(entries.Size());
    for (size_t i = 0; i < entries.Size(); ++i) {
      const StateOfKey s = FindStateKey(entries.Key(i));
      // Keys that name no state are passed over silently, so a map may carry other entries; states
      // the map doesn't mention keep their values.
      if (!s.key) continue;
      states.push_back(s);
      values.Add(&entries.Value(i));
    }
  }
  // The conversion comes before the first state is written, so script code run by a valueOf still
  // sees the old state and not a half-applied one.
  values.Convert(StoredReals::AS_VALUE);
  for (size_t i = 0; i < states.size(); ++i) {
    const int32_t bits = ValueBits(values.Real(i), states[i].key->isFloat);
    // A stage of -1 marks a render state; 0 to 7 is a sampler stage.
    if (states[i].stage < 0)
      States().SetRenderState(states[i].key->state, bits);
    else
      States().SetSamplerState(states[i].stage, states[i].key->state, bits);
  }
}

// ---- drawing ----

GPU_BUILTIN(F_DrawFlush) {
  (void)argc, (void)args;
  Builtin_SetReal(result, 0);
  Graphics_Flush();
}

GPU_BUILTIN(F_DrawTextureFlush) {
  (void)argc, (void)args;
  Builtin_SetReal(result, 0);
  // Pending drawing goes out before the textures are flushed, as it may still refer to them.
  Graphics_Flush();
  GR_Texture_FlushAll(false);
  // The debugger is told just in layer mode and with debugOff at 0; the flush itself doesn't
  // depend on either.
  if (GR_IsLayerMode() && g_GameHeader.debugOff == 0) VM_DebugLink_AddMessage(4, "Flushed all textures");
}

// The argument is read whatever the count; a call without one reads the
// padding's undefined.
GPU_BUILTIN(F_DrawEnableAlphablend) {
  (void)result, (void)argc;
  // Writes the same state as gpu_set_blendenable, but without a count check or an answer. It reads
  // args[0] unconditionally, so it must be registered through Padded.
  States().SetRenderState(kRS_AlphaBlendEnable, KXGetInt32Sat(args, 0));
}

#undef GPU_BUILTIN

// Wraps handler H so that it can count on N arguments being present. Being a template constant, it
// gives an ordinary handler that fits the table below.
template <auto H, int N>
constexpr BuiltinFunctionHandler Padded = Builtin_Padded<H, N>;

// Script name, handler and argument count. The count is -1 for the setters built on ValuesOrArray,
// which accept either separate values or one array. Alternative spellings, such as color and
// colour or texfilter and tex_filter, share a handler. The numbers in F_SetRenderFamily and
// F_GetRenderFamily are rows of kRenderFamilies, so a setter and its getter must name the same
// row.
const Builtin3DEntry kEntries[] = {
    {"Orbo_EnableAlphaBlend", Padded<F_DrawEnableAlphablend, 1>, 1},
    {"draw_enable_alphablend", Padded<F_DrawEnableAlphablend, 1>, 1},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
    {"gpu_set_blendenable", F_SetRenderFamily<0>, 1},
    {"gpu_set_ztestenable", F_SetRenderFamily<1>, 1},
    {"gpu_set_zfunc", F_SetRenderFamily<2>, 1},
    {"gpu_set_zwriteenable", F_SetRenderFamily<3>, 1},
    {"gpu_set_fog", F_GpuSetFog, -1},
    {"gpu_set_cullmode", F_SetRenderFamily<4>, 1},
    {"gpu_set_blendmode", F_GpuSetBlendmode, 1},
    {"gpu_set_blendmode_ext", F_GpuSetBlendmodeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendmodeExtSepalpha, -1},
    {"gpu_set_colorwriteenable", F_GpuSetColourwriteenable, -1},
    {"gpu_set_colourwriteenable", F_GpuSetColourwriteenable, -1},
    {"gpu_set_alphatestenable", F_SetRenderFamily<5>, 1},
    {"gpu_set_alphatestref", F_SetRenderFamily<6>, 1},
    {"gpu_set_texfilter", F_SetSampler<kFamilyFilter>, 1},
    {"gpu_set_texfilter_ext", F_SetSamplerExt<kFamilyFilter>, 2},
    {"gpu_set_texrepeat", F_SetSampler<kFamilyRepeat>, 1},
    {"gpu_set_texrepeat_ext", F_SetSamplerExt<kFamilyRepeat>, 2},
    {"gpu_set_tex_filter", F_SetSampler<kFamilyFilter>, 1},
    {"gpu_set_tex_filter_ext", F_SetSamplerExt<kFamilyFilter>, 2},
    {"gpu_set_tex_repeat", F_SetSampler<kFamilyRepeat>, 1},
    {"gpu_set_tex_repeat_ext", F_SetSamplerExt<kFamilyRepeat>, 2},
    {"gpu_set_tex_mip_filter", F_SetSampler<kFamilyMipFilter>, 1},
    {"gpu_set_tex_mip_filter_ext", F_SetSamplerExt<kFamilyMipFilter>, 2},
    {"gpu_set_tex_mip_bias", F_SetSampler<kFamilyMipBias>, 1},
    {"gpu_set_tex_mip_bias_ext", F_SetSamplerExt<kFamilyMipBias>, 2},
    {"gpu_set_tex_min_mip", F_SetSampler<kFamilyMinMip>, 1},
    {"gpu_set_tex_min_mip_ext", F_SetSamplerExt<kFamilyMinMip>, 2},
    {"gpu_set_tex_max_mip", F_SetSampler<kFamilyMaxMip>, 1},
    {"gpu_set_tex_max_mip_ext", F_SetSamplerExt<kFamilyMaxMip>, 2},
    {"gpu_set_tex_max_aniso", F_SetSampler<kFamilyMaxAniso>, 1},
    {"gpu_set_tex_max_aniso_ext", F_SetSamplerExt<kFamilyMaxAniso>, 2},
    {"gpu_set_tex_mip_enable", F_SetSampler<kFamilyMipEnable>, 1},
    {"gpu_set_tex_mip_enable_ext", F_SetSamplerExt<kFamilyMipEnable>, 2},
    {"gpu_get_blendenable", F_GetRenderFamily<0>, 0},
    {"gpu_get_ztestenable", F_GetRenderFamily<1>, 0},
    {"gpu_get_zfunc", F_GetRenderFamily<2>, 0},
    {"gpu_get_zwriteenable", F_GetRenderFamily<3>, 0},
    {"gpu_get_fog", F_GpuGetFog, 0},
    {"gpu_get_cullmode", F_GetRenderFamily<4>, 0},
    {"gpu_get_blendmode", F_GpuGetBlendmode, 0},
    {"gpu_get_blendmode_ext", F_GpuGetBlendmodeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendmodeExtSepalpha, 0},
    {"gpu_get_blendmode_src", F_GpuGetBlendmodeSrc, 0},
    {"gpu_get_blendmode_dest", F_GpuGetBlendmodeDest, 0},
    {"gpu_get_blendmode_srcalpha", F_GpuGetBlendmodeSrcalpha, 0},
    {"gpu_get_blendmode_destalpha", F_GpuGetBlendmodeDestalpha, 0},
    {"gpu_get_colorwriteenable", F_GpuGetColourwriteenable, 0},
    {"gpu_get_colourwriteenable", F_GpuGetColourwriteenable, 0},
    {"gpu_get_alphatestenable", F_GetRenderFamily<5>, 0},
    {"gpu_get_alphatestref", F_GetRenderFamily<6>, 0},
    {"gpu_get_texfilter", F_GetSampler<kFamilyFilter>, 0},
    {"gpu_get_texfilter_ext", F_GetSamplerExt<kFamilyFilter>, 1},
    {"gpu_get_texrepeat", F_GetSampler<kFamilyRepeat>, 0},
    {"gpu_get_texrepeat_ext", F_GetSamplerExt<kFamilyRepeat>, 1},
    {"gpu_get_tex_filter", F_GetSampler<kFamilyFilter>, 0},
    {"gpu_get_tex_filter_ext", F_GetSamplerExt<kFamilyFilter>, 1},
    {"gpu_get_tex_repeat", F_GetSampler<kFamilyRepeat>, 0},
    {"gpu_get_tex_repeat_ext", F_GetSamplerExt<kFamilyRepeat>, 1},
    {"gpu_get_tex_mip_filter", F_GetSampler<kFamilyMipFilter>, 0},
    {"gpu_get_tex_mip_filter_ext", F_GetSamplerExt<kFamilyMipFilter>, 1},
    {"gpu_get_tex_mip_bias", F_GetSampler<kFamilyMipBias>, 0},
    {"gpu_get_tex_mip_bias_ext", F_GetSamplerExt<kFamilyMipBias>, 1},
    {"gpu_get_tex_min_mip", F_GetSampler<kFamilyMinMip>, 0},
    {"gpu_get_tex_min_mip_ext", F_GetSamplerExt<kFamilyMinMip>, 1},
    {"gpu_get_tex_max_mip", F_GetSampler<kFamilyMaxMip>, 0},
    {"gpu_get_tex_max_mip_ext", F_GetSamplerExt<kFamilyMaxMip>, 1},
    {"gpu_get_tex_max_aniso", F_GetSampler<kFamilyMaxAniso>, 1},
    {"gpu_get_tex_max_aniso_ext", F_GetSamplerExt<kFamilyMaxAniso>, 2},
    {"gpu_get_tex_mip_enable", F_GetSampler<kFamilyMipEnable>, 0},
    {"gpu_get_tex_mip_enable_ext", F_GetSamplerExt<kFamilyMipEnable>, 1},
    {"gpu_push_state", F_GpuPushState, 0},
    {"gpu_pop_state", F_GpuPopState, 0},
    {"gpu_get_state", F_GpuGetState, 0},
    {"gpu_set_state", F_GpuSetState, 1},
};

}  // namespace

// The span refers to the constant table above, which lasts as long as the program, so the caller
// may keep it.
std::span<const Builtin3DEntry> GpuState_Builtins() { return kEntries; }
