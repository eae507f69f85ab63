// The images built into the program.
#pragma once

// True when the address lies inside the built-in image block (never freed).
bool EmbeddedImage_Contains(const void* address);
