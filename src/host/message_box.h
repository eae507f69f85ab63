// Modal message boxes. With a display the platform's message box is shown;
// when the run is headless, or no display exists (also under the offscreen
// and dummy video drivers), the title and text go to standard error and the
// escape button is the answer, so nothing ever waits for a player who is not
// there.
#pragma once

enum HostMessageBoxKind { HostMessageBox_Info, HostMessageBox_Warning, HostMessageBox_Error };

struct HostMessageBoxDesc {
  const char* title = "";
  const char* text = "";
  HostMessageBoxKind kind = HostMessageBox_Info;
  const char* const* buttons = nullptr;  // labels, left to right
  int buttonCount = 0;
  int defaultButton = 0;  // Enter
  int escapeButton = 0;   // Escape, closing the box, and the answer without a display
};

// Returns the index of the button chosen.
int HostMessageBox_Show(const HostMessageBoxDesc& desc);

// Headless runs never show a box.
void HostMessageBox_SetHeadless(bool headless);
// Whether boxes are shown on screen (false: standard error).
bool HostMessageBox_CanShow();
