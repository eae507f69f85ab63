/*
 * Keeps a fixed table of touch rectangles and turns touches on them into key and mouse-button
 * flags. The ini reader, the script built-ins and a loaded save fill its entries, and an entry
 * whose flags are zero is free. IO_UpdateVirtualButtons compares this step's hits with those of
 * the update before and ORs the result into the step state, so it has to run after the device
 * poll. Creating, freeing or loading the table also resets the remembered hits, because they are
 * indexed by entry.
 */
#include "input/virtual_buttons.h"

#include <bitset>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/ini_file.h"
#include "base/saturate.h"
#include "base/window_state.h"
#include "data/buffer.h"
#include "input/window_coords.h"
#include "gfx/debug_overlay_draw.h"
#include "gfx/vertex_batcher.h"
#include "input/input_builtins.h"
#include "input/io_main.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// One hit bit for every entry of the table, so every button a script or the
// ini adds reacts to touches (a mask of 32 bits would leave buttons 33 to
// 128 dead while virtual_key_add still hands them out).
using HitMask = std::bitset<kVirtualButtonCount>;

struct VirtualButtonModule {
  VirtualButton* table = nullptr;
  HitMask previousHits;
  char texture[256] = {};  // the ini's TEXTURE: kept, no effect
};
VirtualButtonModule g_vb;

// The low byte of a script constant found by name without regard to case; 0
// when there is none.
int32_t ConstantByte(VirtualButtonConstantLookup lookup, const char* name) {
  const RValue* v = lookup ? lookup(name) : nullptr;
  if (!v) return 0;
  // Only the low byte is kept, so a constant of 293 gives 37.
  return int32_t(Saturate_ToWord32(RValue_ToReal(v)) & 0xFF);
}

// Places a button's rectangle; its exclusive far edges stop at int32's ends
// (the ini and scripts may give any corner and size).
void SetRect(VirtualButton& b, int32_t x, int32_t y, int32_t width, int32_t height) {
  b.x = x;
  b.y = y;
  b.width = width;
  b.height = height;
  // With x 2147483600 and width 100 the edge stops at 2147483647 instead of wrapping negative. A
  // zero or negative size leaves a rectangle no touch can hit.
  b.right = Saturate_AddInt32(x, width);
  b.bottom = Saturate_AddInt32(y, height);
}

// A VK_ name is looked up as a constant; other text gives the code of its first character without
// case folding, so "A" is 65 and "a" is 97. Empty text, a leading space or an MB_ name gives 0,
// which leaves the entry free to drive a mouse button.
int32_t IniKey(VirtualButtonConstantLookup lookup, const char* text) {
  if (!text || !*text) return 0;
  if (std::strncmp(text, "VK_", 3) == 0) return ConstantByte(lookup, text);
  if (std::strncmp(text, "MB_", 3) == 0 || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
  return static_cast<unsigned char>(text[0]);
}

int32_t IniButton(VirtualButtonConstantLookup lookup, const char* text) {
  if (text && std::strncmp(text, "MB_", 3) == 0) return ConstantByte(lookup, text);
  return 0;
}

// A touch held for steps 1 to 3 and gone in step 4 sets pressed in step 1, down in steps 2 and 3,
// and released in step 4. The flags are ORed, so input the real devices reported for the same
// index is kept.
void SetFlags(uint8_t* down, uint8_t* pressed, uint8_t* released, int index, bool now, bool edge) {
  pressed[index] |= now && edge;
  down[index] |= now && !edge;
  released[index] |= !now && edge;
}

}  // namespace

VirtualButton* IO_VirtualButtons() { return g_vb.table; }

void IO_CreateVirtualButtons() {
  IO_FreeVirtualButtons();
  // The trailing parentheses zero every entry, and zero flags are what mark it free.
  g_vb.table = new VirtualButton[kVirtualButtonCount]();
  for (int i = 0; i < kVirtualButtonCount; ++i) g_vb.table[i].id = int16_t(i);
  g_vb.previousHits.reset();
}

void IO_FreeVirtualButtons() {
  delete[] g_vb.table;
  g_vb.table = nullptr;
  g_vb.previousHits.reset();
}

// Takes the lowest entry with no flag set at all, so a deleted button's handle is the next to be
// reused if no lower entry is free.
int IO_FindFreeVirtualButton() {
  if (!g_vb.table) return -1;
  for (int i = 0; i < kVirtualButtonCount; ++i)
    if (g_vb.table[i].flags == 0) return i;
  return -1;
}

