/*
 * Keeps a queue of achievement and score reports, copies it to a file in the save area and hands
 * the head entry to the platform's posting hooks, one at a time. Reports enter through
 * Orbo_QueueAchievement or Orbo_CacheAchievement, and Orbo_UpdateAchievements moves the head
 * through idle, posting and an outcome that arrives by Orbo_SetAchievementPostState.
 * Orbo_InitAchievements has to run first, as it sets up the lock and the shared g_Achievements.
 * The script built-ins stand apart: they read their arguments and, at most, the available flag,
 * and put nothing in the queue.
 */
#include "services/achievements.h"

#include <cstring>
#include <deque>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "services/service_builtins.h"
#include "value/arg_readers.h"
#include "vm/code_function.h"

namespace {

constexpr size_t kMostQueued = 2048;
// Counted in calls of Orbo_UpdateAchievements: after a failure 600 calls bring the wait to 0, the
// next returns the state to idle and the one after that posts again.
constexpr int kRetryFrames = 600;
constexpr const char* kLocalPlayerName = "player";

struct AchievementQueue {
  std::deque<AchievementQueueEntry> entries;
  // Written from two sides: Orbo_UpdateAchievements steps it, and Orbo_SetAchievementPostState
  // overwrites it with the outcome of a post.
  int state = kAchievementIdle;
  bool posting = false;  // the head is the entry being posted
  int wait = 0;
  bool available = false;
  bool cacheLeft = false;  // the cache file could not be read whole: never written over this run
  CMutex lock;
};
AchievementQueue g_Achievements;

// Gives "playerachievementcache.dat"; the name is joined without a separator, and changing either
// part orphans existing caches.
std::string CacheFileName() { return std::string(kLocalPlayerName) + "achievementcache.dat"; }

// A game without a name has no save area: the cache is then neither read
// nor written (the sandbox would refuse the file with a console line).
bool SaveAreaKnown() {
  const char* prefix = g_LoadSave.roots.savePrefix ? g_LoadSave.roots.savePrefix() : nullptr;
  return prefix && *prefix;
}

// Lowest byte first, whatever the machine's own order: 0x12345678 is appended as 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Reads byte by byte because a value follows a name of any length and so may be unaligned. The
// bytes 01 02 00 00 give 1 + 2 * 256 = 513.
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Takes no lock itself: Orbo_UpdateAchievements calls it while holding the queue's lock.
// References to the head are dead afterwards.
void RemoveHead() {
  if (!g_Achievements.entries.empty()) g_Achievements.entries.pop_front();
  g_Achievements.posting = false;
  Orbo_SaveAchievementCache();
}

// The platform's posting hooks; this platform has no achievement service.
void OS_PostQueuedInt(uint32_t, const char*, int32_t) {}
void OS_PostQueuedReal(uint32_t, const char*, float) {}

// An entry's 32-bit value holds either an integer or the bits of a float, depending on its type.
// Copying the bits keeps them unchanged, where a cast would convert the number: 0x3F800000 becomes
// 1.0.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The checks of the three reporting built-ins: exactly a name and a number.
bool CheckReport(int argc, RValue* args) {
  if (!Service_CheckArgCount(argc, 2)) return false;
  if (args[0].Kind() != KIND_STRING || args[1].Kind() != KIND_REAL) return Service_IllegalType();
  return true;
}

SERVICE_BUILTIN(F_AchievementReport) {
  if (!CheckReport(argc, args)) return;
  // Where a service exists the report goes to it here; this platform has none.
}

SERVICE_BUILTIN(F_AchievementAvailable) { Builtin_SetReal(result, g_Achievements.available ? 1 : 0); }

SERVICE_BUILTIN(F_AchievementEvent) {
  BuiltinArgs<1> a(args, argc);
  KXGetString(a, 0);
  DebugConsole->Output("Calling F_Orbo_AchievementEvent\n");
}

// The third argument is optional, so it is read from args only when the caller passed it; the
// values read are dropped.
SERVICE_BUILTIN(F_AchievementShow) {
  BuiltinArgs<2> a(args, argc);
  KXGetInt32(a, 0);
  KXGetString(a, 1);
  if (argc > 2) KXGetInt32(args, 2);
}

SERVICE_BUILTIN(F_AchievementLoadLeaderboard) {
  BuiltinArgs<4> a(args, argc);
  KXGetString(a, 0);
  for (int i = 1; i < 4; ++i) KXGetInt32(a, i);
}

// Reads the strings at 0, 1 and 4 before the integers at 2 and 3, and drops them all; nothing is
// sent.
SERVICE_BUILTIN(F_AchievementSendChallenge) {
  BuiltinArgs<5> a(args, argc);
  KXGetString(a, 0);
  KXGetString(a, 1);
  KXGetString(a, 4);
  KXGetInt32(a, 2);
  KXGetInt32(a, 3);
}

SERVICE_BUILTIN(F_AchievementShowChallengeNotifications) {
  BuiltinArgs<3> a(args, argc);
  KXGetInt32(a, 2);
  KXGetInt32(a, 0);
}

SERVICE_BUILTIN(F_AchievementMapLeaderboard) {
  BuiltinArgs<2> a(args, argc);
  KXGetString(a, 0);
  KXGetString(a, 1);
  if (argc > 2) KXGetInt32(args, 2);
}

}  // namespace

