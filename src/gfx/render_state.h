// The render-state stack.
#pragma once
#include <cstddef>
#include <cstdint>

// Saves the current render states (CRenderStateManager::Push).
void CRenderStateManager_Push();
