// Push notifications.
#pragma once

// Registers the push built-ins.
void InitPushFunctions();
