/*
 * Holds the header state and finds the room order's count word: version 12 gives 30.
 */
#include "base/game_header.h"

GameHeaderState g_GameHeader;

int GameHeader_RoomOrderWord(int version) {
  if (version <= 7) return 9;
  if (version <= 9) return 25;
  if (version == 10) return 26;
  if (version == 11) return 28;
  if (version == 12) return 30;
  if (version == 13) return 31;
  return 32;
}
