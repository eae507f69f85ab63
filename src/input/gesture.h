// Touch gestures.
#pragma once

// Frees the gesture tables.
void Gesture_Shutdown();

// Per-step touch processing and gesture events.
void Gesture_ProcessTouches();
