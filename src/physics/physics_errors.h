// The physics error hook.
#pragma once
#include <cstddef>
#include <cstdint>

void Physics_InstallErrorHandler();
