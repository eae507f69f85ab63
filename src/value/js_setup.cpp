#include "value/js_setup.h"

#include <cmath>

#include "value/js_conversions.h"

namespace {
void (*g_buildStandardObjects)() = nullptr;
}  // namespace

void JS_Setup() {
  // A fresh set of standard objects for every game start: the builders record
  // their prototypes again.
  JSObjectModelState& model = g_JSObjectModel;
  const bool enabled = model.enabled;
  model = JSObjectModelState();
  model.enabled = enabled;
  if (g_buildStandardObjects) g_buildStandardObjects();
  model.undefinedNumber = NAN;
}

void JS_TearDown() { g_JSObjectModel = JSObjectModelState(); }

void JS_Setup_InstallBuilders(void (*buildStandardObjects)()) { g_buildStandardObjects = buildStandardObjects; }
