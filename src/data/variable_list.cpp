/*
 * Keeps values under hashed keys for the variable lists and prints single values as text. A node
 * is made by one of the three CVariableNode_New functions, which fix its key and hash, and Add
 * then links it twice: into one of four buckets, and into the chain of added nodes that starts at
 * m_pLast. Lookups go to the bucket of the same hash, so each Find must hash its key just as the
 * matching New function did. Clear and Remove hand nodes back to one pool shared by all lists,
 * from which the next node is taken. Saving writes ids as names, and loading turns the names back
 * into the ids of the running game.
 */
#include "data/variable_list.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/console.h"
#include "base/crc32.h"
#include "base/memory_manager.h"
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "data/ds_compare.h"
#include "value/arg_readers.h"
#include "value/code_variable.h"
#include "value/ref_array.h"
#include "value/variable_access.h"
#include "vm/vm_compare.h"

namespace {

// Released nodes, linked through m_pPrevAdded. Main thread only.
struct VariableNodePool {
  // A pooled node belongs to no list, which is why m_pPrevAdded can serve as the link here.
  CVariableNode* freeList = nullptr;
};
VariableNodePool g_VariableNodes;

CVariableNode* TakeNode() {
  CVariableNode* node = g_VariableNodes.freeList;
  if (node) {
    // The link is read before the node is reset, because the reset sets m_pPrevAdded to null and
    // the rest of the pool would be lost.
    g_VariableNodes.freeList = node->m_pPrevAdded;
    *node = CVariableNode();
    return node;
  }
  return new CVariableNode();
}

void ReleaseNode(CVariableNode* node) {
  // Key and value are freed on release, not on reuse, so a node waiting in the pool keeps no
  // string or array alive.
  RValue_Free(&node->m_key);
  RValue_Free(&node->m_value);
  node->m_pNext = nullptr;
  node->m_pPrevAdded = g_VariableNodes.freeList;
  g_VariableNodes.freeList = node;
}

// The mask works because kBuckets is a power of two, and it gives 0 to 3 for negative hashes too:
// 6 & 3 is 2, and -1 & 3 is 3.
int Bucket(int32_t hash) { return hash & (CVariableList::kBuckets - 1); }

// The name a node's id is saved and dumped under.
const char* IdName(int id) { return Code_Variable_Name(nullptr, -5, id); }

}  // namespace

CVariableNode* CVariableNode_NewId(int id) {
  CVariableNode* node = TakeNode();
  node->m_key = RValue();
  node->m_key.kind = KIND_INT32;
  node->m_key.v32 = id;
  node->m_value = RValue_Real(0.0);
  // The id is its own hash, so Find(int) can pick the bucket straight from the id.
  node->m_hash = id;
  return node;
}

CVariableNode* CVariableNode_NewName(const char* name) {
  CVariableNode* node = TakeNode();
  node->m_key.InitString(name);
  node->m_value = RValue_OfKind(KIND_UNDEFINED);
  // A null name hashes like an empty one, though Find(const char*) answers null for a null name
  // without searching.
  node->m_hash = static_cast<int32_t>(CRC32_CalcString(name ? name : ""));
  return node;
}

CVariableNode* CVariableNode_NewValue(const RValue* key) {
  CVariableNode* node = TakeNode();
  RValue_Copy(&node->m_key, key);
  node->m_value = RValue_OfKind(KIND_UNDEFINED);
  node->m_hash = static_cast<int32_t>(RValue_Hash(key));
  return node;
}

void CVariableNode_FreeAll() {
  // Only pooled nodes are reached. A list that still holds nodes has to be cleared first, or its
  // nodes go into the pool after this has emptied it.
  while (CVariableNode* node = g_VariableNodes.freeList) {
    g_VariableNodes.freeList = node->m_pPrevAdded;
    delete node;
  }
}

CVariableList::~CVariableList() { Clear(); }

void CVariableList::Clear() {
  for (CVariableNode*& head : m_buckets) {
    while (CVariableNode* node = head) {
      // The head moves on before the release, which sets the node's m_pNext to null.
      head = node->m_pNext;
      ReleaseNode(node);
    }
  }
  m_pLast = nullptr;
  m_count = 0;
}

void CVariableList::Add(CVariableNode* node) {
  // No search is made for an equal key. If one is already there both nodes stay and both count,
  // and Find meets the newer one first, as it sits nearer the head.
  CVariableNode*& head = m_buckets[Bucket(node->m_hash)];
  node->m_pNext = head;
  head = node;
  node->m_pPrevAdded = m_pLast;
  m_pLast = node;
  ++m_count;
}

