// The shader and texture-stage built-ins.
#include <algorithm>
#include <vector>

#include "base/saturate.h"
#include "gfx/backend_shader.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_states.h"
#include "gfx/script_arrays.h"
#include "gfx/shader.h"
#include "gfx/shader_table.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "vm/code_function.h"

#define SHADER_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

namespace {

// The shader of argument 0, or null after "Illegal shader handle".
Shader* ShaderArgument(RValue* args) {
  Shader* s = Shader_Get(KXGetInt32Sat(args, 0));
  if (!s) VM_Error("Illegal shader handle");
  return s;
}

// Uniform writes apply to what is drawn after them: the batch goes first,
// and a chosen shader not yet applied is applied.
void BeforeUniformWrite() {
  Graphics_Flush();
  if (Shader_ChangePending()) Shader_Apply();
}

// The reals of arguments 1 to 4 that are present (the others 0) and how many
// values were given.
int UniformValues(int argc, RValue* args, double values[4]) {
  const int count = std::clamp(argc - 1, 0, 4);
  for (int i = 0; i < 4; ++i) values[i] = i < count ? KXGetReal(args, i + 1) : 0.0;
  return count;
}

// Argument 1 as the reals of an array; false after the message.
bool ArrayArgument(RValue* args, std::vector<double>* reals) {
  if (!ScriptArray_ReadReals(&args[1], reals)) {
    VM_Error("Illegal argument type");
    return false;
  }
  return true;
}

}  // namespace

SHADER_BUILTIN(F_ShaderSet) {
  (void)result, (void)argc;
  Shader_SetByIndex(KXGetInt32Sat(args, 0));
}

SHADER_BUILTIN(F_ShaderReset) {
  (void)result, (void)argc, (void)args;
  Graphics_Flush();
  Shader_SetByIndex(-1);
}