void Orbo_InitAchievements() {
  g_Achievements.lock.Init("comsachievementcache");
  g_Achievements.entries.clear();
  g_Achievements.state = kAchievementIdle;
  g_Achievements.posting = false;
  g_Achievements.wait = 0;
  g_Achievements.cacheLeft = false;
  // The platform's answer: no achievement service here.
  g_Achievements.available = false;
}

// A report that arrives while more than kMostQueued entries are held is dropped without a message.
// A null name is stored as an empty one. The whole file is rewritten for each report accepted.
void Orbo_QueueAchievement(uint32_t type, const char* name, uint32_t value) {
  if (g_Achievements.entries.size() > kMostQueued) return;
  g_Achievements.entries.push_back({type, name ? name : "", value});
  Orbo_SaveAchievementCache();
}

// Loads the file before adding to an empty queue, so that entries kept from an earlier run stay
// ahead of the new one instead of being lost when the save that follows rewrites the file.
void Orbo_CacheAchievement(uint32_t type, const char* name, uint32_t value) {
  if (g_Achievements.entries.empty()) Orbo_LoadAchievementCache();
  Orbo_QueueAchievement(type, name, value);
}

// A record is the type in 4 bytes, the name, a zero byte and the value in 4 bytes, with no header
// or count. {1, "ab", 5} takes 4 + 2 + 1 + 4 = 11 bytes. The name must not contain a zero byte,
// since that is what ends it.
std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementQueueEntry>& queue) {
  std::vector<uint8_t> out;
  for (const AchievementQueueEntry& e : queue) {
    PutU32(out, e.type);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    PutU32(out, e.value);
  }
  return out;
}

// Succeeds only when the records end exactly at size; no bytes at all give an empty list and true.
// On false, out may still hold the records before the broken one, so the caller must discard it.
// For the 11 bytes of {1, "ab", 5}, at goes 0, 4, 7, 11.
bool AchievementCache_Decode(const uint8_t* bytes, size_t size, std::vector<AchievementQueueEntry>* out) {
  out->clear();
  size_t at = 0;
  while (at < size) {
    if (size - at < 4) return false;
    const uint32_t type = GetU32(bytes + at);
    at += 4;
    const void* end = std::memchr(bytes + at, 0, size - at);
    if (!end) return false;
    const size_t length = size_t(static_cast<const uint8_t*>(end) - (bytes + at));
    std::string name(reinterpret_cast<const char*>(bytes + at), length);
    at += length + 1;
    if (size - at < 4) return false;
    out->push_back({type, std::move(name), GetU32(bytes + at)});
    at += 4;
  }
  return true;
}

