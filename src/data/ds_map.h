// CDS_Map: the key -> value dictionary behind a ds_map index, and the
// payload of every asynchronous event. A chained hash table keyed by the
// CRC-32 register of the key (DS_HashValue) with a fixed number of buckets;
// keys and values are script values of any kind stored by copy, and a value
// (never a key) may own a nested ds_map or ds_list (data/ds_nesting.h).
//
// Iteration order (find first / next, the text form, key and value arrays,
// copies): buckets 0 .. mask, each bucket in the order its keys were added.
// Two keys are one key when their hashes are equal and DS_CompareValues
// answers 0: int32 5, int64 5, bool and real 5 are one key; a real and the
// string of its digits are two; 0 and -0 are two.
//
// The buckets only give the order, and an entry joins its bucket's chain
// when the chains are next needed (a walk, a deletion, the index, an entry
// on a returned number), the entries added since in the order they were
// added: filling a map costs no visit to its bucket and the chain's last
// node (and a counter set by the script thread's direct form no hash until
// then). Look-ups go through an index beside
// them: open addressing by hash with linear probing, kept at most half full
// and doubled as the map grows, so a look-up costs the same at 100,000 keys
// as at ten whatever the bucket count. Entries of one hash sit in the index
// in the order they were added, the order of their bucket, so a look-up
// answers the entry the bucket walk would (the first whose key compares
// equal), also where the old map text gave a key twice. While no two
// entries share a hash and no node waits on the free list, the entry of a
// hash is the one entry with it: a look-up then first tries the entry found
// last and the one added after it (keys read back in the order they were
// added, or one key read and then set), which sit beside each other in
// memory, before it goes to the index; a real key is matched there by its
// bits before it is hashed (equal bits, equal hash). The entries live in
// blocks of the map's own (each twice the size of the one before), numbered
// in the order keys are added, so a map filled in key order is read back in
// address order and an index slot or a chain link names its entry in four
// bytes; a deleted entry's place is taken by the next key added, and the
// blocks are freed by Clear.
//
// Real keys of the values 0, 1, 2, ... (the counters scripts key maps with)
// are found first through a dense part, like the array part of a script
// table: an array from the value to the node of the real key of exactly
// those bits, grown by doubling while it has at most twice as many places
// as the map has entries (sparse keys never make it large). It answers
// while the index knows that no two entries share a hash (the one entry of
// the key's hash is then the one the bucket walk finds), or while every
// entry is a counter in it (other counters differ by 1 or more, which the
// precision does not bridge); a key it has no node for goes the general
// way, and while every entry is in it an absent counter is known absent.
// The index is made by the first look-up that needs it, so a map used only
// with counters never has one.
//
// The array form: while a map holds only the real keys 0, 1, 2, ..., n-1
// (flags word 0), each added when it was the next one, with values the
// collector does not follow (nor the marks of a nested structure), and has
// no proxy, its entries are one array of pairs, entry i holding the key i:
// no nodes, no buckets, no index (16 bytes an entry beside its pair instead
// of a 48-byte node and a dense place). A new or cleared map starts in it.
// The counter paths answer from it (Find and FindCounter a real key 0, 1,
// 2, ..., the stores a present counter in place and the next one by
// appending) while the precision keeps distinct counters apart (below 1);
// every other operation first turns the map into its node form, entering
// the entries in key order, which was their adding order, so what it
// answers from there is what the node form answers for the same calls.
//
// Other threads fill maps that are not yet published and the maps of
// requests under "DsMutex"; Clear takes it itself, the other operations
// expect the caller to hold it where another thread could touch the map (a
// look-up too: it may make the index).
#pragma once
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "data/ds_compare.h"
#include "data/ds_gc_proxy.h"
#include "value/number_conversions.h"
#include "value/rvalue.h"

class DS_GCProxy;

