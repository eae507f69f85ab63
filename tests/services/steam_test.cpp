// Steam through the real dlopen path: the stand-in client library of
// tests/services/steam_standin is found on the library path, started, and
// driven frame by frame; its call log shows what the runner asked of the
// client, and the async events show what reached the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/game_header.h"
#include "base/runner_state.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "host/dynamic_library.h"
#include "services_fixture.h"
#include "support/test_paths.h"

namespace {

// The order here fixes the order of the recorded text, whatever order the event's map keeps: in
// the item details event below, score comes before result because it does so in this table. A key
// missing from the table leaves no trace in the text, and a key added to it changes the expected
// string of each test whose event carries that key.
const char* const kEventKeys[] = {"event_type",   "id",          "status",          "lb_name",
                                  "num_entries",  "entries",     "success",         "updated",
                                  "post_id",      "score",       "persona_name",    "steamid",
                                  "result",       "published_file_id", "legal_agreement_required",
                                  "num_results",  "total_matching", "ugc_query_handle", "title",
                                  "original_filename", "dest_filename", "ugc_handle"};

// Kept outside the fixture because RecordEvent is handed to the async pass as a plain function and
// has no test object to write to. SetUp empties it, so events left by one test don't reach the
// next.
std::vector<std::string> g_events;

// The event's keys of kEventKeys that its map holds, "key=value" apart by "|".
void RecordEvent(int32_t subtype, int32_t mapIndex) {
  // The text starts with the event's number, which is the 69 in front of the expected strings. If
  // the index leads to no map, that number is the whole record, which fails a comparison without
  // crashing the test.
  std::string text = std::to_string(subtype);
  CDS_Map* map = DS_MapGet(mapIndex);
  for (const char* key : kEventKeys) {
    RValue k = RValue_OfKind(KIND_UNDEFINED);
    k.InitString(key);
    // The lookup key is a string value built for each pass, so it has to be freed within the same
    // pass. A key the map lacks adds nothing, so its absence can be checked as well as its value.
    if (RValuePair* p = map ? map->Find(&k) : nullptr) text += std::string("|") + key + "=" + TextOf(p->value);
    RValue_Free(&k);
  }
  // Recorded by presence alone, without a value, so that the expected text doesn't depend on what
  // the map holds under this key.
  RValue k = RValue_OfKind(KIND_UNDEFINED);
  k.InitString("results_list");
  if (map && map->Find(&k)) text += "|results_list";
  RValue_Free(&k);
  g_events.push_back(text);
}

// The fixture opens the same library file that the runner later finds through the library path.
// The loader keeps one loaded copy for both, so what a test scripts through its own handle is what
// the runner's client answers with, and the call log read here is the one the runner's calls have
// written.
class SteamTest : public ServicesTest {
 protected:
  void SetUp() override {
    char reason[256] = "";
    const std::string path = TestPaths_SteamStandin() + "/libsteam_api.so";
    standIn_ = HostDynamicLibrary_Native()->Open(path.c_str(), reason, sizeof reason);
    ASSERT_NE(standIn_, nullptr) << reason;
    reinterpret_cast<void (*)()>(Symbol("StandIn_Reset"))();
    setenv("LD_LIBRARY_PATH", TestPaths_SteamStandin().c_str(), 1);
    g_GameHeader.steamAppId = -480;  // a negative id writes no steam_appid.txt beside the test program
    Script();
    ServicesTest::SetUp();
    // Comes after the base SetUp, so a test begins with an empty list even if something was
    // recorded earlier.
    g_events.clear();
  }
  // Steam and its pending requests are dropped before the environment is put back, and the
  // fixture's handle is closed last, which keeps the library loaded while the steps above it run.
  // The app id and the library path are process-wide, so leaving them set would change the
  // start-up of later tests.
  void TearDown() override {
    Steam_ForgetForTests();
    LoadSave_ClearRequests();
    g_GameHeader.steamAppId = 0;
    unsetenv("LD_LIBRARY_PATH");
    ServicesTest::TearDown();
    HostDynamicLibrary_Native()->Close(standIn_);
  }
  // Scripted answers set before start-up.
  virtual void Script() {}

  void* Symbol(const char* name) { return HostDynamicLibrary_Native()->Symbol(standIn_, name); }
  void Set(const char* key, int64_t value) {
    reinterpret_cast<void (*)(const char*, int64_t)>(Symbol("StandIn_Set"))(key, value);
  }
  std::string TakeCalls() {
    std::string all = reinterpret_cast<const char* (*)()>(Symbol("StandIn_Calls"))();
    std::string fresh = all.substr(callsSeen_);
    callsSeen_ = all.size();
    return fresh;
  }
  // One frame: the client's callbacks and the store step, then the async
  // pass that turns finished requests into events.
  void Frame() {
    // The update has to come first: results the client delivers in it can then be turned into
    // events by the async pass of the same frame. With the two swapped, events would come a frame
    // later and the tests that count frames would fail.
    Steam_Update();
    LoadSave_HandleAsyncRequests(RecordEvent);
  }
  // Hands over the recorded events and leaves the list empty, so each call covers what came since
  // the one before.
  std::vector<std::string> TakeEvents() { return std::exchange(g_events, {}); }

