// The physics built-ins (98 of them: world, fixtures, instance bodies,
// joints, particles, particle groups and particle settings).
#pragma once

// Registers them, in that order.
void InitPhysicsFunctions();
