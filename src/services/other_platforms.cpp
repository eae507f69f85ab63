/*
 * Gives scripts the built-in names of other platforms, so that calls to them find a function here.
 * The in-app purchase, Windows 8 and UWP name tables each hang on one stub, the push names are
 * split between a notice and a fixed answer, and the tile functions that take texts look at their
 * arguments first to choose between the general notice and a line about wrong usage. A stub prints
 * to a console or answers -1, not both, and no state is kept between calls.
 */
#include "services/other_platforms.h"

#include "base/console.h"
#include "base/mutex.h"
#include "services/service_builtins.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// Each row is a script name and its argument count. The rows hold no function: InitIAPFunctions
// passes one stub for the whole table, so a name that needed its own behaviour would have to leave
// it.
const ServiceName kIapNames[] = {
    {"iap_activate", 1}, {"iap_status", 0}, {"iap_acquire", 2}, {"iap_consume", 1}, {"iap_is_purchased", 1},
    {"iap_enumerate_products", 1}, {"iap_restore_all", 0}, {"iap_product_details", 2}, {"iap_purchase_details", 2},
    {"iap_store_status", 0}, {"iap_event_queue", 0}, {"iap_product_status", 1}, {"iap_is_downloaded", 1},
    {"iap_product_files", 2}, {"iap_files_purchased", 0},
};

