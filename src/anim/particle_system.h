// Particle systems.
#pragma once
#include <cstddef>
#include <cstdint>

// Particle shape textures from the embedded images.
void Particle_InitShapes();
