#include "services/steam_functions.h"

#include "services/service_builtins.h"
#include "vm/code_function.h"

namespace {

// What a steam_* built-in answers while Steam is not up.
enum SteamDown { kDownMinusOne, kDownZero, kDownEmpty, kDownInt64MinusOne };

struct SteamBuiltin {
  const char* name;
  int argc;  // as many as the built-in reads
  SteamDown down;
};

const SteamBuiltin kSteamBuiltins[] = {
    {"steam_activate_overlay", 1, kDownMinusOne},
    {"steam_is_overlay_enabled", 0, kDownMinusOne},
    {"steam_is_overlay_activated", 0, kDownMinusOne},
    {"steam_get_persona_name", 0, kDownEmpty},
    {"steam_initialised", 0, kDownZero},
    {"steam_is_cloud_enabled_for_app", 0, kDownMinusOne},
    {"steam_is_cloud_enabled_for_account", 0, kDownMinusOne},
    {"steam_file_persisted", 1, kDownMinusOne},
    {"steam_get_quota_total", 0, kDownMinusOne},
    {"steam_get_quota_free", 0, kDownMinusOne},
    {"steam_file_write", 3, kDownMinusOne},
    {"steam_file_write_file", 2, kDownMinusOne},
    {"steam_file_read", 1, kDownEmpty},
    {"steam_file_delete", 1, kDownMinusOne},
    {"steam_file_exists", 1, kDownMinusOne},
    {"steam_file_size", 1, kDownMinusOne},
    {"steam_file_share", 1, kDownMinusOne},
    {"steam_publish_workshop_file", 4, kDownMinusOne},
    {"steam_is_screenshot_requested", 0, kDownMinusOne},
    {"steam_send_screenshot", 3, kDownMinusOne},
    {"steam_is_user_logged_on", 0, kDownMinusOne},
    {"steam_get_user_steam_id", 0, kDownInt64MinusOne},
    {"steam_user_installed_dlc", 1, kDownMinusOne},
    {"steam_current_game_language", 1, kDownEmpty},
    {"steam_available_languages", 1, kDownEmpty},
    {"steam_activate_overlay_browser", 1, kDownZero},
    {"steam_activate_overlay_user", 2, kDownZero},
    {"steam_activate_overlay_store", 1, kDownZero},
    {"steam_get_user_persona_name", 1, kDownZero},
    {"steam_set_achievement", 1, kDownMinusOne},
    {"steam_get_achievement", 1, kDownMinusOne},
    {"steam_clear_achievement", 1, kDownMinusOne},
    {"steam_set_stat_int", 2, kDownMinusOne},
    {"steam_set_stat_float", 2, kDownMinusOne},
    {"steam_set_stat_avg_rate", 3, kDownMinusOne},
    {"steam_get_stat_int", 1, kDownMinusOne},
    {"steam_get_stat_float", 1, kDownMinusOne},
    {"steam_get_stat_avg_rate", 1, kDownMinusOne},
    {"steam_reset_all_stats", 0, kDownZero},
    {"steam_reset_all_stats_achievements", 0, kDownZero},
    {"steam_stats_ready", 0, kDownMinusOne},
    {"steam_create_leaderboard", 3, kDownMinusOne},
    {"steam_upload_score", 2, kDownMinusOne},
    {"steam_download_scores_around_user", 3, kDownMinusOne},
    {"steam_download_scores", 3, kDownMinusOne},
    {"steam_download_friends_scores", 1, kDownMinusOne},
    {"steam_upload_score_buffer", 3, kDownMinusOne},
    {"steam_upload_score_ext", 3, kDownMinusOne},
    {"steam_upload_score_buffer_ext", 4, kDownMinusOne},
    {"steam_get_app_id", 0, kDownMinusOne},
    {"steam_get_user_account_id", 0, kDownMinusOne},
    {"steam_ugc_download", 2, kDownMinusOne},
    {"steam_ugc_create_item", 2, kDownMinusOne},
    {"steam_ugc_start_item_update", 2, kDownZero},
    {"steam_ugc_set_item_title", 2, kDownMinusOne},
    {"steam_ugc_set_item_description", 2, kDownMinusOne},
    {"steam_ugc_set_item_visibility", 2, kDownMinusOne},
    {"steam_ugc_set_item_tags", 2, kDownMinusOne},
    {"steam_ugc_set_item_content", 2, kDownMinusOne},
    {"steam_ugc_set_item_preview", 2, kDownMinusOne},
    {"steam_ugc_submit_item_update", 2, kDownMinusOne},
    {"steam_ugc_get_item_update_progress", 2, kDownMinusOne},
    {"steam_ugc_subscribe_item", 1, kDownMinusOne},
    {"steam_ugc_unsubscribe_item", 1, kDownMinusOne},
    {"steam_ugc_num_subscribed_items", 0, kDownMinusOne},
    {"steam_ugc_get_subscribed_items", 1, kDownMinusOne},
    {"steam_ugc_get_item_install_info", 2, kDownMinusOne},
    {"steam_ugc_get_item_update_info", 2, kDownMinusOne},
    {"steam_ugc_request_item_details", 2, kDownMinusOne},
    {"steam_ugc_create_query_user", 4, kDownInt64MinusOne},
    {"steam_ugc_create_query_user_ex", 7, kDownInt64MinusOne},
    {"steam_ugc_create_query_all", 3, kDownInt64MinusOne},
    {"steam_ugc_create_query_all_ex", 5, kDownInt64MinusOne},
    {"steam_ugc_query_set_cloud_filename_filter", 2, kDownMinusOne},
    {"steam_ugc_query_set_match_any_tag", 2, kDownMinusOne},
    {"steam_ugc_query_set_search_text", 2, kDownMinusOne},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, kDownMinusOne},
    {"steam_ugc_query_add_required_tag", 2, kDownMinusOne},
    {"steam_ugc_query_add_excluded_tag", 2, kDownMinusOne},
    {"steam_ugc_query_set_return_long_description", 2, kDownMinusOne},
    {"steam_ugc_query_set_return_total_only", 2, kDownMinusOne},
    {"steam_ugc_query_set_allow_cached_response", 2, kDownMinusOne},
    {"steam_ugc_send_query", 1, kDownMinusOne},
};

// The client library is not loaded by this runner, so Steam is never up and
// every built-in gives its not-initialised answer without reading arguments.
template <SteamDown Down>
SERVICE_BUILTIN(F_SteamDown) {
  switch (Down) {
    case kDownMinusOne: Builtin_SetReal(result, -1); break;
    case kDownZero: Builtin_SetReal(result, 0); break;
    case kDownEmpty: Service_SetString(result, ""); break;
    case kDownInt64MinusOne: Service_SetInt64(result, -1); break;
  }
}

BuiltinFunctionHandler DownHandler(SteamDown down) {
  switch (down) {
    case kDownZero: return F_SteamDown<kDownZero>;
    case kDownEmpty: return F_SteamDown<kDownEmpty>;
    case kDownInt64MinusOne: return F_SteamDown<kDownInt64MinusOne>;
    default: return F_SteamDown<kDownMinusOne>;
  }
}

}  // namespace

bool Steam_IsInitialised() { return false; }

void InitSteamFunctions() {
  for (const SteamBuiltin& b : kSteamBuiltins) Code_Function_Add(b.name, DownHandler(b.down), b.argc);
}

void Steam_Update() {}

void Steam_Shutdown() {}
