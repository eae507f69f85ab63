// SLinkedList: a doubly linked list of item pointers, {first, last, count};
// items are appended at the tail. An object's instance lists are these.
// Nodes are allocator blocks; the items are the owner's.
#pragma once
#include <cstdint>

#include "base/memory_manager.h"

template <typename T>
class SLinkedList {
 public:
  struct Node {
    Node* next;
    Node* previous;
    T* item;
  };

  SLinkedList() = default;
  ~SLinkedList() { Clear(); }
  SLinkedList(const SLinkedList&) = delete;
  SLinkedList& operator=(const SLinkedList&) = delete;

  // The new node, or null when out of memory.
  Node* Append(T* item) {
    auto* n = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
    if (!n) return nullptr;
    n->item = item;
    n->previous = m_last;
    if (m_last) m_last->next = n; else m_first = n;
    m_last = n;
    ++m_count;
    return n;
  }

  void RemoveNode(Node* n) {
    if (n->previous) n->previous->next = n->next; else m_first = n->next;
    if (n->next) n->next->previous = n->previous; else m_last = n->previous;
    MemoryManager::Free(n);
    --m_count;
  }

  // Removes the first node holding the item; whether there was one.
  bool Remove(const T* item) {
    for (Node* n = m_first; n; n = n->next) {
      if (n->item == item) {
        RemoveNode(n);
        return true;
      }
    }
    return false;
  }

  // Frees every node and empties the list.
  void Clear() {
    Node* n = m_first;
    while (n) {
      Node* next = n->next;
      MemoryManager::Free(n);
      n = next;
    }
    m_first = m_last = nullptr;
    m_count = 0;
  }

  Node* First() const { return m_first; }
  Node* Last() const { return m_last; }
  int32_t Count() const { return m_count; }

 private:
  Node* m_first = nullptr;
  Node* m_last = nullptr;
  int32_t m_count = 0;
};
