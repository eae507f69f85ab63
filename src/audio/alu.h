// The mixer: turns the playing sources of the current context into one block
// of interleaved output samples in the device's format. A device asks for N
// frames with ALu_MixData and, once the block is out, advances the sources
// by the same N frames with ALu_UpdateSources; both take the context lock.
//
// Each source is placed relative to the listener, attenuated by its distance
// model and cone, pitched by its pitch and a doppler factor, panned over the
// device's speakers with the panning table, resampled with a 14-bit
// fixed-point step and linear interpolation, and added into a float mix
// buffer with per-channel gain ramps from the previous block.
#pragma once
#include <cstdint>

#include "audio/kxopenal.h"

// Mixes N frames into output (16-bit or float samples, interleaved in the
// device's channel order). Without a current context nothing is written.
void ALu_MixData(ALCdevice_struct* device, void* output, int32_t frames);
// Advances every playing source by the frames it consumed in the last block.
void ALu_UpdateSources(ALCdevice_struct* device, int32_t frames);
// The output gains (one per output channel, kMaxOutputChannels written) and
// pitch factor of a source for the given gain.
void ALu_CalcSourceParams(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device,
                          float gain, float* gains, float* pitchFactor);
// The share of a stereo source's left (0) or right (1) channel in an output
// channel of a device with `outputChannels` channels.
float ALu_StereoChannelWeight(int32_t outputChannels, int32_t sourceChannel, int32_t outputChannel);
// Adds `frames` frames of the scratch samples into output (already placed at
// the first frame), ramping each channel's gain from previous to target over
// the first `rampFrames` frames.
void ALu_MixSamples(int32_t sourceChannels, const float* scratch, int32_t outputChannels, float* output,
                    const float* previousGains, const float* targetGains, int32_t rampFrames, int32_t frames);
// The fixed-point step (source frames per output frame in 1/16384) of a
// source playing a buffer on a device.
uint32_t ALu_SourceStep(const ALsource* source, const ALbuffer* buffer, const ALCdevice_struct* device);

// Speaker set-up for the device's format: speaker count, output-channel map
// and panning table.
void ALu_InitPanning(ALCdevice_struct* device);
// The direction (radians, 0 ahead, positive to the right) of panning row k.
float ALu_LUTPosToAngle(int32_t k);
