#include "data/ds_map.h"

#include <utility>

#include "base/crc32.h"
#include "data/ds_compare.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_nesting.h"
#include "data/ds_tables.h"
#include "value/gc.h"

namespace {

// The largest bucket count a script may ask for.
constexpr int32_t kMaxBuckets = 1 << 20;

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

CDS_Map::CDS_Map(int32_t buckets)
    : m_hash(new Table(buckets < 1 ? 1 : (buckets > kMaxBuckets ? kMaxBuckets : buckets))) {}

CDS_Map::~CDS_Map() {
  Clear();
  delete m_hash;
  m_hash = nullptr;
  DS_GCProxy::Release(&m_proxy);
}

CDS_Map::Node* CDS_Map::FindNode(const RValue* key, uint32_t hash) const {
  const double eps = DS_Precision();
  for (Node* n = m_hash->BucketFirst(int32_t(hash) & m_hash->Mask()); n; n = n->next)
    if (uint32_t(n->key) == hash && DS_CompareValues(&n->value->key, key, eps) == 0) return n;
  return nullptr;
}

RValuePair* CDS_Map::Find(const RValue* key) const {
  Node* n = FindNode(key, DS_HashValue(key));
  return n ? n->value : nullptr;
}

void CDS_Map::Insert(uint32_t hash, const RValue* key, const RValue* value) {
  auto* entry = new RValuePair();
  RValue_Copy(&entry->key, key);
  RValue_Copy(&entry->value, value);
  m_hash->Insert(int32_t(hash), entry);
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
  const uint32_t hash = DS_HashValue(key);
  if (FindNode(key, hash)) return false;
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_MAP, this, key, value);
  DSWriteScope target(m_proxy);
  Insert(hash, key, value);
  return true;
}

void CDS_Map::InsertUnchecked(const RValue* key, const RValue* value) {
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

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out) {
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_MAP, this, key, value);
  const uint32_t hash = DS_HashValue(key);
  if (Node* n = FindNode(key, hash)) {
    if (out) RValue_Assign(out, &n->value->value);
    DSWriteScope target(m_proxy);
    n->value->SetKey(key);
    n->value->SetValue(value);
  } else {
    if (out) RValue_Assign(out, value);
    DSWriteScope target(m_proxy);
    Insert(hash, key, value);
  }
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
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
  Node* n = FindNode(key, DS_HashValue(key));
  if (!n) return false;
  m_hash->DeleteNode(n, 1);
  return true;
}

RValuePair* CDS_Map::FindFirst() const {
  for (int32_t b = 0; b <= m_hash->Mask(); ++b)
    if (Node* n = m_hash->BucketFirst(b)) return n->value;
  return nullptr;
}

RValuePair* CDS_Map::FindLast() const {
  for (int32_t b = m_hash->Mask(); b >= 0; --b) {
    Node* n = m_hash->BucketFirst(b);
    if (!n) continue;
    while (n->next) n = n->next;
    return n->value;
  }
  return nullptr;
}

RValuePair* CDS_Map::FindNext(const RValue* key) const {
  const double eps = DS_Precision();
  bool found = false;
  for (int32_t b = 0; b <= m_hash->Mask(); ++b) {
    for (Node* n = m_hash->BucketFirst(b); n; n = n->next) {
      if (found) return n->value;
      found = DS_CompareValues(key, &n->value->key, eps) == 0;
    }
  }
  return nullptr;
}

RValuePair* CDS_Map::FindPrevious(const RValue* key) const {
  const double eps = DS_Precision();
  RValuePair* previous = nullptr;
  for (int32_t b = 0; b <= m_hash->Mask(); ++b) {
    for (Node* n = m_hash->BucketFirst(b); n; n = n->next) {
      if (DS_CompareValues(key, &n->value->key, eps) == 0) return previous;
      previous = n->value;
    }
  }
  return nullptr;
}

void CDS_Map::Clear() {
  DSLock lock;  // may destroy nested maps; other threads fill maps
  m_hash->ForEach([](int32_t, RValuePair* e) {
    DS_ReleaseNested(&e->value);
    e->Free();
  });
  m_hash->Clear(1);
  DS_GCProxy::Release(&m_proxy);
  DS_DestroyQueued();
}

void CDS_Map::Assign(const CDS_Map* source) {
  if (source == this) return;
  m_hash->Clear(1);  // the old entries' nested structures stay alive
  if (source->m_proxy && !m_proxy) m_proxy = new DS_GCProxy(DS_GCPROXY_MAP, this);
  DSWriteScope target(m_proxy);
  source->m_hash->ForEach([this](int32_t hash, RValuePair* e) { Insert(uint32_t(hash), &e->key, &e->value); });
}

void CDS_Map::PushMarks() const {
  m_hash->ForEach([](int32_t, RValuePair* e) {
    GC_PushRValueMarkList(&e->key);
    GC_PushRValueMarkList(&e->value);
  });
}

void CDS_Map::Swap(CDS_Map& other) {
  std::swap(m_hash, other.m_hash);
  DS_GCProxy::Swap(&m_proxy, this, &other.m_proxy, &other);
}
