// The physics error hook: with debugging on ("-debug" or the "Debug" key of
// options.ini) a failed check of the kit layer (physics/physics_kit) is
// raised as a script error "<condition> <context>"; otherwise it has no
// effect beyond the refused operation.
#pragma once

// Makes Physics_ErrorHandler the kit's assertion hook and empties the
// context text.
void Physics_InstallErrorHandler();
// Nothing when the condition held; otherwise raises "%ls %s" of the
// condition's text and the context text.
void Physics_ErrorHandler(bool held, const wchar_t* condition);