// One entry; owned by its node, or by the array of the array form.
struct RValuePair {
  RValue key;
  RValue value;
  RValuePair() { key.kind = value.kind = KIND_UNDEFINED; }
  ~RValuePair() { Free(); }
  RValuePair(const RValuePair&) = delete;
  RValuePair& operator=(const RValuePair&) = delete;
  void SetKey(const RValue* v) { RValue_Assign(&key, v); }
  void SetValue(const RValue* v) {
    if (value.kind == KIND_REAL && v->kind == KIND_REAL) {  // nothing to release or share
      value.val = v->val;
      value.flags = v->flags;
      return;
    }
    RValue_Assign(&value, v);
  }
  void Free() {
    RValue_Free(&key);
    RValue_Free(&value);
  }
};

// The key hash: the CRC-32 register of the double of a number, of a string's
// text, of the payload of arrays, pointers, vectors, objects and accessors;
// 0 for undefined and unset. int32, int64, bool and the kinds without a
// number go through RValue_ToReal (which raises its error for null and
// iterators).
uint32_t DS_HashValue(const RValue* key);

class CDS_Map {
 public:
  // 256 buckets, or the given count (from one up to 2^20). The bucket of a
  // hash is hash AND (count - 1), which never passes the last bucket; with
  // a count that is no power of two some buckets stay empty, and the
  // iteration order is the one that mask gives.
  explicit CDS_Map(int32_t buckets = 256);
  ~CDS_Map();
  // A number no other map of the process had or will have: a map is known
  // again by it where its address may have been reused (DSMadeMap).
  uint64_t Serial() const { return m_serial; }
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;

  // (The entry stays where it is until the map next changes.)
  RValuePair* Find(const RValue* key) const {
    if (m_arrayForm) {
      uint32_t place;
      if (DenseKey(key, &place) && CountersApart()) return place < uint32_t(m_count) ? &m_array[place] : nullptr;
      ToNodeForm();
    }
    if (Node* n = FindDense(key)) return &n->entry;
    return FindGeneral(key);
  }
  // The entry of a counter key that the array form or the dense part
  // answers for; null when it answers nothing (the key may still be
  // present: use Find). Calls nothing and allocates nothing.
  RValuePair* FindCounter(const RValue* key) const {
    if (m_arrayForm) return ArrayEntry(key);
    Node* n = FindDense(key);
    return n ? &n->entry : nullptr;
  }
  bool Exists(const RValue* key) const { return Find(key) != nullptr; }
  // Adds copies when the key is absent (true); a present key changes nothing.
  bool Add(const RValue* key, const RValue* value);
  // Add with a string key and, as value, the text when given, else the real.
  bool AddStringKey(const char* key, double real, const char* text);
  // Present: out gets the old value, then key and value are replaced (the
  // stored key takes the given key's kind). Absent: out gets a copy of the
  // given value and the entry is added.
  void Set(const RValue* key, const RValue* value, RValue* out) {
    // A present counter key: no proxy to make or write to record when
    // there is none and the value is nothing the collector follows; the
    // stored key's bits and kind stay (only its flags word is the given
    // key's).
    if (!out && !m_proxy && !DS_IsCollectable(value)) {
      if (m_arrayForm) {
        if (ArraySet(key, value)) return;
      } else if (Node* n = FindDense(key)) {
        n->entry.key.flags = key->flags;
        n->entry.SetValue(value);
        return;
      }
    }
    SetGeneral(key, value, out);
  }
  // Set(key, value, null) for a real value over the real value of a present
  // counter key in a map without a proxy: the value's bits and flags and the
  // key's flags word stored in place (true). False, with nothing changed,
  // for any other call.
  // Calls nothing and allocates nothing.
  bool SetCounterReal(const RValue* key, const RValue* value) {
    if (m_proxy || value->kind != KIND_REAL) return false;
    if (m_arrayForm) {  // (the stored key's flags word stays 0, the given one)
      uint32_t place;
      if (!PlainReal(key) || !ArrayPlace(key, &place) || !CountersApart()) return false;
      return StoreReal(&m_array[place].value, value);
    }
    Node* n = FindDense(key);
    if (!n || n->entry.value.kind != KIND_REAL) return false;
    n->entry.key.flags = key->flags;
    return StoreReal(&n->entry.value, value);
  }
  // Set(key, value, null) of a real to the next counter key of a map in the
  // array form that has room for it (no proxy): the entry appended (true).
  // False, with nothing changed, for any other call. Calls nothing and
  // allocates nothing.
  bool AppendCounterReal(const RValue* key, const RValue* value) {
    if (!m_arrayForm || m_proxy || value->kind != KIND_REAL || uint32_t(m_count) >= m_arrayRoom || !NextCounter(key))
      return false;
    RValuePair* const e = ArrayNext(key);
    e->value.val = value->val;
    e->value.flags = value->flags;
    e->value.kind = KIND_REAL;
    return true;
  }
  // Set(key, value, null) of a real to a counter key that the array form or
  // the dense part knows to be absent, in a map without a proxy: the entry
  // added (true). False for any other call, with nothing changed but the
  // form (a key the array form cannot take turns the map into its node
  // form).
  bool AddCounterReal(const RValue* key, const RValue* value);
  // Present: replaces the value (true). Absent: Add (false).
  bool Replace(const RValue* key, const RValue* value);
  bool Delete(const RValue* key);
  RValuePair* FindFirst() const;
  RValuePair* FindLast() const;
  // The entry after / before the first entry whose key compares equal to
  // the given key (by comparison alone, without the hash); null when none.
  RValuePair* FindNext(const RValue* key) const;
  RValuePair* FindPrevious(const RValue* key) const;
  // The destroy-on-clear rule over every value, then every entry freed and
  // the proxy released; takes "DsMutex".
  void Clear();
  // A copy of the source in its iteration order (flags included); the old
  // entries are freed without destroying what they own.
  void Assign(const CDS_Map* source);
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  int32_t Buckets() const { return m_mask + 1; }

