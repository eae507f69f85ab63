// Fuzz target of the resource chunk readers, past the file header: the
// input is a selector byte, a 4-byte little-endian body offset and an image.
// The selected reader (SPRT, FONT, ROOM, PATH, TAGS, BGND) reads the body at
// that offset (its length the chunk header's word before it, bounded by the
// image), then what it built is used as the game would: sprite masks
// expanded and tested against each other, glyphs looked up and lines
// measured, path positions computed, tags looked up. Damaged input must
// give a message or a script error, never a crash, a hang or a read outside
// the image.
#include <cstdint>
#include <cstring>

#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "base/game_data.h"
#include "base/memory_manager.h"
#include "fuzz_setup.h"
#include "game/game_chunks.h"
#include "game/tag_manager.h"
#include "value/instance.h"
#include "vm/vm_error.h"
#include "world/path.h"
#include "world/room.h"
#include "world/room_table.h"

namespace {

using Reader = bool (*)(const uint8_t*, uint32_t, uint8_t*);
const Reader kReaders[] = {Sprite_Load, Font_Load, Room_Load, Path_Load, TagManager_Load, Background_Load};
constexpr int kReaderCount = int(sizeof kReaders / sizeof kReaders[0]);

void UseSprites() {
  const int32_t count = Sprite_Count();
  for (int32_t i = 0; i < count && i < 8; ++i) {
    CSprite* s = Sprite_Data(i);
    if (!s) continue;
    for (int f = 0; f < s->m_numFrames && f < 4; ++f) s->ExpandMasks(f);
    InstanceBBox box{0, 0, s->m_width, s->m_height};
    if (s->m_numFrames > 0)
      PreciseCollision(s, 0, box, 0, 0, 1, 1, 0, s, s->m_numFrames - 1, box, 1, 1, 2, 0.5f, 45);
  }
}

void UseFonts() {
  static const uint32_t line[] = {'A', 'g', ' ', 0x25AF, 0x10FFFF, 0};
  const int32_t count = Font_Count();
  for (int32_t i = 0; i < count && i < 8; ++i) {
    CFontQV* f = Font_Data(i);
    if (!f) continue;
    f->TextWidth(line);
    f->TextHeight();
  }
}

void UsePaths() {
  const int32_t count = Path_Number();
  for (int32_t i = 0; i < count && i < 8; ++i) {
    CPath* p = Path_Find(i);
    if (!p) continue;
    float x, y, speed;
    for (float t : {0.0f, 0.5f, 1.0f}) p->GetPosition(t, &x, &y, &speed);
  }
}

void UseTags() {
  const char* names[] = {"a", "", "enemy"};
  int32_t length = 0;
  KX_FREE(TagManager_GetAssetIds(names, 3, -1, &length));
  KX_FREE(TagManager_GetAssetNames(names, 3, &length));
  for (int32_t type = 0; type < 4; ++type) TagManager_GetAssetTags(0, type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  if (size < 5) return 0;
  const int which = data[0] % kReaderCount;
  uint32_t offset;
  std::memcpy(&offset, data + 1, 4);
  data += 5;
  size -= 5;

  auto* image = static_cast<uint8_t*>(KX_ALLOC(size + 1));
  if (size) std::memcpy(image, data, size);
  GameData_SetImage(image, size);
  // The body's length is its chunk header's word, bounded by the image.
  uint32_t length = 0;
  if (offset >= 4 && offset <= size) {
    std::memcpy(&length, image + offset - 4, 4);
    if (length > size - offset) length = uint32_t(size - offset);
  } else {
    offset = 0;
    length = uint32_t(size);
  }

  Sprite_Reset();
  Font_Init();
  Room_Init();
  Path_Free();
  TagManager_Free();
  Background_Reset();
  try {
    if (length) kReaders[which](image + offset, length, image);
    switch (which) {
      case 0: UseSprites(); break;
      case 1: UseFonts(); break;
      case 3: UsePaths(); break;
      case 4: UseTags(); break;
      default: break;
    }
  } catch (const GameDataError&) {
    // A damaged chunk is refused (the loader reports it as the file's damage).
  } catch (const KXQVLException&) {
    // A damaged record may be refused with a script error.
  }
  Room_FreeAll();
  GameData_Free();  // the tables that point into the image, then the image
  return 0;
}
