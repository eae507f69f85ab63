#include "data/ds_map.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "base/crc32.h"
#include "base/memory_manager.h"
#include "data/ds_compare.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_nesting.h"
#include "data/ds_tables.h"
#include "value/gc.h"

namespace {

// The largest bucket count a script may ask for.
constexpr int32_t kMaxBuckets = 1 << 20;
// The index of a map's first entry (grown by doubling from there).
constexpr uint32_t kFirstSlots = 8;
constexpr uint64_t kMaxSlots = uint64_t(1) << 31;
// The dense part's first size; it may always be had, however few the entries.
constexpr uint64_t kFirstDense = 16;
// The array form's first room (grown by doubling from there), unless the map
// was made with buckets for more entries than the default.
constexpr uint32_t kFirstArrayRoom = 16;
constexpr uint32_t kDefaultBuckets = 256;  // ds_map_create without a count

}  // namespace

uint32_t DS_HashValue(const RValue* key) {
  switch (key->Kind()) {
    case KIND_REAL:
      return CRC32_Calc(&key->val, sizeof key->val);
    case KIND_STRING:
      return CRC32_CalcString(key->GetString());
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_VEC3:
    case KIND_OBJECT:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR:
      return CRC32_Calc(&key->v64, sizeof key->v64);
    case KIND_UNDEFINED:
    case KIND_UNSET:
      return 0;
    default: {
      const double d = RValue_ToReal(key);
      return CRC32_Calc(&d, sizeof d);
    }
  }
}

namespace {
std::atomic<uint64_t> g_nextMapSerial{1};  // maps are made on other threads too
}  // namespace

CDS_Map::CDS_Map(int32_t buckets) : m_serial(g_nextMapSerial.fetch_add(1, std::memory_order_relaxed)) {
  const int32_t n = buckets < 1 ? 1 : (buckets > kMaxBuckets ? kMaxBuckets : buckets);
  m_buckets = static_cast<Bucket*>(MemoryManager::Alloc(sizeof(Bucket) * size_t(n), __FILE__, __LINE__, false));
  m_mask = m_buckets ? n - 1 : -1;
  m_arrayForm = m_buckets != nullptr;  // a map without buckets holds nothing in either form
}

CDS_Map::~CDS_Map() {
  Clear();
  MemoryManager::Free(m_buckets);
  m_buckets = nullptr;
  DS_GCProxy::Release(&m_proxy);
}

bool CDS_Map::ArrayAppend(const RValue* key, const RValue* value) {
  // (a value the node form would need no proxy or nested mark for)
  if (!NextCounter(key) || (value->kind & ~KIND_MASK) != 0 || DS_IsCollectable(value)) return false;
  if (uint32_t(m_count) == m_arrayRoom) {
    // (a map made for more entries than the default starts with room for
    // them: a large map then grows fewer times)
    const uint32_t made = uint32_t(m_mask) + 1;
    const uint64_t room = m_arrayRoom ? 2 * uint64_t(m_arrayRoom) : made > kDefaultBuckets ? made : kFirstArrayRoom;
    void* grown = room <= uint64_t(INT32_MAX) + 1
                      ? MemoryManager::Grow(m_array, sizeof(RValuePair) * size_t(room), __FILE__, __LINE__)
                      : nullptr;
    if (!grown) return false;
    m_array = static_cast<RValuePair*>(grown);  // (pairs hold nothing that points back at them)
    m_arrayRoom = uint32_t(room);
  }
  RValue_Copy(&ArrayNext(key)->value, value);
  return true;
}

void CDS_Map::Unpack() {
  RValuePair* const entries = m_array;
  const uint32_t count = uint32_t(m_count);
  // The node blocks and the dense part for every entry first, so that the
  // move below allocates nothing: an allocation that fails (raising on the
  // script thread) leaves the array form whole.
  while (kFirstBlockNodes * ((1u << m_nodeBlockCount) - 1) < count && AddNodeBlock()) {
  }
  if (count > 0 && m_denseSize < count) DenseGrow(count - 1);
  m_array = nullptr;
  m_arrayRoom = 0;
  m_arrayForm = false;
  m_count = 0;
  // Into an empty node form, in key order, as the counter path enters them
  // (the pairs move: nothing is copied or shared again).
  uint32_t i = 0;
  for (; i < count; ++i) {
    Node* n = NewNode(0);
    if (!n) break;
    n->entry.key = entries[i].key;
    n->entry.value = entries[i].value;
    AddedUnhashed(n);
  }
  // No room for the rest: they go, as an insert drops an entry it cannot place.
  for (; i < count; ++i) entries[i].~RValuePair();
  MemoryManager::Free(entries);
}