  // Visits every entry in iteration order.
  template <typename F>
  void ForEach(F&& visit) const {
    ToNodeForm();
    LinkAdded();
    for (int32_t b = 0; b <= m_mask; ++b) {
      for (Node* n = Ref(m_buckets[b].first); n; n = Ref(n->next)) visit(&n->entry);
    }
  }

  // Counted copies of every entry, in walk order: what a walk that may run
  // script code (a key's toString) goes over in place of the map, which the
  // script may change or destroy meanwhile.
  class Entries {
   public:
    explicit Entries(const CDS_Map& map);
    ~Entries();
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    size_t Size() const { return m_keys.size(); }
    const RValue& Key(size_t i) const { return m_keys[i]; }
    const RValue& Value(size_t i) const { return m_values[i]; }

   private:
    std::vector<RValue> m_keys, m_values;
  };

  // The text form (data/ds_text.cpp).
  void WriteText(char** out) const;
  // Replaces the contents with the map a text describes; false, with the
  // map as it was, for a text that is no map's.
  [[nodiscard]] bool ReadText(const char* text);
  // Inserts an entry without looking for its key (the old map text).
  void InsertUnchecked(const RValue* key, const RValue* value);

  void PushMarks() const;
  void Swap(CDS_Map& other);

  // Whether the map is in the array form; and its turn into the node form
  // (nothing for a map in it already), which every operation but the
  // counter paths makes first. The array form is only a faster form of the
  // same map, so tests compare a map in it with one turned at its start.
  bool InArrayForm() const { return m_arrayForm; }
  void ToNodeForm() const {
    if (m_arrayForm) const_cast<CDS_Map*>(this)->Unpack();  // every map is made mutable; the form is no part of its value
  }

  DS_GCProxy* m_proxy = nullptr;

 private:
  // ReadText's reading into this map (empty), which a failure leaves
  // partly filled.
  [[nodiscard]] bool ReadTextInto(const char* text);

