// The global object.
#pragma once
#include <cstddef>
#include <cstdint>

// The global object with its slots in the oldest generation, its root container and the collector thread (KXObjectBase::Alloc, GCObjectContainer, GC_StartThread).
void GlobalObject_Create(int32_t slots);
