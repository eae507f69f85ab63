// The main window: created from the game header's window settings; its
// window procedure turns window messages into the input module's key,
// character, button and wheel events, tracks focus, sizing and fullscreen
// requests, and turns closing into the end of the game. The state it shares
// with the graphics back end, and the operations every area may call, are
// base/window_state. Everything here runs on the main thread.
#pragma once
#include <cstdint>

#include "base/window_state.h"
#include "host/window_messages.h"

// Creates the window (once per turn): the size shrinks to fit the screen,
// keeping the aspect ratio with option 0x10. Headless runs get the null window.
void Window_Create(int width, int height);
void Window_Destroy();
// The window procedure and the default handling of the messages it passes on.
intptr_t Window_Proc(const HostMessage& message);
intptr_t Window_DefProc(const HostMessage& message);

// Pure parts of the window procedure, for the tests.
//
// The key codes one key message gives the input module, in order: Alt and
// Control give the generic code, then the left or right one (the extended
// bit says right); every other key gives its own code. Returns the count.
int Window_KeyCodes(int vk, bool extended, int out[2]);