// Does nothing unless the queue is empty, so entries already in memory are never doubled by their
// copies from the file.
void Orbo_LoadAchievementCache() {
  if (!g_Achievements.entries.empty() || !SaveAreaKnown()) return;
  const std::string file = CacheFileName();
  if (!LoadSave_SaveFileExists(file.c_str())) return;
  int32_t size = 0;
  FileReadFault fault = FileReadFault::kNone;
  uint8_t* bytes = LoadSave_ReadSaveFile(file.c_str(), &size, &fault);
  if (!bytes) {
    // One that is there but cannot be read whole is left as it is: a queue
    // written over it would lose what it holds.
    if (fault != FileReadFault::kMissing) {
      // Blocks every later save until Orbo_InitAchievements clears it.
      g_Achievements.cacheLeft = true;
      ErrorConsole->Output("Unable to read the achievement cache \"%s\": %s; it is left as it is, and this run's "
                           "queue is kept in memory only\n",
                           file.c_str(), LoadSave_ReadFaultText(fault));
    }
    return;
  }
  // Decoded aside first, so a damaged file adds none of its records to the queue.
  std::vector<AchievementQueueEntry> staged;
  // A negative size is taken as 0, because converted to size_t it would become a huge length.
  const bool whole = AchievementCache_Decode(bytes, size_t(size > 0 ? size : 0), &staged);
  KX_FREE(bytes);
  if (!whole) {
    ErrorConsole->Output("The achievement cache \"%s\" is damaged and is ignored\n", file.c_str());
    return;
  }
  // Queued as Orbo_QueueAchievement would, with the file written once.
  for (AchievementQueueEntry& e : staged) {
    if (g_Achievements.entries.size() > kMostQueued) break;
    g_Achievements.entries.push_back(std::move(e));
  }
  Orbo_SaveAchievementCache();
}

void Orbo_SaveAchievementCache() {
  if (g_Achievements.entries.empty() || !SaveAreaKnown() || g_Achievements.cacheLeft) return;
  // Copied because the encoder takes a vector while the queue is a deque.
  const std::vector<AchievementQueueEntry> queue(g_Achievements.entries.begin(), g_Achievements.entries.end());
  const std::vector<uint8_t> bytes = AchievementCache_Encode(queue);
  if (!LoadSave_WriteSaveFile(HostWriteSite{"achievement_cache"}, CacheFileName().c_str(), bytes.data(), int32_t(bytes.size())))
    ErrorConsole->Output("Unable to write the queue of achievements: it is kept in memory only\n");
}

void Orbo_FlushAchievementCache() { Orbo_SaveAchievementCache(); }

// Makes at most one step per call, and none while the service is unavailable or the queue is
// empty; a wait in progress also stands still then.
void Orbo_UpdateAchievements() {
  AchievementQueue& q = g_Achievements;
  if (!q.available || q.entries.empty()) return;
  CMutexLock hold(q.lock);
  switch (q.state) {
    case kAchievementIdle: {
      const AchievementQueueEntry& head = q.entries.front();
      q.posting = true;
      q.state = kAchievementPosting;
      if (head.type == 1) {
        OS_PostQueuedInt(head.type, head.name.c_str(), int32_t(head.value));
      } else if (head.type == 2 || head.type == 3) {
        OS_PostQueuedReal(head.type, head.name.c_str(), AsFloat(head.value));
      } else {
        // Types other than 1, 2 and 3 have no hook, so the entry is dropped rather than left to
        // block those behind it.
        RemoveHead();
        q.wait = kRetryFrames;
        q.state = kAchievementWaiting;
      }
      break;
    }
    case kAchievementPosting: break;
    case kAchievementPosted:
      // An outcome set while no entry was being posted removes nothing.
      if (q.posting) RemoveHead();
      q.state = kAchievementIdle;
      break;
    case kAchievementFailed:
      q.wait = kRetryFrames;
      q.state = kAchievementWaiting;
      if (q.posting) {
        // The failed entry goes to the back so that the others get their turn: A, B, C becomes B,
        // C, A. A lone entry simply stays.
        q.entries.push_back(std::move(q.entries.front()));
        q.entries.pop_front();
        q.posting = false;
        Orbo_SaveAchievementCache();
      }
      break;
    case kAchievementWaiting:
      if (q.wait > 0) --q.wait;
      else q.state = kAchievementIdle;
      break;
    // The setter accepts any int, so an unknown state falls back to idle instead of stalling the
    // queue.
    default: q.state = kAchievementIdle; break;
  }
}

