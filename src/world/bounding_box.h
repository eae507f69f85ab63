// Bounding boxes of instances.
#pragma once

class CInstance;

// Recomputes the instance's bounding box from its mask or sprite, scales,
// angle and position, and clears its stale-box flag.
void Compute_BoundingBox(CInstance* inst, bool force);