  // One entry in its bucket's chain; its number names it in the index.
  // Chains link by reference: a node's number + 1, 0 for none (48-byte
  // nodes, 8-byte buckets).
  struct Node {
    uint32_t next;
    uint32_t previous;
    uint32_t hash;
    uint32_t number;
    RValuePair entry;
  };
  struct Bucket {
    uint32_t first;
    uint32_t last;
  };
  // An index slot: the hash and the node's number + 1; 0 marks it empty.
  struct Slot {
    uint32_t hash;
    uint32_t ref;
  };
  // Node block b holds kFirstBlockNodes << b nodes, numbered on from the
  // blocks before it; enough blocks for every int32 count of entries.
  static constexpr uint32_t kFirstBlockNodes = 4;
  static constexpr uint32_t kChainsUnmade = UINT32_MAX;
  // The previous link of a node not yet in its chain whose hash is still to
  // be made (a node is linked before anything reads its hash).
  static constexpr uint32_t kUnhashed = UINT32_MAX;
  static constexpr int kMaxNodeBlocks = 29;

  // Whether a value is a real with flags word 0 (its second word 0: one
  // read and one test).
  static bool PlainReal(const RValue* v) {
    static_assert(KIND_REAL == 0 && offsetof(RValue, kind) == offsetof(RValue, flags) + 4);
    uint64_t tail;
    std::memcpy(&tail, &v->flags, 8);
    return tail == 0;
  }
  // A real value stored over a stored real (false, with nothing changed,
  // over anything else).
  static bool StoreReal(RValue* stored, const RValue* value) {
    if (stored->kind != KIND_REAL) return false;
    stored->val = value->val;
    stored->flags = value->flags;
    return true;
  }
  // Whether distinct counters compare unequal at the present precision (a
  // number below 1; equal bits then compare equal too).
  static bool CountersApart() { return DS_Precision() < 1; }
  // Whether a key is the array form's next counter: the exact bits of the
  // count (flags word 0), kept apart from the last one by the precision.
  bool NextCounter(const RValue* key) const {
    return key->kind == KIND_REAL && key->flags == 0 && m_count != INT32_MAX &&
           uint64_t(key->v64) == std::bit_cast<uint64_t>(double(m_count)) && CountersApart();
  }
  // The array form's entry of a present counter key; null when it answers
  // nothing.
  RValuePair* ArrayEntry(const RValue* key) const {
    uint32_t place;
    return key->kind == KIND_REAL && ArrayPlace(key, &place) && CountersApart() ? &m_array[place] : nullptr;
  }
  // The array form's place of a real key, as RealKeyBelow finds it below
  // the count: tried first, the place after the one found last (a loop over
  // the counters then reads its place without converting the key).
  bool ArrayPlace(const RValue* key, uint32_t* place) const {
    const uint32_t next = m_arrayNext;
    if (__builtin_expect(next < uint32_t(m_count) && std::bit_cast<uint64_t>(double(next)) == uint64_t(key->v64), 1))
      *place = next;
    else if (!RealKeyBelow(key, uint32_t(m_count), place))
      return false;
    m_arrayNext = *place + 1;
    return true;
  }
  // In the array form: Set(key, value, null) of a value without a proxy to
  // make, for a present counter key (set in place) or the next one
  // (appended); false, with nothing changed, for any other call.
  bool ArraySet(const RValue* key, const RValue* value) {
    if (key->flags != 0 || (value->kind & ~KIND_MASK) != 0) return false;
    if (RValuePair* e = ArrayEntry(key)) {
      e->SetValue(value);
      return true;
    }
    return ArrayAppend(key, value);
  }
  // The array form's next entry, made in the room after the last one and
  // holding the next counter key (its bits, flags word 0); its value is the
  // caller's to write.
  RValuePair* ArrayNext(const RValue* key) {
    RValuePair* const e = new (&m_array[m_count++]) RValuePair;
    e->key.v64 = key->v64;
    e->key.flags = 0;
    e->key.kind = KIND_REAL;
    return e;
  }
  // Appends the entry of the next counter key (the array grown by doubling);
  // false, with nothing changed, for any other key, a value the array form
  // does not hold, or when the array could not grow.
  bool ArrayAppend(const RValue* key, const RValue* value);
  // Turns the array form into the node form.
  void Unpack();
  // Through the index (made first when the map has none).
  Node* FindNode(const RValue* key, uint32_t hash) const;
  // The bucket walk itself: for a map whose index could not be had.
  Node* WalkBucket(const RValue* key, uint32_t hash) const;
  // Makes the index of every entry when the map has none; false when it
  // could not be had.
  bool EnsureIndex() const;
  RValuePair* FindGeneral(const RValue* key) const;
  void SetGeneral(const RValue* key, const RValue* value, RValue* out);
  // The place of a real key in the dense part's numbering: true for the
  // bits of a real 0, 1, 2, ... below 2^31 (not -0, not a fraction).
  static bool DenseKey(const RValue* key, uint32_t* place) { return DenseKeyBelow(key, 1u << 31, place); }
  // DenseKey for a place below the limit (at most 2^31): the truncation
  // answers for the range (a real below 0 or beyond it, -0 and NaN among
  // them, has no place whose bits it has).
  static bool DenseKeyBelow(const RValue* key, uint64_t limit, uint32_t* place) {
    return key->kind == KIND_REAL && RealKeyBelow(key, limit, place);
  }
  // DenseKeyBelow for a key known to be a real.
  static bool RealKeyBelow(const RValue* key, uint64_t limit, uint32_t* place) {
    const int64_t whole = VM_TruncToInt64(key->val);
    if (uint64_t(whole) >= limit) return false;
    *place = uint32_t(whole);
    return std::bit_cast<uint64_t>(double(whole)) == uint64_t(key->v64);
  }
  // The node the dense part holds for a real key; null when it answers
  // nothing (the key may still be present: look it up the general way).
  Node* FindDense(const RValue* key) const {
    uint32_t place;
    if (!DenseKeyBelow(key, m_denseSize, &place)) return nullptr;
    Node* n = m_dense[place];
    // Equal bits compare equal unless the precision is not a number; no
    // other entry of the hash compares equal when none shares the hash (the
    // index knows), or when all are other counters in the dense part,
    // farther apart than the precision.
    if (!n) return nullptr;
    if (m_indexed ? m_hashTwins == 0 && DS_PrecisionIsNumber()
                  : m_denseUsed == uint32_t(m_count) && DS_Precision() < 1)
      return n;
    return nullptr;
  }
  // Whether a real key that the dense part has no node for is absent: so
  // when every entry is in the dense part (then no entry has the key's
  // bits, and other counters differ by at least 1, more than the
  // precision).
  bool DenseAnswersAbsent(const RValue* key) const {
    uint32_t place;
    return m_denseUsed == uint32_t(m_count) && DenseKey(key, &place) &&
           (place >= m_denseSize || !m_dense[place]) && !(DS_Precision() >= 1);
  }
  // Enters a linked node's key in the dense part when it is a real 0, 1,
  // 2, ... and its place is free, growing the part when it stays at most
  // half empty; and takes a node out of it (before its key changes).
  void DenseAdd(Node* n);
  void DenseDrop(const Node* n);
  // Doubles the dense part until it holds the place (true), entering the
  // entries whose keys fall in the added places.
  bool DenseGrow(uint32_t place);
  // The entry of a real key that the hint names, found without hashing (a
  // key of the same bits has the same hash); null when the hint misses.
  Node* FindRecentReal(const RValue* key) const;
  void Insert(uint32_t hash, const RValue* key, const RValue* value);
  // Insert of a real key and a real value (no proxy to tell, nothing to
  // share) whose hash waits until the entry joins its chain, when nothing
  // needs it before: a map filled by counters and read through the dense
  // part never hashes its keys.
  void InsertReal(const RValue* key, const RValue* value);
  // What InsertReal does past filling the entry of a new node.
  void AddedUnhashed(Node* n);
  // What every insert does past making the entry.
  void Added(Node* n, bool returned);
  // Puts the entries added since the chains were last brought up to date
  // into their buckets' chains, in the order they were added (their
  // numbers); a walk of the chains or a change to them comes after it.
  void LinkAdded() const {
    if (m_linked != m_numbered) LinkAddedSlow();
  }
  void LinkAddedSlow() const;
  // Appends a node to its bucket's chain.
  void Link(Node* n) const;
  void Unlink(Node* n);
  Node* NodeAt(uint32_t number) const {
    const int b = std::bit_width(number / kFirstBlockNodes + 1) - 1;
    return m_nodeBlocks[b] + (number - kFirstBlockNodes * ((1u << b) - 1));
  }
  Node* Ref(uint32_t ref) const { return ref ? NodeAt(ref - 1) : nullptr; }
  // Visits the numbered nodes (entries and returned ones) block by block in
  // address order until the visit answers true (then true).
  template <typename F>
  bool AnyNumbered(F&& visit) const {
    uint32_t left = m_numbered;
    for (int32_t b = 0; left > 0; ++b) {
      const uint32_t count = std::min(left, kFirstBlockNodes << b);
      for (Node *n = m_nodeBlocks[b], *end = n + count; n != end; ++n)
        if (visit(n)) return true;
      left -= count;
    }
    return false;
  }
  static uint32_t RefOf(const Node* n) { return n ? n->number + 1 : 0; }
  // A node with empty key and value: a returned one, else the next number
  // (null when no block could be had); and its return.
  Node* NewNode(uint32_t hash);
  // Adds the next node block (false when there is none to add or it could
  // not be had).
  bool AddNodeBlock();
  void FreeNode(Node* n);
  // Frees every entry (values released as by RValue_Free only), the blocks
  // and the index.
  void FreeEntries();
  // The slot a hash starts probing at.
  uint32_t Home(uint32_t hash) const { return (hash * 0x9E3779B1u) >> m_slotShift; }
  // Room in the index for one more entry; false when it could not grow.
  bool ReserveSlot();
  // Whether another entry of the hash was in the index.
  bool IndexAdd(uint32_t hash, uint32_t ref) const;
  bool IndexRemove(const Node* n);

