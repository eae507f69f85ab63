// The built-in function registry.
#pragma once

// Empties the registry.
void Code_Function_Clear();
