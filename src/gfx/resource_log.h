// Texture unpack and flush lines of the texture-group messages.
#pragma once

struct DeviceTexture;

void Resource_LogTextureUnpack(DeviceTexture* texture);
void Resource_LogTextureFlush(DeviceTexture* texture);