CDS_Map::Node* CDS_Map::FindNode(const RValue* key, uint32_t hash) const {
  if (!EnsureIndex()) return WalkBucket(key, hash);
  if (!m_slots) return nullptr;
  const double eps = DS_Precision();
  if (!m_freeNodes && m_hashTwins == 0) {  // every numbered node is an entry, the only one of its hash
    const uint32_t recent = m_recent.load(std::memory_order_relaxed);
    for (uint32_t number = recent; number <= recent + 1 && number < m_numbered; ++number) {
      Node* n = NodeAt(number);
      if (n->hash != hash) continue;
      if (DS_CompareValues(&n->entry.key, key, eps) != 0) return nullptr;
      m_recent.store(number, std::memory_order_relaxed);
      return n;
    }
  }
  for (uint32_t i = Home(hash);; i = (i + 1) & m_slotMask) {
    const Slot s = m_slots[i];
    if (!s.ref) return nullptr;
    if (s.hash != hash) continue;
    Node* n = NodeAt(s.ref - 1);
    if (DS_CompareValues(&n->entry.key, key, eps) == 0) {
      m_recent.store(s.ref - 1, std::memory_order_relaxed);
      return n;
    }
  }
}

CDS_Map::Node* CDS_Map::FindRecentReal(const RValue* key) const {
  // Equal bits compare equal unless they are a NaN or the precision is one.
  if (key->Kind() != KIND_REAL || key->val != key->val || !m_indexed || m_freeNodes || m_hashTwins != 0 ||
      !(DS_Precision() >= 0))
    return nullptr;
  const uint32_t recent = m_recent.load(std::memory_order_relaxed);
  for (uint32_t number = recent; number <= recent + 1 && number < m_numbered; ++number) {
    Node* n = NodeAt(number);
    if (n->entry.key.Kind() == KIND_REAL && n->entry.key.v64 == key->v64) {
      m_recent.store(number, std::memory_order_relaxed);
      return n;
    }
  }
  return nullptr;
}

RValuePair* CDS_Map::FindGeneral(const RValue* key) const {
  Node* n = FindRecentReal(key);
  if (!n) n = FindNode(key, DS_HashValue(key));
  return n ? &n->entry : nullptr;
}

bool CDS_Map::ReserveSlot() {
  const uint32_t capacity = m_slots ? m_slotMask + 1 : 0;
  if (2 * (uint64_t(m_count) + 1) <= capacity) return true;
  const uint64_t grown = capacity ? 2 * uint64_t(capacity) : kFirstSlots;
  auto* slots = grown <= kMaxSlots ? static_cast<Slot*>(MemoryManager::Alloc(sizeof(Slot) * size_t(grown), __FILE__,
                                                                             __LINE__, true))
                                   : nullptr;
  if (!slots) return m_slots && uint64_t(m_count) + 1 < capacity;  // the old index still has an empty slot
  Slot* old = m_slots;
  m_slots = slots;
  m_slotMask = uint32_t(grown - 1);
  m_slotShift = 32 - std::countr_zero(grown);
  // Each run of the old index from an empty slot on, so entries of one hash
  // keep their order.
  if (old) {
    uint32_t start = 0;
    while (old[start].ref) ++start;
    for (uint32_t k = 1; k <= capacity; ++k) {
      const Slot& s = old[(start + k) & (capacity - 1)];
      if (s.ref) IndexAdd(s.hash, s.ref);
    }
  }
  MemoryManager::Free(old);
  return true;
}

CDS_Map::Node* CDS_Map::WalkBucket(const RValue* key, uint32_t hash) const {
  if (m_mask < 0) return nullptr;
  LinkAdded();
  const double eps = DS_Precision();
  for (Node* n = Ref(m_buckets[hash & uint32_t(m_mask)].first); n; n = Ref(n->next))
    if (n->hash == hash && DS_CompareValues(&n->entry.key, key, eps) == 0) return n;
  return nullptr;
}

