// Input recording and playback: frames laid out by hand from the field list
// are read back into the step copy; recording writes one 5086-byte frame a
// step; playback replaces the devices, whatever the window says.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "input/input_fixture.h"
#include "input/io_recording.h"
#include "input/io_update.h"
#include "input/window_coords.h"

namespace fs = std::filesystem;

namespace {

// A frame written field by field from the layout, little-endian.
class FrameBytes {
 public:
  FrameBytes() { bytes_.reserve(kIORecordFrameBytes); }
  FrameBytes& I32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  FrameBytes& Flags(size_t n, std::vector<size_t> set) {
    const size_t at = bytes_.size();
    bytes_.resize(at + n, 0);
    for (size_t i : set) bytes_[at + i] = 1;
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Key 'A' held and pressed, right arrow released; "hi" typed; left button of
// device 0 down; wheel down; mouse at (120, 45).
std::vector<uint8_t> HandLaidFrame() {
  FrameBytes f;
  f.I32('i');                                                    // last character
  f.I32('h').I32('i');                                           // keyboard string ...
  for (int i = 2; i < 1025; ++i) f.I32(0);                       // ... zero-terminated
  f.I32('A');                                                    // last key
  f.I32('A');                                                    // current key
  f.Flags(256, {'A'});                                           // key down
  f.Flags(256, {39});                                            // key released
  f.Flags(256, {'A'});                                           // key pressed
  for (int d = 0; d < 10; ++d) f.I32(d == 0 ? 1 : 0);            // last button
  for (int d = 0; d < 10; ++d) f.I32(d == 0 ? 1 : 0);            // current button
  f.Flags(30, {0});                                              // button down
  f.Flags(30, {});                                               // button released
  f.Flags(30, {0});                                              // button pressed
  f.Flags(10, {});                                               // wheel up
  f.Flags(10, {0});                                              // wheel down
  f.I32(900).I32(600);                                           // cursor on screen
  f.I32(120).I32(45);                                            // mouse
  EXPECT_EQ(f.Bytes().size(), kIORecordFrameBytes);
  return f.Bytes();
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = fs::temp_directory_path() / ("recording_" + std::to_string(::getpid()) + ".rec");
    saved = Runner_CommandLine();
  }
  void TearDown() override {
    InputFixture_Close();
    Runner_CommandLine() = saved;
    fs::remove(path);
  }
  void Open(bool record, bool playback) {
    Runner_CommandLine().recordInput = record;
    Runner_CommandLine().playbackInput = playback;
    Runner_CommandLine().inputFile = path.string();
    InputFixture_Open(false);
  }
  void Write(const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  fs::path path;
  RunnerCommandLine saved;
};

TEST_F(RecordingTest, AHandLaidFrameBecomesTheStepCopy) {
  Write(HandLaidFrame());
  Open(false, true);
  Window_Proc({WM_KEYDOWN, 'Z', 1});  // the window keeps talking; the game does not hear it
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('A'));
  EXPECT_TRUE(IO_KeyPressed('A'));
  EXPECT_TRUE(IO_KeyReleased(39));
  EXPECT_FALSE(IO_KeyDown('Z'));
  EXPECT_STREQ(IO_GetKeyboardString(), "hi");
  EXPECT_EQ(IO_GetLastChar(), 'i');
  EXPECT_EQ(IO_GetCurrentKey(), 'A');
  EXPECT_TRUE(IO_ButtonDown(1, 0));
  EXPECT_TRUE(IO_ButtonPressed(1, 0));
  EXPECT_TRUE(IO_WheelDown(0));
  EXPECT_EQ(IO_GetLastButton(0), 1);
  EXPECT_EQ(IO_State().mouseX, 120);
  EXPECT_EQ(IO_State().mouseY, 45);
  EXPECT_EQ(IO_State().cursorScreenX, 900);
  // Past the end the held state stays, the one-step flags clear.
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('A'));
  EXPECT_FALSE(IO_KeyPressed('A'));
  EXPECT_FALSE(IO_WheelDown(0));
  EXPECT_FALSE(IO_KeyDown('Z'));
}

TEST_F(RecordingTest, RecordingWritesAFrameAStepThatReplaysTheSame) {
  Open(true, false);
  IO_Update();  // the first poll takes over the step copy
  Window_Proc({WM_KEYDOWN, 'Q', 1});
  Window_Proc({WM_CHAR, 'q', 1});
  IO_Update();
  Window_Proc({WM_KEYUP, 'Q', 1 | KF_REPEAT_BIT | KF_UP_BIT});
  IO_Update();
  IO_Update();
  InputFixture_Close();
  ASSERT_EQ(fs::file_size(path), 4 * kIORecordFrameBytes);

  Open(false, true);
  IO_Update();
  EXPECT_FALSE(IO_KeyDown('Q'));
  IO_Update();
  EXPECT_TRUE(IO_KeyPressed('Q'));
  EXPECT_STREQ(IO_GetKeyboardString(), "q");
  IO_Update();
  EXPECT_TRUE(IO_KeyReleased('Q'));
  EXPECT_FALSE(IO_KeyDown('Q'));
}

// Clicks recorded from the window's messages replay where they were made:
// the mouse reads of a game (the raw position, the window position, the
// device position) see the recorded position, not the window's pointer.
TEST_F(RecordingTest, RecordedClicksReplayAtTheirPositions) {
  auto mouse = [](uint32_t message, int x, int y) { Window_Proc({message, 0, HostMessage_PackPoint(x, y)}); };
  Open(true, false);
  IO_Update();
  mouse(WM_MOUSEMOVE, 120, 45);
  mouse(WM_LBUTTONDOWN, 120, 45);
  IO_Update();
  mouse(WM_LBUTTONUP, 120, 45);
  mouse(WM_MOUSEMOVE, 301, 207);
  mouse(WM_RBUTTONDOWN, 301, 207);
  IO_Update();
  InputFixture_Close();

  Open(false, true);
  mouse(WM_MOUSEMOVE, 7, 9);  // the window's pointer, which playback ignores
  const struct {
    int button;
    int x, y;
  } steps[] = {{0, 0, 0}, {1, 120, 45}, {2, 301, 207}};
  for (const auto& step : steps) {
    IO_Update();
    EXPECT_EQ(step.button != 0 && IO_ButtonPressed(step.button, 0), step.button != 0);
    EXPECT_EQ(DeviceMouse_GetRawX(0), step.x);
    EXPECT_EQ(DeviceMouse_GetRawY(0), step.y);
    EXPECT_EQ(Window_GetWindowMouseX(), step.x);
    EXPECT_EQ(Window_GetWindowMouseY(), step.y);
    EXPECT_EQ(Window_GetMouseX(0), step.x);
    EXPECT_EQ(Window_GetMouseY(0), step.y);
  }
}

TEST_F(RecordingTest, PlaybackWinsOverRecordingAndAMissingFileMeansNoInput) {
  Write(HandLaidFrame());
  Open(true, true);
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('A')) << "read, not written";
  InputFixture_Close();
  EXPECT_EQ(fs::file_size(path), kIORecordFrameBytes);

