/*
 * Builds the table of script shaders from the game data and keeps track of which one draws.
 * Loading reads entries into records, compiles them and leaves failed ones in place with an error
 * text. Choosing a shader just marks it pending; applying it draws what is batched, makes it the
 * applied one and sends it the matrices, ambient colour and lights. The pending and applied
 * pointers share g_shaders with the table, so freeing the records must clear them too.
 */
#include "gfx/shader_table.h"

#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/game_data.h"
#include "base/matrix.h"
#include "base/memory_manager.h"
#include "gfx/backend_shader.h"
#include "gfx/graphics_states.h"
#include "gfx/light_table.h"
#include "gfx/shader.h"
#include "gfx/vertex_batcher.h"
#include "value/script_error.h"

namespace {

struct ShaderTableModule {
  std::vector<Shader*> table;  // slots in entry order
  Shader* applied = nullptr;
  Shader* pending = nullptr;
  // Kept equal to pending != applied by Shader_SetPending and Shader_Apply, so a choice taken back
  // before it is applied costs no flush.
  bool changed = false;
};

ShaderTableModule g_shaders;

constexpr char kInvalidShader[] = "Invalid shader";

// Frees the record with its error text and attribute list. The name, sources and blobs point into
// the game image and are not freed.
void DeleteShader(Shader* s) {
  if (!s) return;
  KX_FREE(s->errorText);
  KX_FREE(s->attributes);
  KX_FREE(s);
}

// A file offset of the entry as an address in the image, checked to hold
// `size` bytes; null for 0.
const uint8_t* Blob(uint32_t offset, size_t size, const char* what) {
  return offset ? GameData_At(offset, size, what) : nullptr;
}

// Reads the entry at a file offset into a new record.
Shader* ReadEntry(uint32_t offset, int32_t index) {
  const uint8_t* entry = GameData_At(offset, 44, "shader entry");
  auto* s = static_cast<Shader*>(KX_ALLOC(sizeof(Shader)));
  s->index = index;
  s->backEnd = -1;
  s->baseTextureStage = -1;
  s->matricesHandle = s->lightsDirectionHandle = s->lightsPosRangeHandle = s->lightsColourHandle =
      s->ambientColourHandle = s->lightingEnabledHandle = -1;
  // The GameData readers throw on damage, and the record is not in the table yet, so the catch
  // below must free it before passing the error on.
  try {
    // Every shader is found by its name: an entry without one is damaged.
    s->name = GameData_Text(GameData_U32(entry), "shader name");
    if (!s->name) GameData_Damaged("shader entry at %u has no name", offset);
    const uint32_t kindWord = GameData_U32(entry + 4);
    s->kind = int32_t(kindWord & 0x7FFFFFFFu);
    for (int k = 0; k < 6; ++k) s->sources[k] = GameData_Text(GameData_U32(entry + 8 + 4 * k), "shader text");
    // Where only one compiled offset is given it names the compiler's error
    // text; both given name compiled shaders this back end does not read.
    const uint32_t vertex = GameData_U32(entry + 32), pixel = GameData_U32(entry + 36);
    if ((vertex != 0) != (pixel != 0)) {
      const char* text = GameData_Text(vertex ? vertex : pixel, "shader error text");
      (vertex ? s->vertexBlob : s->pixelBlob) = reinterpret_cast<const uint8_t*>(text);
    } else {
      s->vertexBlob = Blob(vertex, 1, "vertex shader");
      s->pixelBlob = Blob(pixel, 1, "pixel shader");
    }
    const uint32_t count = GameData_U32(entry + 40);
    // The entry's 44 bytes lie inside the image, so offset + 44 cannot wrap.
    const uint8_t* names = GameData_At(offset + 44u, size_t(count) * 4, "shader attributes");
    s->attributeCount = int32_t(count);
    if (count) {
      // The check on names has already bounded count by the size of the image, so a damaged count
      // cannot ask for a huge block.
      s->attributes = static_cast<const char**>(KX_ALLOC(sizeof(const char*) * count));
      for (uint32_t j = 0; j < count; ++j)
        s->attributes[j] = GameData_Text(GameData_U32(names + 4 * size_t(j)), "shader attribute name");
    }
    // The top bit of the kind word says that a version number follows the attribute names. For an
    // entry at 1000 with 2 attributes the names take 1044 to 1051, the version is at 1052, the
    // four offset and size pairs start at 1056 and the version 2 words at 1088.
    if (kindWord & 0x80000000u) {
      const uint64_t after = uint64_t(offset) + 44 + 4 * uint64_t(count);
      if (after > UINT32_MAX) GameData_Damaged("shader entry at %u runs past the end", offset);
      const int32_t version = GameData_I32(GameData_At(uint32_t(after), 4, "shader version"));
      if (version >= 1) {
        const uint8_t* pairs = GameData_At(uint32_t(after + 4), 32, "shader blobs");
        for (int k = 0; k < 4; ++k) {
          s->otherBlobSizes[k] = GameData_U32(pairs + 8 * k + 4);
          s->otherBlobs[k] = Blob(GameData_U32(pairs + 8 * k), s->otherBlobSizes[k], "shader blob");
        }
      }
      if (version >= 2) {
        const uint8_t* more = GameData_At(uint32_t(after + 36), 16, "shader blobs");
        s->version2Blobs[0] = Blob(GameData_U32(more), 1, "shader blob");
        s->version2Blobs[1] = Blob(GameData_U32(more + 8), 1, "shader blob");
      }
    }
  } catch (...) {
    DeleteShader(s);
    throw;
  }
  return s;
}

void UploadBuiltinUniforms(Shader* s) {
  const LightTable& lights = Light_GetTable();
  BackEndShader* b = Graphics_GetBackEndShader(s->backEnd);
  if (!b) return;
  // A built-in uniform the shader does not use has no handle (-1): nothing
  // is sent to it.
  auto send = [b](int handle, const void* data, int bytes) { (void)Graphics_SetShaderUniform(b, handle, data, bytes); };
  float matrices[5][16];
  Graphics_GetMatrix(kMatrixView, matrices[0]);
  Graphics_GetMatrix(kMatrixProjection, matrices[1]);
  Graphics_GetMatrix(kMatrixWorld, matrices[2]);
  // Slot 3 becomes world x view and the next line multiplies it by the projection, so the order of
  // the two matters.
  Matrix_Multiply(matrices[3], matrices[2], matrices[0]);
  Matrix_Multiply(matrices[4], matrices[3], matrices[1]);
  send(s->matricesHandle, matrices, sizeof matrices);
  float ambient[4];
  // The lowest byte comes first: 0xFF8040 gives 64/255, 128/255, 255/255 and 0.
  for (int i = 0; i < 4; ++i) ambient[i] = float((lights.ambient >> (8 * i)) & 0xFF) / 255.0f;
  send(s->ambientColourHandle, ambient, sizeof ambient);
  float direction[32], colour[32], posRange[32];
  for (int l = 0; l < 8; ++l)
    for (int k = 0; k < 4; ++k) {
      direction[4 * l + k] = lights.lights[l].direction[k];
      // Scaling by enabled turns a light whose flag is 0 black, so no separate flag is sent for
      // each light.
      colour[4 * l + k] = lights.lights[l].colour[k] * lights.lights[l].enabled;
      posRange[4 * l + k] = lights.lights[l].posRange[k];
    }
  send(s->lightsDirectionHandle, direction, sizeof direction);
  send(s->lightsColourHandle, colour, sizeof colour);
  send(s->lightsPosRangeHandle, posRange, sizeof posRange);
  const int32_t lighting = lights.lighting ? 1 : 0;
  send(s->lightingEnabledHandle, &lighting, 4);
}

}  // namespace

