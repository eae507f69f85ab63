// The null device of the file writers: nothing is ever written.
#include <cerrno>

#include "host/file_write.h"

namespace {

// Empties temp as well as answering -1, so the caller is left with neither a handle nor the name
// of a file to remove. With a capacity of 0 there is no byte to clear.
int NullCreateBeside(HostWriteSite, const char*, char* temp, size_t capacity) {
  if (capacity > 0) temp[0] = '\0';
  errno = EROFS;
  return -1;
}

int64_t NullWrite(int, const void*, size_t) {
  errno = EROFS;
  return -1;
}

bool NullFlushClose(int) {
  errno = EROFS;
  return false;
}

bool NullReplace(const char*, const char*) {
  errno = EROFS;
  return false;
}

void NullDiscard(const char*) {}

const HostFileDevice kNull = {"null", NullCreateBeside, NullWrite, NullFlushClose, NullReplace, NullDiscard};

}  // namespace

const HostFileDevice* HostFileDevice_Null() { return &kNull; }
