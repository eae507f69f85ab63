// The hooks of the value floor that the interpreter fills at start-up.
#pragma once

// Installs them (one entry of the start-up hook list).
void VM_InstallHooks();