void CVariableList::CopyFrom(const CVariableList* other) {
  // Copying a list onto itself would otherwise clear the source before it is read.
  if (other == this) return;
  Clear();
  for (CVariableNode* head : other->m_buckets) {
    for (CVariableNode* src = head; src; src = src->m_pNext) {
      CVariableNode* node = TakeNode();
      RValue_Copy(&node->m_key, &src->m_key);
      RValue_Copy(&node->m_value, &src->m_value);
      // The hash is copied, not worked out again, so the node lands in the bucket of the same
      // number. As Add works at the head, the order inside a bucket is reversed: 5, 1 becomes 1,
      // 5.
      node->m_hash = src->m_hash;
      Add(node);
    }
  }
}

CVariableNode* CVariableList::Find(int id) const {
  // Only id keys hold an id: the payload of a name or value key is not one.
  for (CVariableNode* node = m_buckets[Bucket(id)]; node; node = node->m_pNext)
    if (node->m_key.Kind() == KIND_INT32 && node->m_key.v32 == id) return node;
  return nullptr;
}

CVariableNode* CVariableList::Find(const char* name) const {
  if (!name) return nullptr;
  const int32_t hash = static_cast<int32_t>(CRC32_CalcString(name));
  for (CVariableNode* node = m_buckets[Bucket(hash)]; node; node = node->m_pNext) {
    // The hash rules out nearly all other names cheaply; the text is still compared, since two
    // names can share a CRC-32.
    if (node->m_hash != hash || node->m_key.Kind() != KIND_STRING) continue;
    const char* text = node->m_key.GetString();
    if (text && std::strcmp(text, name) == 0) return node;
  }
  return nullptr;
}

CVariableNode* CVariableList::Find(const RValue* key) const {
  // The hashes must be equal before the comparison with its tolerance is tried, so two keys that
  // are nearly equal but hash differently remain separate entries.
  const int32_t hash = static_cast<int32_t>(RValue_Hash(key));
  for (CVariableNode* node = m_buckets[Bucket(hash)]; node; node = node->m_pNext)
    if (node->m_hash == hash && DS_CompareValues(&node->m_key, key, g_VMCompareEpsilon) == 0) return node;
  return nullptr;
}

CVariableNode* CVariableList::FindOrAdd(int id) {
  if (CVariableNode* node = Find(id)) return node;
  CVariableNode* node = CVariableNode_NewId(id);
  Add(node);
  return node;
}

void CVariableList::SetVar(int id, int32_t arrayIndex, const RValue* value) {
  // The record is cleared first so that an index error left by an earlier access is not taken for
  // one of this assignment.
  ArrayIndexError() = ArrayIndexErrorRecord();
  RValue_AssignIndexed(&FindOrAdd(id)->m_value, value, arrayIndex);
}

namespace {
bool g_strictReads = false;
}  // namespace

void VariableList_SetStrictReads(bool strict) { g_strictReads = strict; }

bool CVariableList::GetVar(int id, int32_t arrayIndex, RValue* out) {
  ArrayIndexError() = ArrayIndexErrorRecord();
  Variable_SetInstanceNotFound(false);
  if (CVariableNode* node = Find(id)) return RValue_ArrayIndex(out, &node->m_value, arrayIndex, false, false);
  // The id is not in the list, so the array index plays no part. What `out` held is freed before
  // it is overwritten.
  RValue_Free(out);
  if (g_strictReads) {
    *out = RValue_Real(12345678.9);
    return false;
  }
  *out = RValue_Real(0.0);
  return true;
}

void CVariableList::Remove(CVariableNode* node) {
  // `link` points at the pointer that leads to the node, be it the bucket head or a neighbour's
  // m_pNext, so both cases unlink alike. A node that is not in its bucket is left alone.
  for (CVariableNode** link = &m_buckets[Bucket(node->m_hash)]; *link; link = &(*link)->m_pNext) {
    if (*link != node) continue;
    *link = node->m_pNext;
    // Later nodes that were added after it skip over it.
    if (m_pLast == node) {
      m_pLast = node->m_pPrevAdded;
    } else {
      // The chain runs only backwards, so the node added next is found by walking from the last
      // one. With A, B, C added in that order, removing B makes C point to A.
      for (CVariableNode* n = m_pLast; n; n = n->m_pPrevAdded) {
        if (n->m_pPrevAdded != node) continue;
        n->m_pPrevAdded = node->m_pPrevAdded;
        break;
      }
    }
    --m_count;
    // Released last: this overwrites m_pPrevAdded, which the relinking above still needs.
    ReleaseNode(node);
    return;
  }
}

Status CVariableList::SaveToBuffer(IBuffer* buffer) const {
  RValue count = RValue_Real(m_count);
  bool whole = bool(buffer->Write(eBuffer_S32, &count));
  for (CVariableNode* head : m_buckets) {
    for (CVariableNode* node = head; node; node = node->m_pNext) {
      // The write stands before `&& whole` so that it runs even after an earlier failure. The key
      // is taken as an id without a look at its kind, so a list to be saved must be keyed by ids.
      whole = bool(buffer->WriteString(IdName(node->m_key.v32))) && whole;
      whole = bool(RValue_Serialise(&node->m_value, buffer)) && whole;
    }
  }
  return whole;
}

