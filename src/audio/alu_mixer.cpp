// The mixer (see alu.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/al_internal.h"
#include "audio/alu.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/timing.h"

namespace {

// Builds one output block by walking the current context's active list under the context lock, in
// two passes that belong together. ALu_MixData places each audible source, fetches resampled
// frames into a scratch block, adds them to a shared float mix block and converts the sum to the
// device's samples, without moving any sample position. ALu_UpdateSources must follow with the
// same frame count; it reads the pitch factor and start frames that mixing left on the source, so
// it moves past the same frames that were heard. The scratch and mix blocks live in g_AL and are
// reused from block to block.
constexpr float kPi = 3.14159265358979323846f;
// The cap also keeps the 32-bit sum in Fetch from overflowing: a fraction below 16384 plus at most
// 2^30 stays well under 2^32.
constexpr uint32_t kMaxStep = 1u << 30;  // 65536 source frames per output frame

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is, so no division by zero can spread NaN through the later dot
// products.
void Normalise(float* v) {
  const float length = std::sqrt(Dot(v, v));
  if (length > 0.0f) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}

// (v . right, v . up, -(v . at)): a vector in the listener's frame.
void ToListener(const float* v, const float* right, const float* up, const float* at, float* out) {
  out[0] = Dot(v, right);
  out[1] = Dot(v, up);
  // The sign makes "ahead" negative z, which the panning step relies on when it tests -z to tell
  // front from back.
  out[2] = -Dot(v, at);
}

// The clamped models limit the distance and then fall through to the plain formula. With reference
// 100, rolloff 1 and distance 300, the inverse model gives 100 / 300 = 0.33; the linear model with
// maximum 500 gives 1 - 200 / 400 = 0.5. The linear result may leave the range 0 to 1, and the
// caller's minimum and maximum gain bound it afterwards.
float Attenuation(int32_t model, float distance, float reference, float maximum, float rolloff) {
  switch (model) {
    case AL_INVERSE_DISTANCE_CLAMPED:
      if (reference > maximum) return 1.0f;
      distance = std::min(std::max(distance, reference), maximum);
      [[fallthrough]];
    case AL_INVERSE_DISTANCE: {
      if (!(reference > 0.0f)) return 1.0f;
      const float e = (distance - reference) * rolloff + reference;
      // Close to the listener a rolloff above 1 can push e to zero or below: distance 0, reference
      // 100 and rolloff 2 give -100. Full gain is returned there instead of a negative or infinite
      // one.
      return e > 0.0f ? reference / e : 1.0f;
    }
    case AL_LINEAR_DISTANCE_CLAMPED:
      if (reference > maximum) return 1.0f;
      distance = std::min(std::max(distance, reference), maximum);
      [[fallthrough]];
    case AL_LINEAR_DISTANCE:
      // Equal distances would make the divisor below zero.
      if (maximum == reference) return 1.0f;
      return 1.0f - (std::min(distance, maximum) - reference) * rolloff / (maximum - reference);
    case AL_EXPONENT_DISTANCE_CLAMPED:
      if (reference > maximum) return 1.0f;
      distance = std::min(std::max(distance, reference), maximum);
      [[fallthrough]];
    case AL_EXPONENT_DISTANCE:
      if (distance > 0.0f && reference > 0.0f) return std::pow(distance / reference, -rolloff);
      return 1.0f;
    default:
      return 1.0f;
  }
}

// ---- sample fetchers -----------------------------------------------------------------

template <typename T>
float SampleValue(const uint8_t* p);
template <>
float SampleValue<uint8_t>(const uint8_t* p) {
  // Unsigned 8-bit samples are centred on 128, so 0 becomes -1.0, 128 becomes 0.0 and 255 becomes
  // about 0.992.
  return (static_cast<float>(*p) - 128.0f) * 0.0078125f;
}
template <>
float SampleValue<int16_t>(const uint8_t* p) {
  int16_t v;
  // Copying the bytes avoids a misaligned read, since p is only a byte pointer into the buffer's
  // data.
  std::memcpy(&v, p, 2);
  return static_cast<float>(v) * (1.0f / 32768.0f);
}
template <>
float SampleValue<float>(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// A buffer a source can read frames from.
bool Playable(const ALbuffer* b) { return b && b->data && b->frameCount > 0; }

// Writes up to `frames` interpolated frames into scratch, starting at the
// source's position; moves through the queue (or loops) locally. Returns the
// frames produced: fewer when the source runs out (the frame that crossed the
// end is written but not counted).
template <typename T, int Channels>
int32_t Fetch(float* scratch, int32_t frames, const ALbuffer* buffer, const ALsource* source,
              const ALCdevice_struct* device) {
  const uint32_t step = ALu_SourceStep(source, buffer, device);
  constexpr size_t kSample = sizeof(T);
  // The walk uses local copies and leaves the source untouched; ALu_UpdateSources makes the real
  // move later.
  uint64_t position = source->samplePosition;
  uint32_t fraction = source->fraction;
  const ALbuffer* b = buffer;
  // queueNext is followed only when the source holds a queue, so a buffer set directly ends at its
  // own last frame.
  const bool queued = source->queueHead != nullptr;
  // A position set past the end (an offset) counts as the end reached.
  while (position >= static_cast<uint64_t>(b->frameCount)) {
    if (source->looping) {
      // Looping wraps inside the current buffer and does not go on to the next queued one:
      // position 1050 in a 1000-frame buffer becomes 50.
      position %= static_cast<uint64_t>(b->frameCount);
      break;
    }
    const ALbuffer* next = queued ? b->queueNext : nullptr;
    if (!Playable(next)) return 0;
    position -= static_cast<uint64_t>(b->frameCount);
    b = next;
  }
  for (int32_t i = 0; i < frames; ++i) {
    const uint64_t count = static_cast<uint64_t>(b->frameCount);
    // The second interpolation point is the following frame, frame 0 when looping, or the same
    // frame again at the buffer's end. The last case holds the final sample instead of reading
    // past the data; the first frame of the next queued buffer is not blended in.
    const uint64_t nextFrame = position + 1 < count ? position + 1 : (source->looping ? 0 : position);
    const uint8_t* p0 = b->data + position * static_cast<uint64_t>(b->frameSize);
    const uint8_t* p1 = b->data + nextFrame * static_cast<uint64_t>(b->frameSize);
    const float w = static_cast<float>(fraction) * (1.0f / 16384.0f);
    for (int c = 0; c < Channels; ++c) {
      const float s0 = SampleValue<T>(p0 + c * kSample);
      const float s1 = SampleValue<T>(p1 + c * kSample);
      scratch[i * Channels + c] = (1.0f - w) * s0 + w * s1;
    }
    // The fraction has 14 bits and its overflow moves the position. With a step of 24576 (1.5
    // frames) and fraction 0, the first pass moves one frame and leaves 8192, and the second moves
    // two frames and leaves 0.
    fraction += step;
    position += fraction >> 14;
    fraction &= 0x3FFF;
    // This is a loop because one large step can jump over several short queued buffers.
    while (position >= static_cast<uint64_t>(b->frameCount)) {
      if (source->looping) {
        position %= static_cast<uint64_t>(b->frameCount);
        break;
      }
      const ALbuffer* next = queued ? b->queueNext : nullptr;
      if (!Playable(next)) return i;
      position -= static_cast<uint64_t>(b->frameCount);
      b = next;
    }
  }
  return frames;
}

using Fetcher = int32_t (*)(float*, int32_t, const ALbuffer*, const ALsource*, const ALCdevice_struct*);

// By channels (1-2) and bytes per sample (1, 2, 4).
Fetcher FetcherFor(int32_t channels, int32_t bytesPerSample) {
  static const Fetcher kTable[2][3] = {
      {Fetch<uint8_t, 1>, Fetch<int16_t, 1>, Fetch<float, 1>},
      {Fetch<uint8_t, 2>, Fetch<int16_t, 2>, Fetch<float, 2>},
  };
  // Wider source layouts get no fetcher; ALu_MixData reports them and leaves them out of the
  // block.
  if (channels < 1 || channels > 2) return nullptr;
  switch (bytesPerSample) {
    case 1: return kTable[channels - 1][0];
    case 2: return kTable[channels - 1][1];
    case 4: return kTable[channels - 1][2];
    default: return nullptr;
  }
}

// Growing drops the old contents, so a caller must fill the block after this call. The block never
// shrinks, and both the pointer and the capacity are updated in the caller's variables.
float* Grow(float*& block, size_t& capacity, size_t needed) {
  if (needed > capacity) {
    KX_FREE(block);
    block = static_cast<float*>(KX_ALLOC(needed * sizeof(float)));
    capacity = needed;
  }
  return block;
}

// Several loud sources can add up to more than 1.0, so the conversion saturates instead of
// wrapping round; 0.5 becomes 16384.
int16_t ToSample16(float v) { return Saturate_ToInt<int16_t>(v * 32768.0f); }

// A source that ran past the end of its current buffer: the next queued
// buffer, or the end (position 0, stopped). At the end a queue leaves the
// source without a buffer; a buffer set directly stays, so the next play
// plays it again.
void AdvanceBuffers(ALsource* s, uint64_t position) {
  // This follows the same path as Fetch but writes the result to the source. An empty buffer meets
  // the condition at once and is passed over, and the frame count test before the modulo keeps it
  // from dividing by zero.
  while (s->currentBuffer && position >= static_cast<uint64_t>(s->currentBuffer->frameCount)) {
    const ALbuffer* b = s->currentBuffer;
    if (s->looping && b->frameCount > 0) {
      position %= static_cast<uint64_t>(b->frameCount);
      break;
    }
    if (s->queueHead) {
      // The surplus carries over, so position 1030 in a 1000-frame buffer starts the next one at
      // frame 30. When no buffer follows, control drops out of this branch and the source stops.
      position -= static_cast<uint64_t>(b->frameCount);
      s->currentBuffer = b->queueNext;
      ++s->buffersProcessed;
      if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
      if (s->currentBuffer) continue;
    }
    position = 0;
    s->state = AL_STOPPED;
    break;
  }
  s->samplePosition = static_cast<uint32_t>(position);
}

}  // namespace

// A 22050 Hz buffer on a 44100 Hz device at normal pitch gives 8192, half a source frame per
// output frame. Fetch and ALu_UpdateSources both use this step, so the source's pitch factor must
// not change between them. Without a buffer or a valid device rate the step is 0 and the position
// stands still.
uint32_t ALu_SourceStep(const ALsource* source, const ALbuffer* buffer, const ALCdevice_struct* device) {
  if (!buffer || device->frequency <= 0) return 0;
  const float x = source->pitchFactor * source->pitch * static_cast<float>(buffer->frequency) /
                  static_cast<float>(device->frequency) * 16384.0f;
  return std::min(Saturate_ToInt<uint32_t>(x), kMaxStep);
}

float ALu_StereoChannelWeight(int32_t outputChannels, int32_t sourceChannel, int32_t outputChannel) {
  const bool left = sourceChannel == 0;
  auto side = [&](int32_t l, int32_t r) { return outputChannel == (left ? l : r) ? 1.0f : 0.0f; };
  switch (outputChannels) {
    // Each side is halved, so two equal channels folded into mono come out at their original
    // level.
    case 1: return outputChannel == 0 ? 0.5f : 0.0f;
    case 2: return side(0, 1);
    case 4: return std::max(side(0, 1), side(2, 3));
    case 6:
      // Outputs 2 and 3 are front centre and low frequency in the device's channel order; both
      // take half of each side.
      if (outputChannel == 2 || outputChannel == 3) return 0.5f;
      return std::max(side(0, 1), side(4, 5));
    case 7:  // front pair, side pair, and the middle channels shared
      if (outputChannel == 2 || outputChannel == 3 || outputChannel == 6) return 0.5f;
      return std::max(side(0, 1), side(4, 5));
    case 8:
      if (outputChannel == 2 || outputChannel == 3) return 0.5f;
      return std::max({side(0, 1), side(4, 5), side(6, 7)});
    default: return 0.0f;
  }
}

// The source is only read and the results go to the caller's arrays, so ALu_MixData can call this
// twice for one source. The gains are indexed by interleaved output position, while the panning
// table is indexed by speaker channel; outputChannelMap links the two.
void ALu_CalcSourceParams(const ALsource* s, const ALCcontext* c, const ALCdevice_struct* d, float gain,
                          float* gains, float* pitchFactor) {
  // 1. The listener's frame.
  float at[3] = {c->listenerAt[0], c->listenerAt[1], c->listenerAt[2]};
  float up[3] = {c->listenerUp[0], c->listenerUp[1], c->listenerUp[2]};
  Normalise(at);
  Normalise(up);
  // This is at x up: facing (0,0,-1) with up (0,1,0) gives right (1,0,0). It is normalised again
  // because at and up need not be perpendicular.
  float right[3] = {at[1] * up[2] - at[2] * up[1], at[2] * up[0] - at[0] * up[2], at[0] * up[1] - at[1] * up[0]};
  Normalise(right);

  // 2. Source vectors in that frame.
  float p[3], v[3], dir[3], lv[3] = {0, 0, 0};
  if (!s->relative) {
    const float rel[3] = {s->position[0] - c->listenerPosition[0], s->position[1] - c->listenerPosition[1],
                          s->position[2] - c->listenerPosition[2]};
    ToListener(rel, right, up, at, p);
    ToListener(s->velocity, right, up, at, v);
    ToListener(s->direction, right, up, at, dir);
    ToListener(c->listenerVelocity, right, up, at, lv);
  } else {
    // A relative source is already given in the listener's frame. The listener velocity stays zero
    // here, so the listener's own movement adds no doppler.
    std::memcpy(p, s->position, sizeof p);
    std::memcpy(v, s->velocity, sizeof v);
    std::memcpy(dir, s->direction, sizeof dir);
  }

  // 3. Distance and the unit vector towards the listener.
  const float distance = std::sqrt(Dot(p, p));
  float toListener[3] = {0, 0, 0};
  if (distance > 0.0f)
    for (int i = 0; i < 3; ++i) toListener[i] = -p[i] / distance;
  // Inside the reference distance, dividing by r instead of the distance shortens the direction
  // vector. A source 50 units to the right with reference 100 gets x = 0.5 and is panned only half
  // as strongly.
  const float r = std::max(distance, s->referenceDistance);

  // 4. Distance attenuation by the source's own model.
  const float a = Attenuation(s->distanceModel, distance, s->referenceDistance, s->maxDistance, s->rolloffFactor);

  // 5. Cone.
  Normalise(dir);
  // Rounding can carry the product slightly past 1, where acos would return NaN.
  const float cosine = std::clamp(Dot(toListener, dir), -1.0f, 1.0f);
  const float angle = std::acos(cosine) * 180.0f / kPi;
  float cone = 1.0f;
  // Between the inner and outer angles the gain moves in a straight line from 1 to the outer gain;
  // requiring outer to exceed inner keeps that divisor positive.
  if (angle > s->coneOuterAngle)
    cone = s->coneOuterGain;
  else if (angle >= s->coneInnerAngle && s->coneOuterAngle > s->coneInnerAngle)
    cone = 1.0f + (s->coneOuterGain - 1.0f) * (angle - s->coneInnerAngle) / (s->coneOuterAngle - s->coneInnerAngle);

  // 6. Gain.
  float g = std::min(a * gain * cone, s->maxGain);
  // The minimum is applied last and wins when it exceeds the maximum. Listener gain comes after
  // both limits, so it can take the result outside them.
  g = std::max(g, s->minGain) * c->listenerGain;
  // One NaN or infinite gain would spoil the mix block shared by the other sources, so such a
  // source goes silent.
  if (!std::isfinite(g)) g = 0.0f;

  // The whole array is cleared because ALu_MixData copies all of it into previousGains, including
  // channels the device lacks.
  for (int k = 0; k < kMaxOutputChannels; ++k) gains[k] = 0.0f;
  const int32_t speakers = std::min<int32_t>(std::max<int32_t>(d->speakerCount, 0), kMaxOutputChannels);

  // 7. Non-spatial sources: the same gain everywhere, no doppler.
  if (s->nonSpatial) {
    *pitchFactor = 1.0f;
    for (int k = 0; k < speakers; ++k) gains[k] = g;
    return;
  }

  // 8. Doppler.
  const float da = s->dopplerFactor * c->dopplerFactor;
  float pf = 1.0f;
  if (da != 0.0f) {
    // Speeds are measured along the line to the listener, positive for a source coming closer.
    // With sound 340, factor 1 and a source approaching at 34, the pitch factor is 340 / 306 =
    // 1.11.
    const float sound = c->speedOfSound * c->dopplerVelocity;
    const float limit = sound / da;
    float vs = Dot(toListener, v), vl = Dot(toListener, lv);
    // Keeping both speeds one unit inside the limit keeps the divisor of pf from reaching zero as
    // a source nears the speed of sound.
    auto bound = [&](float x) {
      if (x >= limit) return limit - 1.0f;
      if (x <= -limit) return 1.0f - limit;
      return x;
    };
    vs = bound(vs);
    vl = bound(vl);
    pf = (sound - da * vl) / (sound - da * vs);
    if (!std::isfinite(pf) || pf < 0.0f) pf = 1.0f;
  }
  *pitchFactor = pf;

  // 9. Panning row and the directional share.
  float x = 0.0f, z = 0.0f;
  if (r > 0.0f) {
    x = p[0] / r;
    z = p[2] / r;
  }
  if (!std::isfinite(x) || !std::isfinite(z)) x = z = 0.0f;
  const float sum = std::fabs(x) + std::fabs(z);
  // Each quarter turn covers 128 rows: straight ahead is 0, the diagonal 64 and directly right
  // 128. The next lines mirror this for behind and for left, so ahead-left becomes 512 - 64 = 448.
  int32_t pos = sum > 0.0f ? Saturate_ToInt32(std::fabs(x) * 128.0f / sum + 0.5f) : 0;
  if (-z < 0.0f) pos = 256 - pos;
  if (x < 0.0f) pos = 512 - pos;
  // A left-hand source that rounds to row 0 becomes 512, and the mask brings it back to 0; this
  // needs a row count that is a power of two.
  pos &= kPanningRows - 1;
  // A source overhead or very near has little horizontal direction, so its sound moves from the
  // panned pair to an even spread. The even share keeps total power at 1, for example 0.707 for
  // each of two speakers.
  const float directional = std::min(std::sqrt(x * x + z * z), 1.0f);
  const float ambient = speakers > 0 ? 1.0f / std::sqrt(static_cast<float>(speakers)) : 0.0f;

  // 10. Per output channel.
  for (int k = 0; k < speakers; ++k) {
    const int32_t ch = d->outputChannelMap[k];
    if (ch < 0 || ch >= kMaxOutputChannels) continue;
    // The low-frequency channel has no direction and no entry in the panning table, so it takes
    // the full gain.
    if (ch == kChanLowFrequency)
      gains[k] = g;
    else
      gains[k] = (d->panning[pos][ch] * directional + ambient * (1.0f - directional)) * g;
  }
}

void ALu_MixSamples(int32_t sourceChannels, const float* scratch, int32_t outputChannels, float* output,
                    const float* previousGains, const float* targetGains, int32_t rampFrames, int32_t frames) {
  for (int32_t i = 0; i < sourceChannels; ++i) {
    for (int32_t j = 0; j < outputChannels; ++j) {
      // Mono sources are already panned through their gains; stereo sources are also split by side
      // so left and right stay apart.
      const float w = sourceChannels == 1 ? 1.0f : ALu_StereoChannelWeight(outputChannels, i, j);
      float g = previousGains[j] * w;
      const float target = targetGains[j] * w;
      // With no ramp the previous gains hold for the whole block, which is how the first block of
      // a play is mixed.
      const float delta = rampFrames >= 1 ? (target - g) / static_cast<float>(rampFrames) : 0.0f;
      int32_t f = 0;
      if (std::fabs(delta) > 1.1920929e-7f) {
        const int32_t ramp = std::min(frames, rampFrames);
        for (; f < ramp; ++f) {
          output[f * outputChannels + j] += g * scratch[f * sourceChannels + i];
          g += delta;
        }
        // Repeated addition leaves a rounding error, so a completed ramp lands exactly on the
        // target.
        if (ramp == rampFrames) g = target;
      }
      // A steady gain this low adds nothing worth hearing and is skipped, but the ramp above still
      // runs down to zero, so fades are not cut short.
      if (std::fabs(g) > 0.001f)
        for (; f < frames; ++f) output[f * outputChannels + j] += g * scratch[f * sourceChannels + i];
    }
  }
}

void ALu_MixData(ALCdevice_struct* device, void* output, int32_t frames) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c || frames <= 0) return;

  // Sources to mix, in active-list order, and their widest layout.
  int32_t widest = 1;
  // The widest layout is found first so that the scratch block is sized once, before any fetch
  // writes to it.
  for (ALsource* s = c->activeHead; s; s = s->next)
    if (s->state == AL_PLAYING && Playable(s->currentBuffer) && (s->groupMask & device->groupMask))
      widest = std::max(widest, AL_FormatChannels(s->currentBuffer->format));

  const int32_t channels = AL_FormatChannels(device->format);
  const int32_t bytes = AL_FormatBytesPerSample(device->format);
  const size_t n = static_cast<size_t>(frames);
  float* mix = Grow(g_AL.mixBuffer, g_AL.mixCapacity, n * static_cast<size_t>(std::max(channels, 1)));
  float* scratch = Grow(g_AL.scratch, g_AL.scratchCapacity, n * static_cast<size_t>(widest));
  std::memset(mix, 0, n * static_cast<size_t>(std::max(channels, 1)) * sizeof(float));
  // It is read once, so each source in this block is timed against the same moment.
  const int64_t lastMix = g_AL.lastMixTime.load();

  for (ALsource* s = c->activeHead; s; s = s->next) {
    if (s->state != AL_PLAYING || !Playable(s->currentBuffer) || !(s->groupMask & device->groupMask)) continue;
    const ALbuffer* b = s->currentBuffer;

    // 1. A source started between two blocks begins at the point of this
    //    block that matches the moment the engine's tick ran.
    int32_t start = 0;
    // Zero tells ALu_UpdateSources to use the full block; only a late start below sets another
    // value. In a 1024-frame block with start 220, it becomes 804.
    s->startFrames = 0;
    if (s->samplePosition == 0 && lastMix > 0 && s->playTimeStamp > lastMix) {
      const int64_t delay = (s->playTimeStamp - lastMix) * static_cast<int64_t>(b->frequency) / 1000000;
      if (delay > 0 && delay < frames) {
        start = static_cast<int32_t>(delay);
        s->startFrames = frames - start;
      }
    }
    const int32_t m = frames - start;

    // 2. The first block of a play starts at its target gains.
    const bool justStarted = s->justStarted != 0;
    // Filling previousGains from the present state keeps the source from ramping up from gains
    // left by an earlier play.
    if (justStarted) {
      s->gain = s->requestedGain;
      ALu_CalcSourceParams(s, c, device, s->requestedGain, s->previousGains, &s->previousPitchFactor);
      s->justStarted = 0;
    }

    // 3. This block's targets.
    float targets[kMaxOutputChannels];
    float pitchFactor = 1.0f;
    ALu_CalcSourceParams(s, c, device, s->requestedGain, targets, &pitchFactor);

    // 4. The fetcher for the buffer's layout.
    const int32_t sourceChannels = AL_FormatChannels(b->format);
    Fetcher fetch = FetcherFor(sourceChannels, AL_FormatBytesPerSample(b->format));
    // Leaving early skips only the mixing: the source stays in the playing state and
    // ALu_UpdateSources still advances it.
    if (!fetch) {
      ErrorConsole->Output("no mixing function for %d source channels %d source bytes\n", sourceChannels,
                           AL_FormatBytesPerSample(b->format));
      continue;
    }

    // 5-6. Fetch and mix.
    s->pitchFactor = pitchFactor;
    // The pitch factor is stored on the source before this call because the fetcher's step is
    // computed from it.
    const int32_t produced = fetch(scratch, m, b, s, device);
    if (channels > 0)
      ALu_MixSamples(sourceChannels, scratch, channels, mix + static_cast<size_t>(start) * channels,
                     s->previousGains, targets, justStarted ? 0 : m, std::min(produced, m));

    // 7. Targets become the next block's starting point.
    std::memcpy(s->previousGains, targets, sizeof targets);
    s->previousPitchFactor = pitchFactor;
    s->gain = s->requestedGain;
  }

  // Into the device's sample format.
  const size_t samples = n * static_cast<size_t>(std::max(channels, 0));
  // Sixteen-bit output is saturated, while float output is copied as it is and may exceed 1.0.
  // Other sample sizes write nothing.
  if (bytes == 2) {
    int16_t* out = static_cast<int16_t*>(output);
    for (size_t i = 0; i < samples; ++i) out[i] = ToSample16(mix[i]);
  } else if (bytes == 4) {
    std::memcpy(output, mix, samples * sizeof(float));
  }
  // The next block measures late starts from this time.
  g_AL.lastMixTime.store(static_cast<int64_t>(Timing_Time()));
}

void ALu_UpdateSources(ALCdevice_struct* device, int32_t frames) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c || frames <= 0) return;
  for (ALsource* s = c->activeHead; s; s = s->next) {
    // The group mask is not tested here, so sources the device leaves out of the mix still advance
    // and finish.
    if (s->state != AL_PLAYING || !s->currentBuffer) continue;
    const uint64_t n = static_cast<uint64_t>(s->startFrames >= 1 ? s->startFrames : frames);
    // The 64-bit product holds even the largest step, and one multiplication ends where Fetch's
    // repeated additions do: 1000 frames at step 24576 move 1500 source frames.
    const uint64_t total = n * ALu_SourceStep(s, s->currentBuffer, device) + s->fraction;
    s->fraction = static_cast<uint32_t>(total & 0x3FFF);
    AdvanceBuffers(s, static_cast<uint64_t>(s->samplePosition) + (total >> 14));
  }
}
