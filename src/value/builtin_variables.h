// The built-in variable registry.
#pragma once

// Registers every built-in variable (start-up).
void Variable_BuiltIn_Init();
// Empties the registry (shutdown).
void Variable_BuiltIn_Shutdown();
