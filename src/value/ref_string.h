// Reference-counted strings.
#pragma once

// Makes the lock of string reference counts.
void RefString_CreateMutex();
