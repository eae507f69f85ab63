/*
 * Keeps models in a table of owned pointers whose slot numbers are the indexes callers hold, and
 * turns their commands into recordings on demand. GR_Model_Draw looks for a recording made for the
 * same texture argument, replays the commands into a new GraphicsRecorder when there is none or
 * its device texture has changed, and hands the result to Graphics_DrawModelBuffers. Adding a
 * command and loading text both build slots through MakeCommand, and both save functions read them
 * back through SlotNumbers, so the stored form and the text form share one rule for which slots
 * are integers.
 */
#include "gfx/model_3d.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "gfx/graphics_recorder.h"
#include "gfx/primitives.h"
#include "gfx/primitives_3d.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "host/file_write.h"

namespace {

struct ModelTable {
  std::vector<C3DModel*> models;  // a freed model leaves a null slot
};

ModelTable& Table() {
  static ModelTable t;
  return t;
}

// Kinds 3, 5, 7 and 9 end with colour then alpha: the colour is the
// second-last slot they use.
int ColourSlot(int32_t kind) {
  switch (kind) {
    case 3: return 3;
    case 5: return 5;
    case 7: return 6;
    case 9: return 8;
    // No slot has index -1, so kinds without a colour fail both slot tests.
    default: return -1;
  }
}

// The replay fills the recorder; the builder draws again afterwards, also
// when something unwinds.
struct RecorderScope {
  explicit RecorderScope(GraphicsRecorder* r) { GR_3D_SetRecorder(r); }
  ~RecorderScope() { GR_3D_SetRecorder(nullptr); }
};

// Replays the commands into the recorder; whether any command took the draw
// colour.
bool Replay(const C3DModel& m, GraphicsRecorder* recorder, intptr_t texture) {
  RecorderScope scope(recorder);
  bool drawColour = false;
  for (const ModelCommand& c : m.commands) {
    auto F = [&](int i) { return c.Float(i); };
    auto I = [&](int i) { return c.Int(i); };
    switch (c.kind) {
      // The primitive kind is kept in a float slot, so it is rounded to a whole number here. The
      // texture comes from the draw call, as commands store none.
      case 0: GR_3D_PrimitiveBegin(Saturate_ToInt32(std::nearbyint(double(F(0)))), texture); break;
      case 1: GR_3D_PrimitiveEnd(); break;
      case 2: GR_3D_Vertex(F(0), F(1), F(2)); break;
      case 3: GR_3D_VertexColour(F(0), F(1), F(2), uint32_t(I(3)), F(4)); break;
      case 4: GR_3D_VertexTexture(F(0), F(1), F(2), F(3), F(4)); break;
      case 5: GR_3D_VertexTextureColour(F(0), F(1), F(2), F(3), F(4), uint32_t(I(5)), F(6)); break;
      case 6: GR_3D_VertexNormal(F(0), F(1), F(2), F(3), F(4), F(5)); break;
      case 7: GR_3D_VertexNormalColour(F(0), F(1), F(2), F(3), F(4), F(5), uint32_t(I(6)), F(7)); break;
      case 8: GR_3D_VertexNormalTexture(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7)); break;
      case 9:
        GR_3D_VertexNormalTextureColour(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), uint32_t(I(8)), F(9));
        break;
      case 10: GR_3D_DrawBlock(F(0), F(1), F(2), F(3), F(4), F(5), texture, F(6), F(7)); break;
      case 11: GR_3D_DrawCylinder(F(0), F(1), F(2), F(3), F(4), F(5), texture, F(6), F(7), I(8) != 0, I(9)); break;
      case 12: GR_3D_DrawCone(F(0), F(1), F(2), F(3), F(4), F(5), texture, F(6), F(7), I(8) != 0, I(9)); break;
      case 13: GR_3D_DrawEllipsoid(F(0), F(1), F(2), F(3), F(4), F(5), texture, F(6), F(7), I(8)); break;
      case 14: GR_3D_DrawWall(F(0), F(1), F(2), F(3), F(4), F(5), texture, F(6), F(7)); break;
      case 15: GR_3D_DrawFloor(F(0), F(1), F(2), F(3), F(4), F(5), texture, F(6), F(7)); break;
      default: break;
    }
    // Kinds 3, 5, 7 and 9 bring their own colour and kinds 0 and 1 place no vertex, so neither
    // group takes the draw colour.
    drawColour = drawColour || c.kind == 2 || c.kind == 4 || c.kind == 6 || c.kind == 8 || c.kind >= 10;
  }
  return drawColour;
}