  void* standIn_ = nullptr;
  size_t callsSeen_ = 0;
};

TEST_F(SteamTest, StartsThroughTheLibraryPathAndShutsDown) {
  EXPECT_EQ(Answer("steam_initialised"), "<1>");
  const std::string log = TakeErrorLines();
  // Each search begins where the previous line was found, so the order is tested while other log
  // lines may stand in between. The app id was set to -480 but is logged as 480: the sign is
  // dropped before the id is shown.
  size_t at = 0;
  for (const char* line :
       {"Steam being initialised with appId 480\n", "Steam_Init\n", "Steam - SteamAPI_InitSafe\n",
        "Steam - SteamClient()->SetWarningMessageHook()\n", "stand-in warning\n", "Steam - Steam_UserStats_Init()\n",
        "Steam - Steam_RemoteStorage_Init()\n", "Steam - Steam_Screenshots_Init()\n", "Steam - Steam_Friends_Init()\n",
        "g_bSteamInitialised being set to trueSteam_Init\n", "LoadSteamLib and _steamInit both ok\n"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " not found in order in:\n" << log;
    at = found;
  }
  // The stats are asked for during start-up, but their answer is delivered by a later frame. That
  // gap is what the next test looks at.
  EXPECT_EQ(TakeCalls(), "SteamAPI_InitSafe\nRequestCurrentStats\nHookScreenshots 1\n");
  // The answers of the user, apps and friends rows come from the client.
  EXPECT_EQ(Answer("steam_get_persona_name"), "Tester");
  EXPECT_EQ(Answer("steam_get_user_steam_id"), "<int64 76561197960287930>");
  EXPECT_EQ(Answer("steam_get_user_account_id"), "<22202>");
  EXPECT_EQ(Answer("steam_get_app_id"), "<480>");
  EXPECT_EQ(Answer("steam_current_game_language", {0}), "english");
  EXPECT_EQ(Answer("steam_user_installed_dlc", {1234}), "<1>");

  // A second start is turned away with a log line and leaves the running client alone: the call
  // log read after the shutdown shows no second SteamAPI_InitSafe.
  Steam_Init();
  EXPECT_EQ(TakeErrorLines(), "Steam already initialised\n");
  Steam_Shutdown();
  EXPECT_EQ(TakeDebugLines(),
            "Steam_Shutdown1\nSteam_Shutdown2\nSteam_Shutdown3\nSteam_Shutdown4\nSteam_Shutdown5\nSteam_Shutdown6\n"
            "Steam_Shutdown7\nSteam_Shutdown8\nSteam_Shutdown9\n");
  EXPECT_EQ(TakeCalls(), "SteamAPI_Shutdown\n");
  EXPECT_EQ(Answer("steam_initialised"), "<0>");
  // Once Steam is down the answer is -1. With Steam up but the stats not yet received, the same
  // call gives 0, as the next test shows.
  EXPECT_EQ(Answer("steam_set_achievement", {"A"}), "<-1>");
  Steam_Shutdown();
  EXPECT_EQ(TakeDebugLines(), "Not shutting down steam as it is not initialised\n");
}

TEST_F(SteamTest, StatsWaitForTheClientThenAreStoredOnTheNextFrame) {
  EXPECT_EQ(Answer("steam_stats_ready"), "<0>");
  // Steam is up, but the stats haven't arrived, so the change is turned down. It must not be
  // remembered either, or the coming frame would ask for a store.
  EXPECT_EQ(Answer("steam_set_achievement", {"WIN"}), "<0>");
  EXPECT_EQ(Answer("steam_reset_all_stats"), "<0>");
  TakeCalls();
  Frame();
  EXPECT_EQ(TakeCalls(), "") << "nothing was set before the stats came";
  EXPECT_NE(TakeErrorLines().find("Received stats and achievements from Steam\n"), std::string::npos);
  EXPECT_EQ(Answer("steam_stats_ready"), "<1>");
  EXPECT_EQ(Answer("steam_get_achievement", {"WIN"}), "<0>");
  EXPECT_EQ(Answer("steam_set_achievement", {"WIN"}), "<1>");
  EXPECT_EQ(Answer("steam_get_achievement", {"WIN"}), "<1>");
  // The integer stat cuts the fraction off instead of rounding: 7.9 is read back as 7.
  EXPECT_EQ(Answer("steam_set_stat_int", {"kills", 7.9}), "<1>");
  EXPECT_EQ(Answer("steam_get_stat_int", {"kills"}), "<7>");
  EXPECT_EQ(Answer("steam_set_stat_float", {"time", 1.5}), "<1>");
  EXPECT_EQ(Answer("steam_get_stat_float", {"time"}), "<1.50>");
  EXPECT_EQ(Answer("steam_get_stat_int", {"unknown"}), "<0>");
  EXPECT_EQ(Answer("steam_clear_achievement", {"WIN"}), "<1>");
  EXPECT_EQ(Answer("steam_get_achievement", {"WIN"}), "<0>");
  // The changes above, from setting the achievement to clearing it, have marked the stats for
  // storing. Emptying both logs here lets the next frame show that they lead to a single
  // StoreStats rather than one for each change.
  TakeCalls();
  TakeErrorLines();
  Frame();
  EXPECT_EQ(TakeCalls(), "StoreStats\n");
  EXPECT_EQ(TakeErrorLines(), "StoreStats called\n");
  Frame();  // the stored callback; nothing changed since
  EXPECT_EQ(TakeCalls(), "");
  EXPECT_EQ(TakeErrorLines(), "StoreStats - success\n");
  EXPECT_EQ(Answer("steam_reset_all_stats_achievements"), "<1>");
}

class SteamStoreRefusedTest : public SteamTest {
  void Script() override { Set("store_refused", 1); }
};

// The first frame brings the stats, without which the achievement couldn't be set. One change then
// gives a StoreStats in each of the two following frames, so the mark for storing has to survive a
// refused store; clearing it as soon as the call is made would lose the change.
TEST_F(SteamStoreRefusedTest, ARefusedStoreIsTriedAgainNextFrame) {
  Frame();
  EXPECT_EQ(Answer("steam_set_achievement", {"WIN"}), "<1>");
  TakeCalls();
  Frame();
  Frame();
  EXPECT_EQ(TakeCalls(), "StoreStats\nStoreStats\n");
}

TEST_F(SteamTest, DownloadsWaitForTheirLeaderboardAndArriveAsEvents) {
  Frame();
  TakeCalls();
  // Request ids are the program's async request ids.
  const int first = LoadSave_NextRequestId();
  // Builds the answer expected for the n-th request after this point, in the form Answer gives
  // numbers: with 12 as the next id, id(1) is "<13>". The starting id has to be read before the
  // first download, because each download takes one.
  auto id = [&](int n) { return "<" + std::to_string(first + n) + ">"; };
  EXPECT_EQ(Answer("steam_download_scores", {"Best", 1, 10}), id(0));
  EXPECT_EQ(Answer("steam_download_scores_around_user", {"Best", -2, 2}), id(1));
  EXPECT_EQ(Answer("steam_download_friends_scores", {"Best"}), id(2));
  EXPECT_EQ(TakeCalls(), "FindLeaderboard Best\n") << "one find for the three";
  Frame();  // found: the three go out, newest first
  // The first number after the name is the kind of download: 0 for a range, 1 for around the user,
  // 2 for friends. The two after it are the range, so (1, 10) goes out as "0 1 10" and (-2, 2) as
  // "1 -2 2", while the friends call, which takes no range, sends zeros.
  EXPECT_EQ(TakeCalls(),
            "DownloadLeaderboardEntries Best 2 0 0\nDownloadLeaderboardEntries Best 1 -2 2\n"
            "DownloadLeaderboardEntries Best 0 1 10\n");
  // This frame found the board and sent the downloads, but their results come with the next frame.
  EXPECT_TRUE(TakeEvents().empty());
  Frame();
  // Quotes and backslashes in player names must be escaped, or the game couldn't parse the text as
  // JSON. An entry without details has no data key. With details, the Base64 length follows their
  // number: one 4-byte value takes 8 characters, two values take 12.
  const std::string entries =
      "{\n\"entries\": [\n"
      "{ \"name\":\"Ada\" , \"score\":100 , \"rank\":1 },\n"
      "{ \"name\":\"Bo\\\"b\" , \"score\":90 , \"rank\":2, \"data\":\"AQAAAA==\" },\n"
      "{ \"name\":\"C\\\\d\" , \"score\":80 , \"rank\":3, \"data\":\"AQAAAAIAAAA=\" }\n"
      "]}";
  const std::vector<std::string> events = TakeEvents();
  ASSERT_EQ(events.size(), 3u);
  // The first event belongs to the first request, although its call went out last of the three.
  EXPECT_EQ(events[0], "69|event_type=leaderboard_download|id=" + std::to_string(first) + "|status=0|lb_name=Best|num_entries=3|entries=" + entries);

  // A board that does not exist fails its waiting downloads and is forgotten.
  EXPECT_EQ(Answer("steam_download_scores", {"missing", 1, 10}), id(3));
  Frame();
  Frame();
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"69|event_type=leaderboard_download|id=" + std::to_string(first + 3) +
                                                   "|status=-1|lb_name=0|num_entries=0|entries=0"});
  TakeCalls();
  Answer("steam_download_scores", {"missing", 1, 10});
  EXPECT_EQ(TakeCalls(), "FindLeaderboard missing\n");