bool CDS_Map::EnsureIndex() const {
  if (m_indexed) return true;
  uint64_t size = kFirstSlots;
  while (size < 2 * (uint64_t(m_count) + 1)) size *= 2;
  auto* slots = size <= kMaxSlots ? static_cast<Slot*>(MemoryManager::Alloc(sizeof(Slot) * size_t(size), __FILE__,
                                                                            __LINE__, true))
                                  : nullptr;
  if (!slots) return false;
  MemoryManager::Free(m_slots);
  m_slots = slots;
  m_slotMask = uint32_t(size - 1);
  m_slotShift = 32 - std::countr_zero(size);
  // In bucket order, so entries of one hash enter in adding order.
  LinkAdded();
  m_hashTwins = 0;
  for (int32_t b = 0; b <= m_mask; ++b) {
    for (const Node* n = Ref(m_buckets[b].first); n; n = Ref(n->next))
      if (IndexAdd(n->hash, n->number + 1)) ++m_hashTwins;
  }
  m_indexed = true;
  return true;
}

bool CDS_Map::IndexAdd(uint32_t hash, uint32_t ref) const {
  bool twin = false;
  uint32_t i = Home(hash);
  for (; m_slots[i].ref; i = (i + 1) & m_slotMask) twin |= m_slots[i].hash == hash;
  m_slots[i] = Slot{hash, ref};
  return twin;
}

// Backward shift: every later entry of the run that may move closer to its
// home moves into the gap, so no probe meets an empty slot before its entry
// and entries of one home keep their order.
bool CDS_Map::IndexRemove(const Node* n) {
  // Entries of one hash share a home, so the run from it holds them all.
  bool twin = false;
  uint32_t gap = Home(n->hash);
  for (; m_slots[gap].ref != n->number + 1; gap = (gap + 1) & m_slotMask) twin |= m_slots[gap].hash == n->hash;
  for (uint32_t j = (gap + 1) & m_slotMask; m_slots[j].ref; j = (j + 1) & m_slotMask) {
    twin |= m_slots[j].hash == n->hash;
    // The entry at j stays where its home lies in (gap, j] (cyclically).
    const uint32_t home = Home(m_slots[j].hash);
    if (((home - gap - 1) & m_slotMask) < ((j - gap) & m_slotMask)) continue;
    m_slots[gap] = m_slots[j];
    gap = j;
  }
  m_slots[gap] = Slot{0, 0};
  return twin;
}

void CDS_Map::DenseAdd(Node* n) {
  uint32_t place;
  if (!DenseKey(&n->entry.key, &place)) return;
  if (place >= m_denseSize && !DenseGrow(place)) {
    ++m_denseLeftOut;
    return;
  }
  if (m_dense[place]) return;  // a key given twice keeps its first entry
  m_dense[place] = n;
  ++m_denseUsed;
}

void CDS_Map::DenseDrop(const Node* n) {
  uint32_t place;
  if (DenseKey(&n->entry.key, &place) && place < m_denseSize && m_dense[place] == n) {
    m_dense[place] = nullptr;
    --m_denseUsed;
  }
}

bool CDS_Map::DenseGrow(uint32_t place) {
  uint64_t size = m_denseSize ? m_denseSize : kFirstDense;
  while (size <= place) size *= 2;
  if (size > kFirstDense && size > 2 * uint64_t(m_count)) return false;  // it would be more than half empty
  auto* dense = static_cast<Node**>(MemoryManager::Alloc(sizeof(Node*) * size_t(size), __FILE__, __LINE__, false));
  if (!dense) return false;
  if (m_denseSize) std::memcpy(dense, m_dense, sizeof(Node*) * m_denseSize);
  std::memset(dense + m_denseSize, 0, sizeof(Node*) * (size_t(size) - m_denseSize));
  MemoryManager::Free(m_dense);
  const uint32_t old = m_denseSize;
  m_dense = dense;
  m_denseSize = uint32_t(size);
  // The entries left out before whose places were added, the first of a
  // key in bucket order first.
  if (m_denseLeftOut == 0) return true;
  m_denseLeftOut = 0;
  LinkAdded();
  for (int32_t b = 0; b <= m_mask; ++b) {
    for (Node* n = Ref(m_buckets[b].first); n; n = Ref(n->next)) {
      uint32_t p;
      if (!DenseKey(&n->entry.key, &p) || p < old) continue;
      if (p >= m_denseSize) {
        ++m_denseLeftOut;  // still out
      } else if (!m_dense[p]) {
        m_dense[p] = n;
        ++m_denseUsed;
      }
    }
  }
  return true;
}

CDS_Map::Node* CDS_Map::NewNode(uint32_t hash) {
  if (Node* n = m_freeNodes) {  // its key and value were freed on its return
    m_freeNodes = Ref(n->next);
    n->next = n->previous = 0;
    n->hash = hash;
    return n;
  }
  // (the blocks used up: the next one)
  if (m_numbered == kFirstBlockNodes * ((1u << m_nodeBlockCount) - 1) && !AddNodeBlock()) return nullptr;
  const uint32_t number = m_numbered++;
  return new (NodeAt(number)) Node{0, 0, hash, number, {}};
}

