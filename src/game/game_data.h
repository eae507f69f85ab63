// The loaded game data image (the whole game file held in memory).
#pragma once

// Whether an address lies inside the loaded game data image. Code blocks
// inside the image are not owned by their VMBuffer.
bool GameData_Contains(const void* address);
