// Records of a game save laid out by hand from their field lists: a room
// record, an instance record and a camera record.
#pragma once
#include <stdexcept>
#include <string>

#include "data/buffer.h"
#include "support/le_bytes.h"

namespace save_records {

// The room record's values that tests vary: its size and view 0's port.
struct RoomFields {
  int32_t width = 320, height = 240;
  int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
};

// A room record with default backgrounds and views, the given tiles, no
// layers and the given instance records.
inline LEBytes RoomRecord(const std::string& tiles, int32_t tileCount, const std::string& active, int32_t activeCount,
                          const RoomFields& f = {}) {
  LEBytes r;
  r.Str("Caption").S32(f.width).S32(f.height).S32(45).S32(1).U32(0xC0C0C0).S32(0).Str("");
  for (int i = 0; i < 8; ++i)
    r.S32(i == 2).S32(0).S32(i == 2 ? 5 : -1).F32(1.5f).F32(2.5f).S32(1).S32(0).F32(0).F32(0).F32(1).F32(1).S32(0xFFFFFF).F32(0.5f);
  r.S32(1);  // enable views
  for (int i = 0; i < 8; ++i) {
    r.S32(i == 0).S32(10).S32(20).S32(300).S32(200);
    if (i == 0)
      r.S32(f.portX).S32(f.portY).S32(f.portWidth).S32(f.portHeight);
    else
      r.S32(0).S32(0).S32(640).S32(480);
    r.F32(0).S32(32).S32(32).S32(-1).S32(-1).S32(-1).S32(-1).S32(-1);
  }
  r.S32(tileCount).Raw(tiles.data(), tiles.size());
  r.S32(0);  // layers
  r.S32(activeCount).Raw(active.data(), active.size());
  r.S32(0);  // deactivated
  return r;
}

// One instance record (CInstance::SaveState's order) with one variable; the
// variable count it gives may claim more.
inline LEBytes InstanceRecord(int32_t id, int32_t object, float x, float y, const std::string& var, double value,
                              int32_t variableCount = 1) {
  LEBytes i;
  i.S32(id).U32(0x10).S32(object).S32(-1);
  for (float f : {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f}) i.F32(f);
  i.U32(0xFFFFFF).S32(-1).F32(0);
  for (float f : {x, y, x, y, x, y, 0.0f, 0.0f, 0.0f, 270.0f, 0.0f, 0.0f, 0.0f}) i.F32(f);
  i.S32(0).S32(0).S32(0).S32(0);  // box
  i.S32(0);                       // persistent
  for (int t = 0; t < 12; ++t) i.S32(-1);
  i.S32(0);   // no path or timeline record
  i.S32(-1);  // layer id
  i.S32(variableCount).Str(var).S32(0).F64(value);
  return i;
}

// One camera record: id, the six matrices (identities), the view rectangle
// at (x, 0) of 320 x 240, no speed limit, borders 32, angle 0, no target, no
// scripts, 2D, not dirty.
inline LEBytes CameraRecord(int32_t id, float viewX) {
  LEBytes r;
  r.S32(id);
  for (int m = 0; m < 6; ++m)
    for (int i = 0; i < 16; ++i) r.F32(i % 5 == 0 ? 1.0f : 0.0f);
  for (float f : {viewX, 0.0f, 320.0f, 240.0f, -1.0f, -1.0f, 32.0f, 32.0f, 0.0f}) r.F32(f);
  r.S32(-1).S32(-1).S32(-1).S32(-1).S32(1).S32(0);
  return r;
}

// Thrown when a reader has used up a ReadBudgetBuffer's reads.
struct ReadBudgetExhausted : std::runtime_error {
  ReadBudgetExhausted() : std::runtime_error("the reader read on long past the end of its bytes") {}
};

// A record's bytes in a buffer that allows as many typed reads as it has
// bytes, and a few more: a reader that takes a count on trust and reads on
// past the end is stopped by ReadBudgetExhausted instead of looping for
// minutes.
class ReadBudgetBuffer final : public Buffer_Standard {
 public:
  explicit ReadBudgetBuffer(const std::string& bytes)
      : Buffer_Standard(int32_t(bytes.size()), buffer_fixed, 1), m_budget(int64_t(bytes.size()) + 64) {
    (void)WriteBlock(bytes.data(), 1, int32_t(bytes.size()));  // (the buffer is made of the bytes' size)
    Seek(buffer_seek_start, 0);
  }
  StatusCode Read(int32_t type, RValue* out) override {
    if (++m_reads > m_budget) throw ReadBudgetExhausted();
    return Buffer_Standard::Read(type, out);
  }

 private:
  int64_t m_reads = 0, m_budget;
};

}  // namespace save_records
