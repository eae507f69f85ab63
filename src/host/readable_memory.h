// Reading memory that code outside the runner handed back, which may not be
// memory at all (a library's answer read in the wrong register, say),
// without faulting on it.
#pragma once
#include <string>

// Copies the NUL-ended text at `address` into `out`, a page at a time,
// asking the system whether each page can be read so that an address that
// is not readable is an answer, not a fault. False (and `out` empty) when
// some byte before the NUL cannot be read, or for null.
[[nodiscard]] bool HostReadableMemory_CopyText(const void* address, std::string* out);
// The same through a pipe (writing from an unreadable address fails with
// EFAULT): what the first does where the system does not let a process
// read itself with process_vm_readv.
[[nodiscard]] bool HostReadableMemory_CopyTextThroughPipe(const void* address, std::string* out);
