// Touch gestures.
#pragma once

// Frees the gesture tables.
void Gesture_Shutdown();
