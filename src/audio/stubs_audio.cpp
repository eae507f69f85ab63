// Neutral bodies for calls into parts of this area that are not built yet.
#include "audio/audio_engine.h"
#include "audio/sound.h"

// stub: replaced when audio is built
bool Audio_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when audio is built
bool AudioGroup_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when audio is built
bool Audio_WAVs(const uint8_t*, uint32_t, uint8_t*, int32_t) { return true; }
// stub: replaced when audio is built
void Audio_Prepare() {}
// stub: replaced when audio is built
void Sound_Reset() {}
// stub: replaced when audio is built
bool Sound_Init(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when audio is built
bool Wave_Init(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when audio is built
void Sound_InitSystem() {}
// stub: replaced when audio is built
bool Sound_Prepare() { return true; }

// stub: replaced when audio is built
void Audio_Finish() {}

// stub: replaced when audio is built
void Audio_PostSystemStatus() {}

// stub: replaced when audio is built
void Sound_FreeAll() {}

// stub: replaced when audio is built
void InitSoundFunctions() {}

// stub: replaced when audio is built
int32_t Audio_CountEmitters() { return 0; }
void SoundTick() {}
// stub: replaced when audio is built
void Audio_StopAll(bool) {}
