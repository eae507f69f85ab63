// Shared by the tests of skeletal instances in the world: the rig of
// tests/games as a skeletal sprite in memory. Its hitbox is 32 wide and 40
// tall, standing on the instance's position: at (100, 100) it covers 84-116
// by 60-100. Its first animation, "wave", reaches the event "step" at half
// a second (frame 15 at 30 frames a second).
#pragma once
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "anim/skeleton_sprite.h"
#include "gamebuild/image_pages.h"
#include "support/test_paths.h"
#include "world_fixture.h"

inline std::string SkeletonRigFile(const char* name) {
  std::ifstream f(TestPaths_Source() + "/tests/games/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class SkeletonWorldTest : public WorldTest {
 protected:
  // A new skeletal sprite of the rig; its index.
  int RigSprite() {
    gamebuild::SkeletonBlock block;
    block.json = SkeletonRigFile("rig.json");
    block.atlas = SkeletonRigFile("rig.atlas");
    const std::vector<uint8_t> bytes = gamebuild::SkeletonBlockBytes(block);
    auto skeleton = std::make_unique<CSkeletonSprite>();
    std::string why;
    EXPECT_TRUE(skeleton->LoadFromBlock(bytes.data(), bytes.size(), &why)) << why;
    auto* rig = new CSprite();
    rig->m_type = SPRITE_TYPE_SKELETON;
    rig->m_skeletonData = skeleton.release();
    rig->m_numFrames = 0x7FFFFFFF;
    sprites.push_back(rig);
    return Sprite_AddInMemory(rig);
  }
};
