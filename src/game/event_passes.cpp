#include "game/event_passes.h"

#include "input/gamepad.h"

constinit EventPassState g_EventPasses;

void Run_PollJoysticks() {
  EventPassState& e = g_EventPasses;
  e.joystickPresent = 0;
  for (int j = 0; j < 2; ++j) {
    if (Joystick_Probe(j)) e.joystickPresent |= 1u << j;
  }
}
