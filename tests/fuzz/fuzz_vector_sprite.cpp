// Fuzz target of vector sprites (the blob of a game's vector sprite and the
// ".kxs" file of sprite_add): the bytes read as one, its masks expanded and
// tested against each other, its bounding box computed. Damaged input must
// give false, never a crash, a huge allocation or a read outside the bytes.
//
// With CORVANTIS_FUZZ_WRITE_SEEDS=DIR the target writes its seed blobs (laid
// out word by word by the tests' blob writer) into DIR and ends.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../assets/vector_blob.h"
#include "assets/sprite.h"
#include "fuzz_setup.h"
#include "value/instance.h"
#include "vm/vm_error.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("CORVANTIS_FUZZ_WRITE_SEEDS");
  if (!dir) return 0;
  using namespace vector_blob;
  const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  write("triangle_v4", OneTriangle());
  write("masked_v4", MakeBlob(4, 1, OneTriangleFrame, 1, 4, 2));
  write("two_frames_v5", MakeBlob(5, 2, [](Blob& b) {
          OneTriangleFrame(b);
          OneTriangleFrame(b);
        }));
  write("fringe_v6", MakeBlob(6, 1, OneTriangleFrame, 2, 4, 2));
  std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  CSprite sprite;
  try {
    if (!sprite.LoadVectorData(data, size, 3, -2)) return 0;
    sprite.ComputeBoundingBox();
    for (int f = 0; f < sprite.m_numFrames && f < 4; ++f) sprite.ExpandMasks(f);
    InstanceBBox box{0, 0, 16, 16};
    if (sprite.m_numFrames > 0)
      PreciseCollision(&sprite, 0, box, 0, 0, 1, 1, 0, &sprite, sprite.m_numFrames - 1, box, 2, 1, 1.5f, 0.5f, 30);
  } catch (const KXQVLException&) {
    // A damaged blob may be refused with a script error.
  }
  return 0;
}