  // The array form's entries (m_count of them, room for m_arrayRoom), while
  // m_arrayForm; the node form's members below are then those of an empty
  // map.
  RValuePair* m_array = nullptr;
  uint32_t m_arrayRoom = 0;
  mutable uint32_t m_arrayNext = 0;  // the place after the one found last (a hint: any value will do)
  mutable bool m_arrayForm = true;
  Bucket* m_buckets = nullptr;
  int32_t m_mask = -1;
  int32_t m_count = 0;
  const uint64_t m_serial;
  Node* m_nodeBlocks[kMaxNodeBlocks] = {};
  int32_t m_nodeBlockCount = 0;
  uint32_t m_numbered = 0;      // nodes handed out from the blocks so far
  // The nodes numbered from here on are entries not yet in their chains
  // (LinkAdded); kChainsUnmade: the buckets are not yet zeroed either (a
  // new or emptied map: they are zeroed when the chains are first needed).
  mutable uint32_t m_linked = kChainsUnmade;
  Node* m_freeNodes = nullptr;  // returned nodes, through next
  // The index and what it knows: made by the first look-up that needs it
  // (a map only ever looked up by counters needs none), under the lock the
  // caller holds, and kept from then on until the map is emptied.
  mutable bool m_indexed = false;
  mutable int32_t m_hashTwins = 0;  // entries whose hash an earlier entry has (with the index)
  // The number of the node found or added last (a hint: any number will do).
  mutable std::atomic<uint32_t> m_recent{0};
  Node** m_dense = nullptr;     // the dense part: a power of two in size, or none
  uint32_t m_denseSize = 0;
  uint32_t m_denseUsed = 0;     // its places that name a node
  // Keys left out of it for want of room since it last grew (those a
  // growth enters).
  uint32_t m_denseLeftOut = 0;
  mutable Slot* m_slots = nullptr;  // the index: a power of two in size, or none
  mutable uint32_t m_slotMask = 0;
  mutable int32_t m_slotShift = 32;
};
