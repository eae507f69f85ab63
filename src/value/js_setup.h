// Standard prototypes of the script object model.
#pragma once

// A fresh set of standard objects for a game start: resets the object model
// (keeping its enabled flag) and runs the builders.
void JS_Setup();
// Forgets the standard objects (and the switch): the globals that rooted
// them are being released, or the game being loaded does without them.
void JS_TearDown();
// The builders of the standard objects belong to the built-in library, which
// installs them at start-up (null: none; JS_Setup then only resets).
void JS_Setup_InstallBuilders(void (*buildStandardObjects)());
