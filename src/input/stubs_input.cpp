// Neutral bodies for calls into parts of this area that are not built yet.
#include "input/virtual_buttons.h"

// stub: replaced when input is built
void IO_ReadVirtualButtons(CIniFile*) {}
