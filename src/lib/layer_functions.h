// Layer built-ins.
#pragma once

// Registers the layer built-ins.
void InitLayerFunctions();
