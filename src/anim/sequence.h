// Sequences.
#pragma once

// Frees the sequence managers.
void Sequence_Shutdown();
