/*
 * Forwards each pump request to the one installed function, if any.
 */
#include "base/message_pump.h"

namespace {
void (*g_pump)() = nullptr;
}

void RunnerProcessMessages() {
  if (g_pump) g_pump();
}

void MessagePump_Install(void (*pump)()) { g_pump = pump; }