const ServiceName kWin8Names[] = {
    {"win8_livetile_tile_notification", 4}, {"win8_livetile_tile_clear", 0}, {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0}, {"win8_livetile_queue_enable", 1}, {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6}, {"win8_appbar_remove_element", 1}, {"win8_share_image", 3},
    {"win8_share_screenshot", 2}, {"win8_share_file", 3}, {"win8_share_url", 3}, {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2}, {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4}, {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3}, {"win8_settingscharm_remove_entry", 1}, {"win8_search_enable", 1},
    {"win8_search_disable", 0}, {"win8_search_add_suggestions", 1}, {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8}, {"win8_secondarytile_delete", 1}, {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1}, {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1}, {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1}, {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};

// Other uwp_ names, such as uwp_suspend, stand in the console table of platform_services.cpp,
// where they answer -1 without a notice. Look there too before adding a name.
const ServiceName kUwpNames[] = {
    {"uwp_livetile_tile_clear", 0}, {"uwp_livetile_badge_notification", 1}, {"uwp_livetile_badge_clear", 0},
    {"uwp_livetile_queue_enable", 1}, {"uwp_secondarytile_pin", 8}, {"uwp_secondarytile_delete", 1},
    {"uwp_secondarytile_badge_notification", 2}, {"uwp_secondarytile_tile_clear", 1},
    {"uwp_secondarytile_badge_clear", 1}, {"uwp_livetile_notification_begin", 1},
    {"uwp_livetile_notification_secondary_begin", 2}, {"uwp_livetile_notification_expiry", 1},
    {"uwp_livetile_notification_tag", 1}, {"uwp_livetile_notification_text_add", 1},
    {"uwp_livetile_notification_image_add", 1}, {"uwp_livetile_notification_end", 0},
    {"uwp_livetile_notification_template_add", 1}, {"uwp_appbar_enable", 1}, {"uwp_appbar_add_element", 7},
    {"uwp_appbar_remove_element", 1}, {"uwp_device_touchscreen_available", 0},
};

// Goes to DebugConsole, while the other notices here use ErrorConsole. The result is not written,
// so the script gets no sign beyond the line.
SERVICE_BUILTIN(F_IapDeprecated) {
  DebugConsole->Output("IAP routine has been deprecated. Please see Helpdesk for more details. \n");
}
SERVICE_BUILTIN(F_Win8NotSupported) { ErrorConsole->Output("Windows8 functionality not supported\n"); }
SERVICE_BUILTIN(F_UwpNotSupported) { ErrorConsole->Output("Windows UWP functionality not supported\n"); }
SERVICE_BUILTIN(F_PushLocalNotification) {
  ErrorConsole->Output("Push notification functionality not supported on this platform\n");
}
// Shared by the push functions other than push_local_notification; no notification is kept, so
// there is none to find or cancel.
SERVICE_BUILTIN(F_PushMinusOne) { Builtin_SetReal(result, -1); }

// Shared by the three kinds of tile stub, so that the line reads the same from each.
constexpr const char* kWinPhoneNotice = "Windows Phone functionality not supported on this platform\n";

SERVICE_BUILTIN(F_WinPhoneNotice) { ErrorConsole->Output("%s", kWinPhoneNotice); }

// The tile built-ins that take one text: the notice when exactly one text
// came, else the built-in's own line naming its argument.
template <const char* Usage>
SERVICE_BUILTIN(F_WinPhoneOneText) {
  // The count is tested first, so args[0] is not touched in a call without arguments. A mismatch
  // only prints; unlike in F_WinPhoneCycleImages, no script error is raised.
  if (argc == 1 && args[0].Kind() == KIND_STRING) ErrorConsole->Output("%s", kWinPhoneNotice);
  else ErrorConsole->Output("incorrect arguments to %s\n", Usage);
}

// These are named arrays because a template argument of pointer type cannot be a string literal:
// it must point to an object with static storage. Each array gives F_WinPhoneOneText an instance
// of its own.
constexpr char kTitle[] = "winphone_tile_title( title )";
constexpr char kBackTitle[] = "winphone_tile_back_title( title )";
constexpr char kBackContent[] = "winphone_tile_back_content( content )";
constexpr char kBackContentWide[] = "winphone_tile_back_content_wide( content )";
constexpr char kFrontImage[] = "winphone_tile_front_image( filename )";
constexpr char kFrontImageSmall[] = "winphone_tile_front_image_small( filename )";
constexpr char kFrontImageWide[] = "winphone_tile_front_image_wide( filename )";
constexpr char kBackImage[] = "winphone_tile_back_image( filename )";
constexpr char kBackImageWide[] = "winphone_tile_back_image_wide( filename )";
constexpr char kIconImage[] = "winphone_tile_icon_image( filename )";
constexpr char kSmallIconImage[] = "winphone_tile_small_icon_image( filename )";
constexpr char kSmallBackgroundImage[] = "winphone_tile_small_background_image( filename )";

// One to nine file names are accepted, but only the first is checked for being a text.
SERVICE_BUILTIN(F_WinPhoneCycleImages) {
  if (argc >= 1 && argc <= 9 && args[0].Kind() == KIND_STRING) {
    ErrorConsole->Output("%s", kWinPhoneNotice);
    return;
  }
  ErrorConsole->Output(
      "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
  // Raised besides the printed line, so that the script itself learns of the failure.
  VM_Error("Illegal argument count");
}

}  // namespace

void InitIAPFunctions() { Service_AddAll(kIapNames, std::size(kIapNames), F_IapDeprecated); }

// Two tables, two stubs: the notices name different platforms, so the calls cannot be merged into
// one.
void InitWin8Functions() {
  Service_AddAll(kWin8Names, std::size(kWin8Names), F_Win8NotSupported);
  Service_AddAll(kUwpNames, std::size(kUwpNames), F_UwpNotSupported);
}

// Names are added one by one because the family mixes two stubs, which the one-stub form of
// Service_AddAll cannot do.
void InitPushFunctions() {
  ReleaseConsole->Output("InitPushFunctions...");
  Code_Function_Add("push_local_notification", F_PushLocalNotification, 4);
  Code_Function_Add("push_get_first_local_notification", F_PushMinusOne, 1);
  Code_Function_Add("push_get_next_local_notification", F_PushMinusOne, 1);
  Code_Function_Add("push_cancel_local_notification", F_PushMinusOne, 1);
  Code_Function_Add("push_get_application_badge_number", F_PushMinusOne, 0);
  Code_Function_Add("push_set_application_badge_number", F_PushMinusOne, 1);
}

// No platform layer here posts push events, so there is nothing to deliver:
// the queue such a layer would fill (its events under their own lock, each
// posting reported as "Queue PushEvent: type=N") is left out, since nothing
// on this platform would ever post to it or read it.
void Push_ProcessEvents() {}

// The first four names print the notice without a look at their arguments; the ones bound to
// F_WinPhoneOneText insist on a single text. Both spellings of the colour name are registered.
void InitWinPhoneFunctions() {
  Code_Function_Add("winphone_tile_count", F_WinPhoneNotice, 1);
  Code_Function_Add("winphone_tile_background_color", F_WinPhoneNotice, 1);
  Code_Function_Add("winphone_tile_background_colour", F_WinPhoneNotice, 1);
  Code_Function_Add("winphone_tile_wide_content", F_WinPhoneNotice, 2);
  Code_Function_Add("winphone_tile_title", F_WinPhoneOneText<kTitle>, 1);
  Code_Function_Add("winphone_tile_back_title", F_WinPhoneOneText<kBackTitle>, 1);
  Code_Function_Add("winphone_tile_back_content", F_WinPhoneOneText<kBackContent>, 1);
  Code_Function_Add("winphone_tile_back_content_wide", F_WinPhoneOneText<kBackContentWide>, 1);
  Code_Function_Add("winphone_tile_front_image", F_WinPhoneOneText<kFrontImage>, 1);
  Code_Function_Add("winphone_tile_front_image_small", F_WinPhoneOneText<kFrontImageSmall>, 1);
  Code_Function_Add("winphone_tile_front_image_wide", F_WinPhoneOneText<kFrontImageWide>, 1);
  Code_Function_Add("winphone_tile_back_image", F_WinPhoneOneText<kBackImage>, 1);
  Code_Function_Add("winphone_tile_back_image_wide", F_WinPhoneOneText<kBackImageWide>, 1);
  Code_Function_Add("winphone_tile_icon_image", F_WinPhoneOneText<kIconImage>, 1);
  Code_Function_Add("winphone_tile_small_icon_image", F_WinPhoneOneText<kSmallIconImage>, 1);
  Code_Function_Add("winphone_tile_small_background_image", F_WinPhoneOneText<kSmallBackgroundImage>, 1);
  // -1 stands for no fixed count, which leaves the rule of 1 to 9 names to the function.
  Code_Function_Add("winphone_tile_cycle_images", F_WinPhoneCycleImages, -1);
}