  // A name longer than the kept 127 bytes finds its record again.
  const std::string longName(200, 'L');
  Answer("steam_download_scores", {longName.c_str(), 1, 10});
  Answer("steam_download_scores", {longName.c_str(), 1, 10});
  EXPECT_EQ(TakeCalls(), "FindLeaderboard " + longName.substr(0, 127) + "\n");
}

// Both numbers lie above what a download keeps, 150 entries against 100 and 80 details against 64,
// so the two limits are tested in one download.
class SteamEntriesTest : public SteamTest {
  void Script() override {
    Set("entries", 150);
    Set("entry_details", 80);
  }
};

TEST_F(SteamEntriesTest, ADownloadKeepsAHundredEntriesOfSixtyFourDetails) {
  Frame();
  // The range asks for 200 entries, so the limit of 100 can't come from the request itself.
  Answer("steam_download_scores", {"Best", 1, 200});
  Frame();
  Frame();
  const std::vector<std::string> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("|num_entries=100|"), std::string::npos);
  // 64 values of 4 bytes make 344 Base64 characters.
  const size_t data = events[0].find("\"data\":\"");
  ASSERT_NE(data, std::string::npos);
  // The marker before the data is 8 characters long, so data + 8 is where the Base64 text begins
  // and the next quote ends it. 64 values make 256 bytes, which is 85 groups of three and one byte
  // over: 86 groups of 4 characters, or 344.
  EXPECT_EQ(events[0].find('"', data + 8) - (data + 8), 344u);
}

