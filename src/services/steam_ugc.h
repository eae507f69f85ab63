// Steam Workshop items through the client's UGC interface: queries, item
// details, creating and updating items, subscriptions, downloads into the
// save area, and the installed folders of subscribed items opened to the
// file sandbox. Results reach the game as async event 69. Main thread only.
#pragma once
#include <cstdint>

struct RValue;

void Steam_UGC_Init();
void Steam_UGC_Shutdown();

// Opens the installed folder of an item to the file sandbox.
void Steam_UGC_WhitelistItem(uint64_t item);

// Each gives the request id that its event will carry.
int32_t Steam_UGC_CreateItem(uint32_t consumerApp, int32_t fileType);
int32_t Steam_UGC_SubmitItemUpdate(uint64_t update, const char* changeNote);
int32_t Steam_UGC_SubscribeItem(uint64_t item);
int32_t Steam_UGC_UnsubscribeItem(uint64_t item);
int32_t Steam_UGC_RequestItemDetails(uint64_t item, uint32_t maxAgeSeconds);
int32_t Steam_UGC_SendQuery(uint64_t query);
// -1 when the destination would leave the save area.
int32_t Steam_UGC_Download(uint64_t ugcHandle, const char* destination);

int32_t Steam_UGC_SetItemTags(uint64_t update, const RValue* array);
int32_t Steam_UGC_SetItemContent(uint64_t update, const char* folder);
int32_t Steam_UGC_SetItemPreview(uint64_t update, const char* file);
int32_t Steam_UGC_GetItemUpdateProgress(uint64_t update, int32_t map);
int32_t Steam_UGC_GetItemInstallInfo(uint64_t item, int32_t map);
int32_t Steam_UGC_GetItemUpdateInfo(uint64_t item, int32_t map);
int32_t Steam_UGC_GetSubscribedItems(int32_t list);