void Shader_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  Shader_FreeAll();
  const uint32_t n = GameData_BodyWord(body, length, 0, "shaders");
  if (n > length / 4) GameData_Damaged("shaders: %u entries do not fit in the chunk", n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t offset = GameData_BodyWord(body, length, 1 + i, "shaders");
    // A zero offset takes no slot, so indexes count the entries read: offsets 100, 0, 200 become
    // shaders 0 and 1.
    if (!offset) continue;
    Shader* s = ReadEntry(offset, int32_t(g_shaders.table.size()));
    // In the table before compiling, so Shader_FreeAll owns the record whatever Shader_Compile
    // does.
    g_shaders.table.push_back(s);
    // errorText is what marks a shader unusable, so a failure that left none gets a general text;
    // otherwise Shader_Apply would treat the shader as good.
    if (!Shader_Compile(s) && !s->errorText) {
      ErrorConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name);
      s->errorText = static_cast<char*>(KX_ALLOC(sizeof kInvalidShader));
      std::memcpy(s->errorText, kInvalidShader, sizeof kInvalidShader);
    }
  }
}

void Shader_FreeAll() {
  // Nothing batched may still wait to be drawn with a shader about to go.
  if (g_shaders.applied) Graphics_Flush();
  g_shaders.applied = g_shaders.pending = nullptr;
  g_shaders.changed = false;
  Graphics_SetBaseTextureStage(0);
  for (Shader* s : g_shaders.table) DeleteShader(s);
  g_shaders.table.clear();
  Graphics_FreeShaders();
}

