// Built-in family registrar.
#pragma once

// Registers the family's built-ins.
void InitActionFunctions();