TEST_F(SteamTest, UploadsCountTheirPostIdsAndReportAsEvents) {
  Frame();
  TakeCalls();
  const int32_t small = Buffer_Create(8, 0, 1);
  // Five bytes don't fill whole 4-byte details. Bytes 1 to 4, lowest first, make 67305985 (4 *
  // 16777216 + 3 * 65536 + 2 * 256 + 1), and the fifth starts a second detail with the value 5, so
  // the call log shows two numbers.
  ASSERT_TRUE(Buffer_Get(small)->WriteArray(1, "\x01\x02\x03\x04\x05", 5));
  const int32_t large = Buffer_Create(300, 0, 1);
  // Moves the buffer's position to the end of its 300 bytes without writing to them, which gives
  // the upload below an amount over the limit of 256 bytes, or 64 details.
  Buffer_Get(large)->Seek(0, 300);
  // Post ids count on from where the program's counter stands.
  const int first = std::stoi(Answer("steam_upload_score", {"Best", 50}).substr(1));  // waits for the board
  auto post = [&](int n) { return "<" + std::to_string(first + n) + ">"; };
  EXPECT_EQ(Answer("steam_upload_score_buffer_ext", {"Best", 60, small, 1}), post(1));  // waits too: method 1
  Frame();
  // The uploads that waited go out newest first, once the board is found: score 60 before score
  // 50.
  EXPECT_EQ(TakeCalls(),
            "FindLeaderboard Best\n"
            "UploadLeaderboardScore Best method 1 score 60 details 67305985 5\n"
            "UploadLeaderboardScore Best method 1 score 50 details\n");
  // The board is known by now, so this upload reaches the client within the call instead of in a
  // later frame. Here the last argument of 1 gives method 2, while the upload that waited above
  // went out with method 1.
  EXPECT_EQ(Answer("steam_upload_score_ext", {"Best", 70, 1}), post(2));
  EXPECT_EQ(TakeCalls(), "UploadLeaderboardScore Best method 2 score 70 details\n");
  TakeErrorLines();
  EXPECT_EQ(Answer("steam_upload_score_buffer", {"Best", 80, large}), post(3));
  EXPECT_EQ(TakeErrorLines(),
            "steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 bytes\n");
  EXPECT_NE(TakeCalls().find("score 80 details 0 0 0"), std::string::npos);
  // A missing buffer costs the details but not the score: the call still takes a post id, and the
  // upload is one of the five events counted below.
  EXPECT_EQ(Answer("steam_upload_score_buffer", {"Best", 90, 999}), post(4));
  EXPECT_EQ(TakeErrorLines(), "buffer index 999 does not exist - no data will be uploaded\n");
  Frame();
  Frame();
  const std::vector<std::string> events = TakeEvents();
  ASSERT_EQ(events.size(), 5u);
  // The first event is the one with score 60, whose post id is the second one given, because the
  // waiting uploads went out newest first. A script should go by post_id and not by the order of
  // arrival.
  EXPECT_EQ(events[0], "69|event_type=leaderboard_upload|lb_name=Best|success=1|updated=1|post_id=" + std::to_string(first + 1) +
                           "|score=60");
  Buffer_Free(small);
  Buffer_Free(large);
}

// The client refuses calls (a result handle of 0, a reset it does not do,
// entries it cannot give): each ends as a failure the script sees, never as
// an id that waits for an event that cannot come or a 1 for nothing done.
class SteamRefusalsTest : public SteamTest {
  void Script() override {
    Set("reset_refused", 1);
    Set("entries_readable", 2);
  }
};

TEST_F(SteamRefusalsTest, RefusedCallsEndAsFailures) {
  // Needed so that the zeros below come from the refusal. Before the stats arrive, a reset answers
  // 0 for that reason alone, and the test would prove nothing.
  Frame();  // the stats
  EXPECT_EQ(Answer("steam_reset_all_stats"), "<0>");
  EXPECT_EQ(Answer("steam_reset_all_stats_achievements"), "<0>");
  // Entries past those the client can give are not reported as empty ones.
  const int entries = std::stoi(Answer("steam_download_scores", {"Best", 1, 10}).substr(1));
  Frame();
  Frame();
  std::vector<std::string> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  // Cut off before the entries text, since the count is what matters here: 2, the entries that
  // could be read, and not 3.
  EXPECT_EQ(events[0].substr(0, events[0].find("|entries=")),
            "69|event_type=leaderboard_download|id=" + std::to_string(entries) + "|status=0|lb_name=Best|num_entries=2");

  // Written while the client still accepts calls, so that the share below gets past the check that
  // the file exists and reaches the refusal.
  ASSERT_EQ(Answer("steam_file_write", {"cloud.txt", "abc", 3}), "<1>");
  TakeErrorLines();
  // Set this late because the steps above need a find and a download that succeed. Best is now a
  // known board, so the leaderboard calls below go straight to the refused upload and download.
  Set("calls_refused", 1);
  // The failure value depends on the built-in: a share answers 0, while the workshop calls, which
  // otherwise give a request id, answer -1.
  struct Row {
    const char* name;
    std::vector<Arg> args;
    const char* answer;
    const char* line;
  };
  const Row rows[] = {
      {"steam_file_share", {"cloud.txt"}, "<0>",
       "Uploading cloud.txt to cloud...\nFile share failed: the client refused \"cloud.txt\"\n"},
      {"steam_ugc_create_item", {480, 0}, "<-1>", "Steam UGC - the client refused the request\n"},
      {"steam_ugc_subscribe_item", {7}, "<-1>", "Steam UGC - the client refused the request\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Answer(r.name, r.args), r.answer) << r.name;
    EXPECT_EQ(TakeErrorLines(), r.line) << r.name;
  }
  // On a board already found, a refused upload and download end as failed
  // ones, each with its id.
  const int post = std::stoi(Answer("steam_upload_score", {"Best", 5}).substr(1));
  const int download = std::stoi(Answer("steam_download_scores", {"Best", 1, 10}).substr(1));
  Frame();
  events = TakeEvents();
  // Sorting makes the comparison independent of which failure is reported first; the download
  // comes before the upload by its event_type.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{
                        "69|event_type=leaderboard_download|id=" + std::to_string(download) +
                            "|status=-1|lb_name=0|num_entries=0|entries=0",
                        "69|event_type=leaderboard_upload|lb_name=Best|success=0|updated=0|post_id=" +
                            std::to_string(post) + "|score=5"}));
  // A refused find leaves the board unknown: the next call asks again.
  TakeCalls();
  TakeErrorLines();
  // Two finds for two uploads show that no record of the board was kept. Had one stayed behind,
  // the second upload would have joined its wait without asking the client, and neither would have
  // been answered.
  Answer("steam_upload_score", {"Other", 1});
  EXPECT_EQ(TakeErrorLines(), "Failed to find leaderboard \"Other\": the client refused the request\n");
  Answer("steam_upload_score", {"Other", 2});
  EXPECT_EQ(TakeCalls(), "FindLeaderboard Other\nFindLeaderboard Other\n");
}

class SteamLoggedOffTest : public SteamTest {
  void Script() override { Set("logged_on", 0); }
};

