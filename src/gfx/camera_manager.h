// The camera table.
#pragma once
#include <cstddef>
#include <cstdint>

// Frees every camera (CCameraManager::Reset).
void CCameraManager_Reset();