void IO_ReadVirtualButtonsIni(const CIniFile* ini, VirtualButtonConstantLookup lookup) {
  if (!ini) return;
  // The game loads before IO_Init: the buttons the ini lists need a table
  // to take their entries in, so loading makes it (IO_Init keeps it).
  if (!g_vb.table) IO_CreateVirtualButtons();
  const int count = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
  std::snprintf(g_vb.texture, sizeof g_vb.texture, "%s", ini->ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", ""));
  // A count past the table's entries stops once the table is full.
  for (int i = 0; i < count; ++i) {
    // The section number and the table index can differ: when entry 0 is already taken,
    // IO_BUTTON_0 goes into a later one.
    const int index = IO_FindFreeVirtualButton();
    if (index < 0) break;
    char section[32];
    std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
    VirtualButton& b = g_vb.table[index];
    SetRect(b, ini->ReadInt(section, "X", 0), ini->ReadInt(section, "Y", 0), ini->ReadInt(section, "W", 0),
            ini->ReadInt(section, "H", 0));
    b.u = ini->ReadInt(section, "U", 0);
    b.v = ini->ReadInt(section, "V", 0);
    b.key = IniKey(lookup, ini->ReadString(section, "KEY", ""));
    b.button = IniButton(lookup, ini->ReadString(section, "BUTTON", ""));
    // Set before the next pass, whose search would otherwise return this same entry again.
    b.flags = kVirtualButtonInUse;
  }
}

void IO_ClearVirtualButtons() {
  if (!g_vb.table) return;
  for (int i = 0; i < kVirtualButtonCount; ++i) g_vb.table[i].flags = 0;
}

void IO_DeleteVirtualButton(int index) {
  if (g_vb.table && index >= 0 && index < kVirtualButtonCount) g_vb.table[index].flags = 0;
}

void IO_UpdateVirtualButtons() {
  if (!g_vb.table) return;
  IOState& s = IO_State();
  HitMask hits;
  for (TouchRecord& t : s.touches) {
    // Bit 31 marks a record that holds a live touch; the cast makes the test independent of the
    // field's sign.
    if (!(uint32_t(t.flags) & 0x80000000u)) continue;
    float gx = 0, gy = 0;
    Display_WindowToGui(float(t.x), float(t.y), gx, gy);
    const int32_t x = Saturate_ToInt32(gx), y = Saturate_ToInt32(gy);
    for (int i = 0; i < kVirtualButtonCount; ++i) {
      const VirtualButton& b = g_vb.table[i];
      // The far edges are exclusive: x 10 with width 20 covers 10 to 29, so adjoining buttons
      // never share a point. Overlapping buttons are all hit, and several touches on one button
      // still make a single hit.
      if ((b.flags & kVirtualButtonInUse) && x >= b.x && x < b.right && y >= b.y && y < b.bottom) hits.set(size_t(i));
    }
    // Consumed for this step; the frame loop copies the window's table in
    // again before the next frame, so a held touch is seen again.
    t.flags = 0;
  }
  // A set bit means the button went from untouched to touched or back since the last update.
  const HitMask changed = hits ^ g_vb.previousHits;
  for (int i = 0; i < kVirtualButtonCount; ++i) {
    const VirtualButton& b = g_vb.table[i];
    if (!(b.flags & kVirtualButtonInUse)) continue;
    const bool now = hits.test(size_t(i)), edge = changed.test(size_t(i));
    // The mouse button is considered only when key is exactly 0. A key outside the table's range,
    // which a script may give, drives nothing and never indexes the arrays.
    if (b.key > 0 && b.key < kIOKeyCount) {
      SetFlags(s.keyDown, s.keyPressed, s.keyReleased, b.key, now, edge);
    } else if (b.key == 0 && b.button >= 1 && b.button <= kIOButtonCount) {
      SetFlags(s.buttonDown, s.buttonPressed, s.buttonReleased, b.button - 1, now, edge);
    }
  }
  g_vb.previousHits = hits;
}

void IO_DrawVirtualButtons() {
  if (!g_vb.table) return;
  int shown = 0;
  for (int i = 0; i < kVirtualButtonCount; ++i)
    if (g_vb.table[i].flags & kVirtualButtonShown) ++shown;
  if (!shown) return;
  int left = 0, top = 0, right = 0, bottom = 0;
  Window_GetLetterbox(left, top, right, bottom);
  const GuiLayerSettings& gui = Display_GuiSettings();
  const MainWindowState& w = Window_State();
  // A GUI size that is not set falls back to the window's client size; the check below keeps the
  // divisions from meeting zero.
  const float guiW = float(gui.width > 0 ? gui.width : w.clientWidth);
  const float guiH = float(gui.height > 0 ? gui.height : w.clientHeight);
  if (guiW <= 0 || guiH <= 0) return;
  // The left and top margins are counted twice, taking the letterbox as symmetric. With a client
  // width of 1000, a left margin of 100 and a GUI width of 400, x 200 lands at 200 / 400 * 800 +
  // 100 = 500.
  const float spanX = float(w.clientWidth - 2 * left), spanY = float(w.clientHeight - 2 * top);
  DebugOverlay_BeginDraw();
  for (int i = 0; i < kVirtualButtonCount; ++i) {
    const VirtualButton& b = g_vb.table[i];
    if (!(b.flags & kVirtualButtonShown)) continue;
    auto* v = static_cast<VertexPosColourTex*>(Graphics_AllocVerts(kPrimTriangleList, nullptr, kFormatPosColourTex, 6));
    // Leaves the loop rather than the function, so that DebugOverlay_EndDraw still runs.
    if (!v) break;
    const float x1 = float(b.x) / guiW * spanX + float(left), y1 = float(b.y) / guiH * spanY + float(top);
    const float x2 = float(b.right) / guiW * spanX + float(left), y2 = float(b.bottom) / guiH * spanY + float(top);
    // Two triangles that share the diagonal from top right to bottom left.
    const float corners[6][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y1}, {x2, y2}, {x1, y2}};
    for (int k = 0; k < 6; ++k) v[k] = VertexPosColourTex{0, 0, 0xFFFFFFFFu, corners[k][0], corners[k][1], 0.5f};
  }
  DebugOverlay_EndDraw();
}

