// The game world as cameras see it: the current room's size and view
// cameras, the instances views follow, and the scratch instance of camera
// scripts. Installed into the camera manager at start-up.
#pragma once
#include <cstdint>

class CInstance;

void CameraWorld_InstallHooks();
// The live instance a view or camera follows: an instance id from 100000,
// else the first live instance of that object; null when there is none.
CInstance* CameraWorld_FollowTarget(int32_t target);
