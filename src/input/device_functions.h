// The per-device pointer built-ins (device_mouse_ and their older Orbo_
// aliases) and the window-focus query, registered by the platform-service
// registrar.
#pragma once

void IO_RegisterDeviceFunctions();