namespace {

bool PutS16(IBuffer* b, int16_t v) {
  // Bytes are laid out low first by hand, so the record does not depend on the host's byte order:
  // -2 is written as FE FF.
  const uint8_t bytes[2] = {uint8_t(v), uint8_t(uint16_t(v) >> 8)};
  return bool(b->WriteBlock(bytes, 1, 2));
}
bool PutS32(IBuffer* b, int32_t v) {
  const uint32_t u = uint32_t(v);
  const uint8_t bytes[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  return bool(b->WriteBlock(bytes, 1, 4));
}
bool GetS16(IBuffer* b, int16_t& v) {
  uint8_t bytes[2];
  if (!b->ReadBlock(bytes, 1, 2)) return false;
  v = int16_t(uint16_t(bytes[0] | (bytes[1] << 8)));
  return true;
}
bool GetS32(IBuffer* b, int32_t& v) {
  uint8_t bytes[4];
  if (!b->ReadBlock(bytes, 1, 4)) return false;
  v = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
  return true;
}

}  // namespace

// Writes all 128 entries even without a table, as free ones, so a full record is 8 + 128 * 44 =
// 5640 bytes. The first failed write stops the rest. The field order must match IO_LoadState.
Status IO_SaveState(IBuffer* buffer) {
  if (!buffer) return false;
  bool whole = PutS32(buffer, kVirtualButtonSaveTag) && PutS32(buffer, kVirtualButtonCount);
  for (int i = 0; i < kVirtualButtonCount && whole; ++i) {
    const VirtualButton b = g_vb.table ? g_vb.table[i] : VirtualButton{0, int16_t(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    whole = PutS16(buffer, b.flags) && PutS16(buffer, b.id);
    for (int32_t v : {b.x, b.y, b.right, b.bottom, b.width, b.height, b.u, b.v, b.key, b.button})
      whole = whole && PutS32(buffer, v);
  }
  return whole;
}

bool IO_LoadState(IBuffer* buffer) {
  int32_t tag = 0, count = 0;
  if (!buffer || !GetS32(buffer, tag) || tag != kVirtualButtonSaveTag || !GetS32(buffer, count)) return false;
  // The records must be in the bytes left: a count is never taken on trust
  // (a wrap buffer's reads never run out).
  if (count < 0 || count > buffer->BytesLeft() / kVirtualButtonRecordBytes) return false;
  if (!g_vb.table) IO_CreateVirtualButtons();
  // The record is read into staging and applied only when it is whole;
  // entries past the table's 128 are read and dropped.
  VirtualButton staged[kVirtualButtonCount];
  // Starting from the current table means a record with 10 entries leaves entries 10 to 127 as
  // they were.
  for (int i = 0; i < kVirtualButtonCount; ++i) staged[i] = g_vb.table[i];
  for (int32_t i = 0; i < count; ++i) {
    VirtualButton b{};
    bool ok = GetS16(buffer, b.flags) && GetS16(buffer, b.id);
    for (int32_t* f : {&b.x, &b.y, &b.right, &b.bottom, &b.width, &b.height, &b.u, &b.v, &b.key, &b.button})
      ok = ok && GetS32(buffer, *f);
    if (!ok) return false;
    if (i < kVirtualButtonCount) {
      // The position decides the id, whatever the record says, so id + 1 stays the script handle.
      b.id = int16_t(i);
      staged[i] = b;
    }
  }
  for (int i = 0; i < kVirtualButtonCount; ++i) g_vb.table[i] = staged[i];
  // A touch held across the load therefore counts as a new press in the next update.
  g_vb.previousHits.reset();
  return true;
}

// ---- built-ins -------------------------------------------------------------------------

namespace {

// The entry of a script handle 1-128; otherwise "Illegal virtual key handle".
VirtualButton* Handle(RValue* args) {
  // A huge value saturates and fails the range check instead of wrapping into a valid handle.
  const int32_t handle = KXGetInt32Sat(args, 0);
  if (!g_vb.table || handle < 1 || handle > kVirtualButtonCount) {
    VM_Error("Illegal virtual key handle");
    return nullptr;
  }
  return &g_vb.table[handle - 1];
}

// Returns the handle, index + 1, or -1 when the table is full or not yet made.
INPUT_BUILTIN(F_VirtualKeyAdd) {
  BuiltinArgs<5> a(args, argc);
  const int index = IO_FindFreeVirtualButton();
  if (index < 0) {
    Builtin_SetReal(result, -1);
    return;
  }
  VirtualButton& b = g_vb.table[index];
  SetRect(b, KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2), KXGetInt32Sat(a, 3));
  b.key = KXGetInt32Sat(a, 4);
  // A reused entry still holds its old values, and a leftover button would act when the key is 0.
  b.u = b.v = b.button = 0;
  // Plain assignment also drops the shown flag, so a new button stays undrawn until
  // virtual_key_show.
  b.flags = kVirtualButtonInUse;
  Builtin_SetReal(result, index + 1);
}

INPUT_BUILTIN(F_VirtualKeyDelete) {
  BuiltinArgs<1> a(args, argc);
  if (VirtualButton* b = Handle(a)) b->flags = 0;
}

INPUT_BUILTIN(F_VirtualKeyShow) {
  BuiltinArgs<1> a(args, argc);
  if (VirtualButton* b = Handle(a)) b->flags |= kVirtualButtonShown;
}

INPUT_BUILTIN(F_VirtualKeyHide) {
  BuiltinArgs<1> a(args, argc);
  if (VirtualButton* b = Handle(a)) b->flags &= int16_t(~kVirtualButtonShown);
}

}  // namespace

// Both names of a pair share one function, so a change to it reaches scripts using either name.
void IO_RegisterVirtualKeyFunctions() {
  Code_Function_Add("Orbo_AddVirtualKey", F_VirtualKeyAdd, 5);
  Code_Function_Add("virtual_key_add", F_VirtualKeyAdd, 5);
  Code_Function_Add("Orbo_DeleteVirtualKey", F_VirtualKeyDelete, 1);
  Code_Function_Add("virtual_key_delete", F_VirtualKeyDelete, 1);
  Code_Function_Add("Orbo_ShowVirtualKey", F_VirtualKeyShow, 1);
  Code_Function_Add("virtual_key_show", F_VirtualKeyShow, 1);
  Code_Function_Add("Orbo_HideVirtualKey", F_VirtualKeyHide, 1);
  Code_Function_Add("virtual_key_hide", F_VirtualKeyHide, 1);
}
