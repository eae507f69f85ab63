// Input recording and playback ("-record" and "-playback"): the step copy of
// the keyboard and mouse state written to, or read from, a file once a step.
#pragma once

// Opens the file the command line named (input start-up).
void IO_Recording_Open();
// Closes it (input shutdown).
void IO_Recording_Close();
// Whether recorded steps replace the devices' input.
bool IO_PlaybackActive();
// Appends the step copy to the recording; nothing unless recording.
void IO_RecordStep();
// Reads one recorded step over the step copy; nothing at the end.
void IO_PlaybackStep();
