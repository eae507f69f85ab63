// CD audio through media control commands, and the drive-less device.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/cd_audio.h"
#include "audio/mci.h"

namespace {

// A drive with a ten-track disc that answers from a table.
struct FakeDrive {
  // Static because Send has no object to reach them through. They outlive a test, so SetUp must
  // start them afresh.
  static inline std::vector<std::string> sent;
  static inline std::map<std::string, std::string> answers;
  // A command missing from the table gets an empty reply but still returns 0, so what was asked
  // shows only in sent.
  static int32_t Send(const char* command, char* reply, int32_t size) {
    sent.push_back(command);
    auto it = answers.find(command);
    std::snprintf(reply, static_cast<size_t>(size), "%s", it == answers.end() ? "" : it->second.c_str());
    return 0;
  }
};

class CDAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeDrive::sent.clear();
    FakeDrive::answers = {{"status cdaudio media present", "true"},
                          {"status cdaudio number of tracks", "10"},
                          {"status cdaudio mode", "stopped"},
                          {"status cdaudio position", "01:02:03:40"}};
    g_CDAudio.send = FakeDrive::Send;
  }
  // Left in place, the fake drive would stay in the global and the drive-less test below would
  // find a disc.
  void TearDown() override { g_CDAudio.send = nullptr; }
  bool Sent(const char* command) const {
    for (const std::string& s : FakeDrive::sent)
      if (s == command) return true;
    return false;
  }
};

// The position after "to" is where play stops, so tracks 3 to 5 need 6. Track 10 is the disc's
// last, so "to" is left out, and a first track of 0 is raised to 1.
TEST_F(CDAudio, PlayNamesTheTrackAfterTheLastOrPlaysToTheEnd) {
  struct Case {
    int32_t first, last;
    const char* command;
  } cases[] = {{3, 5, "play cdaudio from 3 to 6"}, {3, 10, "play cdaudio from 3"}, {0, 2, "play cdaudio from 1 to 3"}};
  for (const Case& c : cases) {
    FakeDrive::sent.clear();
    CD_Play(c.first, c.last);
    EXPECT_TRUE(Sent(c.command)) << c.command;
  }
  FakeDrive::sent.clear();
  CD_Play(5, 3);
  // rfind from index 0 matches only at the start of the string, so a reversed range may still send
  // queries, but no play.
  for (const std::string& s : FakeDrive::sent) EXPECT_EQ(s.rfind("play", 0), std::string::npos);
}

TEST_F(CDAudio, QueriesReadTheDrivesAnswers) {
  EXPECT_TRUE(CD_Present());
  EXPECT_EQ(CD_Number(), 10);
  EXPECT_TRUE(CD_Paused());  // a stopped disc counts as paused
  EXPECT_FALSE(CD_Playing());
  EXPECT_EQ(CD_Track(), 1);
  // In 01:02:03:40 the first field is the track; 2 min 3 s give (2 x 60 + 3) x 1000 ms.
  EXPECT_EQ(CD_TrackPosition(), 123000);  // the frames are dropped
  EXPECT_EQ(CD_TrackLength(0), 0);
  EXPECT_EQ(CD_TrackLength(11), 0);
  // 61000 ms is 1 min 1 s, and the leading 1 is the current track.
  CD_SetTrackPosition(61000);
  EXPECT_TRUE(Sent("seek cdaudio to 1:1:1"));
  CD_OpenDoor();
  EXPECT_TRUE(Sent("set cdaudio door open"));
}

TEST(CDAudioWithoutADrive, EverythingAnswersNoDisc) {
  EXPECT_FALSE(CD_Present());
  EXPECT_EQ(CD_Number(), 0);
  EXPECT_FALSE(CD_Playing());
  EXPECT_FALSE(CD_Paused());
  EXPECT_EQ(CD_Length(), 0);
  EXPECT_EQ(CD_TrackPosition(), 0);
  CD_Play(1, 2);
  char reply[256];
  // Opening the device and asking its mode succeed without a drive; play is what reports not
  // ready.
  EXPECT_EQ(MCI_SendString("open cdaudio", reply, sizeof reply), MCI_OK);
  EXPECT_EQ(MCI_SendString("status cdaudio mode", reply, sizeof reply), MCI_OK);
  EXPECT_STREQ(reply, "not ready");
  EXPECT_EQ(MCI_SendString("play cdaudio from 1", reply, sizeof reply), MCIERR_DEVICE_NOT_READY);
  EXPECT_EQ(MCI_SendString("status nothing mode", reply, sizeof reply), MCIERR_INVALID_DEVICE_NAME);
  EXPECT_EQ(MCI_SendString("", reply, sizeof reply), MCIERR_MISSING_PARAMETER);
  MCI_GetErrorString(MCIERR_DEVICE_NOT_READY, reply, sizeof reply);
  EXPECT_STREQ(reply, "The device is not ready.");
}

}  // namespace
