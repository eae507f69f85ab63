// Platform-service names kept with the networking and online services.
#pragma once

// Registers the platform-service constant families (os_, device_,
// browser_, achievement_ and the rest) with Code_Constant_AddReal.
void InitOrboConstants();
