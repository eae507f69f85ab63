// Input recording and playback ("-record FILE" and "-playback FILE"): the
// step copy of the keyboard and mouse state written to, or read from, a file
// once a step. One fixed-size frame a step, back to back from the start of
// the file, little-endian, no header and no padding:
//
//   offset  size  field
//        0     4  last character (int32)
//        4  4100  keyboard string: 1025 int32 code points, zero-terminated
//     4104     4  last key (int32)
//     4108     4  current key (int32)
//     4112   256  key down flags, by key code
//     4368   256  key released flags
//     4624   256  key pressed flags
//     4880    40  last button of devices 0-9 (10 int32)
//     4920    40  current button of devices 0-9 (10 int32)
//     4960    30  button down flags, index device * 3 + button - 1
//     4990    30  button released flags
//     5020    30  button pressed flags
//     5050    10  wheel up flags of devices 0-9
//     5060    10  wheel down flags of devices 0-9
//     5070     8  cursor position in screen pixels (x, y: int32)
//     5078     4  mouse x in window-client pixels (int32)
//     5082     4  mouse y in window-client pixels (int32)
//
// The keyboard string's length, the key map, the raw device positions, the
// touch table, the virtual buttons and the game pads are not recorded. A
// recording replays a run only when the game itself behaves the same way.
#pragma once
#include <cstddef>
#include <cstdint>

struct IOState;

constexpr size_t kIORecordFrameBytes = 5086;

// Opens the file the command line named (input start-up): playback wins when
// both are asked for. A file that does not open leaves the mode on without a
// file (recording writes nothing; playback reads nothing, so the game sees
// no input).
void IO_Recording_Open();
void IO_Recording_Close();
// Whether recorded steps replace the devices' input (for the whole run).
bool IO_PlaybackActive();
// Appends the step copy to the recording and flushes; nothing unless
// recording into an open file.
void IO_RecordStep();
// Reads one recorded step over the step copy, and device 0's raw position
// becomes the recorded mouse position; at the end of the file nothing
// changes (held keys stay as last read, one-step flags stay clear).
void IO_PlaybackStep();

// One frame of the file from and into a state (tests lay frames by hand).
void IO_EncodeRecordFrame(const IOState& s, uint8_t out[kIORecordFrameBytes]);
void IO_DecodeRecordFrame(const uint8_t in[kIORecordFrameBytes], IOState& s);