bool CDS_Map::AddNodeBlock() {
  if (m_nodeBlockCount == kMaxNodeBlocks) return false;
  const size_t count = size_t(kFirstBlockNodes) << m_nodeBlockCount;
  auto* block = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node) * count, __FILE__, __LINE__, false));
  if (!block) return false;
  m_nodeBlocks[m_nodeBlockCount++] = block;
  return true;
}

void CDS_Map::FreeNode(Node* n) {
  n->entry.Free();
  n->next = RefOf(m_freeNodes);
  m_freeNodes = n;
}

void CDS_Map::Insert(uint32_t hash, const RValue* key, const RValue* value) {
  if (m_mask < 0 || (m_indexed && !ReserveSlot())) return;
  const bool returned = m_freeNodes != nullptr;
  Node* n = NewNode(hash);
  if (!n) return;
  RValue_Copy(&n->entry.key, key);
  RValue_Copy(&n->entry.value, value);
  Added(n, returned);
}

void CDS_Map::InsertReal(const RValue* key, const RValue* value) {
  if (m_indexed || m_freeNodes) {  // the hash is needed now
    Insert(DS_HashValue(key), key, value);
    return;
  }
  if (m_mask < 0) return;
  Node* n = NewNode(0);
  if (!n) return;
  RValue_Copy(&n->entry.key, key);
  RValue_Copy(&n->entry.value, value);
  AddedUnhashed(n);
}

void CDS_Map::AddedUnhashed(Node* n) {
  n->previous = kUnhashed;  // hashed when it joins its chain
  const RValue* key = &n->entry.key;
  uint32_t place;
  if (DenseKeyBelow(key, m_denseSize, &place) && !m_dense[place]) {  // Added, for a counter whose place is there
    m_dense[place] = n;
    ++m_denseUsed;
    ++m_count;
    m_recent.store(n->number, std::memory_order_relaxed);
    return;
  }
  Added(n, false);
}

void CDS_Map::Added(Node* n, bool returned) {
  if (returned) {  // its number does not give its place in the adding order
    LinkAdded();
    Link(n);
  }
  ++m_count;
  m_recent.store(n->number, std::memory_order_relaxed);
  DenseAdd(n);
  if (m_indexed && IndexAdd(n->hash, n->number + 1)) ++m_hashTwins;
}

void CDS_Map::LinkAddedSlow() const {
  if (m_linked == kChainsUnmade) {
    if (m_mask >= 0) std::memset(m_buckets, 0, sizeof(Bucket) * (size_t(m_mask) + 1));
    m_linked = 0;
  }
  for (; m_linked < m_numbered; ++m_linked) {
    Node* n = NodeAt(m_linked);
    if (n->previous == kUnhashed) n->hash = DS_HashValue(&n->entry.key);
    Link(n);
  }
}

void CDS_Map::Link(Node* n) const {
  Bucket& b = m_buckets[n->hash & uint32_t(m_mask)];
  const uint32_t ref = n->number + 1;
  n->previous = b.last;
  if (b.last) Ref(b.last)->next = ref; else b.first = ref;
  b.last = ref;
}

void CDS_Map::Unlink(Node* n) {
  LinkAdded();
  if (m_indexed && IndexRemove(n)) --m_hashTwins;
  DenseDrop(n);
  Bucket& b = m_buckets[n->hash & uint32_t(m_mask)];
  if (n->previous) Ref(n->previous)->next = n->next; else b.first = n->next;
  if (n->next) Ref(n->next)->previous = n->previous; else b.last = n->previous;
  --m_count;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
  ToNodeForm();
  const uint32_t hash = DS_HashValue(key);
  if (FindDense(key) || (!DenseAnswersAbsent(key) && FindNode(key, hash))) return false;
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_MAP, this, key, value);
  DSWriteScope target(m_proxy);
  Insert(hash, key, value);
  return true;
}

void CDS_Map::InsertUnchecked(const RValue* key, const RValue* value) {
  ToNodeForm();
  const uint32_t hash = DS_HashValue(key);
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_MAP, this, key, value);
  DSWriteScope target(m_proxy);
  Insert(hash, key, value);
}

