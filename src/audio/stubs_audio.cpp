// Neutral bodies of calls into audio, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "audio/audio_engine.h"

// stub: replaced when audio is built
void Audio_Finish() {}

// stub: replaced when audio is built
void Audio_PostSystemStatus() {}

// stub: replaced when audio is built
void Sound_FreeAll() {}

// stub: replaced when audio is built
void InitSoundFunctions() {}
