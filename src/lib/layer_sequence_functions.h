// The sequence-element built-ins of the layer family: sequences placed on
// layers, the playback of the sequence instance each such element owns,
// and whether a sequence plays in the room.
#pragma once

#include "value/rvalue.h"

// A forward declaration is enough, as the handlers take only pointers to it.
class KXObjectBase;

// The one signature shared by the handlers. It ends in its own semicolon, so the list below can
// expand without separators.
#define LAYER_SEQUENCE_HANDLER(name) \
  void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// One row per built-in: script name, handler, argument count. The count must agree with the one
// the handler itself passes to its count test, so change both together. A new row also declares
// its handler through the expansion below.
#define LAYER_SEQUENCE_FUNCTIONS(X)                                     \
  X("layer_sequence_get_instance", F_LayerSequenceGetInstance, 1)       \
  X("layer_sequence_create", F_LayerSequenceCreate, 4)                  \
  X("layer_sequence_destroy", F_LayerSequenceDestroy, 1)                \
  X("layer_sequence_exists", F_LayerSequenceExists, 2)                  \
  X("layer_sequence_x", F_LayerSequenceX, 2)                            \
  X("layer_sequence_y", F_LayerSequenceY, 2)                            \
  X("layer_sequence_headpos", F_LayerSequenceHeadpos, 2)                \
  X("layer_sequence_headdir", F_LayerSequenceHeaddir, 2)                \
  X("layer_sequence_pause", F_LayerSequencePause, 1)                    \
  X("layer_sequence_play", F_LayerSequencePlay, 1)                      \
  X("layer_sequence_speedscale", F_LayerSequenceSpeedscale, 2)          \
  X("layer_sequence_get_x", F_LayerSequenceGetX, 1)                     \
  X("layer_sequence_get_y", F_LayerSequenceGetY, 1)                     \
  X("layer_sequence_get_headpos", F_LayerSequenceGetHeadpos, 1)         \
  X("layer_sequence_get_headdir", F_LayerSequenceGetHeaddir, 1)         \
  X("layer_sequence_get_sequence", F_LayerSequenceGetSequence, 1)       \
  X("layer_sequence_is_paused", F_LayerSequenceIsPaused, 1)             \
  X("layer_sequence_is_finished", F_LayerSequenceIsFinished, 1)         \
  X("layer_sequence_get_speedscale", F_LayerSequenceGetSpeedscale, 1)   \
  X("layer_sequence_get_length", F_LayerSequenceGetLength, 1)           \
  X("sequence_instance_exists", F_SequenceInstanceExists, 1)

// Uses only the handler column; name and count are there because X is called with three arguments.
#define LAYER_SEQUENCE_DECLARE(name, handler, count) LAYER_SEQUENCE_HANDLER(handler)
// Expands to one prototype per row. The helper macro goes away afterwards, while the list stays
// defined for whoever includes this header.
LAYER_SEQUENCE_FUNCTIONS(LAYER_SEQUENCE_DECLARE)
#undef LAYER_SEQUENCE_DECLARE
