// Records of a game save laid out by hand from their field lists: a room
// record and an instance record (the world's save layouts).
#pragma once
#include <string>

#include "support/le_bytes.h"

namespace save_records {

// A room record with default backgrounds and views, the given tiles, no
// layers and the given instance records.
inline LEBytes RoomRecord(const std::string& tiles, int32_t tileCount, const std::string& active, int32_t activeCount) {
  LEBytes r;
  r.Str("Caption").S32(320).S32(240).S32(45).S32(1).U32(0xC0C0C0).S32(0).Str("");
  for (int i = 0; i < 8; ++i)
    r.S32(i == 2).S32(0).S32(i == 2 ? 5 : -1).F32(1.5f).F32(2.5f).S32(1).S32(0).F32(0).F32(0).F32(1).F32(1).S32(0xFFFFFF).F32(0.5f);
  r.S32(1);  // enable views
  for (int i = 0; i < 8; ++i)
    r.S32(i == 0).S32(10).S32(20).S32(300).S32(200).S32(0).S32(0).S32(640).S32(480).F32(0).S32(32).S32(32).S32(-1).S32(-1).S32(-1).S32(-1).S32(-1);
  r.S32(tileCount).Raw(tiles.data(), tiles.size());
  r.S32(0);  // layers
  r.S32(activeCount).Raw(active.data(), active.size());
  r.S32(0);  // deactivated
  return r;
}

// One instance record (CInstance::SaveState's order) with one variable.
inline LEBytes InstanceRecord(int32_t id, int32_t object, float x, float y, const std::string& var, double value) {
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
  i.S32(1).Str(var).S32(0).F64(value);
  return i;
}

}  // namespace save_records