// Switching this off during a post keeps the state and the entry; updates carry on from there once
// it is on again.
void Orbo_SetAchievementsAvailable(bool available) { g_Achievements.available = available; }
bool Orbo_GetAchievementsAvailable() { return g_Achievements.available; }

// Only records the outcome; the queue itself changes at the next Orbo_UpdateAchievements.
void Orbo_SetAchievementPostState(int state) {
  CMutexLock hold(g_Achievements.lock);
  g_Achievements.state = state;
}

int Orbo_GetAchievementPostState() {
  CMutexLock hold(g_Achievements.lock);
  return g_Achievements.state;
}

// Returns a copy in posting order, so changing it leaves the queue alone.
std::vector<AchievementQueueEntry> Orbo_QueuedAchievements() {
  return {g_Achievements.entries.begin(), g_Achievements.entries.end()};
}

// Names that share a handler behave alike, so a change to one handler reaches all its names.
void Orbo_RegisterAchievementFunctions() {
  static const ServiceRegistration kEntries[] = {
      {"Orbo_PostAchievement", F_AchievementReport, 2},
      {"achievement_post", F_AchievementReport, 2},
      {"achievement_increment", F_AchievementReport, 2},
      {"Orbo_PostScore", F_AchievementReport, 2},
      {"achievement_post_score", F_AchievementReport, 2},
      {"Orbo_AchievementsAvailable", F_AchievementAvailable, 0},
      {"achievement_available", F_AchievementAvailable, 0},
      {"Orbo_OF_IsOnline", Service_Nothing, 0},
      {"achievement_login_status", Service_Nothing, 0},
      {"Orbo_LoginAchievements", Service_Nothing, 0},
      {"achievement_login", Service_Nothing, 0},
      {"Orbo_LogoutAchievements", Service_Nothing, 0},
      {"achievement_logout", Service_Nothing, 0},
      {"achievement_reset", Service_Nothing, 0},
      {"achievement_show_achievements", Service_Nothing, 0},
      {"achievement_show_leaderboards", Service_Nothing, 0},
      {"achievement_load_friends", Service_Nothing, 0},
      {"achievement_get_challenges", Service_Nothing, 0},
      {"achievement_load_progress", Service_Nothing, 0},
      {"achievement_event", F_AchievementEvent, 1},
      {"achievement_get_info", Service_ReadStrings<1>, 1},
      {"achievement_get_pic", Service_ReadStrings<1>, 1},
      {"achievement_show", F_AchievementShow, 2},
      {"achievement_load_leaderboard", F_AchievementLoadLeaderboard, 4},
      {"achievement_send_challenge", F_AchievementSendChallenge, 5},
      {"achievement_show_challenge_notifications", F_AchievementShowChallengeNotifications, 3},
      {"Orbo_OF_AddAchievement", Service_ReadStrings<2>, 2},
      {"achievement_map_achievement", Service_ReadStrings<2>, 2},
      {"Orbo_OF_AddLeaderboard", F_AchievementMapLeaderboard, 3},
      {"achievement_map_leaderboard", F_AchievementMapLeaderboard, 3},
  };
  Service_AddAll(kEntries, std::size(kEntries));
}
