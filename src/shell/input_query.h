// The asynchronous dialogs.
#pragma once
#include "host/window_messages.h"

// An asynchronous dialog takes the messages meant for it first; true when it took this one.
bool InputQuery_IsDialogMessage(const HostMessage& message);
