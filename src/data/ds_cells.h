// Cell blocks of the data structures: 16-byte values stored inline in one
// allocator block whose growth zero-fills (a new cell reads real 0), bounded
// by one size limit for everything a script can make.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class DS_GCProxy;

// The most cells one container holds (1 GiB of values): larger sizes from
// scripts are refused with a script error.
constexpr int64_t DS_MAX_CELLS = int64_t(1) << 26;

// Raises "Data structure too large (%lld cells, the limit is %lld)".
void DS_SizeError(int64_t cells);

// Grows a block to `wanted` cells when it holds fewer (never shrinks). False,
// with the block unchanged, when `wanted` is beyond DS_MAX_CELLS (after the
// size error) or the allocation failed (after the allocator's report).
[[nodiscard]] bool DS_ReserveCells(RValue** cells, int32_t* capacity, int64_t wanted);

// Releases cells [from, to) and leaves them real 0.
void DS_ReleaseCells(RValue* cells, int32_t from, int32_t to);

// The copy step of Assign: this block gets room for the source's cells and
// every cell below the source capacity becomes a copy of the source's cell
// (old values released one by one, flags copied); this block's cells beyond
// that are released. The proxy is made when the source has one.
void DS_AssignCells(DS_GCProxy** proxy, int32_t kind, void* container, RValue** cells, int32_t* capacity,
                    const RValue* source, int32_t sourceCapacity, bool sourceHasProxy);