// r must be in m's list and is gone afterwards: its neighbours, or m's head and tail at the ends,
// are joined before it is freed and deleted.
void Unlink(C3DModel& m, GraphicsRecorder* r) {
  (r->previous ? r->previous->next : m.head) = r->next;
  (r->next ? r->next->previous : m.tail) = r->previous;
  --m.recordingCount;
  r->Free();
  delete r;
}

// The model owns r from here on; in an empty list r becomes both head and tail.
void Append(C3DModel& m, GraphicsRecorder* r) {
  r->previous = m.tail;
  r->next = nullptr;
  (m.tail ? m.tail->next : m.head) = r;
  m.tail = r;
  ++m.recordingCount;
}

ModelCommand MakeCommand(int32_t kind, const double values[10]) {
  ModelCommand c{kind, {}};
  for (int i = 0; i < 10; ++i) {
    if (GR_Model_IsIntegerSlot(kind, i)) {
      const int32_t v = Saturate_ToInt32(values[i]);
      // The integer's bits go in unchanged, since a float would round large values: 16777217 would
      // come back as 16777216.
      std::memcpy(&c.slots[i], &v, 4);
    } else {
      const float v = float(values[i]);
      std::memcpy(&c.slots[i], &v, 4);
    }
  }
  return c;
}

// The numbers of a command's slots as the text form writes them.
void SlotNumbers(const ModelCommand& c, double out[10]) {
  for (int i = 0; i < 10; ++i) out[i] = GR_Model_IsIntegerSlot(c.kind, i) ? double(c.Int(i)) : double(c.Float(i));
}

}  // namespace

float ModelCommand::Float(int i) const {
  float f;
  std::memcpy(&f, &slots[i], 4);
  return f;
}

int32_t ModelCommand::Int(int i) const {
  int32_t v;
  std::memcpy(&v, &slots[i], 4);
  return v;
}

C3DModel::~C3DModel() { FreeRecordings(); }

void C3DModel::Clear() {
  commands.clear();
  FreeRecordings();
}

void C3DModel::FreeRecordings() {
  while (head) Unlink(*this, head);
}

bool GR_Model_IsColourSlot(int32_t kind, int i) { return i == ColourSlot(kind); }

bool GR_Model_IsIntegerSlot(int32_t kind, int i) {
  if (i == ColourSlot(kind)) return true;
  if (kind == 11 || kind == 12) return i == 8 || i == 9;
  return kind == 13 && i == 8;
}

int32_t GR_Model_Create() {
  std::vector<C3DModel*>& models = Table().models;
  // The lowest free slot is used again, so an old index can come to name a newer model: with 0 to
  // 2 taken and 1 freed, the next create returns 1.
  for (size_t i = 0; i < models.size(); ++i)
    if (!models[i]) {
      models[i] = new C3DModel;
      return int32_t(i);
    }
  models.push_back(new C3DModel);
  return int32_t(models.size()) - 1;
}

C3DModel* GR_Model_Get(int32_t index) {
  const std::vector<C3DModel*>& models = Table().models;
  return index >= 0 && size_t(index) < models.size() ? models[size_t(index)] : nullptr;
}

void GR_Model_Free(int32_t index) {
  C3DModel* m = GR_Model_Get(index);
  if (!m) return;
  // Its recordings' buffers may be drawn from the open batch no more, but
  // nothing batched points into them: they are drawn straight away.
  delete m;
  // The slot is nulled, not erased, so the indexes of later models stay valid and a second free
  // finds nothing.
  Table().models[size_t(index)] = nullptr;
}

