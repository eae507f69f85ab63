// 3D built-ins.
#pragma once

// Registers the 3D built-ins.
void Init3DFunctions();
