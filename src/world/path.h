// Paths.
#pragma once

// Empties the path table.
void Path_Init();
