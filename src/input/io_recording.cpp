#include "input/io_recording.h"

#include <cstdio>
#include <cstring>

#include "base/command_line.h"
#include "base/console.h"
#include "base/load_save.h"
#include "input/io_main.h"

namespace {

struct RecordingModule {
  bool record = false;
  bool playback = false;
  FILE* file = nullptr;
};
RecordingModule g_recording;

// A recording that cannot take a frame (a full disk, a failed close) is said
// and ends there: its file keeps the steps before, which play back (a cut
// frame at its end is not applied).
void SayRecordingFailed() {
  ErrorConsole->Output("Unable to write the input recording %s\n", Runner_CommandLine().inputFile.c_str());
}

// Field writer and reader over one frame, in the order of the layout.
class FrameCursor {
 public:
  explicit FrameCursor(uint8_t* bytes) : p_(bytes) {}
  void Int(int32_t v) {
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) *p_++ = uint8_t(u >> (8 * i));
  }
  int32_t ReadInt() {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(*p_++) << (8 * i);
    return int32_t(u);
  }
  void Bytes(const uint8_t* src, size_t n) {
    std::memcpy(p_, src, n);
    p_ += n;
  }
  void ReadBytes(uint8_t* dst, size_t n) {
    std::memcpy(dst, p_, n);
    p_ += n;
  }

 private:
  uint8_t* p_;
};

}  // namespace

void IO_EncodeRecordFrame(const IOState& s, uint8_t out[kIORecordFrameBytes]) {
  FrameCursor c(out);
  c.Int(s.lastChar);
  for (uint32_t code : s.keyboardString) c.Int(int32_t(code));
  c.Int(s.lastKey);
  c.Int(s.currentKey);
  c.Bytes(s.keyDown, sizeof s.keyDown);
  c.Bytes(s.keyReleased, sizeof s.keyReleased);
  c.Bytes(s.keyPressed, sizeof s.keyPressed);
  for (int32_t b : s.lastButton) c.Int(b);
  for (int32_t b : s.currentButton) c.Int(b);
  c.Bytes(s.buttonDown, sizeof s.buttonDown);
  c.Bytes(s.buttonReleased, sizeof s.buttonReleased);
  c.Bytes(s.buttonPressed, sizeof s.buttonPressed);
  c.Bytes(s.wheelUp, sizeof s.wheelUp);
  c.Bytes(s.wheelDown, sizeof s.wheelDown);
  c.Int(s.cursorScreenX);
  c.Int(s.cursorScreenY);
  c.Int(s.mouseX);
  c.Int(s.mouseY);
}

void IO_DecodeRecordFrame(const uint8_t in[kIORecordFrameBytes], IOState& s) {
  FrameCursor c(const_cast<uint8_t*>(in));
  s.lastChar = c.ReadInt();
  for (uint32_t& code : s.keyboardString) code = uint32_t(c.ReadInt());
  // A damaged frame may lack the terminator: the string always ends.
  s.keyboardString[kIOKeyboardStringMax] = 0;
  s.lastKey = c.ReadInt();
  s.currentKey = c.ReadInt();
  c.ReadBytes(s.keyDown, sizeof s.keyDown);
  c.ReadBytes(s.keyReleased, sizeof s.keyReleased);
  c.ReadBytes(s.keyPressed, sizeof s.keyPressed);
  for (int32_t& b : s.lastButton) b = c.ReadInt();
  for (int32_t& b : s.currentButton) b = c.ReadInt();
  c.ReadBytes(s.buttonDown, sizeof s.buttonDown);
  c.ReadBytes(s.buttonReleased, sizeof s.buttonReleased);
  c.ReadBytes(s.buttonPressed, sizeof s.buttonPressed);
  c.ReadBytes(s.wheelUp, sizeof s.wheelUp);
  c.ReadBytes(s.wheelDown, sizeof s.wheelDown);
  s.cursorScreenX = c.ReadInt();
  s.cursorScreenY = c.ReadInt();
  s.mouseX = c.ReadInt();
  s.mouseY = c.ReadInt();
}

void IO_Recording_Open() {
  const RunnerCommandLine& cmd = Runner_CommandLine();
  RecordingModule& r = g_recording;
  r.playback = cmd.playbackInput;
  r.record = cmd.recordInput && !r.playback;
  if ((!r.record && !r.playback) || cmd.inputFile.empty()) return;
  IO_Recording_Close();
  r.file = LoadSave_OpenFile(cmd.inputFile.c_str(), r.record ? "w+b" : "rb");
  // (refused: the stream keeps a buffer, which each frame's flush empties)
  if (r.file) (void)std::setvbuf(r.file, nullptr, _IONBF, 0);
}

void IO_Recording_Close() {
  RecordingModule& r = g_recording;
  const bool closed = !r.file || std::fclose(r.file) == 0;  // (a playback's file is only read)
  r.file = nullptr;
  if (!closed && r.record) SayRecordingFailed();
}

bool IO_PlaybackActive() { return g_recording.playback; }

void IO_RecordStep() {
  if (!g_recording.record || !g_recording.file) return;
  uint8_t frame[kIORecordFrameBytes];
  IO_EncodeRecordFrame(IO_State(), frame);
  if (std::fwrite(frame, 1, sizeof frame, g_recording.file) == sizeof frame && std::fflush(g_recording.file) == 0)
    return;
  (void)std::fclose(g_recording.file);  // (the failure is said below: nothing more reaches the file)
  g_recording.file = nullptr;
  SayRecordingFailed();
}

void IO_PlaybackStep() {
  if (!g_recording.playback || !g_recording.file) return;
  uint8_t frame[kIORecordFrameBytes];
  // A short frame at the end of the file is not applied.
  if (std::fread(frame, 1, sizeof frame, g_recording.file) != sizeof frame) return;
  IOState& s = IO_State();
  IO_DecodeRecordFrame(frame, s);
  // The raw positions are not recorded: device 0's is the recorded mouse
  // position, as a poll would have made it, so every mouse read of the game
  // (which goes through the raw position) sees where the recorded clicks
  // were. Devices 1-9 keep theirs.
  s.rawX[0] = s.mouseX;
  s.rawY[0] = s.mouseY;
}
