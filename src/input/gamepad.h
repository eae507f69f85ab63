// Game pads.
#pragma once
#include <cstdint>

// Registers the gamepad built-ins.
void InitGamepadFunctions();
// Makes the pool of further pads (window creation).
void Gamepad_CreateDirectInputPool();
// Starts the game pads (window creation).
void Gamepad_InitDevices();
// Reads every pad once a step (input update).
void Gamepad_Poll();
// Destroys every pad (input shutdown).
void Gamepad_Shutdown();
// A device change: rescans the standard pads.
void Gamepad_Rescan();
// A device change: rescans the further pads.
void DInput_Rescan();

// Posts the "gamepad discovered" system event for every connected pad (a
// game restart).
void Gamepad_PostDiscoveredEvents();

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
