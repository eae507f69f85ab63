// Game pads and joysticks of the host: SDL2's game-controller and joystick
// interfaces. A device the platform knows the layout of is a *standard* pad
// and reads in the fixed standard order (the button word below); every
// device also reads raw (its own buttons, axes and hats, numbered as the
// platform numbers them). The null form (no joystick subsystem) lists no
// devices and fails every read. Main thread only.
#pragma once
#include <cstdint>

// Bits of the standard pad's button word, in the classic desktop pad order.
enum HostPadButton : uint16_t {
  HostPad_DPadUp = 0x0001,
  HostPad_DPadDown = 0x0002,
  HostPad_DPadLeft = 0x0004,
  HostPad_DPadRight = 0x0008,
  HostPad_Start = 0x0010,
  HostPad_Back = 0x0020,
  HostPad_LeftStick = 0x0040,
  HostPad_RightStick = 0x0080,
  HostPad_LeftShoulder = 0x0100,
  HostPad_RightShoulder = 0x0200,
  HostPad_A = 0x1000,
  HostPad_B = 0x2000,
  HostPad_X = 0x4000,
  HostPad_Y = 0x8000,
};

// Hat bits (also the raw hats' values): up 1, right 2, down 4, left 8.
constexpr int kHostPadMaxButtons = 128;
constexpr int kHostPadMaxAxes = 40;
constexpr int kHostPadMaxHats = 4;

struct HostPadInfo {
  int32_t id = -1;         // stable while the device stays attached
  bool standard = false;   // the platform knows its layout
  uint8_t guid[16] = {};   // product identifier (the platform's mapping key)
  char name[128] = {};
  int32_t buttons = 0, axes = 0, hats = 0;  // raw counts (capped to the maxima above)
};

struct HostStandardPadState {
  uint16_t buttons = 0;       // HostPadButton bits
  uint8_t leftTrigger = 0, rightTrigger = 0;  // 0..255
  int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;  // y positive is up
};

struct HostRawPadState {
  uint8_t button[kHostPadMaxButtons] = {};
  int16_t axis[kHostPadMaxAxes] = {};  // -32768..32767
  uint8_t hat[kHostPadMaxHats] = {};
};

// Starts the pad interface; false (the null form) when the platform has none.
// Safe to call again.
[[nodiscard]] bool HostPads_Init();
// Keeps the platform's pad interface closed for the life of the process (a
// run without a window, which could never read a pad): from then on the
// interface answers as one with no pads connected, without starting it.
void HostPads_Forgo();
bool HostPads_Available();
// Closes every opened device; the interface stays available.
void HostPads_Shutdown();
// Brings device states and the device list up to date (once a step).
void HostPads_Update();
// The attached devices in the platform's order; at most `max` are written.
int HostPads_List(HostPadInfo* out, int max);
// Reads a standard pad or any device raw; false when the device is gone.
[[nodiscard]] bool HostPads_ReadStandard(int32_t id, HostStandardPadState& out);
[[nodiscard]] bool HostPads_ReadRaw(int32_t id, HostRawPadState& out);
// Motor strengths 0..65535 (low frequency, high frequency); false without
// motors.
bool HostPads_SetRumble(int32_t id, uint16_t low, uint16_t high);
