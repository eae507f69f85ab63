// Machine queries.
#pragma once
#include <cstddef>
#include <cstdint>

// The platform's number as scripts read it in os_type (6: Linux).
int OS_GetType();

// The display's pixels per inch, 96 when the system gives none.
float OS_GetDpiX();
float OS_GetDpiY();

void OS_LockOrientation(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
