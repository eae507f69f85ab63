// Physics.
#pragma once

// Registers the physics built-ins.
void InitPhysicsFunctions();
