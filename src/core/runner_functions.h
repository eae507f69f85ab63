// Registration of every built-in function group.
#pragma once
#include <cstddef>
#include <cstdint>

void InitQVLFunctions();
