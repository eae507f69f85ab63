// Buffer sounds (ids 100000 up): raw PCM bytes of a byte buffer made into a
// playable sound. Play queues (ids 200000 up): a stream of such pieces fed
// into one voice; each piece played and released is reported with async
// event 74. The byte buffer's reference count is raised while a buffer sound
// made from it exists.
//
// A buffer sound keeps its own copy of the bytes: the byte buffer may be
// resized or rewritten by scripts meanwhile, and the mixer must never read
// memory that moved.
#pragma once
#include <cstdint>

class IBuffer;
struct CAudioVoice;

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
// The same on a byte buffer already looked up (tests and the play queues).
int32_t Audio_CreateBufferSoundFrom(IBuffer* bytes, int32_t bufferId, int32_t format, int32_t rate, int32_t offset,
                                    int32_t length, int32_t channels);
// 1 when the id was a buffer sound (it is freed, its voices stopped), else 0.
[[nodiscard]] int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_QueueSoundFrom(int32_t queue, IBuffer* bytes, int32_t bufferId, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t id);
// Unqueues every processed buffer of the voice's source, frees the buffer
// sound behind each and, for a play queue, posts event 74.
void Audio_ReleaseQueuedBuffers(CAudioVoice* voice, int32_t id, bool shutdown);
