// The game's run-time options (the OPTN chunk).
#pragma once

// Whether the cursor is shown at all.
bool Option_ShowCursor();
// Whether Alt+Enter toggles fullscreen.
bool Option_FullscreenKey();