void GR_Model_Clear(int32_t index) {
  if (C3DModel* m = GR_Model_Get(index)) m->Clear();
}

void GR_Model_FreeAll() {
  for (C3DModel*& m : Table().models) {
    delete m;
    m = nullptr;
  }
  // With the slots gone too, the next model created gets index 0.
  Table().models.clear();
}

void GR_Model_ReleaseDeviceBuffers() {
  for (C3DModel* m : Table().models)
    if (m)
      for (GraphicsRecorder* r = m->head; r; r = r->next) r->ReleaseDeviceBuffers();
}

void GR_Model_AddCommand(int32_t index, int32_t kind, const double values[10]) {
  if (C3DModel* m = GR_Model_Get(index)) m->commands.push_back(MakeCommand(kind, values));
}

void GR_Model_Draw(int32_t index, float x, float y, float z, intptr_t texture) {
  C3DModel* m = GR_Model_Get(index);
  if (!m) return;
  // A recording stays usable while its texture argument still names the
  // device texture it was recorded with (no texture for -1 and for values
  // naming nothing); a texture freed since makes it stale.
  DeviceTexture* device = GR_Texture_HandleDeviceTexture(texture);
  // A new recording is made only when this search fails or its find is dropped below, so a texture
  // argument has at most one.
  GraphicsRecorder* r = m->head;
  while (r && r->textureArgument != texture) r = r->next;
  if (r && r->texture != device) {
    // Unlink deletes r, so the pointer is cleared to send control into the recording branch.
    Unlink(*m, r);
    r = nullptr;
  }
  // Colours that differ only in the lowest bit count as equal: 0xFF0000FF becomes 0xFF0000FE, and
  // a masked colour cannot equal the 1 tested for below.
  const uint32_t colour = GR_Draw_GetColour() & ~1u;
  if (r) {
    if (r->colourKey != 1 && r->colourKey != colour) r->SetColour(colour);
  } else {
    r = new GraphicsRecorder;
    r->colourKey = colour;
    r->textureArgument = texture;
    r->texture = device;
    // Listed before the replay, so the model already owns r if a command unwinds.
    Append(*m, r);
    if (!Replay(*m, r, texture)) r->colourKey = 0;
  }
  Graphics_DrawModelBuffers(r, x, y, z);
}

