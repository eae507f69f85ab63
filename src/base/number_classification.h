// Floating-point classification used by the data-structure value comparison
// and the VM's stores.
#pragma once

bool Math_IsInfinity(double v);
bool Math_IsNaN(double v);
