// The legacy joysticks: the first two host devices of any kind, read raw as
// the joystick events and the joystick_ built-ins see them (axes on the scale
// 0 to 65535 with the centre at 32768, a button mask, a point-of-view angle).
#pragma once
#include <cstdint>
#include <string>

// The two joysticks of the joystick events: axes on the scale 0 to 65535 and
// the first eight buttons (bit k - 1 for button k).
struct JoystickPosition {
  uint32_t x = 32768, y = 32768;
  uint32_t buttons = 0;
};
// Whether joystick 0 or 1 is present.
bool Joystick_Probe(int joystick);
// Reads joystick 0 or 1; false when it cannot be read.
bool Joystick_GetPosition(int joystick, JoystickPosition* out);

// Everything a query of one joystick gives: six axes (x, y, z, r, u, v) on
// the scale 0 to 65535, 32 buttons as a mask, the point of view in
// hundredths of a degree (65535 centred).
struct JoystickState {
  uint32_t axis[6] = {32768, 32768, 32768, 32768, 32768, 32768};
  uint32_t buttons = 0;
  uint32_t pov = 0xFFFF;
};
struct JoystickCaps {
  std::string name;
  int axes = 0, buttons = 0;
  bool hasPov = false;
};
// Joystick 0 or 1; false when it is not attached.
[[nodiscard]] bool Joystick_Read(int joystick, JoystickState* out);
bool Joystick_GetCaps(int joystick, JoystickCaps* out);
