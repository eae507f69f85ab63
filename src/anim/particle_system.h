// Particle systems.
#pragma once
#include <cstddef>
#include <cstdint>

// Particle shape textures from the embedded images.
void Particle_InitShapes();

// Empties the particle-type and particle-system tables (start-up).
void Particle_ClearAll();
// Start-up: the built-in shape textures and the fallback texture.
void Particle_Init();
// Frees systems, types and their textures.
void Particle_Shutdown();
// Registers the particle built-ins.
void InitParticleFunctions();
// Clears the particles of the two systems behind the effect built-ins.
void Effect_ClearParticles();
// Room entry: systems without a layer element go back on a layer.
void ParticleSystem_PlaceOnLayers();
// Room exit: systems leave their layers; those marked die with the room.
void ParticleSystem_LeaveRoom();
// Replaces the system's layer element by one at its depth.
void ParticleSystem_UpdateLayerDepth(int32_t index);
// The number of particle systems, types and emitters.
int32_t ParticleSystem_Count();
int32_t ParticleType_Count();
int32_t ParticleEmitter_Count();
// One step of every particle system that updates itself.
void ParticleSystem_UpdateAll();
