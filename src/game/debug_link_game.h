// What the debugger link reads of the game layer: frame rates, frame pacing,
// the debug-information file and the variable look-up of compiled
// expressions (listed in the shell's start-up hook list).
#pragma once

void DebugLinkGame_InstallHooks();
