// The platform-service registrar and its families: the achievement, cloud,
// advertising, analytics, OpenFeint, clickable, rating and console-service
// built-ins of other platforms, which here check their arguments and answer a
// fixed value, the player-launch built-ins, the platform constants and the
// platform built-in variables.
#pragma once
#include <cstdint>

// Makes the achievement and callback locks, loads the achievement cache and
// registers every platform-service built-in (the in-app purchase family first).
void InitOrboFunctions();
// Registers the platform constant families (os_, device_, browser_,
// achievement_, asset_, ds_type_, kbv_ and the rest) through `add` (the
// constant table's adder, which stands above this floor).
void InitOrboConstants(void (*add)(const char* name, double value));
// Registers the six read-only platform variables: os_type, os_device,
// os_version, os_browser, browser_width, browser_height.
void PlatformServices_RegisterVariables();

// What qvl_release_mode reaches in the process shell, filled at start-up.
void PlatformServices_SetReleaseModeHook(void (*setReleaseMode)(bool validating));
