// Backgrounds.
#pragma once

// Frees every background at shutdown.
void Background_FreeAll();
