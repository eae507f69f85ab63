// Texture groups as the texture code sees them.
#pragma once

// True while texture unpack and flush lines are wanted.
bool TextureGroup_MessagesEnabled();
