// The high-score table.
#pragma once

// Loads "hiscore.dat" from the save area.
void HighScore_Load();
// Sets the ten default entries.
void HighScore_Clear();
// Writes "hiscore.dat" when the table changed.
void HighScore_SaveIfChanged();
