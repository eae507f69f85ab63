// Registration of every built-in function group (InitQVLFunctions) and the
// rest of the start-up and shutdown order.
#pragma once
#include "shell/startup.h"
