// DS_GCProxy: the collected object through which a data structure makes the
// script objects and arrays it holds visible to the collector, and the store
// bracket every container store goes through.
//
// Collector contract of the containers:
// - a container makes its proxy the first time it stores an array, object or
//   accessor (DS_IsCollectable); the proxy stays in the collector's root set
//   while the container holds it, and its Mark pushes every collectable value
//   the container holds;
// - every store that may place an object into a container runs with the
//   proxy as the collector's write target, so the write barrier records the
//   proxy as the holder;
// - clearing or destroying a container releases its proxy (kind -1, out of
//   the root set); the collector frees it later without touching the
//   container. A cleared container makes a new proxy on its next
//   collectable store.
#pragma once
#include <cstdint>

#include "value/gc.h"
#include "value/object_base.h"

enum DsProxyKind : int32_t {
  DS_GCPROXY_RELEASED = -1,
  DS_GCPROXY_MAP = 1,
  DS_GCPROXY_LIST = 2,
  DS_GCPROXY_STACK = 3,
  DS_GCPROXY_QUEUE = 4,
  DS_GCPROXY_GRID = 5,
  DS_GCPROXY_PRIORITY = 6,
};

class DS_GCProxy final : public KXObjectBase {
 public:
  // Registered with the collector (generation 0) and added to its root set.
  DS_GCProxy(int32_t kind, void* container);
  bool Mark(uint32_t* bitmap, int bitCount) override;
  void Free(bool keepMap) override;
  void FreeDeferred(bool keepMap, DeferralRecord* record) override;

  // Releases the proxy a container holds (nothing when none) and nulls the
  // container's field.
  static void Release(DS_GCProxy** proxy);
  // Exchanges the proxies of two containers whose contents were exchanged.
  static void Swap(DS_GCProxy** a, void* containerA, DS_GCProxy** b, void* containerB);

  int32_t m_kind;
  void* m_container;
};

// Arrays, objects and accessor pairs: the values the collector must see.
inline bool DS_IsCollectable(const RValue* v) {
  const uint32_t k = v->Kind();
  return k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR;
}

// Makes the container's proxy when it has none and one of the values is
// collectable. The values' objects are kept reachable while the proxy is
// registered, so a collection at that moment cannot take them.
void DS_MakeProxy(DS_GCProxy** proxy, int32_t kind, void* container, const RValue* a, const RValue* b);
inline void DS_EnsureProxy(DS_GCProxy** proxy, int32_t kind, void* container, const RValue* a,
                           const RValue* b = nullptr) {
  if (!*proxy && (DS_IsCollectable(a) || (b && DS_IsCollectable(b)))) DS_MakeProxy(proxy, kind, container, a, b);
}

// The proxy as the collector's write target for the life of the scope
// (nothing when there is no proxy: no collectable value is stored then).
class DSWriteScope {
 public:
  explicit DSWriteScope(DS_GCProxy* proxy);
  ~DSWriteScope();
  DSWriteScope(const DSWriteScope&) = delete;
  DSWriteScope& operator=(const DSWriteScope&) = delete;

 private:
  WriteTargetScope m_target;
};

// The store bracket around one cell: proxy when needed, then the cell's old
// value released and a copy of v stored (kind word flags included).
void DS_StoreCell(DS_GCProxy** proxy, int32_t kind, void* container, RValue* cell, const RValue* v);
