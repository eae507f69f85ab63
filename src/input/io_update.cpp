#include "input/io_update.h"

#include <cstring>

#include "input/gamepad.h"
#include "input/io_main.h"
#include "input/io_recording.h"
#include "input/virtual_buttons.h"

namespace {
template <class T>
void Zero(T& block) {
  std::memset(&block, 0, sizeof block);
}
}  // namespace

void IO_Init() {
  IOState& s = IO_State();
  Zero(s.touches);
  IO_Clear();
  IO_ResetKeyMap();
  IO_Recording_Open();
  // The table is made here unless the game's loading, which comes first,
  // made it already to hold the buttons of its "options.ini": those stay.
  if (!IO_VirtualButtons()) IO_CreateVirtualButtons();
}

void IO_Shutdown() {
  Gamepad_Shutdown();
  IO_Recording_Close();
  IO_FreeVirtualButtons();
}

void IO_Update() {
  IOState& s = IO_State();
  Zero(s.keyPressed);
  Zero(s.keyReleased);
  Zero(s.buttonPressed);
  Zero(s.buttonReleased);
  Zero(s.wheelUp);
  Zero(s.wheelDown);
  if (IO_PlaybackActive()) {
    // Messages keep updating the live copy, which never reaches the step.
    IO_PlaybackStep();
  } else {
    IO_PollKeyboardMouse();
    Gamepad_Poll();
    IO_UpdateVirtualButtons();
  }
  IO_RecordStep();
}
