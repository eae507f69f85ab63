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
