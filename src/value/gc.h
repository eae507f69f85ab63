// The garbage collector.
#pragma once

// Releases the global object.
void GC_ReleaseGlobalObject();
// Collects everything.
void GC_CollectAll();
// Stops the collector's thread.
void GC_Shutdown();
