// Registration of the helper built-ins of the script object model.
#pragma once

// Registers the 32 helper built-ins (names wrapped in double at-signs,
// exception_unhandled_handler and the test hooks) in their fixed order.
void InitJavascriptFunctions();
