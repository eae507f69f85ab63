// The asset-name object of the script object model.
#pragma once
#include <cstddef>
#include <cstdint>

void JS_CreateAssetObject();
