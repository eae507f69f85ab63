// The resource built-ins.
#pragma once

// Registers the resource built-ins.
void InitResourceFunctions();
