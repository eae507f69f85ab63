// The platform-service, stub, Steam, OS-query and digest built-ins called by
// name: their answers, their errors and the notices they print.
#include <string>
#include <vector>

#include "base/command_line.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "base/program_launch.h"
#include "host/process_env.h"
#include "services/os_functions.h"
#include "services_fixture.h"
#include "support/recording_process_host.h"

namespace {

// One row for a loop over Answer. A number shows in angle brackets and a string shows bare, so
// "<0>" and "" are different results; a raised error follows the value, as in "<0> error: Illegal
// argument type".
struct CallCase {
  const char* name;
  std::vector<Arg> args;
  const char* answer;  // as ServicesTest::Answer shows it
};

// Rows for one built-in sit on both sides of a limit where there is one: slot 4 is accepted, while
// 5 and -1 are refused. A refused call still answers 0 next to its error, so the value alone does
// not tell refusal from a call that did nothing.
TEST_F(ServicesTest, AnswersAndErrorsOfTheFamilies) {
  // The kind of number is part of the expected text: "<int64 -1>" and "<-1>" do not match each
  // other, so a handler that changes its return type fails its row.
  const CallCase cases[] = {
      // advertising slots are 0 to 4
      {"ads_disable", {5}, "<0> error: Illegal advertising slot number"},
      {"ads_disable", {-1}, "<0> error: Illegal advertising slot number"},
      {"ads_disable", {4}, "<0>"},
      {"Orbo_DisableAds", {}, "<0>"},
      {"ads_move", {1, 2, 7}, "<0> error: Illegal advertising slot number"},
      // analytics pairs: an unpaired last argument is ignored
      {"analytics_event_ext", {"level", "score", 3, "extra"}, "<0>"},
      {"analytics_event_ext", {"level", 3, "score"},
       "<0> error: malformed analytics parameter must be string, number pair"},
      // cloud saves
      {"cloud_string_save", {"text"}, "<0> error: Illegal argument count"},
      {"cloud_string_save", {1, 2}, "<0> error: Illegal argument type"},
      {"cloud_file_save", {"missing.txt", "d"}, "<0>"},
      // achievements on a platform without the service
      {"achievement_post", {"first", 50}, "<0>"},
      {"achievement_post", {50, "first"}, "<0> error: Illegal argument type"},
      {"achievement_post", {"first"}, "<0> error: Illegal argument count"},
      {"achievement_post_score", {"board", "x"}, "<0> error: Illegal argument type"},
      {"achievement_available", {}, "<0>"},
      {"achievement_increment", {"first", 1}, "<0>"},
      {"achievement_increment", {1, 1}, "<0> error: Illegal argument type"},
      {"achievement_login_status", {}, "<0>"},
      {"achievement_login", {}, "<0>"},
      {"achievement_logout", {}, "<0>"},
      {"achievement_reset", {}, "<0>"},
      {"achievement_show_achievements", {}, "<0>"},
      {"achievement_show_leaderboards", {}, "<0>"},
      {"achievement_load_friends", {}, "<0>"},
      {"achievement_get_challenges", {}, "<0>"},
      {"achievement_load_progress", {}, "<0>"},
      {"achievement_get_info", {"first"}, "<0>"},
      {"achievement_get_pic", {"first"}, "<0>"},
      {"achievement_show", {1, "first"}, "<0>"},
      {"achievement_load_leaderboard", {"board", 0, 10, 0}, "<0>"},
      {"achievement_send_challenge", {"to", "id", 1, 2, "msg"}, "<0>"},
      {"achievement_show_challenge_notifications", {1, 0, 1}, "<0>"},
      // advertising, OpenFeint, clickables and rating do nothing here
      {"ads_setup", {"key", 0}, "<0>"},
      {"ads_enable", {0, 0, 0}, "<0>"},
      // the older name reads only its first two arguments
      {"Orbo_EnableAds", {0, 0, "a", "b", "c"}, "<0>"},
      {"ads_get_display_width", {0}, "<0>"},
      {"ads_get_display_height", {7}, "<0> error: Illegal advertising slot number"},
      {"ads_event", {"e"}, "<0>"},
      {"ads_event_preload", {"e"}, "<0>"},
      {"ads_engagement_active", {0}, "<0>"},
      {"ads_engagement_available", {0}, "<0>"},
      {"ads_interstitial_available", {}, "<0>"},
      {"ads_interstitial_display", {}, "<0>"},
      {"ads_engagement_launch", {0}, "<0>"},
      {"ads_set_reward_callback", {0}, "<0>"},
      {"openfeint_accept_challenge", {}, ""},
      {"openfeint_send_challenge", {"a", "b", "c"}, "<0>"},
      {"openfeint_send_result", {1, "r"}, "<0>"},
      {"openfeint_send_invite", {"i"}, "<0>"},
      {"openfeint_send_social", {"a", "b", "c"}, "<0>"},
      {"openfeint_set_url", {"u"}, "<0>"},
      {"openfeint_start", {}, "<0>"},
      {"clickable_add", {0, 0, 10, 10, "u", "t"}, "<0>"},
      {"clickable_exists", {0}, "<0>"},
      {"shop_leave_rating", {"a", "b", "c", "d"}, "<0>"},
      {"extension_stubfunc_real", {}, "<0>"},
      {"ps4_delete_slot", {0}, "<-1>"},
      {"uwp_suspend", {}, "<-1>"},
      {"psn_default_user_name", {}, "<-1>"},
      {"matchmaking_session_create", {0, 0}, "<-1>"},
      {"video_open", {"v.mp4"}, "<-1>"},
      // console services, push, extension stubs
      {"xboxlive_user_is_signed_in", {0}, "<-1>"},
      {"switch_get_operation_mode", {}, "<-1>"},
      {"push_get_application_badge_number", {}, "<-1>"},
      {"push_local_notification", {0, 10, "t", "m"}, "<0>"},
      {"extension_stubfunc_string", {}, ""},
      {"code_is_compiled", {}, "<0>"},
      {"os_is_paused", {}, "<0>"},
      {"device_get_tilt_x", {}, "<0>"},
      {"os_get_config", {}, "Default"},
      // web addresses
      {"url_open", {}, "<0> error: Illegal argument count"},
      {"url_open", {5}, "<0> error: Illegal argument type"},
      {"url_open", {"C:nowhere.txt"},
       "<0> error: Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
       "included file."},
      {"url_open", {"FILE:/etc/passwd"}, "<0> error: file URI protocol not support."},
      // Steam is not up
      {"steam_initialised", {}, "<0>"},
      {"steam_get_user_steam_id", {}, "<int64 -1>"},
      {"steam_get_persona_name", {}, ""},
      {"steam_activate_overlay_browser", {"https://example.org"}, "<0>"},
      {"steam_set_achievement", {"first"}, "<-1>"},
      {"steam_ugc_start_item_update", {1, 2}, "<0>"},
      {"steam_ugc_create_query_all", {0, 0, 1}, "<int64 -1>"},
      {"steam_ugc_get_item_update_progress", {1, 2}, "<-1>"},
      {"steam_file_read", {"save.txt"}, ""},
  };
  // EXPECT keeps the loop going after a failed row. Several rows share a name, so the expected
  // text is what tells them apart in a failure message.
  for (const CallCase& c : cases) EXPECT_EQ(Answer(c.name, c.args), c.answer) << c.name;
}

// url_open hands the normalised address to the opener; a scheme it does not
// open (a saved file's too) raises "Could not launch openUrl" and gives 1.
TEST_F(ServicesTest, UrlOpenNormalisesAndReportsWhatItCannotOpen) {
  // The recording host takes the place of the real one, so no browser opens. The list of started
  // programs is global and may hold entries from another test, hence the clearing.
  File_SetProcessHost(&kRecordingProcessHost);
  g_startedPrograms.clear();
  EXPECT_EQ(Answer("url_open", {"http:\\\\example.org\\a//b"}), "<0>");
  EXPECT_EQ(Answer("url_open", {"javascript:alert(1)"}), "<1> error: Could not launch openUrl");
  WriteText(Save("page.html"), "<p>");
  // The name does resolve to the saved file, but to a file: address, and that is a scheme the
  // launch step refuses. The error is therefore not the "Protocol missing" one that an unresolved
  // name gets.
  EXPECT_EQ(Answer("url_open", {"page.html"}), "<1> error: Could not launch openUrl");
  // The host is put back before the ASSERT below, which leaves the test at once on failure and
  // would otherwise keep the recording host installed for later tests.
  File_SetProcessHost(nullptr);
  // Three calls were made and one start is expected, so the two refused addresses must never have
  // reached the host. The size check also guards the index on the next line.
  ASSERT_EQ(g_startedPrograms.size(), 1u);
  EXPECT_EQ(g_startedPrograms[0], (std::vector<std::string>{"xdg-open", "http://example.org/a/b"}));
}

// Registered argument counts agree with what the handlers read.
TEST_F(ServicesTest, RegisteredCountsMatchWhatIsRead) {
  // A count of -1 stands for a variable number of arguments: analytics_event_ext, for one, is
  // called elsewhere here with three and with four. Such handlers have to check the count
  // themselves.
  const std::pair<const char*, int> cases[] = {
      {"steam_ugc_get_item_update_progress", 2}, {"steam_ugc_create_query_user_ex", 7},
      {"Orbo_DisableAds", 0},  {"winphone_tile_cycle_images", -1}, {"analytics_event_ext", -1},
      {"url_open_full", 3},    {"xboxlive_gamertag_for_user", -1}, {"achievement_post", 2},
  };
  for (const auto& [name, count] : cases) {
    // The start value -99 matches no row. Had argc begun at -1, a lookup that left it unset would
    // pass for the variable-count built-ins.
    int id = -1, argc = -99;
    // An unknown name ends the test here, so the id of -1 is never passed on to Code_Function_Get.
    ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
    Code_Function_Get(id, nullptr, nullptr, &argc);
    EXPECT_EQ(argc, count) << name;
  }
}

// Both save built-ins answer the id the next request will get, without
// taking it.
TEST_F(ServicesTest, CloudSavesAnswerTheNextRequestId) {
  // The id itself is not predicted; the first answer serves as the yardstick. A second equal
  // answer shows that saving did not advance the counter.
  const std::string first = Answer("cloud_string_save", {"text", "description"});
  EXPECT_EQ(Answer("cloud_string_save", {"text", "description"}), first);
  WriteText(Save("slot.txt"), "saved");
  // A file save is expected to give the same id as a string save, so both built-ins must read one
  // counter.
  EXPECT_EQ(Answer("cloud_file_save", {"slot.txt", "description"}), first);
  // A file that cannot be opened answers 0 in place of the id and raises no script error; the
  // failure shows only in the printed line checked next.
  EXPECT_EQ(Answer("cloud_file_save", {"missing.txt", "description"}), "<0>");
  EXPECT_EQ(TakeErrorLines(), "ERROR!!! :: Failed to open file: missing.txt\n");
}

// Both texts are plain C strings, so swapping the printed lines and the answer in a row still
// compiles and only shows as a failing test.
struct NoticeCase {
  const char* name;
  std::vector<Arg> args;
  const char* errorLines;
  const char* answer;
};

// Wrong arguments print a usage line instead of the platform notice. For winphone_tile_title that
// is all that happens, while winphone_tile_cycle_images also raises an error, and says "Illegal
// argument count" even when one argument of the wrong type is the trouble.
TEST_F(ServicesTest, StubFamiliesPrintTheirNotices) {
  const char* phone = "Windows Phone functionality not supported on this platform\n";
  const NoticeCase cases[] = {
      {"winphone_tile_title", {"Title"}, phone, "<0>"},
      {"winphone_tile_title", {3}, "incorrect arguments to winphone_tile_title( title )\n", "<0>"},
      {"winphone_tile_title", {"a", "b"}, "incorrect arguments to winphone_tile_title( title )\n", "<0>"},
      {"winphone_tile_back_image_wide", {2}, "incorrect arguments to winphone_tile_back_image_wide( filename )\n",
       "<0>"},
      {"winphone_tile_cycle_images", {"a", "b"}, phone, "<0>"},
      {"winphone_tile_cycle_images", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n",
       "<0> error: Illegal argument count"},
      {"winphone_tile_cycle_images", {1}, 
       "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n",
       "<0> error: Illegal argument count"},
      {"win8_search_disable", {}, "Windows8 functionality not supported\n", "<0>"},
      {"uwp_appbar_enable", {1}, "Windows UWP functionality not supported\n", "<0>"},
      {"push_local_notification", {0, 1, "t", "m"}, "Push notification functionality not supported on this platform\n",
       "<0>"},
  };
  for (const NoticeCase& c : cases) {
    // Taking the lines empties the buffer, so text left by an earlier row cannot be counted
    // towards this one. The call must then come before the second take.
    TakeErrorLines();
    EXPECT_EQ(Answer(c.name, c.args), c.answer) << c.name;
    EXPECT_EQ(TakeErrorLines(), c.errorLines) << c.name;
  }
  // These two print to the debug output, not the error output, and so cannot be rows of the table
  // above.
  EXPECT_EQ(Answer("iap_status"), "<0>");
  EXPECT_EQ(TakeDebugLines(), "IAP routine has been deprecated. Please see Helpdesk for more details. \n");
  EXPECT_EQ(Answer("achievement_event", {"e"}), "<0>");
  EXPECT_EQ(TakeDebugLines(), "Calling F_Orbo_AchievementEvent\n");
}

TEST_F(ServicesTest, DigestsOfKnownTexts) {
  // The 56-letter SHA-1 text needs a second 64-byte block: 56 bytes, one padding byte and the
  // 8-byte length make 65. In "YW=j" the two characters before the "=" carry 12 bits, which give
  // the one full byte "a"; the 4 bits left over are dropped.
  const CallCase cases[] = {
      {"md5_string_utf8", {""}, "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5_string_utf8", {"abc"}, "900150983cd24fb0d6963f7d28e17f72"},
      {"md5_string_utf8", {"message digest"}, "f96b697d7cb7938d525a2f31aaf161d0"},
      {"sha1_string_utf8", {""}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha1_string_utf8", {"abc"}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1_string_utf8",
       {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // 16-bit units: "A" is the bytes 41 00; U+00E9 is E9 00; U+1F600 is
      // its low 16 bits and then the bits above them: 00 F6 01 00
      {"md5_string_unicode", {"A"}, "8214d1003f68a7d9b0356c0cbd7eee1a"},
      {"sha1_string_unicode", {"A"}, "ef420abfddbda7b9ee665d85ef62e4a437554003"},
      {"md5_string_unicode", {"\xC3\xA9"}, "ed71e8ffd3d8c47c1a2e22c53cd384aa"},
      {"md5_string_unicode", {"\xF0\x9F\x98\x80"}, "3a027bf5e5541e10f98dc576cc42b991"},
      {"base64_encode", {"abc"}, "YWJj"},
      {"base64_encode", {"ab"}, "YWI="},
      {"base64_decode", {"YWJj"}, "abc"},
      // decoding stops at the first "=" or foreign character
      {"base64_decode", {"YW=j"}, "a"},
      {"base64_decode", {"!!!!"}, ""},
      {"md5_file", {"missing.bin"}, ""},
  };
  // The first argument is printed to tell rows of one built-in apart, so every row of this table
  // needs at least one argument.
  for (const CallCase& c : cases) EXPECT_EQ(Answer(c.name, c.args), c.answer) << c.name << " " << TextOf(c.args[0].value);
}

// The bundle's file is found while it is the only copy. Using sha1_file first and md5_file second
// shows that both search the two areas.
TEST_F(ServicesTest, FileDigestsPreferTheSaveAreasCopy) {
  WriteText(Game("both.txt"), "bundle copy");
  EXPECT_EQ(Answer("sha1_file", {"both.txt"}), "c714f64f917e1149f8d1c7263f131d8214e030be");
  // The bundle copy stays in place, so the next digest has two candidates and shows which one
  // wins.
  WriteText(Save("both.txt"), "save copy");
  EXPECT_EQ(Answer("md5_file", {"both.txt"}), "0a3da00edef4b5059db16c1b0799bbfb");
}

// The machine's identifier stays private: os_get_info's "udid" is a digest.
TEST_F(ServicesTest, OsInfoMapKeepsTheMachineIdPrivate) {
  // The built-in returns the index of a newly filled map as a number. The test has to destroy that
  // map itself, which the last line does.
  RValue r = Call("os_get_info");
  CDS_Map* map = DS_MapGet(int32_t(r.val));
  ASSERT_NE(map, nullptr);
  RValue key;
  key.InitString("udid");
  const RValuePair* udid = map->Find(&key);
  // The key is only needed for the lookup and is freed before the ASSERT, which could leave the
  // test early. The found pair belongs to the map and must be read before the map is destroyed.
  RValue_Free(&key);
  ASSERT_NE(udid, nullptr);
  const std::string text = udid->value.GetString();
  // Forty characters is the length of a SHA-1 digest in hexadecimal. A machine without an
  // identifier gets the text "NOT SUPPORTED" instead, 13 characters long.
  EXPECT_EQ(text.size(), HostProcess_MachineId().empty() ? std::string("NOT SUPPORTED").size() : 40u);
  // The guard is needed because searching for an empty string finds it at position 0, which would
  // fail the check on a machine without an identifier.
  if (!HostProcess_MachineId().empty()) {
    EXPECT_EQ(text.find(HostProcess_MachineId()), std::string::npos);
  }
  DS_MapDestroyIndex(int32_t(r.val));
}

// Written by the hook below. It starts as false so that the first check, which expects true,
// passes only if the hook was really called.
bool g_Validating = false;

TEST_F(ServicesTest, ReleaseModeAndPlayerLaunch) {
  // The argument and the flag are opposites: qvl_release_mode(0) reports validating as true, and 1
  // reports it as false.
  PlatformServices_SetReleaseModeHook([](bool validating) { g_Validating = validating; });
  Call("qvl_release_mode", {0});
  EXPECT_TRUE(g_Validating);
  Call("qvl_release_mode", {1});
  EXPECT_FALSE(g_Validating);
  // The hook is removed so that later tests do not write to this flag.
  PlatformServices_SetReleaseModeHook(nullptr);

  WriteText(Game("other.win"), "game");
  EXPECT_EQ(Answer("kxg_player_run", {"other.win", "other_saves", 0, 0}), "<0>");
  RunnerCommandLine& cmd = Runner_CommandLine();
  // The two names resolve in different places: the game against the bundle's folder, the save
  // folder against the save area. The call only records the request, and answers 0.
  EXPECT_EQ(cmd.pendingGame, Game("other.win"));
  EXPECT_EQ(cmd.launchSaveFolder, Save("other_saves"));
  EXPECT_EQ(TakeErrorLines(), "Launching game from kxg_player_run..\n");
  // The request lives outside the test, so an empty one replaces it before the test ends.
  Runner_RequestGameLaunch("", "", "");
}

TEST(OsQueriesTest, LanguageAndRegionOfLocaleNames) {
  struct Case {
    const char* locale;
    const char* language;
    const char* region;
  };
  // An encoding after "." and a modifier after "@" are cut off: "pt_BR@latin" gives "pt" and "BR".
  // A region is given only with a known language, so "sd_IN" has none, and it must be letters, so
  // "es_419" keeps "es" but gets an empty region.
  const Case cases[] = {
      {"en_GB.UTF-8", "en", "GB"}, {"de_DE", "de", "DE"}, {"fr", "fr", ""},     {"pt_BR@latin", "pt", "BR"},
      {"C", "--", ""},             {"POSIX", "--", ""},   {"", "--", ""},       {"C.UTF-8", "--", ""},
      {"eng_US", "--", ""},        {"es_419", "es", ""},
      // One code per primary language: the languages that share one answer
      // its code; a language without one answers "--".
      {"da_DK.UTF-8", "da", "DK"}, {"sr_RS", "hr", "RS"}, {"bs_BA", "hr", "BA"},  {"nb_NO", "no", "NO"},
      {"nn_NO", "no", "NO"},       {"km_KH", "kh", "KH"}, {"hsb_DE", "dsb", "DE"}, {"fil_PH", "fil", "PH"},
      {"se_NO", "smn", "NO"},      {"sd_IN", "--", ""},   {"fa_IR", "--", ""},    {"yi_US", "--", ""},
      {"zz_ZZ", "--", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OS_LanguageOfLocale(c.locale), c.language) << c.locale;
    EXPECT_EQ(OS_RegionOfLocale(c.locale), c.region) << c.locale;
  }
}

// Web addresses go to the desktop's opener unchanged; names of files resolve
// in the save area first.
TEST_F(ServicesTest, UrlOpenPlans) {
  // Planning starts no program, so no recording host is needed here. The query part has to survive
  // as it is.
  EXPECT_EQ(OS_PlanUrlOpen("https://example.org/a?b=c").address, "https://example.org/a?b=c");
  EXPECT_EQ(OS_PlanUrlOpen("mailto:someone@example.org").address, "mailto:someone@example.org");
  WriteText(Save("page.html"), "<p>");
  const UrlOpenPlan plan = OS_PlanUrlOpen("page.html");
  // Planning succeeds for a saved file, with no error text; it is url_open that later refuses to
  // launch the file: address.
  EXPECT_EQ(plan.error, "");
  EXPECT_EQ(plan.address, "file:/" + Save("page.html"));
}

}  // namespace
