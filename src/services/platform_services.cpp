/*
 * Registers the platform services' built-in functions, variables and constants, and holds the ones
 * with no file of their own: advertising, analytics, cloud saves, rating, player launch and the
 * console names. InitOrboFunctions starts the achievement queue, then works through the tables
 * here and the register functions of the neighbouring files. No service stands behind the
 * advertising, analytics and cloud functions, so they read or check their arguments, raise errors
 * or hand out a request id, and stop there. The release-mode hook is the one piece of changing
 * state kept here.
 */
#include "services/platform_services.h"

#include <cstdio>
#include <string>

#include "base/command_line.h"
#include "base/console.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/runner_state.h"
#include "data/async_requests.h"
#include "draw/graphic_functions.h"
#include "gfx/graphics_display.h"
#include "base/os_queries.h"
#include "host/process_env.h"
#include "input/device_functions.h"
#include "input/virtual_buttons.h"
#include "services/achievements.h"
#include "services/digest_functions.h"
#include "services/os_functions.h"
#include "services/other_platforms.h"
#include "services/script_callbacks.h"
#include "services/service_builtins.h"
#include "value/arg_readers.h"
#include "value/builtin_variables.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "vm/js_helper_builtins.h"

namespace {

// The buffers below are passed on with sizeof, so they can grow by changing only this number.
constexpr int kPathBytes = 1024;
// Slots run from 0 to 4; CheckAdSlot is the one place that tests the limit.
constexpr int kAdSlots = 5;

// Null until PlatformServices_SetReleaseModeHook is called, so it has to be tested before each
// use.
void (*g_SetReleaseMode)(bool validating) = nullptr;

// The services of consoles and their stores, which this platform lacks.
const ServiceName kConsoleNames[] = {
    // ps4_
    {"ps4_share_screenshot_enable", 1}, {"ps4_share_video_enable", 1}, {"ps4_touchpad_mouse_enable", 1},
    {"ps4_gamepad_reset_color", 1}, {"ps4_gamepad_reset_colour", 1}, {"ps4_delete_slot", 1},
    // xboxone_
    {"xboxone_get_user_count", 0}, {"xboxone_get_user", 1}, {"xboxone_get_activating_user", 1},
    {"xboxone_user_is_active", 1}, {"xboxone_user_is_guest", 1}, {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1}, {"xboxone_gamedisplayname_for_user", 1}, {"xboxone_appdisplayname_for_user", 1},
    {"xboxone_user_id_for_user", 1}, {"xboxone_agegroup_for_user", 1}, {"xboxone_gamerscore_for_user", 1},
    {"xboxone_reputation_for_user", 1}, {"xboxone_user_for_pad", 1}, {"xboxone_pad_count_for_user", 1},
    {"xboxone_pad_for_user", 2}, {"xboxone_sponsor_for_user", 2}, {"xboxone_show_account_picker", 2},
    {"xboxone_sprite_add_from_gamerpicture", 4}, {"xboxone_show_profile_card_for_user", 2},
    {"xboxone_verify_string_async", 2}, {"xboxone_generate_player_session_id", 0}, {"xboxone_set_savedata_user", 1},
    {"xboxone_get_savedata_user", 0}, {"xboxone_get_file_error", 0}, {"xboxone_was_terminated", 0},
    {"xboxone_is_suspending", 0}, {"xboxone_is_constrained", 0}, {"xboxone_suspend", 0}, {"xboxone_show_help", 1},
    {"xboxone_check_privilege", 3}, {"xboxone_fire_event", -1}, {"xboxone_get_stats_for_user", -1},
    {"xboxone_stats_setup", 2}, {"xboxone_stats_set_stat_real", 3}, {"xboxone_stats_set_stat_int", 3},
    {"xboxone_stats_set_stat_string", 3}, {"xboxone_stats_delete_stat", 2}, {"xboxone_stats_get_stat", 2},
    {"xboxone_stats_get_stat_names", 1}, {"xboxone_stats_add_user", 1}, {"xboxone_stats_remove_user", 1},
    {"xboxone_stats_flush_user", 2}, {"xboxone_stats_get_leaderboard", 6},
    {"xboxone_stats_get_social_leaderboard", 7}, {"xboxone_achievements_set_progress", 3},
    {"xboxone_set_rich_presence", 3}, {"xboxone_matchmaking_create", 4}, {"xboxone_matchmaking_find", 3},
    {"xboxone_matchmaking_start", 1}, {"xboxone_matchmaking_stop", 1}, {"xboxone_matchmaking_session_get_users", 1},
    {"xboxone_matchmaking_session_leave", 1}, {"xboxone_matchmaking_send_invites", 3},
    {"xboxone_matchmaking_set_joinable_session", 2}, {"xboxone_matchmaking_join_invite", 4},
    {"xboxone_matchmaking_join_session", 3}, {"xboxone_matchmaking_set_find_timeout", 1},
    {"xboxone_chat_add_user_to_channel", 2}, {"xboxone_chat_remove_user_from_channel", 2},
    {"xboxone_chat_set_muted", 2}, {"xboxone_chat_get_muted", 1}, {"xboxone_chat_add_user", 1},
    {"xboxone_chat_remove_user", 1}, {"xboxone_chat_set_communication_relationship", 3},
    {"xboxone_set_service_configuration_id", 1}, {"xboxone_read_player_leaderboard", 4},
    // xboxlive_
    {"xboxlive_get_user_count", 0}, {"xboxlive_get_user", 1}, {"xboxlive_get_activating_user", 1},
    {"xboxlive_user_is_active", 1}, {"xboxlive_user_is_guest", 1}, {"xboxlive_user_is_signed_in", 1},
    {"xboxlive_user_is_signing_in", 1}, {"xboxlive_user_is_remote", 1}, {"xboxlive_gamedisplayname_for_user", 1},
    {"xboxlive_appdisplayname_for_user", 1}, {"xboxlive_gamertag_for_user", -1}, {"xboxlive_user_id_for_user", 1},
    {"xboxlive_agegroup_for_user", 1}, {"xboxlive_gamerscore_for_user", 1}, {"xboxlive_reputation_for_user", 1},
    {"xboxlive_user_for_pad", 1}, {"xboxlive_pad_count_for_user", 1}, {"xboxlive_pad_for_user", 2},
    {"xboxlive_sponsor_for_user", 2}, {"xboxlive_show_account_picker", 2},
    {"xboxlive_sprite_add_from_gamerpicture", 4}, {"xboxlive_show_profile_card_for_user", 2},
    {"xboxlive_verify_string_async", 2}, {"xboxlive_get_store_id", 2}, {"xboxlive_get_token_and_signature", -1},
    {"xboxlive_generate_player_session_id", 0}, {"xboxlive_read_player_leaderboard", 4},
    {"xboxlive_set_savedata_user", 1}, {"xboxlive_get_savedata_user", 0}, {"xboxlive_get_file_error", 0},
    {"xboxlive_fire_event", -1}, {"xboxlive_get_stats_for_user", -1}, {"xboxlive_stats_setup", 2},
    {"xboxlive_stats_set_stat_real", 3}, {"xboxlive_stats_set_stat_int", 3}, {"xboxlive_stats_set_stat_string", 3},
    {"xboxlive_stats_delete_stat", 2}, {"xboxlive_stats_get_stat", 2}, {"xboxlive_stats_get_stat_names", 1},
    {"xboxlive_stats_add_user", 1}, {"xboxlive_stats_remove_user", 1}, {"xboxlive_stats_flush_user", 2},
    {"xboxlive_stats_get_leaderboard", 6}, {"xboxlive_stats_get_social_leaderboard", 7},
    {"xboxlive_achievements_set_progress", 3}, {"xboxlive_set_rich_presence", 3}, {"xboxlive_matchmaking_create", -1},
    {"xboxlive_matchmaking_find", -1}, {"xboxlive_matchmaking_start", 1}, {"xboxlive_matchmaking_stop", 1},
    {"xboxlive_matchmaking_session_get_users", 1}, {"xboxlive_matchmaking_session_leave", 1},
    {"xboxlive_matchmaking_send_invites", 3}, {"xboxlive_matchmaking_set_joinable_session", 2},
    {"xboxlive_matchmaking_join_invite", 4}, {"xboxlive_matchmaking_join_session", 3},
    {"xboxlive_matchmaking_set_find_timeout", 1}, {"xboxlive_chat_add_user_to_channel", 2},
    {"xboxlive_chat_remove_user_from_channel", 2}, {"xboxlive_chat_set_muted", 2}, {"xboxlive_chat_get_muted", 1},
    {"xboxlive_chat_add_user", 1}, {"xboxlive_chat_remove_user", 1},
    {"xboxlive_chat_set_communication_relationship", 3}, {"xboxlive_set_service_configuration_id", 1},
    // uwp_
    {"uwp_was_terminated", 0}, {"uwp_is_suspending", 0}, {"uwp_is_constrained", 0}, {"uwp_suspend", 0},
    {"uwp_show_help", 1}, {"uwp_check_privilege", 3},
    // psn_
    {"psn_get_leaderboard_score_range", 4}, {"psn_default_user_name", 0}, {"psn_name_for_pad", 1},
    {"psn_unlock_trophy", 2}, {"psn_get_trophy_unlock_state", 1}, {"psn_init_np_libs", 3}, {"psn_exit_np_libs", 0},
    {"psn_get_leaderboard_score", 2}, {"psn_post_leaderboard_score", 3}, {"psn_post_leaderboard_score_comment", 4},
    {"psn_check_np_availability", 2}, {"psn_tick_error_dialog", 0}, {"psn_get_friends_scores", 4},
    {"psn_name_for_user", 1}, {"psn_default_user", 0}, {"psn_user_for_pad", 1}, {"psn_np_commerce_dialog_open", 3},
    {"psn_np_commerce_dialog_tick", 0}, {"psn_np_notify_plus_feature", 3}, {"psn_set_content_restriction", 1},
    {"psn_load_modules", 0}, {"psn_get_avatar_url", 1}, {"psn_get_tus_data", 2}, {"psn_set_tus_data", 4},
    {"psn_get_tus_variable", 2}, {"psn_set_tus_variable", 3}, {"psn_delete_tus_data", 2},
    {"psn_content_restriction_add", 2}, {"psn_net_check", 1}, {"psn_setup_trophies", 0}, {"psn_tick", 0},
    {"psn_init_trophy", 1}, {"psn_init_leaderboard", 1}, {"psn_np_status", 1}, {"psn_show_error_dialog", 1},
    {"psn_check_free_space", 2},
    // matchmaking_
    {"matchmaking_reset_create_params", 0}, {"matchmaking_add_create_param", 2}, {"matchmaking_session_create", 2},
    {"matchmaking_session_get_users", 1}, {"matchmaking_session_get_owner", 1}, {"matchmaking_session_set_closed", 1},
    {"matchmaking_session_set_open", 1}, {"matchmaking_session_set_hidden", 1}, {"matchmaking_reset_find_params", 0},
    {"matchmaking_add_find_param", 3}, {"matchmaking_session_find", 0}, {"matchmaking_session_join", 1},
    {"matchmaking_session_leave", 1}, {"matchmaking_session_update", 1}, {"matchmaking_start", 2},
    {"matchmaking_stop", 0}, {"matchmaking_session_invite_start", 1}, {"matchmaking_send_invites_no_ui", 4},
    {"matchmaking_send_invites", 3}, {"matchmaking_tick_invites", 0}, {"matchmaking_join_invite", 1},
    // video_
    {"video_open", 1}, {"video_close", 0}, {"video_draw", 0}, {"video_set_volume", 1},
    // switch_
    {"switch_get_operation_mode", 0}, {"switch_get_performance_mode", 0}, {"switch_set_performance_config", 2},
    {"switch_set_cpu_boost_mode", 1}, {"switch_get_performance_config", 1},
    {"switch_language_get_desired_language", 0}, {"switch_set_local_network_mode", 1},
    {"switch_controller_vibration_permitted", 0}, {"switch_controller_show_strap_guide", 0},
    {"switch_controller_support_show", 0}, {"switch_controller_support_set_defaults", 0},
    {"switch_controller_support_set_all", 8}, {"switch_controller_support_set_identification_color", 2},
    {"switch_controller_support_set_identification_colour", 2},
    {"switch_controller_support_set_show_explain_text", 1},
    {"switch_controller_support_set_show_identification_colors", 1},
    {"switch_controller_support_set_show_identification_colours", 1},
    {"switch_controller_support_set_left_justify", 1}, {"switch_controller_support_set_permit_joycon_dual", 1},
    {"switch_controller_support_set_singleplayer_only", 1}, {"switch_controller_support_set_maintain_connections", 1},
    {"switch_controller_support_set_player_min", 1}, {"switch_controller_support_set_player_max", 1},
    {"switch_controller_support_set_explain_text", 2}, {"switch_controller_support_get_player_count", 0},
    {"switch_controller_support_get_selected_id", 0}, {"switch_controller_joycon_set_holdtype", 1},
    {"switch_controller_joycon_get_holdtype", 0}, {"switch_controller_joycon_left_connected", 1},
    {"switch_controller_joycon_right_connected", 1}, {"switch_controller_set_supported_styles", 1},
    {"switch_controller_get_supported_styles", 0}, {"switch_controller_set_handheld_activation_mode", 1},
    {"switch_controller_get_handheld_activation_mode", 0}, {"switch_controller_vibrate_hd", 6},
    {"switch_controller_acceleration", -1}, {"switch_controller_angular_velocity", -1},
    {"switch_controller_direction", -1}, {"switch_controller_angle", -1}, {"switch_controller_is_at_rest", -1},
    {"switch_controller_get_sixaxis_handle_count", 1}, {"switch_controller_set_gyro_zero_drift_mode", 2},
    {"switch_controller_get_gyro_zero_drift_mode", 3}, {"switch_controller_is_sensor_fusion_enabled", 2},
    {"switch_controller_enable_sensor_fusion", 3}, {"switch_controller_set_sensor_fusion_params", 4},
    {"switch_controller_get_sensor_fusion_params", 2}, {"switch_controller_reset_sensor_fusion_params", 2},
    {"switch_screenshot_disable", 0}, {"switch_screenshot_enable", 0}, {"switch_screenshot_set_orientation", 1},
    {"switch_recording_enable", 0}, {"switch_recording_disable", 0}, {"switch_save_data_mount", 1},
    {"switch_save_data_commit", 0}, {"switch_save_data_unmount", 0}, {"switch_theme_set", 1},
    {"switch_add_ssl_certificate", 2}, {"switch_accounts_get_accounts", 0}, {"switch_accounts_get_nickname", 1},
    {"switch_accounts_get_handle", 1}, {"switch_accounts_open_preselected_user", 0}, {"switch_accounts_open_user", 1},
    {"switch_accounts_close_user", 1}, {"switch_accounts_login_user", 1}, {"switch_accounts_is_user_open", 1},
    {"switch_accounts_is_user_online", 1}, {"switch_accounts_select_account", 3},
    {"switch_accounts_get_online_token", 1}, {"switch_irsensor_get_mode", 1}, {"switch_irsensor_set_mode", 2},
    {"switch_accounts_get_netid", 1}, {"switch_irsensor_common_config_set_all", 5},
    {"switch_irsensor_common_config_set_exposure_time", 2}, {"switch_irsensor_common_config_set_light_target", 2},
    {"switch_irsensor_common_config_set_gain", 2}, {"switch_irsensor_common_config_is_negative_image_used", 2},
    {"switch_irsensor_cluster_config_set_defaults", 1}, {"switch_irsensor_cluster_config_set_window_of_interest", 5},
    {"switch_irsensor_cluster_config_set_object_pixel_count_min", 2},
    {"switch_irsensor_cluster_config_set_object_pixel_count_max", 2},
    {"switch_irsensor_cluster_config_set_object_intensity_min", 2},
    {"switch_irsensor_cluster_config_set_external_light_filtering", 2},
    {"switch_irsensor_cluster_create_state_buffer", 1}, {"switch_irsensor_moment_config_set_defaults", 1},
    {"switch_irsensor_moment_config_set_window_of_interest", 5}, {"switch_irsensor_moment_config_set_preprocess", 2},
    {"switch_irsensor_moment_config_set_preprocess_intensity_threshold", 2},
    {"switch_irsensor_moment_create_state_buffer", 1}, {"switch_irsensor_image_config_set_defaults", 1},
    {"switch_irsensor_image_config_set_format", 2}, {"switch_irsensor_image_config_set_orig_format", 2},
    {"switch_irsensor_image_config_set_trimming_format", 2}, {"switch_irsensor_image_config_set_trimming_start", 3},
    {"switch_irsensor_image_config_set_external_light_filtering", 2},
    {"switch_irsensor_image_create_state_buffers", 1}, {"switch_irsensor_hand_config_set_mode", 2},
    {"switch_irsensor_hand_create_state_buffers", 1}, {"switch_bnvib_load", 1}, {"switch_bnvib_unload", 1},
    {"switch_bnvib_get_value", 2}, {"switch_bnvib_is_looping", 1}, {"switch_bnvib_get_loop_end_position", 1},
    {"switch_bnvib_get_loop_interval", 1}, {"switch_bnvib_get_loop_start_position", 1},
    {"switch_bnvib_get_length", 1}, {"switch_bnvib_get_sampling_rate", 1}, {"switch_matchmaking_start", 1},
    {"switch_matchmaking_stop", 1}, {"switch_matchmaking_session_create", 7}, {"switch_matchmaking_session_leave", 2},
    {"switch_matchmaking_session_find", 3}, {"switch_matchmaking_session_join", 2},
    {"switch_matchmaking_session_autojoin", 7}, {"switch_gameserver_login_user", 3},
    {"switch_gameserver_logout_user", 1}, {"switch_controller_get_default joycon_assignment", 0},
    {"switch_controller_set_default_joycon_assignment", 1}, {"switch_controller_start_lr_assignment", 0},
    {"switch_controller_stop_lr_assignment", 0}, {"switch_leaderboard_get_scores", -1},
    {"switch_leaderboard_post_score", 3}, {"switch_leaderboard_post_common_data", -1},
    {"switch_error_show_os_code", 1}, {"switch_show_store", -1}, {"switch_show_store_product_details", -1},
    {"switch_show_store_aoc_list", -1}, {"switch_error_get_os_code_info", 1}, {"switch_error_begin", 0},
    {"switch_error_end", 0}, {"switch_error_set_application_code", 1}, {"switch_error_set_dialog_message", 1},
    {"switch_error_set_fullscreen_message", 1}, {"switch_error_set_language_code", 1}, {"switch_query_store", 2},
    {"switch_mount_aoc_content", 0},
};

// ---- advertising ----------------------------------------------------------

// A slot outside 0..4 raises; false then.
bool CheckAdSlot(RValue* args, int index) {
  // The cast to unsigned tests both ends in one comparison: 4 passes, 5 fails, and -1 becomes
  // 4294967295 and fails as well.
  if (uint32_t(KXGetInt32Sat(args, index)) < uint32_t(kAdSlots)) return true;
  // The error is raised here, so callers that get false just return and must not raise another.
  VM_Error("Illegal advertising slot number");
  return false;
}

// Reads its three numbers from last to first and uses none of them. Unlike F_AdsMove it makes no
// slot check.
SERVICE_BUILTIN(F_AdsEnable) {
  BuiltinArgs<3> a(args, argc);
  KXGetInt32Sat(a, 2);
  KXGetInt32Sat(a, 1);
  KXGetInt32Sat(a, 0);
}
// The older name takes five arguments but reads only the first two.
SERVICE_BUILTIN(F_OrboEnableAds) {
  BuiltinArgs<2> a(args, argc);
  KXGetInt32Sat(a, 1);
  KXGetInt32Sat(a, 0);
}
// Orbo_DisableAds takes no argument and so names no slot.
SERVICE_BUILTIN(F_AdsDisable) {
  // The answer of the check is dropped, since nothing follows it that a bad slot could spoil.
  if (argc > 0) CheckAdSlot(args, 0);
}
SERVICE_BUILTIN(F_AdsMove) {
  BuiltinArgs<3> a(args, argc);
  // The slot is the third argument and is checked before the other two are read, so a bad slot
  // ends the call with its own error.
  if (!CheckAdSlot(a, 2)) return;
  KXGetInt32Sat(a, 1);
  KXGetInt32Sat(a, 0);
}
// Serves both ads_get_display_width and ads_get_display_height. With a good slot nothing is
// written, so the result stays as the caller prepared it.
SERVICE_BUILTIN(F_AdsDisplaySize) {
  BuiltinArgs<1> a(args, argc);
  CheckAdSlot(a, 0);
}

// ---- analytics ------------------------------------------------------------

SERVICE_BUILTIN(F_AnalyticsEventExt) {
  BuiltinArgs<1> a(args, argc);
  KXGetString(a, 0);
  // Only remembered inside the loop, so that several bad pairs raise one error and not one each.
  bool malformed = false;
  // Pairs start at index 1, after the event name. The bound keeps both halves inside args: with
  // argc 5, i takes 1 and 3; with argc 4 it takes 1 alone, and the last argument, having no
  // partner, is not looked at. With only the event name the loop does not run.
  for (int i = 1; i + 1 < argc; i += 2)
    if (args[i].Kind() != KIND_STRING || args[i + 1].Kind() != KIND_REAL) malformed = true;
  if (malformed) VM_Error("malformed analytics parameter must be string, number pair");
}

// ---- cloud saves ----------------------------------------------------------

// The checks of both save built-ins; the id the next request will get.
bool CheckCloudSave(int argc, RValue* args) {
  // Runs before either save reads its arguments, so that args[0] and args[1] are known to exist.
  // False means the caller must return at once without writing a result.
  if (!Service_CheckArgCount(argc, 2)) return false;
  if (args[0].Kind() != KIND_STRING && args[1].Kind() != KIND_STRING) return Service_IllegalType();
  return true;
}

// Resolves the name to a real path, proves that the file opens, and only then hands out a request
// id. A file that is missing or does not open prints a line and leaves the result unwritten; it
// raises no script error.
SERVICE_BUILTIN(F_CloudFileSave) {
  if (!CheckCloudSave(argc, args)) return;
  const char* name = KXGetString(args, 0);
  char path[kPathBytes] = {};
  bool found = false;
  // The save area is asked first, so a saved file hides the bundled one of the same name. found
  // stays false both when neither place has the file and when its path cannot be built.
  if (LoadSave_SaveFileExists(name)) found = bool(LoadSave_SaveFileName(path, sizeof path, name));
  else if (LoadSave_BundleFileExists(name)) found = bool(LoadSave_BundleFileName(path, sizeof path, name));
  if (!found) {
    // Prints the name as the script gave it, because there is no path to show yet.
    ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  FILE* f = LoadSave_OpenFile(path, "rb");
  if (!f) {
    // The file exists but cannot be opened, for instance because reading it is not permitted. The
    // path is printed here, as it shows which of the two places was tried.
    ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
    return;
  }
  (void)std::fclose(f);  // opened only to see that it opens
  // No cloud service here takes the text, so no event follows.
  Builtin_SetReal(result, LoadSave_NextRequestId());
}

SERVICE_BUILTIN(F_CloudStringSave) {
  if (!CheckCloudSave(argc, args)) return;
  // The id comes from the same source as in F_CloudFileSave. The text is neither read nor kept,
  // and nothing here starts a request under that id.
  Builtin_SetReal(result, LoadSave_NextRequestId());
}

// Takes no arguments and so skips CheckCloudSave; it asks for a new id on each call.
SERVICE_BUILTIN(F_CloudSynchronise) { Builtin_SetReal(result, LoadSave_NextRequestId()); }

// ---- OpenFeint, rating, extension stubs -------------------------------------

SERVICE_BUILTIN(F_EmptyString) { Service_SetString(result, ""); }
// Reads the text, then the number, and drops both.
SERVICE_BUILTIN(F_OFSendResult) {
  BuiltinArgs<2> a(args, argc);
  KXGetString(a, 1);
  KXGetInt32Sat(a, 0);
}

// ---- release mode and player launch ----------------------------------------

SERVICE_BUILTIN(F_ReleaseMode) {
  BuiltinArgs<1> a(args, argc);
  // Turns the script's switch around: qvl_release_mode(1) gives validating false, and
  // qvl_release_mode(0) gives true. Exactly 0.5 counts as release mode on.
  const bool validating = KXGetReal(a, 0) < 0.5;
  // Without a hook the call has no effect, though its argument has been read.
  if (g_SetReleaseMode) g_SetReleaseMode(validating);
}

SERVICE_BUILTIN(F_PlayerLaunchArgs) { Service_SetString(result, Runner_CommandLine().launchText.c_str()); }
// 0 during the runner's first turn and 1 after it.
SERVICE_BUILTIN(F_PlayerRestarted) { Builtin_SetReal(result, Runner_IsFirstTurn() ? 0 : 1); }

SERVICE_BUILTIN(F_PlayerRun) {
  // Registered with four arguments, of which only the game and the save folder are read.
  BuiltinArgs<2> a(args, argc);
  const char* game = KXGetString(a, 0);
  // Both names are copied into strings, so that nothing later depends on the pointers KXGetString
  // returns, not even on the first one outliving the second read.
  const std::string gameName = game;
  const std::string folder = KXGetString(a, 1);
  char gamePath[kPathBytes] = {};
  // The bundle is used only when the name is there and not in the save area. A name found in
  // neither place gets a save-area path, so this step does not catch a missing game; gameFound
  // tells only whether a path could be built.
  const Status gameFound = LoadSave_SaveFileExists(gameName.c_str()) || !LoadSave_BundleFileExists(gameName.c_str())
                               ? LoadSave_SaveFileName(gamePath, sizeof gamePath, gameName.c_str())
                               : LoadSave_BundleFileName(gamePath, sizeof gamePath, gameName.c_str());
  char savePath[kPathBytes] = {};
  // If the game's path failed, the folder is not tried, which is why gameFound alone decides which
  // of the two names the message shows.
  if (!gameFound || !LoadSave_SaveFileName(savePath, sizeof savePath, folder.c_str())) {
    // A name the sandbox refuses launches nothing.
    ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", gameFound ? folder.c_str() : gameName.c_str());
    return;
  }
  const char* current = Runner_CommandLine().gameFile.c_str();
  // The order is the game to start, the game file of the present command line, and the save
  // folder. gamePath and savePath live only until this function returns.
  Runner_RequestGameLaunch(gamePath, current, savePath);
  // Printed once the request is made; it goes to ErrorConsole although it reports no failure.
  ErrorConsole->Output("Launching game from kxg_player_run..\n");
}

// ---- console services -------------------------------------------------------

SERVICE_BUILTIN(F_ConsoleStub) { Builtin_SetReal(result, -1); }

// ---- variables ------------------------------------------------------------

bool VarOsType(CInstance*, int32_t, RValue* out) {
  *out = RValue_Real(OS_GetType());
  return true;
}
// Shared by os_device and os_browser. The value equals device_ios_unknown and
// browser_not_a_browser from InitOrboConstants, so scripts that compare with those names see a
// match; the three must change together.
bool VarMinusOne(CInstance*, int32_t, RValue* out) {
  *out = RValue_Real(-1);
  return true;
}
// Asked from the host each time it runs, not kept here.
bool VarOsVersion(CInstance*, int32_t, RValue* out) {
  *out = RValue_Real(HostProcess_OsVersion());
  return true;
}
// The width of the back buffer stands in for a browser's. Graphics_GetBackBufferSize gives both
// sides at once and the height is dropped; VarBrowserHeight does the reverse, so the two belong
// together as long as the buffer is not resized between the reads.
bool VarBrowserWidth(CInstance*, int32_t, RValue* out) {
  int w = 0, h = 0;
  Graphics_GetBackBufferSize(&w, &h);
  *out = RValue_Real(w);
  return true;
}
bool VarBrowserHeight(CInstance*, int32_t, RValue* out) {
  // Both start at 0, so the variable reads 0 and not a stray number should the call leave them
  // alone.
  int w = 0, h = 0;
  Graphics_GetBackBufferSize(&w, &h);
  *out = RValue_Real(h);
  return true;
}

// Rows of this type carry their own function, unlike the bare names of the console table, so this
// table and the ones below go through the two-argument form of Service_AddAll.
const ServiceRegistration kCloud[] = {
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
};

// Old and new names stand side by side and may differ in count: ads_enable takes 3 while
// Orbo_EnableAds takes 5, and ads_disable and Orbo_DisableAds share one function with 1 and 0,
// which is why F_AdsDisable looks at argc.
const ServiceRegistration kAds[] = {
    {"ads_setup", Service_ReadStrings<1>, 2},
    {"ads_enable", F_AdsEnable, 3},
    {"Orbo_EnableAds", F_OrboEnableAds, 5},
    {"ads_disable", F_AdsDisable, 1},
    {"Orbo_DisableAds", F_AdsDisable, 0},
    {"ads_move", F_AdsMove, 3},
    {"ads_get_display_width", F_AdsDisplaySize, 1},
    {"ads_get_display_height", F_AdsDisplaySize, 1},
    {"ads_event", Service_ReadStrings<1>, 1},
    {"ads_event_preload", Service_ReadStrings<1>, 1},
    {"ads_engagement_active", Service_Nothing, 1},
    {"ads_engagement_available", Service_Nothing, 1},
    {"ads_interstitial_available", Service_Nothing, 0},
    {"ads_interstitial_display", Service_Nothing, 0},
    {"ads_engagement_launch", Service_Nothing, 1},
    {"ads_set_reward_callback", Service_Nothing, 1},
};

// No function here keeps a clickable, so there is none for clickable_change or clickable_delete to
// find.
const ServiceRegistration kClickables[] = {
    {"clickable_add", Service_Nothing, 6},       {"clickable_add_ext", Service_Nothing, 8},
    {"clickable_change", Service_Nothing, 4},    {"clickable_change_ext", Service_Nothing, 5},
    {"clickable_delete", Service_Nothing, 1},    {"clickable_exists", Service_Nothing, 1},
    {"clickable_set_style", Service_Nothing, 2},
};

// Two names for one function; change the rows as a pair.
const ServiceRegistration kRating[] = {
    {"Orbo_LeaveRating", Service_ReadStrings<4>, 4},
    {"shop_leave_rating", Service_ReadStrings<4>, 4},
};

// Each line holds an Orbo_OF_ name and its openfeint_ twin with the same function and count. The
// twins do not always match word for word: Orbo_OF_SendChallengeResult goes with
// openfeint_send_result, and Orbo_OF_StartDashboard with openfeint_start.
const ServiceRegistration kOpenFeint[] = {
    {"Orbo_OF_AcceptChallenge", F_EmptyString, 0},   {"openfeint_accept_challenge", F_EmptyString, 0},
    {"Orbo_OF_SendChallenge", Service_ReadStrings<3>, 3}, {"openfeint_send_challenge", Service_ReadStrings<3>, 3},
    {"Orbo_OF_SendChallengeResult", F_OFSendResult, 2}, {"openfeint_send_result", F_OFSendResult, 2},
    {"Orbo_OF_SendInvite", Service_ReadStrings<1>, 1},         {"openfeint_send_invite", Service_ReadStrings<1>, 1},
    {"Orbo_OF_SendSocial", Service_ReadStrings<3>, 3},   {"openfeint_send_social", Service_ReadStrings<3>, 3},
    {"Orbo_OF_SetURL", Service_ReadStrings<1>, 1},             {"openfeint_set_url", Service_ReadStrings<1>, 1},
    {"Orbo_OF_StartDashboard", Service_Nothing, 0},        {"openfeint_start", Service_Nothing, 0},
};

// analytics_event_ext has no fixed count, because the number of pairs after the event name varies;
// F_AnalyticsEventExt does its own checking.
const ServiceRegistration kAnalytics[] = {
    {"analytics_event", Service_ReadStrings<1>, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
};

const ServiceRegistration kPlayer[] = {
    {"kxg_player_launch_args", F_PlayerLaunchArgs, 0},
    {"kxg_player_restarted", F_PlayerRestarted, 0},
    {"kxg_player_run", F_PlayerRun, 4},
};

// The string stub sets an empty text, so that code which goes on to treat the result as a string
// gets one.
const ServiceRegistration kExtensionStubs[] = {
    {"extension_stubfunc_real", Service_Nothing, 0},
    {"extension_stubfunc_string", F_EmptyString, 0},
};

}  // namespace

// Replaces an earlier hook, and null takes it away again. The function must stay callable for as
// long as scripts can run.
void PlatformServices_SetReleaseModeHook(void (*setReleaseMode)(bool validating)) {
  g_SetReleaseMode = setReleaseMode;
}

// Sets up the achievement queue and the script callbacks first, then registers the built-ins. The
// push, Windows 8 and UWP families are not started from here; InitPushFunctions and
// InitWin8Functions need calls of their own.
void InitOrboFunctions() {
  // Must come before Orbo_LoadAchievementCache: it makes the queue's lock and empties the queue,
  // so in the other order the entries read from disk would be thrown away.
  Orbo_InitAchievements();
  Orbo_InitScriptCallbacks();
  Orbo_LoadAchievementCache();
  InitIAPFunctions();
  IO_RegisterVirtualKeyFunctions();
  Orbo_RegisterAchievementFunctions();
  // The two-argument Service_AddAll takes the function from each row; the three-argument one near
  // the end binds one function to a table of bare names.
  Service_AddAll(kCloud, std::size(kCloud));
  OS_RegisterUrlFunctions();
  Service_AddAll(kAds, std::size(kAds));
  Service_AddAll(kClickables, std::size(kClickables));
  Service_AddAll(kRating, std::size(kRating));
  OS_RegisterTimerFunctions();
  // The OS queries come in two blocks. The second, OS_RegisterMoreQueryFunctions, follows further
  // down; this one brings names such as os_get_config, that one names such as os_get_language, and
  // both calls are needed.
  OS_RegisterQueryFunctions();
  Code_Function_Add("code_is_compiled", Service_Nothing, 0);
  Display_RegisterGuiFunctions();
  Service_AddAll(kOpenFeint, std::size(kOpenFeint));
  IO_RegisterDeviceFunctions();
  DigestFunctions_Register();
  OS_RegisterMoreQueryFunctions();
  Orbo_RegisterPauseFunctions();
  Service_AddAll(kAnalytics, std::size(kAnalytics));
  InitWinPhoneFunctions();
  // The hook may be set after this line and still work, because F_ReleaseMode looks at the pointer
  // on each call.
  Code_Function_Add("qvl_release_mode", F_ReleaseMode, 1);
  OS_RegisterApplicationSurfaceFunctions();
  Service_AddAll(kPlayer, std::size(kPlayer));
  Service_AddAll(kExtensionStubs, std::size(kExtensionStubs));
  // Every name in the console table answers -1, and no notice is printed. The stub does not look
  // at its arguments; the counts come from the table.
  Service_AddAll(kConsoleNames, std::size(kConsoleNames), F_ConsoleStub);
  InitJavascriptFunctions();
}

// Each variable is bound to a function that asks for the value anew when it runs, so browser_width
// follows a change of the back buffer without being registered again.
void PlatformServices_RegisterVariables() {
  Variable_BuiltIn_Add("os_type", VarOsType, nullptr);
  Variable_BuiltIn_Add("os_device", VarMinusOne, nullptr);
  Variable_BuiltIn_Add("os_version", VarOsVersion, nullptr);
  Variable_BuiltIn_Add("os_browser", VarMinusOne, nullptr);
  Variable_BuiltIn_Add("browser_width", VarBrowserWidth, nullptr);
  Variable_BuiltIn_Add("browser_height", VarBrowserHeight, nullptr);
}

// Passes each name and number to add, which decides where they go; nothing is stored here. First
// come the names that do not depend on the game, then, for a newer runtime only, the kbv_ names.
void InitOrboConstants(void (*add)(const char* name, double value)) {
  // Read from the game header, which must therefore be filled in before this call.
  const bool newer = g_GameHeader.newerRuntime;
  struct Constant {
    const char* name;
    double value;
  };
  // Games compare with and may store these numbers, so keep them when rows are added. Each group
  // counts for itself, so 1 is browser_ie as well as asset_sprite, and one number may have two
  // names in a group: device_ios_ipad and device_tablet are both 2. The names are literals, so the
  // pointers passed to add stay valid.
  static const Constant kAlways[] = {
      {"os_amazon", 19},
      {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
      {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542}, {"os_llvm_winphone", 65543},
      {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2},
      {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2},
      {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
      {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
      {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10},
      {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2},
      {"leaderboard_type_number", 0}, {"leaderboard_type_time_mins_secs", 1},
      {"achievement_our_info", 1002}, {"achievement_friends_info", 1003}, {"achievement_leaderboard_info", 1004},
      {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
      {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
      {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
      {"achievement_challenge_launched", 1011}, {"achievement_stat_event", 1015},
      {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
      {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
      {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
      {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
      {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
      {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
      {"ds_type_priority", 6},
  };
  // Kept apart from the table above so that a game without the newer runtime gets no kbv_ name at
  // all. Each of the three groups starts at 0 with its default or none entry.
  static const Constant kNewer[] = {
      {"kbv_type_default", 0}, {"kbv_type_ascii", 1}, {"kbv_type_url", 2}, {"kbv_type_email", 3},
      {"kbv_type_numbers", 4}, {"kbv_type_phone", 5}, {"kbv_type_phone_name", 6},
      {"kbv_returnkey_default", 0}, {"kbv_returnkey_go", 1}, {"kbv_returnkey_google", 2},
      {"kbv_returnkey_join", 3}, {"kbv_returnkey_next", 4}, {"kbv_returnkey_route", 5},
      {"kbv_returnkey_search", 6}, {"kbv_returnkey_send", 7}, {"kbv_returnkey_yahoo", 8},
      {"kbv_returnkey_done", 9}, {"kbv_returnkey_continue", 10}, {"kbv_returnkey_emergency", 11},
      {"kbv_autocapitalize_none", 0}, {"kbv_autocapitalize_words", 1}, {"kbv_autocapitalize_sentences", 2},
      {"kbv_autocapitalize_characters", 3},
  };
  // add is called without a test, so it must not be null.
  for (const Constant& c : kAlways) add(c.name, c.value);
  if (newer)
    for (const Constant& c : kNewer) add(c.name, c.value);
}
