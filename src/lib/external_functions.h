// The external-call built-ins (external_define and kin, external_call and
// kin, external_free) and extension_get_string.
#pragma once

// Registers the 21 external_ names (while external calls are allowed).
void InitExternalFunctions();
// Registers extension_get_string.
void InitExtensionStringFunction();
