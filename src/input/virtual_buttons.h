// Virtual buttons: rectangles in GUI coordinates that act as keys or as mouse
// buttons while a touch (or the left mouse button, touch record 0) lies in
// them. They come from the "IO_VIRTUAL_BUTTONS" section of "options.ini" and
// from the virtual_key_ built-ins; each step, after keyboard and mouse are
// polled, the touches are tested against them and the result is ORed into
// the step copy. Shown buttons are drawn as white rectangles over the frame.
// Every one of the 128 entries reacts to touches.
#pragma once
#include <cstdint>

#include "base/status.h"

class CIniFile;
class IBuffer;
class KXObjectBase;
struct RValue;

constexpr int kVirtualButtonCount = 128;
constexpr int16_t kVirtualButtonInUse = 1;
constexpr int16_t kVirtualButtonShown = 2;
// The section tag of the game-save record, and the bytes of one entry in it.
constexpr int32_t kVirtualButtonSaveTag = 852;
constexpr int32_t kVirtualButtonRecordBytes = 2 + 2 + 10 * 4;

struct VirtualButton {
  int16_t flags;  // kVirtualButtonInUse, kVirtualButtonShown; 0 = free
  int16_t id;     // the entry's own index; a script handle is id + 1
  int32_t x, y;   // top-left corner, GUI coordinates
  int32_t right, bottom;  // exclusive
  int32_t width, height;
  int32_t u, v;   // texture coordinates of the ini; no effect
  int32_t key;    // key code 0-255 driven; 0 none
  int32_t button; // mouse button 1-3 of device 0 driven when key is 0; 0 none
};

// The table (null before IO_CreateVirtualButtons and after the free).
VirtualButton* IO_VirtualButtons();
void IO_CreateVirtualButtons();
void IO_FreeVirtualButtons();
// Reads the buttons of the game's "options.ini" (loading, which comes before
// IO_Init: it makes the table when there is none, and IO_Init keeps that
// table); key and button names ("VK_LEFT", "MB_LEFT") are script constants
// found through `lookup` (by name, without regard to case; null when there
// is none).
using VirtualButtonConstantLookup = RValue* (*)(const char* name);
void IO_ReadVirtualButtonsIni(const CIniFile* ini, VirtualButtonConstantLookup lookup);
// The first free entry, -1 when the table is full.
int IO_FindFreeVirtualButton();
// Frees every entry (room end).
void IO_ClearVirtualButtons();
// Frees entry 0-127; other indices are ignored.
void IO_DeleteVirtualButton(int index);
// Per step after the poll (input update).
void IO_UpdateVirtualButtons();
// Draws the shown entries (once a frame, before the present).
void IO_DrawVirtualButtons();
// The game-save record: tag 852, count, then per entry flags and id (s16)
// and x, y, right, bottom, width, height, u, v, key, button (s32); false
// when the buffer could not take it all.
Status IO_SaveState(IBuffer* buffer);
// False (nothing applied) when the record does not begin with 852, its
// count is negative or more than the bytes left hold, or it is cut short.
[[nodiscard]] bool IO_LoadState(IBuffer* buffer);

// Registers virtual_key_add, virtual_key_delete, virtual_key_show and
// virtual_key_hide with their older aliases (the platform-service registrar).
void IO_RegisterVirtualKeyFunctions();