int32_t Shader_Count() { return int(g_shaders.table.size()); }

bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }

Shader* Shader_Get(int index) {
  return index >= 0 && size_t(index) < g_shaders.table.size() ? g_shaders.table[size_t(index)] : nullptr;
}

const char* Shader_GetName(int index) {
  const Shader* s = Shader_Get(index);
  return s ? s->name : nullptr;
}

// When names repeat, the lowest slot wins. ReadEntry refuses entries without a name, so strcmp
// gets no null from the table.
int Shader_Find(const char* name) {
  if (!name) return -1;
  for (const Shader* s : g_shaders.table)
    if (s && std::strcmp(s->name, name) == 0) return s->index;
  return -1;
}

// A bad index leaves the pending shader as it was. A shader chosen earlier through
// Shader_SetPending and chosen again here is still applied, because changed is still set.
void Shader_SetByIndex(int index) {
  Shader* shader = nullptr;
  if (index != -1) {
    if (index < 0 || size_t(index) >= g_shaders.table.size()) {
      VM_Error("Illegal shader handle");
      return;
    }
    shader = g_shaders.table[size_t(index)];
  }
  if (shader != g_shaders.pending) Shader_SetPending(shader);
  if (g_shaders.changed) Shader_Apply();
}

void Shader_SetPending(Shader* shader) {
  g_shaders.pending = shader;
  g_shaders.changed = shader != g_shaders.applied;
}

void Shader_Apply() {
  // What is batched was meant for the shader applied until now, so it is drawn before the switch.
  Graphics_Flush();
  g_shaders.applied = g_shaders.pending;
  // Cleared before the error is raised, so a broken shader is not applied again by each uniform
  // write that follows.
  g_shaders.changed = false;
  Shader* s = g_shaders.applied;
  if (!s || s->errorText) {
    Graphics_SetBaseTextureStage(0);
    Shader_ReportError(s);
    return;
  }
  Graphics_SetBaseTextureStage(s->baseTextureStage);
  UploadBuiltinUniforms(s);
}

bool Shader_ChangePending() { return g_shaders.changed; }

Shader* Shader_GetCurrent() { return g_shaders.applied; }

int Shader_GetPendingIndex() { return g_shaders.pending ? g_shaders.pending->index : -1; }

int Shader_GetBackEndIndex(const Shader* shader) { return shader ? shader->backEnd : -1; }

// A back-end shader without a program also gives false, and then program and layout are left
// unwritten. A null layout still returns true.
bool Graphics_PrepareShaderDraw(int backEndIndex, int format, GpuProgram** program, GpuLayout** layout) {
  BackEndShader* b = Graphics_GetBackEndShader(backEndIndex);
  if (!b || !b->program) return false;
  *program = b->program;
  *layout = Graphics_GetShaderInputLayout(b, format);
  Graphics_ApplyShaderConstants(b);
  return true;
}

void Graphics_SetShaderMatrices(const float matrices[5][16]) {
  const Shader* s = g_shaders.applied;
  if (!s) return;
  // (A shader that does not use the matrices has no handle for them.)
  (void)Graphics_SetShaderUniform(Graphics_GetBackEndShader(s->backEnd), s->matricesHandle, matrices, 5 * 64);
}
