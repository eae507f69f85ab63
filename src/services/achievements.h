// The achievement queue, its cache file and the achievement_* built-ins.
// Reports that a platform's achievement service cannot take at once wait in
// the queue, which a per-frame step posts one entry at a time; the queue is
// kept on disk in the save area as "<player>achievementcache.dat". This
// platform has no achievement service: the built-ins check their arguments
// and return, and the queue holds only what the cache file brought.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One queued report: type 1 carries an integer, 2 and 3 a single-precision
// number, in the same 32 bits.
struct AchievementQueueEntry {
  uint32_t type = 0;
  std::string name;
  uint32_t value = 0;
};

// Posting states of the queue.
enum AchievementPostState { kAchievementIdle, kAchievementPosting, kAchievementPosted, kAchievementFailed,
                            kAchievementWaiting };

// Start-up: empties the queue and makes its lock.
void Orbo_InitAchievements();
// Queues a report and saves the cache file; a report past 2048 queued ones
// is dropped.
void Orbo_QueueAchievement(uint32_t type, const char* name, uint32_t value);
// Loads the cache file first when the queue is empty, then queues.
void Orbo_CacheAchievement(uint32_t type, const char* name, uint32_t value);
// Reads the cache file into the queue when the queue is empty. The file is
// decoded apart first: a damaged one (an entry that runs past its end) is
// ignored whole, with a console line.
void Orbo_LoadAchievementCache();
// Writes the queue to the cache file; an empty queue writes nothing.
void Orbo_SaveAchievementCache();
// Shutdown: saves the queue.
void Orbo_FlushAchievementCache();
// The posting step, once a frame.
void Orbo_UpdateAchievements();
void Orbo_SetAchievementsAvailable(bool available);
bool Orbo_GetAchievementsAvailable();
// The platform's answer for the entry being posted: kAchievementPosted or
// kAchievementFailed (any thread).
void Orbo_SetAchievementPostState(int state);
int Orbo_GetAchievementPostState();

// The queue in order, for the tests.
std::vector<AchievementQueueEntry> Orbo_QueuedAchievements();
// The cache file's bytes for a queue, and the queue a file's bytes give (false
// when they are damaged).
std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementQueueEntry>& queue);
bool AchievementCache_Decode(const uint8_t* bytes, size_t size, std::vector<AchievementQueueEntry>* out);

// Registers the achievement built-ins.
void Orbo_RegisterAchievementFunctions();
