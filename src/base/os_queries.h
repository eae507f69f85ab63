// Machine queries.
#pragma once
#include <cstddef>
#include <cstdint>

void OS_LockOrientation(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
