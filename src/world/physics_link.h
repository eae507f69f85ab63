// What the physics world reaches of the game world: the current room's world
// slot, collision and end-of-path events, the collision-pair table, object
// parents and instances, and target walks (physics/physics_hooks).
#pragma once

// Fills the physics hooks (start-up).
void PhysicsLink_InstallHooks();
