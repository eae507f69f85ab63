/*
 * Presents the first two listed host devices as legacy joysticks. Each lookup goes through Device
 * again and nothing is kept between calls, so a number can come to mean another device when the
 * list changes. Functions with an output reset it first, so a failed read leaves centred axes and
 * no buttons.
 */
#include "input/joystick.h"

#include "host/gamepads.h"

namespace {

// The host device of joystick 0 or 1: the first or second listed device.
bool Device(int joystick, HostPadInfo* info) {
  if (joystick < 0 || joystick > 1 || !HostPads_Init()) return false;
  HostPadInfo list[2];
  const int n = HostPads_List(list, 2);
  if (joystick >= n) return false;
  *info = list[joystick];
  return true;
}

// A hat's direction bits as a point-of-view angle in hundredths of a degree.
uint32_t PovOf(uint8_t hat) {
  // Diagonals are two direction bits together: 1 is up and 2 is right, so 3 gives 4500. Centred or
  // opposing bits, such as 5, give 65535.
  switch (hat & 15) {
    case 1: return 0;
    case 3: return 4500;
    case 2: return 9000;
    case 6: return 13500;
    case 4: return 18000;
    case 12: return 22500;
    case 8: return 27000;
    case 9: return 31500;
    default: return 0xFFFF;
  }
}

}  // namespace

bool Joystick_Read(int joystick, JoystickState* out) {
  *out = JoystickState{};
  HostPadInfo info;
  HostRawPadState raw;
  if (!Device(joystick, &info) || !HostPads_ReadRaw(info.id, raw)) return false;
  // Raw -32768 becomes 0 and raw 0 becomes 32768; axes the device lacks keep the centre.
  for (int a = 0; a < 6 && a < info.axes; ++a) out->axis[a] = uint32_t(raw.axis[a] + 32768);
  for (int b = 0; b < 32 && b < info.buttons; ++b)
    if (raw.button[b]) out->buttons |= 1u << b;
  if (info.hats > 0) out->pov = PovOf(raw.hat[0]);
  return true;
}

bool Joystick_GetCaps(int joystick, JoystickCaps* out) {
  *out = JoystickCaps{};
  HostPadInfo info;
  if (!Device(joystick, &info)) return false;
  out->name = info.name;
  out->axes = info.axes;
  out->buttons = info.buttons;
  out->hasPov = info.hats > 0;
  return true;
}

bool Joystick_Probe(int joystick) {
  HostPadInfo info;
  return Device(joystick, &info);
}

bool Joystick_GetPosition(int joystick, JoystickPosition* out) {
  JoystickState s;
  *out = JoystickPosition{};
  if (!Joystick_Read(joystick, &s)) return false;
  out->x = s.axis[0];
  out->y = s.axis[1];
  out->buttons = s.buttons & 0xFF;
  return true;
}
