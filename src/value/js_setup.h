// Standard prototypes of the script object model.
#pragma once
#include <cstddef>
#include <cstdint>

void JS_Setup();
