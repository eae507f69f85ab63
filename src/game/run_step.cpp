#include "game/run_step.h"

#include "game/run.h"

constinit RunStepState g_RunStep;

int64_t Run_DeltaTime() { return g_RunStep.stepInterval; }