TEST_F(SteamLoggedOffTest, LeaderboardsAndSharesNeedALoggedOnUser) {
  Frame();
  // Drops the start-up lines, because the loop compares the whole log after each call.
  TakeErrorLines();
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char* answer;
    const char* line;
  };
  // The file save.txt was never written, yet the line is about logging on, so that check has to
  // come before the one for the file. The two score calls fail with -1, and the other two with 0.
  const Case cases[] = {
      {"steam_create_leaderboard", {"Best", 1, 1}, "<0>", "Create leaderboard failed: must be logged on\n"},
      {"steam_upload_score", {"Best", 1}, "<-1>", "Upload score failed: must be logged on\n"},
      {"steam_download_scores", {"Best", 1, 2}, "<-1>", "Download scores failed: must be logged on\n"},
      {"steam_file_share", {"save.txt"}, "<0>", "File share failed: must be logged on\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Answer(c.name, c.args), c.answer) << c.name;
    EXPECT_EQ(TakeErrorLines(), c.line) << c.name;
  }
  EXPECT_EQ(Answer("steam_is_user_logged_on"), "<0>");
}

TEST_F(SteamTest, CloudFilesAreWrittenReadAndKeptInsideTheCloudFolder) {
  EXPECT_EQ(Answer("steam_file_write", {"save.txt", "hello world", 5}), "<1>");
  EXPECT_EQ(Answer("steam_file_read", {"save.txt"}), "hello");
  EXPECT_EQ(Answer("steam_file_size", {"save.txt"}), "<5>");
  EXPECT_EQ(Answer("steam_file_exists", {"save.txt"}), "<1>");
  EXPECT_EQ(Answer("steam_file_write", {"long.txt", "abc", 1000}), "<1>");  // never past the text
  EXPECT_EQ(Answer("steam_file_size", {"long.txt"}), "<3>");
  // A length of 0 is a valid write: the file exists afterwards with nothing in it.
  EXPECT_EQ(Answer("steam_file_write", {"empty.txt", "abc", 0}), "<1>");
  EXPECT_EQ(Answer("steam_file_exists", {"empty.txt"}), "<1>");
  EXPECT_EQ(Answer("steam_file_delete", {"save.txt"}), "<1>");
  TakeErrorLines();
  // An empty string is the answer for a missing file, so the log line is what shows that the read
  // failed.
  EXPECT_EQ(Answer("steam_file_read", {"save.txt"}), "");
  EXPECT_EQ(TakeErrorLines(), "File read failed: file does not exist\n");
  EXPECT_EQ(Answer("steam_get_quota_free"), "<999000>");
  EXPECT_EQ(Answer("steam_is_cloud_enabled_for_app"), "<1>");
  TakeCalls();
  // These names climb out with "..", start at the root, use Windows separators or a drive, or are
  // empty. In "a/../../b" the first ".." only undoes the "a" and the second leaves the folder, so
  // looking at the start of the name isn't enough. The backslash forms are refused on this
  // platform too.
  for (const char* name : {"../escape.txt", "/etc/passwd", "a/../../b", "..\\b", "C:\\x", ""}) {
    EXPECT_EQ(Answer("steam_file_write", {name, "x", 1}), "<0>") << name;
    EXPECT_EQ(Answer("steam_file_read", {name}), "") << name;
    EXPECT_NE(TakeErrorLines().find("name refused"), std::string::npos) << name;
  }
  EXPECT_EQ(TakeCalls(), "") << "no refused name reached the client";
  // Two dots inside a longer name part are not a step upwards. The check must go by whole path
  // parts, as a plain search for ".." would refuse this valid name.
  EXPECT_EQ(Answer("steam_file_write", {"a/b..c/d.txt", "x", 1}), "<1>");
}

TEST_F(SteamTest, FileWriteFileReadsTheSaveAreaAndSharesReportInTheLog) {
  ASSERT_TRUE(LoadSave_WriteSaveFile(HostWriteSite{"test"}, "local.txt", "from disk", 9));
  EXPECT_EQ(Answer("steam_file_write_file", {"cloud.txt", "local.txt"}), "<1>");
  EXPECT_EQ(Answer("steam_file_read", {"cloud.txt"}), "from disk");
  TakeErrorLines();
  EXPECT_EQ(Answer("steam_file_write_file", {"cloud.txt", "absent.txt"}), "<0>");
  EXPECT_EQ(TakeErrorLines(), "Failed to find local file absent.txt\n");
  // The 1 means that the share was started. Whether it succeeded is known after the frame, and
  // shows as the last line of the log.
  EXPECT_EQ(Answer("steam_file_share", {"cloud.txt"}), "<1>");
  EXPECT_EQ(Answer("steam_file_share", {"nothing.txt"}), "<0>");
  Frame();
  // The line about the stats belongs to start-up: this is the first frame of the test, so it
  // delivers that answer along with the share's.
  EXPECT_EQ(TakeErrorLines(),
            "Uploading cloud.txt to cloud...\n"
            "File share failed: \"nothing.txt\" does not exist, must write first\n"
            "Received stats and achievements from Steam\nFile share success\n");
}

TEST_F(SteamTest, APublishWhosePreviewShareFailsIsNotPublished) {
  Answer("steam_file_write", {"item.dat", "x", 1});
  Answer("steam_file_write", {"fail.png", "x", 1});
  // The preview has to be shared before the item can be published, so the 1 says that the work has
  // begun and not that the item is out.
  EXPECT_EQ(Answer("steam_publish_workshop_file", {"item.dat", "fail.png", "T", "D"}), "<1>");
  // One publish runs at a time. This call is complete in itself and is accepted further down; here
  // it gets 0 because the first one is still waiting for its preview.
  EXPECT_EQ(Answer("steam_publish_workshop_file", {"item.dat", "", "T", "D"}), "<0>");
  Frame();
  EXPECT_EQ(TakeCalls().find("PublishWorkshopFile"), std::string::npos);
  // The failed share ended the publish: the next starts at once and goes out.
  EXPECT_EQ(Answer("steam_publish_workshop_file", {"item.dat", "", "T", "D"}), "<1>");
  Frame();
  // The two spaces in the expected line surround the empty preview name.
  EXPECT_NE(TakeCalls().find("PublishWorkshopFile item.dat  T\n"), std::string::npos);
  TakeErrorLines();
  Frame();
  EXPECT_EQ(TakeErrorLines(), "workshop publish success\n");
  EXPECT_EQ(Answer("steam_publish_workshop_file", {"absent.dat", "", "T", "D"}), "<0>");
  EXPECT_EQ(TakeErrorLines(), "Write file \"absent.dat\" to remote storage first\n");
}

