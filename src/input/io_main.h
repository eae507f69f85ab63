// The keyboard and mouse state of the input module.
#pragma once

// Clears the keyboard and mouse state (also before modal dialogs).
void IO_Clear();
