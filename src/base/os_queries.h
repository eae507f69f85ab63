// Machine queries.
#pragma once
#include <cstddef>
#include <cstdint>

// The display's pixels per inch, 96 when the system gives none.
float OS_GetDpiX();
float OS_GetDpiY();

void OS_LockOrientation(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
