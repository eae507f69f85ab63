// Variable access.
#pragma once

// Forgets the declared globals.
void Variable_DeclaredGlobals_Reset();
