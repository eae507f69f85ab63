// The null process starter: no program is ever run.
#include "host/process.h"

namespace {

int64_t NullStart(const char* const*, const char*) { return 0; }
int NullPoll(int64_t, int*) { return -1; }
void NullRelease(int64_t) {}

const HostProcess kNull = {"null", NullStart, NullPoll, NullRelease};

}  // namespace

const HostProcess* HostProcess_Null() { return &kNull; }