bool GR_Model_LoadText(int32_t index, const char* text, size_t length) {
  C3DModel* m = GR_Model_Get(index);
  if (!m) return false;
  // Clearing first means that each failure below leaves an empty model, without old recordings.
  m->Clear();
  if (!text) return false;
  // Lines end at CR, LF or NUL, in any runs; empty lines do not count.
  std::vector<std::string> lines;
  // The text needs no terminator, as length bounds both scans. "100\r\n2\r\n" yields two lines,
  // 100 and 2.
  for (size_t i = 0; i < length;) {
    while (i < length && (text[i] == '\r' || text[i] == '\n' || text[i] == '\0')) ++i;
    const size_t start = i;
    while (i < length && text[i] != '\r' && text[i] != '\n' && text[i] != '\0') ++i;
    if (i > start) lines.emplace_back(text + start, i - start);
  }
  if (lines.size() < 2 || lines[0] != "100") return false;
  char* end = nullptr;
  const long count = std::strtol(lines[1].c_str(), &end, 10);
  // A line without leading digits fails, but text after the digits is ignored: "3abc" counts as 3.
  if (end == lines[1].c_str()) return false;
  // A count of zero or less is a valid empty model. Leaving here also keeps a negative count from
  // wrapping in the size_t cast below.
  if (count <= 0) return true;
  // The version and count lines are taken off, so a count of 3 needs at least 5 lines; surplus
  // lines are ignored.
  if (size_t(count) > lines.size() - 2) return false;
  std::vector<ModelCommand> commands;
  commands.reserve(size_t(count));
  double values[10] = {};  // numbers missing from a line keep the last ones read
  for (long n = 0; n < count; ++n) {
    int kind = -1;
    double v[10];
    // sscanf overwrites only the numbers it finds: after the line "2 1 2 3", the line "2 4" yields
    // 4, 2, 3.
    std::copy(values, values + 10, v);
    const int read = std::sscanf(lines[size_t(n) + 2].c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &kind,
                                 &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
    if (read < 1 || kind < kModelBegin || kind > kModelFloor) return false;
    std::copy(v, v + 10, values);
    commands.push_back(MakeCommand(kind, values));
  }
  // The commands were gathered aside, so a bad line part way through does not leave half a model.
  m->commands = std::move(commands);
  return true;
}

bool GR_Model_LoadFile(int32_t index, const char* path) {
  if (!GR_Model_Get(index)) return false;
  int32_t size = 0;
  uint8_t* bytes = path ? LoadSave_ReadFile(path, &size) : nullptr;
  // When there are no bytes, null is passed on so that LoadText still clears the model. The bytes
  // can be freed afterwards because the lines are copies.
  const bool ok = GR_Model_LoadText(index, reinterpret_cast<const char*>(bytes), bytes ? size_t(size) : 0);
  KX_FREE(bytes);
  return ok;
}

bool GR_Model_LoadBuffer(int32_t index, int32_t buffer) {
  const IBuffer* b = Buffer_Get(buffer);
  if (!b || !GR_Model_Get(index)) {
    // A missing buffer empties the model, as a failed load does; with a bad index this does
    // nothing.
    GR_Model_Clear(index);
    return false;
  }
  // Holds the length between 0 and m_Size: a used size of 300 in a buffer of 256 reads 256.
  const int32_t used = b->m_UsedSize < 0 ? 0 : b->m_UsedSize > b->m_Size ? b->m_Size : b->m_UsedSize;
  return GR_Model_LoadText(index, reinterpret_cast<const char*>(b->m_pData), size_t(used));
}

bool GR_Model_SaveFile(int32_t index, const char* path) {
  const C3DModel* m = GR_Model_Get(index);
  if (!m || !path) return false;
  HostFileWriter f(HostWriteSite{"model_save"}, path);
  (void)f.Print("%d\n%d\n", 100, int(m->commands.size()));  // (a failure is kept for the commit)
  for (const ModelCommand& c : m->commands) {
    double v[10];
    SlotNumbers(c, v);
    (void)f.Print("%d", c.kind);  // (as above)
    // All ten slots are written, used or not, with four decimals: a colour of 255 becomes
    // 255.0000, and 0.00001 becomes 0.0000, so small fractions are lost on reload.
    for (double d : v) (void)f.Print(" %10.4f", d);  // (as above)
    (void)f.Print("\n");  // (as above)
  }
  return f.Commit();
}

bool GR_Model_SaveBuffer(int32_t index, int32_t buffer) {
  const C3DModel* m = GR_Model_Get(index);
  IBuffer* b = Buffer_Get(buffer);
  if (!m || !b) return false;
  // Ample for a line: the largest float prints as 45 characters with sign, point and four
  // decimals, so ten of them with spaces take 460.
  char line[2048];
  std::snprintf(line, sizeof line, "%d\n", 100);
  bool whole = bool(b->WriteString(line));
  std::snprintf(line, sizeof line, "%d\n", int(m->commands.size()));
  // The write stands left of the && so that it still runs after an earlier line has failed.
  whole = bool(b->WriteString(line)) && whole;
  for (const ModelCommand& c : m->commands) {
    double v[10];
    SlotNumbers(c, v);
    std::snprintf(line, sizeof line, "%d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", c.kind, v[0], v[1], v[2],
                  v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    whole = bool(b->WriteString(line)) && whole;
  }
  // The buffer is left at its start whether or not every line was taken.
  b->Seek(buffer_seek_start, 0);
  return whole;
}
