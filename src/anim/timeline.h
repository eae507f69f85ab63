// Timelines.
#pragma once

// Frees every timeline.
void TimeLine_FreeAll();
