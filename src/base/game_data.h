// The game image: the whole game data file held in memory from load to
// shutdown, the record of what the passes over it found, the checked access
// every chunk reader goes through, and the FORM container walk over its
// chunks (the passes themselves are the loader's, game/game_chunks).
//
// The file is never trusted: every offset, count and length a reader takes
// from it goes through the checked accessors below. A failed check throws
// GameDataError, which the chunk walk catches; the walk then reports one line
// naming the chunk and the pass fails (the loader's failure rule ends the
// process with exit code 1).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

// Thrown by the checked accessors when the file contradicts itself.
class GameDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by the container walk for a file that is no FORM container at all
// (a file of another kind given in place of the game).
class GameDataNotContainer : public GameDataError {
 public:
  using GameDataError::GameDataError;
};

// Thrown once the loader's failure rule has ended a game that another game
// started: the walk stops without a further message, and nothing more of
// that game is loaded or started.
class GameDataEnded {};

[[noreturn]] void GameData_Damaged(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A counted list of 32-bit words inside the image (code indices, offsets).
struct GameDataList {
  int32_t count = 0;
  const uint8_t* words = nullptr;  // count little-endian words
  uint32_t Word(int32_t i) const;
};

// What a pass reports.
enum class GameDataStatus { Ok, UnknownChunk, Damaged, Ended };

// Module state of the loader's image and passes.
struct GameDataState {
  uint8_t* image = nullptr;  // owned by the loader from RunnerLoadGame to GameData_Free
  size_t length = 0;
  uint8_t* end = nullptr;  // image + length

  // From the pre-pass.
  bool hasCode = false;
  GameDataList codeTable;    // offsets of CODE entries
  GameDataList stringTable;  // offsets of STRG records (their length word)

  // From the main pass.
  const uint8_t* tpagBody = nullptr;
  uint32_t tpagLength = 0;
  GameDataList globalInit;  // GLOB: code indices run once at preparation
  GameDataList gameEnd;     // QVEN: code indices run when the game ends; count -1 once run

  int formatGeneration = 800;  // 800 for GEN8 files, 700 for GEN7 and GENL

  char currentChunk[5] = "";  // tag text of the chunk being read, for messages
  bool damaged = false;                // the last pass met damaged data
  bool ended = false;  // the failure rule ended this game (one started by
                       // another game): it is loaded and started no further
};
extern GameDataState g_GameData;

// ---- reading little-endian data (unaligned safe) --------------------------
inline uint32_t GameData_U32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t GameData_I32(const void* p) { return static_cast<int32_t>(GameData_U32(p)); }
inline uint16_t GameData_U16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline float GameData_F32(const void* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void GameData_PutU32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void GameData_PutU16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }

// ---- checked access into the image -----------------------------------------
// Address of `size` bytes at file offset `offset`; throws unless all of them
// lie inside the image.
uint8_t* GameData_At(uint32_t offset, size_t size, const char* what);
// Checks that [p, p + size) lies inside the image and returns p.
const uint8_t* GameData_Check(const void* p, size_t size, const char* what);
// Word k of a chunk body of `length` bytes; throws when the body is shorter.
uint32_t GameData_BodyWord(const uint8_t* body, uint32_t length, size_t k, const char* what);
// The zero-terminated text at a file offset, null for offset 0; throws when
// the text does not end inside the image.
const char* GameData_Text(uint32_t offset, const char* what);
// A counted word list at `p`: count word then count words, all inside the image.
GameDataList GameData_List(const uint8_t* p, const char* what);
// A counted word list that is a whole chunk body: the list must fit in it.
GameDataList GameData_ChunkList(const uint8_t* body, uint32_t length, const char* what);

// A non-zero offset word at wordAddress becomes an address inside the image
// (checked); 0 stays null. Offsets stay 32-bit in the file and are resolved
// to pointer-sized fields on load.
uint8_t* GameData_OffsetToPointer(const void* wordAddress, const uint8_t* base);
// True when base <= address <= end: data inside the image is never freed.
bool GameData_Contains(const void* address);

// Text of the string-table entry `index` (".s" operands), null when out of range.
const char* GameData_GetString(int32_t index);

// ---- the container walk -------------------------------------------------------
// Calls visit(tag text, tag value, body, body length) for every chunk of a FORM
// image in file order, zero-length chunks included; false for no image.
// Throws GameDataNotContainer when the image does not begin with "FORM", and
// GameDataError when the FORM length word does not give the image's length
// (a file cut short, or one with bytes its container does not hold) and for
// a chunk that runs past the end.
struct GameDataChunk {
  char tag[5];
  uint32_t tagValue;
  const uint8_t* body;
  uint32_t length;
};
using GameDataVisit = void (*)(const GameDataChunk& chunk, void* context);
bool GameData_WalkChunks(const uint8_t* image, size_t length, GameDataVisit visit, void* context,
                         const char* fileKind);

// Runs a walk, turning damage into one message that names the chunk (a file
// that is no FORM container is said to be no such file at all; an ended game
// becomes Ended, without a message); *walked receives the walk's answer when
// it got through.
GameDataStatus GameData_WalkReportingDamage(const uint8_t* image, size_t length, GameDataVisit visit, void* context,
                                            const char* fileKind, bool* walked);
