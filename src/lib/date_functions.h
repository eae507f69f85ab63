// Date built-ins (the parts others read).
#pragma once
#include <ctime>

// The current time broken down, as local time or UTC by the date time-zone
// setting.
std::tm Date_CurrentTm();
