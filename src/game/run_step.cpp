#include "game/run_step.h"

constinit RunStepState g_RunStep;
