// Fills the hooks through which the particle systems and skeletons of anim/
// reach the rooms, layers, events and frame loop above them (start-up hook
// list).
#pragma once

void AnimWorld_InstallHooks();