bool CDS_Map::AddStringKey(const char* key, double real, const char* text) {
  RValue k, v;
  k.InitString(key);
  if (text)
    v.InitString(text);
  else
    v = RValue_Real(real);
  const bool added = Add(&k, &v);
  RValue_Free(&k);
  RValue_Free(&v);
  return added;
}

void CDS_Map::SetGeneral(const RValue* key, const RValue* value, RValue* out) {
  ToNodeForm();
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_MAP, this, key, value);
  Node* n = FindDense(key);
  if (!n && !DenseAnswersAbsent(key)) n = FindRecentReal(key);
  // (a node found so far may not be hashed yet: the hash is for the search
  // and the insert alone)
  const uint32_t hash = n ? 0 : DS_HashValue(key);
  if (n || (!DenseAnswersAbsent(key) && (n = FindNode(key, hash)))) {
    if (out) RValue_Assign(out, &n->entry.value);
    DSWriteScope target(m_proxy);
    if (n->entry.key.kind == key->kind && n->entry.key.v64 == key->v64) {
      n->entry.SetKey(key);
    } else {  // an equal key of another kind or other bits: its place in the dense part may change
      DenseDrop(n);
      n->entry.SetKey(key);
      DenseAdd(n);
    }
    n->entry.SetValue(value);
  } else {
    if (out) RValue_Assign(out, value);
    DSWriteScope target(m_proxy);
    Insert(hash, key, value);
  }
}

bool CDS_Map::AddCounterReal(const RValue* key, const RValue* value) {
  // (what SetGeneral does for it: reals need no proxy and no write target)
  if (m_proxy || value->kind != KIND_REAL) return false;
  if (m_arrayForm) {
    if (ArrayEntry(key)) return false;  // present: the caller's Set stores it
    if (ArrayAppend(key, value)) return true;
    ToNodeForm();
  }
  if (FindDense(key) || !DenseAnswersAbsent(key)) return false;
  InsertReal(key, value);
  return true;
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  ToNodeForm();
  RValuePair* e = Find(key);
  if (!e) {
    Add(key, value);
    return false;
  }
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_MAP, this, value);
  DSWriteScope target(m_proxy);
  e->SetValue(value);
  return true;
}

bool CDS_Map::Delete(const RValue* key) {
  ToNodeForm();
  Node* n = FindDense(key);
  if (!n && (DenseAnswersAbsent(key) || !(n = FindNode(key, DS_HashValue(key))))) return false;
  Unlink(n);
  FreeNode(n);
  return true;
}

RValuePair* CDS_Map::FindFirst() const {
  ToNodeForm();
  LinkAdded();
  for (int32_t b = 0; b <= m_mask; ++b)
    if (Node* n = Ref(m_buckets[b].first)) return &n->entry;
  return nullptr;
}

RValuePair* CDS_Map::FindLast() const {
  ToNodeForm();
  LinkAdded();
  for (int32_t b = m_mask; b >= 0; --b)
    if (Node* n = Ref(m_buckets[b].last)) return &n->entry;
  return nullptr;
}

RValuePair* CDS_Map::FindNext(const RValue* key) const {
  ToNodeForm();
  LinkAdded();
  const double eps = DS_Precision();
  bool found = false;
  for (int32_t b = 0; b <= m_mask; ++b) {
    for (Node* n = Ref(m_buckets[b].first); n; n = Ref(n->next)) {
      if (found) return &n->entry;
      found = DS_CompareValues(key, &n->entry.key, eps) == 0;
    }
  }
  return nullptr;
}

RValuePair* CDS_Map::FindPrevious(const RValue* key) const {
  ToNodeForm();
  LinkAdded();
  const double eps = DS_Precision();
  RValuePair* previous = nullptr;
  for (int32_t b = 0; b <= m_mask; ++b) {
    for (Node* n = Ref(m_buckets[b].first); n; n = Ref(n->next)) {
      if (DS_CompareValues(key, &n->entry.key, eps) == 0) return previous;
      previous = &n->entry;
    }
  }
  return nullptr;
}

