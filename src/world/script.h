// Scripts.
#pragma once

// Frees the scripts.
void Script_Free();