TEST_F(SteamTest, OverlayScreenshotsAndPersonaNames) {
  // Valid indexes run from 0 to 5, so the rows take both ends and the first value outside each of
  // them. An index out of range answers 0 instead of opening a default page.
  for (const auto& [index, answer] : std::vector<std::pair<int, const char*>>{{0, "<1>"}, {5, "<1>"}, {6, "<0>"}, {-1, "<0>"}})
    EXPECT_EQ(Answer("steam_activate_overlay", {index}), answer) << index;
  EXPECT_EQ(TakeCalls().find("ActivateGameOverlay Friends\nActivateGameOverlay Achievements\n") != std::string::npos, true);
  EXPECT_EQ(Answer("steam_is_overlay_activated"), "<0>");
  reinterpret_cast<void (*)(bool)>(Symbol("StandIn_Overlay"))(true);
  reinterpret_cast<void (*)()>(Symbol("StandIn_RequestScreenshot"))();
  Frame();
  EXPECT_EQ(Answer("steam_is_overlay_activated"), "<1>");
  // Reading the screenshot request clears it, so the second question gets 0 for a single request.
  // A script that asks twice in one frame has to keep the first answer.
  EXPECT_EQ(Answer("steam_is_screenshot_requested"), "<1>");
  EXPECT_EQ(Answer("steam_is_screenshot_requested"), "<0>");
  ASSERT_TRUE(LoadSave_WriteSaveFile(HostWriteSite{"test"}, "shot.png", "png", 3));
  EXPECT_EQ(Answer("steam_send_screenshot", {"shot.png", 64, 48}), "<9>");
  EXPECT_EQ(Answer("steam_send_screenshot", {"none.png", 64, 48}), "<-1>");

  // The client knows id 2's name: an event at once, under the id it gives.
  const std::string id = Answer("steam_get_user_persona_name", {2});
  // Id 99 must be fetched first: an id is taken, no event.
  const std::string later = Answer("steam_get_user_persona_name", {99});
  EXPECT_NE(id, later);
  Frame();
  // Cuts both brackets off the id, so "<12>" becomes "12". The quote in the name stands as it is
  // here, unlike in the leaderboard entries, because this value goes into the map directly and not
  // into JSON text.
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"69|event_type=user_persona_name|id=" + id.substr(1, id.size() - 2) +
                                                   "|persona_name=Bo\"b|steamid=2"});
}

TEST_F(SteamTest, WorkshopCallsGiveRequestIdsAndTheirResultsArriveAsEvents) {
  auto id = [&](const char* name, const std::vector<Arg>& args) { return std::stoi(Answer(name, args).substr(1)); };
  const int created = id("steam_ugc_create_item", {480, 0});
  const int subscribed = id("steam_ugc_subscribe_item", {RValue_Int64(21)});
  const int details = id("steam_ugc_request_item_details", {RValue_Int64(21), 60});
  const int missing = id("steam_ugc_request_item_details", {RValue_Int64(404), 60});
  // The query is known by the client's 64-bit handle, returned at once, and not by an async
  // request id. Sending it is what takes a request id and leads to an event.
  EXPECT_EQ(Answer("steam_ugc_create_query_all", {0, 0, 1}), "<int64 701>");
  EXPECT_EQ(Answer("steam_ugc_query_set_search_text", {RValue_Int64(701), "castle"}), "<1>");
  // The 5 reaches the client as 1: the argument is treated as a yes or no.
  EXPECT_EQ(Answer("steam_ugc_query_set_match_any_tag", {RValue_Int64(701), 5}), "<1>");
  const int query = id("steam_ugc_send_query", {RValue_Int64(701)});
  EXPECT_EQ(Answer("steam_ugc_start_item_update", {480, RValue_Int64(31)}), "<int64 831>");
  const int submitted = id("steam_ugc_submit_item_update", {RValue_Int64(831), "note"});
  EXPECT_LT(created, subscribed);
  Frame();
  const std::string q = std::to_string(query);
  // One frame delivers the results in the order of the calls. The item that isn't found has its
  // result code and no title or file id, so a script must look at result before it reads the other
  // keys.
  EXPECT_EQ(TakeEvents(),
            (std::vector<std::string>{
                "69|event_type=ugc_create_item|id=" + std::to_string(created) +
                    "|result=1|published_file_id=31|legal_agreement_required=1",
                "69|event_type=ugc_subscribe_item|id=" + std::to_string(subscribed) + "|result=1|published_file_id=21",
                "69|event_type=ugc_item_details|id=" + std::to_string(details) +
                    "|score=0|result=1|published_file_id=21|title=Details",
                "69|event_type=ugc_item_details|id=" + std::to_string(missing) + "|result=9",
                "69|event_type=ugc_query|id=" + q + "|result=1|num_results=2|total_matching=12|ugc_query_handle=701|results_list",
                "69|event_type=ugc_update_item|id=" + std::to_string(submitted) + "|result=2|legal_agreement_required=0",
            }));
  const std::string calls = TakeCalls();
  EXPECT_NE(calls.find("SetSearchText 701 castle\nSetMatchAnyTag 701 1\n"), std::string::npos) << calls;
  // The script gave 0, 0 and 1 when it made the query; the app id 480 is put in by the runner.
  EXPECT_NE(calls.find("CreateQueryAllUGCRequest 0 0 0 480 1\n"), std::string::npos) << calls;
  // The handle is released once its results have been turned into an event, so a script can't go
  // on using the query after that.
  EXPECT_NE(calls.find("ReleaseQueryUGCRequest 701\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("SubmitItemUpdate 831 note\n"), std::string::npos) << calls;
}

class SteamEmptyQueryTest : public SteamTest {
  void Script() override { Set("query_results", 0); }
};

// With nothing found, the key is left out of the map instead of holding an empty list, so a script
// has to check num_results before it asks for results_list.
TEST_F(SteamEmptyQueryTest, AQueryWithoutResultsHasNoResultsList) {
  Answer("steam_ugc_send_query", {RValue_Int64(700)});
  Frame();
  const std::vector<std::string> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("|num_results=0|"), std::string::npos);
  EXPECT_EQ(events[0].find("results_list"), std::string::npos);
}

TEST_F(SteamTest, WorkshopDownloadsStayInsideTheSaveArea) {
  Runner_SetSavePrefix((Save() + "/").c_str());
  std::filesystem::create_directories(Save("real"));
  // The link makes "link/out.dat" a name without ".." or a leading slash that still ends up in
  // /tmp. Comparing the text of the path would let it through; the links have to be resolved.
  std::filesystem::create_symlink("/tmp", Save("link"));
  TakeCalls();
  TakeErrorLines();
  for (const char* name : {"../out.dat", "/tmp/out.dat", "mods/../../out.dat", "link/out.dat", ""}) {
    EXPECT_EQ(Answer("steam_ugc_download", {RValue_Int64(55), name}), "<-1>") << name;
    EXPECT_NE(TakeErrorLines().find("refused"), std::string::npos) << name;
  }
  EXPECT_EQ(TakeCalls(), "") << "no refused name reached the client";
  const std::string request = Answer("steam_ugc_download", {RValue_Int64(55), "real/item.dat"});
  // The client is given the full path in the save area, while the event below reports the name as
  // the script wrote it.
  EXPECT_EQ(TakeCalls(), "UGCDownloadToLocation 55 " + Save("real/item.dat") + "\n");
  Frame();
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"69|event_type=ugc_download|id=" + request.substr(1, request.size() - 2) +
                                                   "|result=1|original_filename=original.dat|dest_filename=real/item.dat|"
                                                   "ugc_handle=55"});
  // The prefix is shared by the whole process, so it is put back for the tests that follow.
  Runner_SetSavePrefix("");
}

