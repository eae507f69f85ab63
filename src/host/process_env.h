// What the process learns from its operating system: where its program file
// is, where per-user data lives, and fresh unique ids.
#pragma once
#include <string>

// Full path of the running program file; empty when it cannot be read.
std::string HostProcess_ExecutablePath();
// The per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share; empty
// when neither is known. No trailing separator.
std::string HostProcess_UserDataFolder();
// A new random (version 4) UUID in its 36-character text form.
std::string HostProcess_NewUuid();
// The scheduling priority of the process, -3 (idle) to 3 (highest); other
// levels mean normal. False when the system refuses (raising it may need
// privileges).
[[nodiscard]] bool HostProcess_SetPriority(int level);
// This machine's identifier: the first line of /etc/machine-id, else of
// /var/lib/dbus/machine-id, without white space; empty when neither can be
// read. It is meant to stay private: callers derive keyed values from it and
// never show or store it.
std::string HostProcess_MachineId();
// The user's locale name for messages: LC_ALL, else LC_MESSAGES, else LANG
// ("en_GB.UTF-8" and the like); empty when none is set.
std::string HostProcess_LocaleName();
// The kernel's release as major × 65536 + minor; -1 when it cannot be read.
int HostProcess_OsVersion();
// True when a network interface other than the loopback one is up and has an
// address.
bool HostProcess_NetworkConnected();