namespace {

SHADER_BUILTIN(F_ShaderCurrent) {
  (void)argc, (void)args;
  Builtin_SetReal(result, Shader_GetPendingIndex());
}

SHADER_BUILTIN(F_ShaderGetName) {
  (void)argc;
  const int32_t index = KXGetInt32Sat(args, 0);
  const Shader* s = Shader_Get(index);
  if (!s) {
    Builtin_SetUndefined(result);
    VM_Error("Illegal shader index %d", index);
    return;
  }
  RValue_Free(result);
  result->InitString(s->name);
}

SHADER_BUILTIN(F_ShaderIsCompiled) {
  (void)argc;
  if (const Shader* s = ShaderArgument(args)) Builtin_SetReal(result, s->errorText ? 0 : 1);
}

SHADER_BUILTIN(F_ShaderGetUniform) {
  (void)argc;
  Builtin_SetReal(result, -1);
  if (const Shader* s = ShaderArgument(args)) Builtin_SetReal(result, Graphics_GetUniformIndex(s, KXGetString(args, 1)));
}

SHADER_BUILTIN(F_ShaderGetSamplerIndex) {
  (void)argc;
  Builtin_SetReal(result, -1);
  if (const Shader* s = ShaderArgument(args))
    Builtin_SetReal(result, Graphics_GetSamplerRegister(s, KXGetString(args, 1)));
}

// The vector forms: a handle and up to four values, sent by `send`.
void SetUniformVector(int argc, RValue* args, bool (*send)(int, int, const double[4])) {
  if (argc < 1) return;
  BeforeUniformWrite();
  double values[4];
  const int count = UniformValues(argc, args, values);
  // An unknown handle (the -1 of a uniform the shader lacks) is ignored, as
  // a device ignores it; data that does not fit is said on the debug console.
  (void)send(KXGetInt32Sat(args, 0), count, values);
}

// The array forms' values: false (after the error) for a missing or empty array.
bool NonEmptyArrayArgument(RValue* args, std::vector<double>* reals) {
  if (!ArrayArgument(args, reals)) return false;
  if (!reals->empty()) return true;
  VM_Error("Illegal array count");
  return false;
}

SHADER_BUILTIN(F_ShaderSetUniformF) {
  (void)result;
  SetUniformVector(argc, args, Graphics_SetUniformFloats);
}

SHADER_BUILTIN(F_ShaderSetUniformI) {
  (void)result;
  SetUniformVector(argc, args, Graphics_SetUniformInts);
}

SHADER_BUILTIN(F_ShaderSetUniformFArray) {
  (void)result, (void)argc;
  std::vector<double> reals;
  if (!NonEmptyArrayArgument(args, &reals)) return;
  BeforeUniformWrite();
  // Four zero floats after the values: a vector array's last element is read whole.
  std::vector<float> floats(reals.size() + 4, 0.0f);
  std::transform(reals.begin(), reals.end(), floats.begin(), [](double d) { return float(d); });
  (void)Graphics_SetUniformFloatArray(KXGetInt32Sat(args, 0), int(reals.size()), floats.data());  // (as SetUniformVector)
}

SHADER_BUILTIN(F_ShaderSetUniformIArray) {
  (void)result, (void)argc;
  std::vector<double> reals;
  if (!NonEmptyArrayArgument(args, &reals)) return;
  BeforeUniformWrite();
  std::vector<int32_t> ints(reals.size());
  std::transform(reals.begin(), reals.end(), ints.begin(), [](double d) { return Saturate_ToInt32(d); });
  (void)Graphics_SetUniformIntArray(KXGetInt32Sat(args, 0), int(ints.size()), ints.data());  // (as SetUniformVector)
}

SHADER_BUILTIN(F_ShaderSetUniformMatrix) {
  (void)result, (void)argc;
  BeforeUniformWrite();
  float world[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  (void)Graphics_SetUniformMatrices(KXGetInt32Sat(args, 0), 1, world);  // (as SetUniformVector)
}

SHADER_BUILTIN(F_ShaderSetUniformMatrixArray) {
  (void)result, (void)argc;
  std::vector<double> reals;
  if (!ArrayArgument(args, &reals)) return;
  const size_t usable = reals.size() / 16 * 16;
  if (usable < 16) {
    VM_Error("Illegal array count");
    return;
  }
  BeforeUniformWrite();
  std::vector<float> floats(usable);
  std::transform(reals.begin(), reals.begin() + ptrdiff_t(usable), floats.begin(), [](double d) { return float(d); });
  (void)Graphics_SetUniformMatrices(KXGetInt32Sat(args, 0), int(usable / 16), floats.data());  // (as SetUniformVector)
}

SHADER_BUILTIN(F_ShadersAreSupported) {
  (void)argc, (void)args;
  Builtin_SetReal(result, Graphics_ShadersSupported() ? 1 : 0);
}

// A texture id in use binds its texture; -1, or a small number naming no
// texture in use, unbinds the stage; a known page entry binds its page when
// that is in use. Any other value binds nothing.
SHADER_BUILTIN(F_TextureSetStage) {
  (void)result, (void)argc;
  Graphics_Flush();
  const int32_t stage = KXGetInt32Sat(args, 0);
  const intptr_t handle = KXGetPtrOrInt(args, 1);
  if (stage < 0 || stage > 7) return;
  int id = -1;
  switch (GR_Texture_ResolveHandle(handle, &id, nullptr)) {
    case kTextureHandleId: Graphics_SetTexture(stage, GR_Texture_GetDeviceTexture(id)); break;
    case kTextureHandleEntry:
      if (GR_Texture_Exists(id)) Graphics_SetTexture(stage, GR_Texture_GetDeviceTexture(id));
      break;
    case kTextureHandleNone: Graphics_SetTexture(stage, nullptr); break;
    case kTextureHandleIllegal:
      if (handle >= 0 && handle < GR_Texture_Count()) Graphics_SetTexture(stage, nullptr);
      break;
  }
}

// 1 / the size of the texture a handle names (a page entry's whole page);
// 1 for anything else.
double TexelSize(intptr_t handle, bool height) {
  int id = -1;
  const TextureHandleKind kind = GR_Texture_ResolveHandle(handle, &id, nullptr);
  if (kind != kTextureHandleId && kind != kTextureHandleEntry) return 1;
  const TextureRecord* t = GR_Texture_Exists(id) ? GR_Texture_Get(id) : nullptr;
  const int size = t ? (height ? t->height : t->width) : 0;
  return size > 0 ? 1.0 / size : 1;
}

SHADER_BUILTIN(F_TextureGetTexelWidth) {
  (void)argc;
  Builtin_SetReal(result, TexelSize(KXGetPtrOrInt(args, 0), false));
}

SHADER_BUILTIN(F_TextureGetTexelHeight) {
  (void)argc;
  Builtin_SetReal(result, TexelSize(KXGetPtrOrInt(args, 0), true));
}

}  // namespace

void InitShaderFunctions() {
  Code_Function_Add("shader_set", Builtin_Padded<F_ShaderSet, 1>, 1);
  Code_Function_Add("shader_reset", F_ShaderReset, 1);
  Code_Function_Add("shader_current", F_ShaderCurrent, 0);
  Code_Function_Add("shader_get_name", Builtin_Padded<F_ShaderGetName, 1>, 1);
  Code_Function_Add("shader_is_compiled", Builtin_Padded<F_ShaderIsCompiled, 1>, 1);
  Code_Function_Add("shader_get_uniform", Builtin_Padded<F_ShaderGetUniform, 2>, 2);
  Code_Function_Add("shader_get_sampler_index", Builtin_Padded<F_ShaderGetSamplerIndex, 2>, 2);
  Code_Function_Add("shader_set_uniform_f", F_ShaderSetUniformF, -1);
  Code_Function_Add("shader_set_uniform_i", F_ShaderSetUniformI, -1);
  Code_Function_Add("shader_set_uniform_f_array", Builtin_Padded<F_ShaderSetUniformFArray, 2>, 2);
  Code_Function_Add("shader_set_uniform_i_array", Builtin_Padded<F_ShaderSetUniformIArray, 2>, 2);
  Code_Function_Add("shader_set_uniform_matrix", Builtin_Padded<F_ShaderSetUniformMatrix, 1>, 1);
  Code_Function_Add("shader_set_uniform_matrix_array", Builtin_Padded<F_ShaderSetUniformMatrixArray, 2>, 2);
  Code_Function_Add("shaders_are_supported", F_ShadersAreSupported, 0);
  Code_Function_Add("texture_set_stage", Builtin_Padded<F_TextureSetStage, 2>, 2);
  Code_Function_Add("texture_get_texel_width", Builtin_Padded<F_TextureGetTexelWidth, 1>, 1);
  Code_Function_Add("texture_get_texel_height", Builtin_Padded<F_TextureGetTexelHeight, 1>, 1);
}
