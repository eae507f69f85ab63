// Game pads.
#pragma once

// Registers the gamepad built-ins.
void InitGamepadFunctions();
// Makes the pool of further pads (window creation).
void Gamepad_CreateDirectInputPool();
// Starts the game pads (window creation).
void Gamepad_InitDevices();
// A device change: polls the system joysticks.
void Run_PollJoysticks();
// A device change: rescans the standard pads.
void Gamepad_Rescan();
// A device change: rescans the further pads.
void DInput_Rescan();