TEST_F(SteamTest, ItemInformationFillsMapsAndOpensInstalledFolders) {
  // Start-up opened both subscribed items' folders: the legacy item's is the
  // folder that holds its file.
  EXPECT_TRUE(LoadSave_IsUnderAllowedFolder(g_LoadSave.saveAllowList, "/tmp/standin_item11/a.txt"));
  EXPECT_TRUE(LoadSave_IsUnderAllowedFolder(g_LoadSave.saveAllowList, "/tmp/standin_item12/b.txt"));
  TakeErrorLines();
  const int32_t map = DS_MapCreate();
  EXPECT_EQ(Answer("steam_ugc_get_item_install_info", {RValue_Int64(12), map}), "<1>");
  EXPECT_EQ(TakeErrorLines(), "") << "an open folder is not added twice";
  // Item 13 has no installation to report, so the answer is 0, although the map is valid.
  EXPECT_EQ(Answer("steam_ugc_get_item_install_info", {RValue_Int64(13), map}), "<0>");
  EXPECT_EQ(Answer("steam_ugc_get_item_update_info", {RValue_Int64(11), map}), "<1>");
  // The progress is answered even when -1 is given in place of a map; there is then nowhere to put
  // the details.
  EXPECT_EQ(Answer("steam_ugc_get_item_update_progress", {RValue_Int64(831), -1}), "<1>");
  EXPECT_EQ(Answer("steam_ugc_get_item_update_progress", {RValue_Int64(831), map}), "<1>");
  RValue key = RValue_OfKind(KIND_UNDEFINED);
  key.InitString("status_string");
  EXPECT_EQ(TextOf(DS_MapGet(map)->Find(&key)->value), "UploadingContent");
  RValue_Free(&key);
  DS_MapDestroyIndex(map);
  const int32_t list = DS_ListCreate();
  EXPECT_EQ(Answer("steam_ugc_get_subscribed_items", {list}), "<2>");
  EXPECT_EQ(Answer("steam_ugc_num_subscribed_items"), "<2>");
  TakeCalls();
  EXPECT_EQ(Answer("steam_ugc_set_item_tags", {RValue_Int64(831), ArrayOf({1, 2})}), "<0>");
  EXPECT_EQ(TakeCalls(), "") << "numbers only: nothing called";
  // Entries that aren't strings are skipped and the rest are joined with commas, so "a", 3, "b" is
  // sent as "a,b". The array of numbers above leaves no tag at all, which counts as a failure and
  // doesn't reach the client.
  EXPECT_EQ(Answer("steam_ugc_set_item_tags", {RValue_Int64(831), ArrayOf({"a", 3, "b"})}), "<1>");
  EXPECT_EQ(TakeCalls(), "SetItemTags 831 a,b\n");
  EXPECT_EQ(Answer("steam_ugc_set_item_preview", {RValue_Int64(831), "none.png"}), "<0>");
  EXPECT_EQ(TakeErrorLines(), "ERROR:failed to find preview file none.png\n");
  EXPECT_EQ(Answer("steam_ugc_set_item_content", {RValue_Int64(831), "nofolder"}), "<0>");
  EXPECT_EQ(TakeErrorLines(), "ERROR:failed to find content directory nofolder\n");
}

TEST_F(SteamTest, SubscriptionBroadcastsOfOtherAppsPostNothing) {
  auto subscribed = reinterpret_cast<void (*)(uint32_t, uint64_t)>(Symbol("StandIn_ItemSubscribed"));
  // The broadcast names app 999, while the game runs as 480, so it must be dropped. The second one
  // matches and gives an event without an id, since no request of the script led to it.
  subscribed(999, 5);
  subscribed(480, 6);
  Frame();
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"69|event_type=ugc_item_subscribed|published_file_id=6"});
}

