// CHash: a chained hash table from int32 keys to object pointers. A key picks
// its bucket directly (key & mask, no hashing); each bucket keeps its nodes
// in insertion order. Used for tables indexed by id (instances, objects,
// surfaces). Nodes are allocator blocks.
#pragma once
#include <cstdint>
#include <type_traits>

#include "base/memory_manager.h"

template <typename T>
class CHash {
 public:
  struct Node {
    Node* next;
    Node* previous;
    int32_t key;
    T* value;
  };
  struct Bucket {
    Node* first;
    Node* last;
  };

  // bucketCount is rounded up to a power of two.
  explicit CHash(int32_t bucketCount) {
    int32_t n = 1;
    while (n < bucketCount) n <<= 1;
    m_buckets = static_cast<Bucket*>(MemoryManager::Alloc(sizeof(Bucket) * size_t(n), __FILE__, __LINE__, true));
    m_mask = m_buckets ? n - 1 : -1;
  }
  // Frees the nodes and the buckets; the values are the owner's.
  ~CHash() {
    Clear(0);
    MemoryManager::Free(m_buckets);
  }
  CHash(const CHash&) = delete;
  CHash& operator=(const CHash&) = delete;

  // Appends a node at the tail of the key's bucket (a key may appear twice).
  void Insert(int32_t key, T* value) {
    if (m_mask < 0) return;
    auto* n = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
    if (!n) return;
    Bucket& b = m_buckets[key & m_mask];
    n->key = key;
    n->value = value;
    n->previous = b.last;
    if (b.last) b.last->next = n; else b.first = n;
    b.last = n;
    ++m_count;
  }

  // The value of the first node with the key; null for none and for a
  // negative key.
  T* Find(int32_t key) const {
    const Node* n = FindNode(key);
    return n ? n->value : nullptr;
  }

  // Unlinks and frees the first node with the key; whether there was one.
  bool Delete(int32_t key) {
    Node* n = const_cast<Node*>(FindNode(key));
    if (!n) return false;
    Bucket& b = m_buckets[key & m_mask];
    if (n->previous) n->previous->next = n->next; else b.first = n->next;
    if (n->next) n->next->previous = n->previous; else b.last = n->previous;
    MemoryManager::Free(n);
    --m_count;
    return true;
  }

  // Unlinks and frees one node of this table (walk a bucket to find it);
  // its value is released by `mode` as in Clear.
  void DeleteNode(Node* n, int mode) {
    Bucket& b = m_buckets[n->key & m_mask];
    if (n->previous) n->previous->next = n->next; else b.first = n->next;
    if (n->next) n->next->previous = n->previous; else b.last = n->previous;
    ReleaseValue(n->value, mode);
    MemoryManager::Free(n);
    --m_count;
  }

  // Frees every node, from the last bucket to the first. mode 1 deletes each
  // value, mode 2 frees its block without a destructor, mode 3 runs its
  // destructor and frees its block; any other mode leaves values alone. The
  // buckets stay, so the table takes inserts again at once.
  void Clear(int mode) {
    for (int32_t i = m_mask; i >= 0; --i) {
      Node* n = m_buckets[i].first;
      m_buckets[i].first = m_buckets[i].last = nullptr;
      while (n) {
        Node* next = n->next;
        ReleaseValue(n->value, mode);
        MemoryManager::Free(n);
        --m_count;
        n = next;
      }
    }
  }

  int32_t Count() const { return m_count; }
  int32_t Mask() const { return m_mask; }
  // Bucket i's first node; walk on through next.
  Node* BucketFirst(int32_t i) const { return m_buckets[i].first; }

  // Visits every node, bucket 0 upward, each bucket in insertion order.
  template <typename F>
  void ForEach(F&& visit) const {
    for (int32_t i = 0; i <= m_mask; ++i) {
      for (Node* n = m_buckets[i].first; n; n = n->next) visit(n->key, n->value);
    }
  }

 private:
  const Node* FindNode(int32_t key) const {
    if (key < 0 || m_mask < 0) return nullptr;
    for (const Node* n = m_buckets[key & m_mask].first; n; n = n->next) {
      if (n->key == key) return n;
    }
    return nullptr;
  }

  static void ReleaseValue(T* value, int mode) {
    if constexpr (!std::is_void_v<T>) {
      if (mode == 1) {
        delete value;
      } else if (mode == 3 && value) {
        value->~T();
        MemoryManager::Free(value);
      }
    }
    if (mode == 2) MemoryManager::Free(value);
  }

  Bucket* m_buckets = nullptr;
  int32_t m_mask = -1;
  int32_t m_count = 0;
};
