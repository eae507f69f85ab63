// Built-in family registrar.
#pragma once

// Registers the family's built-ins.
void InitActionFunctions();

// Whether the legacy actions' relative flag is set (argument_relative).
bool Action_IsRelative();
