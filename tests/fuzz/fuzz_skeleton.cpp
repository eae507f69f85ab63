// Fuzz target of the skeleton reader: an atlas text, a NUL, then a skeleton
// text (input without a NUL is a skeleton read against the rig's atlas of
// tests/games). What reads is posed through every animation at a few
// times, with its world transform and bounds. Damaged input must be refused
// with a reason, never crash, hang or make memory far beyond its size.
// The seed (tests/fuzz/skeleton/rig) is the rig of tests/games in this form.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "anim/skeleton_data.h"
#include "anim/skeleton_pose.h"
#include "anim/skeleton_state.h"
#include "fuzz_setup.h"

namespace {

std::string RigFile(const char* name) {
  std::ifstream f(Fuzz_SourceDir() + "/tests/games/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  static const std::string rigAtlas = RigFile("rig.atlas");
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(data, 0, size);
  const std::string atlasText = nul ? std::string(text, size_t(static_cast<const char*>(nul) - text)) : rigAtlas;
  const char* json = nul ? static_cast<const char*>(nul) + 1 : text;
  const size_t jsonLength = nul ? size - atlasText.size() - 1 : size;
  SkAtlas atlas;
  std::string error;
  if (!SkAtlas_Read(atlasText.data(), atlasText.size(), &atlas, &error)) return 0;
  std::unique_ptr<SkSkeletonData> skeleton = SkSkeletonData_ReadJson(json, jsonLength, atlas, &error);
  if (!skeleton) return 0;
  SkSkeleton sk(skeleton.get());
  sk.SetSlotsToSetupPose();
  SkBounds bounds;
  for (const SkAnimation& a : skeleton->animations) {
    for (const float t : {0.0f, a.duration * 0.5f, a.duration}) {
      SkAnimation_Apply(a, sk, t, t, true, nullptr, 1);
      sk.UpdateWorldTransform();
      bounds.Update(sk);
    }
  }
  return 0;
}
