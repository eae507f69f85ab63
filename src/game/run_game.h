// Game start and end.
#pragma once
#include <cstddef>
#include <cstdint>

void Run_ResetGameGlobals();
