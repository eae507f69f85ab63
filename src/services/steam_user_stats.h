// Steam stats, achievements and leaderboards: the stats gate (nothing is
// read or written before the client has delivered the user's stats), the
// once-a-frame store of changed stats, the leaderboards the game has named
// and the operations that wait for one to be found, score uploads with
// details from a buffer, and score downloads that reach the game as async
// event 69 with the entries as JSON text. Main thread only.
#pragma once
#include <cstdint>

void Steam_UserStats_Init();
// The store step: once a frame after the client's callbacks.
void Steam_UserStats_Update();
void Steam_UserStats_Shutdown();

// Each gives 0 while the stats have not arrived.
int32_t Steam_SetAchievement(const char* name);
int32_t Steam_ClearAchievement(const char* name);
int32_t Steam_GetAchievement(const char* name);
int32_t Steam_SetStatInt(const char* name, int32_t value);
int32_t Steam_SetStatFloat(const char* name, float value);
int32_t Steam_SetStatAvgRate(const char* name, float count, double sessionLength);
double Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
int32_t Steam_ResetAllStats(bool achievementsToo);
int32_t Steam_StatsReady();

// 1 when a find-or-create was issued or the board is known; 0 when not
// logged on.
int32_t Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
// The post id, or -1 when not logged on. A buffer index below 0 uploads no
// details.
int32_t Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool forceUpdate);
// The id of the download request whose event carries the entries, or -1
// when not logged on. Request types: 0 global, 1 around the user, 2 friends.
int32_t Steam_DownloadScores(const char* name, int32_t requestType, int32_t start, int32_t end);