void CDS_Map::FreeEntries() {
  for (int32_t i = 0; m_arrayForm && i < m_count; ++i) m_array[i].~RValuePair();
  MemoryManager::Free(m_array);
  m_array = nullptr;
  m_arrayRoom = 0;
  m_arrayForm = m_mask >= 0;  // empty: the array form again
  m_count = 0;
  AnyNumbered([](Node* n) {  // in address order
    n->~Node();
    return false;
  });
  for (int32_t b = 0; b < m_nodeBlockCount; ++b) {
    MemoryManager::Free(m_nodeBlocks[b]);
    m_nodeBlocks[b] = nullptr;
  }
  m_nodeBlockCount = 0;
  m_numbered = 0;
  m_linked = kChainsUnmade;
  m_freeNodes = nullptr;
  m_hashTwins = 0;
  m_indexed = false;  // made again by the first look-up that needs it
  m_recent.store(0, std::memory_order_relaxed);
  MemoryManager::Free(m_dense);
  m_dense = nullptr;
  m_denseSize = 0;
  m_denseUsed = 0;
  m_denseLeftOut = 0;
  MemoryManager::Free(m_slots);
  m_slots = nullptr;
  m_slotMask = 0;
  m_slotShift = 32;
}

void CDS_Map::Clear() {
  DSLock lock;  // may destroy nested maps; other threads fill maps
  // The owned structures are released in iteration order; the other values
  // go with their nodes.
  const bool owns = AnyNumbered([](const Node* n) { return (n->entry.value.kind & DS_NESTED_FLAGS) != 0; });
  if (owns) {
    ForEach([](RValuePair* e) {
      if (e->value.kind & DS_NESTED_FLAGS) DS_ReleaseNested(&e->value);
    });
  }
  FreeEntries();
  DS_GCProxy::Release(&m_proxy);
  DS_DestroyQueued();
}

void CDS_Map::Assign(const CDS_Map* source) {
  if (source == this) return;
  source->ToNodeForm();
  FreeEntries();  // the old entries' nested structures stay alive
  m_arrayForm = false;
  if (source->m_proxy && !m_proxy) m_proxy = new DS_GCProxy(DS_GCPROXY_MAP, this);
  DSWriteScope target(m_proxy);
  source->LinkAdded();
  for (int32_t b = 0; b <= source->m_mask; ++b) {
    for (const Node* n = source->Ref(source->m_buckets[b].first); n; n = source->Ref(n->next))
      Insert(n->hash, &n->entry.key, &n->entry.value);
  }
}

void CDS_Map::PushMarks() const {
  if (m_arrayForm) {  // (nothing the collector follows; and no allocation under a collection)
    for (int32_t i = 0; i < m_count; ++i) {
      GC_PushRValueMarkList(&m_array[i].key);
      GC_PushRValueMarkList(&m_array[i].value);
    }
    return;
  }
  ForEach([](RValuePair* e) {
    GC_PushRValueMarkList(&e->key);
    GC_PushRValueMarkList(&e->value);
  });
}

void CDS_Map::Swap(CDS_Map& other) {
  // Both in the node form: the array form's members are then empty in both.
  ToNodeForm();
  other.ToNodeForm();
  std::swap(m_buckets, other.m_buckets);
  std::swap(m_mask, other.m_mask);
  std::swap(m_count, other.m_count);
  std::swap(m_nodeBlocks, other.m_nodeBlocks);
  std::swap(m_nodeBlockCount, other.m_nodeBlockCount);
  std::swap(m_numbered, other.m_numbered);
  std::swap(m_linked, other.m_linked);
  std::swap(m_freeNodes, other.m_freeNodes);
  std::swap(m_hashTwins, other.m_hashTwins);
  m_recent.store(0, std::memory_order_relaxed);  // hints only
  other.m_recent.store(0, std::memory_order_relaxed);
  std::swap(m_dense, other.m_dense);
  std::swap(m_denseSize, other.m_denseSize);
  std::swap(m_denseUsed, other.m_denseUsed);
  std::swap(m_denseLeftOut, other.m_denseLeftOut);
  std::swap(m_indexed, other.m_indexed);
  std::swap(m_slots, other.m_slots);
  std::swap(m_slotMask, other.m_slotMask);
  std::swap(m_slotShift, other.m_slotShift);
  DS_GCProxy::Swap(&m_proxy, this, &other.m_proxy, &other);
}

CDS_Map::Entries::Entries(const CDS_Map& map) {
  WriteTargetScope none(nullptr);  // the copies live in no object: no barrier
  m_keys.reserve(size_t(map.Size()));
  m_values.reserve(size_t(map.Size()));
  map.ForEach([this](const RValuePair* e) {
    m_keys.emplace_back();
    m_values.emplace_back();
    RValue_Copy(&m_keys.back(), &e->key);
    RValue_Copy(&m_values.back(), &e->value);
  });
}

CDS_Map::Entries::~Entries() {
  for (RValue& v : m_keys) RValue_Free(&v);
  for (RValue& v : m_values) RValue_Free(&v);
}