void CVariableList::LoadFromBuffer(IBuffer* buffer) {
  Clear();
  RValue countValue;
  (void)buffer->Read(eBuffer_S32, &countValue);  // (a failed read gives no count: nothing is read)
  // A count of zero or below leaves the list empty, as the loop does not run.
  const int32_t count = KXGetInt32Sat(&countValue, 0);
  RValue_Free(&countValue);
  for (int32_t i = 0; i < count; ++i) {
    char* name = buffer->m_Position < buffer->m_UsedSize ? buffer->ReadString() : nullptr;
    if (!name) {
      // The buffer ends (or is damaged) before the count it announced.
      ErrorConsole->Output("WARNING: Load game found %d of %d variables\n", i, count);
      return;
    }
    const int id = Code_Variable_FindGlobal(name);
    if (id < 0) {
      ErrorConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
      // The value has to be read although it is thrown away: it moves the buffer on to the next
      // name, and without it the value's bytes would be taken for that name.
      RValue discard;
      RValue_Deserialise(&discard, buffer);
      RValue_Free(&discard);
    } else {
      CVariableNode* node = CVariableNode_NewId(id);
      RValue_Deserialise(&node->m_value, buffer);
      Add(node);
    }
    KX_FREE(name);
  }
}

void CVariableList::Dump(tagIConsole* console) const {
  for (CVariableNode* head : m_buckets) {
    for (CVariableNode* node = head; node; node = node->m_pNext) {
      if (node->m_key.Kind() == KIND_STRING) {
        const char* text = node->m_key.GetString();
        if (text)
          console->Output("%s = ", text);
        else
          console->Output("NULL = ");
      } else {
        console->Output("%s(%d) = ", IdName(node->m_key.v32), node->m_key.v32);
      }
      RValue_Dump(console, &node->m_value);
      console->Output("\n");
    }
  }
}

namespace {

// The arrays being dumped, outermost first.
struct DumpPath {
  // Holds only the arrays that are open at the moment, so an array that appears twice side by side
  // is printed twice; only one inside itself gives the warning.
  const RefDynamicArrayOfRValue* arrays[kMaxValueNesting];
  int depth = 0;
  bool Contains(const RefDynamicArrayOfRValue* a) const {
    for (int i = 0; i < depth; ++i)
      if (arrays[i] == a) return true;
    return false;
  }
};

void Dump(tagIConsole* console, const RValue* v, DumpPath& path) {
  switch (v->kind) {
    case KIND_REAL:
      // The bound keeps the cast to int in range: 2147483647 prints as a whole number, while
      // 2147483648 goes to "%f". NaN equals nothing, itself included, and goes there too.
      if (v->val == std::nearbyint(v->val) && std::fabs(v->val) < 2147483648.0)
        console->Output("%d", static_cast<int>(v->val));
      else
        console->Output("%f", v->val);
      return;
    case KIND_STRING: {
      const char* text = v->GetString();
      console->Output("\"%s\"", text ? text : "");
      return;
    }
    case KIND_ARRAY: {
      const RefDynamicArrayOfRValue* a = v->pArray;
      // An array inside itself, or nested past the bound, is not entered.
      if (a && path.Contains(a)) {
        console->Output("\"Warning: recursive array found\"");
        return;
      }
      // Checked before the push below, as `arrays` has room for just kMaxValueNesting entries.
      if (path.depth >= kMaxValueNesting) {
        console->Output("{ ... }");
        return;
      }
      path.arrays[path.depth++] = a;
      console->Output("{ ");
      // A null array counts as empty and prints as a pair of braces with nothing between them.
      const int32_t length = a ? a->m_length : 0;
      // An array of 35 prints its first 30 elements and then " ... ".
      const int32_t shown = length < 30 ? length : 30;
      for (int32_t i = 0; i < shown; ++i) {
        if (i > 0) console->Output(" ,");
        Dump(console, &a->m_pArray[i], path);
      }
      if (length > 30) console->Output(" ... ");
      console->Output(" }");
      // Taken off the path again, so that a later sibling may show the same array.
      --path.depth;
      return;
    }
    case KIND_PTR: console->Output("%p", v->ptr); return;
    case KIND_UNDEFINED: console->Output("undefined"); return;
    case KIND_OBJECT: console->Output("[[Object %p]]", static_cast<void*>(v->pObj)); return;
    case KIND_INT32: console->Output("%d", v->v32); return;
    case KIND_INT64: console->Output("%lld", static_cast<long long>(v->v64)); return;
    case KIND_BOOL: console->Output(v->val != 0.0 ? "true" : "false"); return;
    case KIND_ITERATOR: console->Output("iterator"); return;
    case KIND_UNSET: console->Output("unset"); return;
    default: console->Output("UNKNOWN TYPE!!!"); return;
  }
}

}  // namespace

void RValue_Dump(tagIConsole* console, const RValue* v) {
  DumpPath path;
  Dump(console, v, path);
}
