#include "core/process_messages.h"

// Provisional: there is no window yet.
void RunnerProcessMessages() {}
