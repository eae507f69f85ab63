// The asset-name object of the script object model.
#pragma once

// Builds the global "resource" object: every asset's name with its index
// (flags 1), once the game's chunks are read.
void JS_CreateAssetObject();
