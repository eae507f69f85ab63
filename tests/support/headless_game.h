// Starts the runner in this process on a game file, headless, as
// "runner -headless -noerrors -game FILE" would.
#pragma once

#include <string>

// True when the game is running after its start.
bool HeadlessGame_Start(const std::string& dataFile);
