// Physics.
#pragma once

// Registers the physics built-ins.
void InitPhysicsFunctions();
// Installs the physics error hook ("-debug").
void Physics_InstallErrorHandler();
