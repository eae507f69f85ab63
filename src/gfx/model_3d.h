// 3D models: script-built lists of drawing commands (primitive begin and
// end, nine kinds of vertex, the six solid shapes) replayed through the
// legacy 3D builder. A model keeps commands, not vertices: its first draw
// with a texture records the replay into a graphics recorder, and later
// draws with that texture draw the recording again (recoloured when the
// draw colour changed). Models are saved and loaded as text, in files or
// in buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class GraphicsRecorder;

// One command: its kind (0 to 15) and ten 32-bit slots, floats except the
// integer slots of its kind (colours, the closed flag, steps).
struct ModelCommand {
  int32_t kind;
  uint32_t slots[10];
  float Float(int i) const;
  int32_t Int(int i) const;
};

enum : int32_t {
  kModelBegin = 0,
  kModelEnd = 1,
  kModelVertex = 2,
  kModelVertexNormalTextureColour = 9,
  kModelBlock = 10,
  kModelFloor = 15,
};

class C3DModel {
 public:
  ~C3DModel();
  // Deletes every command and every recording.
  void Clear();
  void FreeRecordings();

  std::vector<ModelCommand> commands;
  // One recording per texture argument the model was drawn with.
  GraphicsRecorder* head = nullptr;
  GraphicsRecorder* tail = nullptr;
  int32_t recordingCount = 0;
};

// Whether slot i of a command kind holds an integer.
bool GR_Model_IsIntegerSlot(int32_t kind, int i);
// Whether slot i of a command kind holds a colour word (one of the integer slots).
bool GR_Model_IsColourSlot(int32_t kind, int i);

int32_t GR_Model_Create();
void GR_Model_Free(int32_t index);
void GR_Model_Clear(int32_t index);
// The model of an index, or null when the index names none.
C3DModel* GR_Model_Get(int32_t index);
// Appends a command; values are given as numbers, the integer slots
// converted (saturating).
void GR_Model_AddCommand(int32_t index, int32_t kind, const double values[10]);
void GR_Model_Draw(int32_t index, float x, float y, float z, intptr_t texture);
// Reads the text form from a resolved file, or from a buffer's used bytes.
// A text that is not a whole model (wrong version line, a count that is not
// a number or more than the lines given, a line without a kind or with an
// unknown one) leaves the model empty and answers false.
[[nodiscard]] bool GR_Model_LoadFile(int32_t index, const char* path);
[[nodiscard]] bool GR_Model_LoadBuffer(int32_t index, int32_t buffer);
[[nodiscard]] bool GR_Model_LoadText(int32_t index, const char* text, size_t length);
[[nodiscard]] bool GR_Model_SaveFile(int32_t index, const char* path);
[[nodiscard]] bool GR_Model_SaveBuffer(int32_t index, int32_t buffer);  // (false too when the buffer could not take every line)
// Drops every recording's device buffers (device loss and shutdown).
void GR_Model_ReleaseDeviceBuffers();
void GR_Model_FreeAll();