  fs::remove(path);
  Open(false, true);
  Window_Proc({WM_KEYDOWN, 'A', 1});
  IO_Update();
  EXPECT_FALSE(IO_KeyDown('A')) << "playback without a file: the game sees no input";
}

// A recording the disk cannot take (/dev/full opens and fails every write)
// is said once and ends; the steps go on.
TEST_F(RecordingTest, ARecordingTheDiskCannotTakeIsSaidOnceAndEnds) {
  Runner_CommandLine().recordInput = true;
  Runner_CommandLine().playbackInput = false;
  Runner_CommandLine().inputFile = "/dev/full";
  testing::internal::CaptureStdout();
  InputFixture_Open(false);
  for (int i = 0; i < 3; ++i) IO_Update();
  InputFixture_Close();
  const std::string said = testing::internal::GetCapturedStdout();
  const std::string line = "Unable to write the input recording /dev/full\n";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}

TEST_F(RecordingTest, AFrameWithoutATerminatorStillEndsTheString) {
  std::vector<uint8_t> frame = HandLaidFrame();
  for (int i = 0; i < 1025; ++i) frame[4 + 4 * size_t(i)] = 'x';
  Write(frame);
  Open(false, true);
  IO_Update();
  EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(1024, 'x'));
}

}  // namespace
