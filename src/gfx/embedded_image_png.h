// The PNG pictures among the built-in images (generated data, see
// tools/embedded_images/make_embedded_pngs.py).
#pragma once

extern const unsigned char kEmbeddedParticlePng[];
extern const unsigned int kEmbeddedParticlePngSize;
extern const unsigned char kEmbeddedSplashPng[];
extern const unsigned int kEmbeddedSplashPngSize;