// The client lacks the user-stats interface: the interfaces asked after it
// stay empty too, and what needs them gives its failure value.
class SteamMissingInterfaceTest : public SteamTest {
  // The denial has to be in place before start-up, because that is when the client is asked for
  // its interfaces.
  void Script() override {
    reinterpret_cast<void (*)(const char*)>(Symbol("StandIn_Deny"))("STEAMUSERSTATS_INTERFACE_VERSION011");
  }
};

TEST_F(SteamMissingInterfaceTest, OperationsOnEmptyInterfacesGiveTheirFailureValues) {
  // Steam still counts as started when interfaces are missing, so steam_initialised alone doesn't
  // tell a script that stats or workshop calls will work.
  EXPECT_EQ(Answer("steam_initialised"), "<1>");
  EXPECT_NE(TakeErrorLines().find("SteamUGC is NULL, stopping init\n"), std::string::npos);
  // The per-frame work has to run with the empty interfaces too, before the built-ins are tried
  // one by one.
  Frame();
  const std::pair<const char*, std::vector<Arg>> rows[] = {
      {"steam_stats_ready", {}},         {"steam_set_achievement", {"WIN"}},
      {"steam_reset_all_stats", {}},     {"steam_create_leaderboard", {"Best", 1, 1}},
      {"steam_file_write", {"a", "b", 1}}, {"steam_file_exists", {"a"}},
      {"steam_is_cloud_enabled_for_app", {}}, {"steam_user_installed_dlc", {1234}},
      {"steam_ugc_num_subscribed_items", {}},
  };
  for (const auto& [name, args] : rows) EXPECT_EQ(Answer(name, args), "<0>") << name;
  // Calls that otherwise return an id fail with -1, as 0 would be hard to tell from a real one;
  // the new query gives its -1 as a 64-bit value, the type of its handle.
  EXPECT_EQ(Answer("steam_upload_score", {"Best", 1}), "<-1>");
  EXPECT_EQ(Answer("steam_ugc_create_item", {480, 0}), "<-1>");
  EXPECT_EQ(Answer("steam_ugc_create_query_all", {0, 0, 1}), "<int64 -1>");
  EXPECT_EQ(Answer("steam_get_persona_name"), "Tester") << "asked before the missing one";
}

class SteamPositiveAppIdTest : public SteamTest {
  // Script runs after SetUp has assigned -480 and before start-up, so this value replaces it in
  // time.
  void Script() override { g_GameHeader.steamAppId = 480; }
};

TEST_F(SteamPositiveAppIdTest, APositiveAppIdIsWrittenBesideTheProgram) {
  std::string file = RunnerGetExePath();
  file = file.substr(0, file.rfind('/')) + "/steam_appid.txt";
  EXPECT_NE(TakeErrorLines().find("steamfile:" + file + "\n"), std::string::npos);
  std::string text;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buffer[16] = {};
    text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  // Removed before the comparison, so the file doesn't stay beside the test program when the check
  // fails. If it couldn't be opened, the text is still empty and the comparison reports that.
  std::remove(file.c_str());
  EXPECT_EQ(text, "480");
}

// Start-up that fails leaves every built-in at its not-initialised answer.
class SteamStartFailsTest : public SteamTest {
  void Script() override { Set("init_fails", 1); }
};

TEST_F(SteamStartFailsTest, AClientThatIsNotRunningLeavesSteamDown) {
  EXPECT_EQ(Answer("steam_initialised"), "<0>");
  EXPECT_NE(TakeErrorLines().find(
                "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"),
            std::string::npos);
  // What is remembered is the attempt and not its success, so a game can't start Steam by calling
  // again after a failure. Steam_ForgetForTests is what lets a test try once more.
  Steam_Init();
  EXPECT_EQ(TakeErrorLines(), "Steam already initialised\n") << "no second attempt";
}

// Based on the plain services fixture, because the library path must lead to the partial library
// and not to the full one. Forgetting first lets Steam_Init run as a first attempt.
TEST_F(ServicesTest, ALibraryWithoutAnEntryPointIsNotUsed) {
  Steam_ForgetForTests();
  setenv("LD_LIBRARY_PATH", (TestPaths_SteamStandin() + "_partial").c_str(), 1);
  g_GameHeader.steamAppId = -480;
  Steam_Init();
  g_GameHeader.steamAppId = 0;
  unsetenv("LD_LIBRARY_PATH");
  const std::string log = TakeErrorLines();
  EXPECT_NE(log.find("ERROR: Failed to find function SteamAPI_RunCallbacks error 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SteamInit failed: Failed to find steam api functions\n"), std::string::npos) << log;
  // The entry points have to be looked up before the first of them is called. Starting the client
  // and then finding one missing would leave it running with no way to drive it.
  EXPECT_EQ(log.find("SteamAPI_InitSafe"), std::string::npos) << "nothing of the library was called";
  EXPECT_FALSE(Steam_IsInitialised());
  Steam_ForgetForTests();
}

TEST_F(ServicesTest, SteamWithoutTheLibraryOrAnAppIdStaysDown) {
  Steam_ForgetForTests();
  // With the path unset, the search is left to the loader's default folders, so the test relies on
  // the machine having no libsteam_api.so there.
  unsetenv("LD_LIBRARY_PATH");
  g_GameHeader.steamAppId = -480;
  Steam_Init();
  g_GameHeader.steamAppId = 0;
  EXPECT_NE(TakeErrorLines().find("Failed LoadSteamLib() call: Error loading libsteam_api.so\n"), std::string::npos);
  EXPECT_FALSE(Steam_IsInitialised());
  // Without this, the next start would log "Steam already initialised", and the check for an empty
  // log would fail.
  Steam_ForgetForTests();
  Steam_Init();  // app id 0: nothing at all
  EXPECT_EQ(TakeErrorLines(), "");
  EXPECT_FALSE(Steam_IsInitialised());
}

}  // namespace
