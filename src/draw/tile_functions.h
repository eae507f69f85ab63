// The legacy tile built-ins: tiles of the current room by id, by position
// and by depth (the tile_layer_ forms), for rooms of the older model.
#pragma once

// Registers the legacy tile built-ins (part of the graphics family's order).
void InitTileFunctions();
