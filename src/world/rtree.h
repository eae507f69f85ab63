// RTree: an R-tree of integer rectangles over entries (instance pointers in
// the game), with the quadratic split of the classic R-tree. Nodes come from a
// pool of blocks; inserting and removing allocate only when the pool's free
// list is empty and its last block is used up.
//
// Rectangles are inclusive at both ends: a search finds entries that touch
// the searched rectangle only along an edge. Areas are computed in ELEMREAL
// as (max x - min x) x (max y - min y), so a one-pixel rectangle has area 0.
//
// Invariants: every node but the root holds MINNODES to MAXNODES branches;
// leaves are level 0 and every other node is one level above its children;
// each inner branch's rectangle covers its child's branches.
#pragma once
#include <cstdint>

#include "base/memory_manager.h"
#include "world/segment_box.h"

template <typename ELEM>
struct RTreeRect {
  ELEM minX, minY, maxX, maxY;

  bool operator==(const RTreeRect& o) const {
    return minX == o.minX && minY == o.minY && maxX == o.maxX && maxY == o.maxY;
  }
  bool Overlaps(const RTreeRect& o) const {
    return maxX >= o.minX && o.maxX >= minX && maxY >= o.minY && o.maxY >= minY;
  }
  static RTreeRect Cover(const RTreeRect& a, const RTreeRect& b) {
    return {a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
            a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
  }
};

template <typename DATA, typename ELEM, typename ELEMREAL, int MAXNODES, int MINNODES>
class RTree {
  static_assert(MAXNODES > MINNODES && MINNODES > 0, "node bounds");

 public:
  using Rect = RTreeRect<ELEM>;
  struct Node;
  struct Branch {
    Rect rect;
    Node* child;  // null in leaves
    DATA entry;   // leaves only
  };
  struct Node {
    int32_t count;  // 0 .. MAXNODES
    int32_t level;  // 0 leaf, -1 while unused
    Branch branches[MAXNODES];
    Node* nextFree;
    bool IsLeaf() const { return level == 0; }
  };
  // A search callback: false stops the search at once.
  using Callback = bool (*)(DATA entry, void* context);

  explicit RTree(int32_t nodesPerBlock) : m_nodesPerBlock(nodesPerBlock > 0 ? nodesPerBlock : 1) {
    AddBlock();
    m_root = AllocNode();
    m_root->level = 0;
  }
  virtual ~RTree() {
    for (int32_t i = 0; i < m_blockCount; ++i) MemoryManager::Free(m_blocks[i]);
    MemoryManager::Free(m_blocks);
  }
  RTree(const RTree&) = delete;
  RTree& operator=(const RTree&) = delete;

  Node* Root() const { return m_root; }
  static ELEMREAL Area(const Rect& r) {
    return (ELEMREAL(r.maxX) - ELEMREAL(r.minX)) * (ELEMREAL(r.maxY) - ELEMREAL(r.minY));
  }

  // ---- insertion --------------------------------------------------------
  void InsertEntry(ELEM minX, ELEM minY, ELEM maxX, ELEM maxY, DATA entry) {
    Branch b{{minX, minY, maxX, maxY}, nullptr, entry};
    InsertAtLevel(b, m_root, 0);
  }

  // Inserts a branch into a node of the given level, growing a new root when
  // the old one splits.
  void InsertAtLevel(const Branch& branch, Node*& root, int32_t level) {
    Node* newNode = nullptr;
    if (InsertInto(branch, root, level, &newNode)) {
      Node* newRoot = AllocNode();
      newRoot->level = root->level + 1;
      newRoot->branches[0] = Branch{CoverOf(root), root, DATA()};
      newRoot->branches[1] = Branch{CoverOf(newNode), newNode, DATA()};
      newRoot->count = 2;
      root = newRoot;
    }
  }

  // ---- removal ------------------------------------------------------------
  // True when the entry was not found (with retry: not even in the whole tree).
  bool RemoveEntry(const Rect& rect, DATA entry, bool retry) {
    bool missing = RemoveFrom(rect, entry, m_root);
    if (missing && retry) missing = RemoveFrom(CoverOf(m_root), entry, m_root);
    return missing;
  }
  bool RemoveAnywhere(DATA entry) { return RemoveFrom(CoverOf(m_root), entry, m_root); }

  // Removes the entry, searching inner nodes by the rectangle only; true when
  // it was not found. Underfull nodes are dissolved and their branches
  // inserted again at their level.
  bool RemoveFrom(const Rect& rect, DATA entry, Node*& root) {
    Node* orphans = nullptr;  // linked through nextFree, last orphaned first
    if (RemoveRect(rect, entry, root, &orphans)) return true;
    while (orphans) {
      Node* node = orphans;
      orphans = node->nextFree;
      for (int32_t i = 0; i < node->count; ++i) InsertAtLevel(node->branches[i], root, node->level);
      FreeNode(node);
    }
    if (root->count == 1 && !root->IsLeaf()) {
      Node* child = root->branches[0].child;
      FreeNode(root);
      root = child;
    }
    return false;
  }

  // ---- searches -------------------------------------------------------------
  // The number of overlapping entries visited (callback may be null).
  int32_t SearchBox(ELEM minX, ELEM minY, ELEM maxX, ELEM maxY, Callback callback, void* context) const {
    int32_t found = 0;
    SearchNode(m_root, Rect{minX, minY, maxX, maxY}, found, callback, context);
    return found;
  }

  // False when the callback stopped the search.
  bool SearchNode(const Node* node, const Rect& rect, int32_t& found, Callback callback, void* context) const {
    for (int32_t i = 0; i < node->count; ++i) {
      const Branch& b = node->branches[i];
      if (!b.rect.Overlaps(rect)) continue;
      if (node->IsLeaf()) {
        ++found;
        if (callback && !callback(b.entry, context)) return false;
      } else if (!SearchNode(b.child, rect, found, callback, context)) {
        return false;
      }
    }
    return true;
  }

  // Visits every entry whose box the segment may meet: every box that the
  // segment passes through and every box that the line test of an instance
  // accepts (world/segment_box.h), and a few more; the callback decides.
  int32_t SearchSegment(ELEMREAL x1, ELEMREAL y1, ELEMREAL x2, ELEMREAL y2, Callback callback, void* context) const {
    int32_t found = 0;
    SegmentNode(m_root, x1, y1, x2, y2, found, callback, context);
    return found;
  }

  static Rect CoverOf(const Node* node) {
    if (node->count == 0) return Rect{0, 0, 0, 0};
    Rect r = node->branches[0].rect;
    for (int32_t i = 1; i < node->count; ++i) r = Rect::Cover(r, node->branches[i].rect);
    return r;
  }

  // Statistics for tests and benchmarks.
  int32_t BlockCount() const { return m_blockCount; }

 private:
  // ---- node pool ----------------------------------------------------------
  // A block's nodes are not cleared: AllocNode sets a node's header and a
  // branch is read only below count, so pages stay untouched until used.
  void AddBlock() {
    auto** grown = static_cast<Node**>(
        MemoryManager::ReAlloc(m_blocks, sizeof(Node*) * size_t(m_blockCount + 1), __FILE__, __LINE__));
    m_blocks = grown;
    m_blocks[m_blockCount++] =
        static_cast<Node*>(MemoryManager::Alloc(sizeof(Node) * size_t(m_nodesPerBlock), __FILE__, __LINE__, false));
    m_nextInBlock = 0;
  }
  Node* AllocNode() {
    Node* n;
    if (m_free) {
      n = m_free;
      m_free = n->nextFree;
    } else {
      if (m_nextInBlock == m_nodesPerBlock) AddBlock();
      n = &m_blocks[m_blockCount - 1][m_nextInBlock++];
    }
    n->count = 0;
    n->level = -1;
    n->nextFree = nullptr;
    return n;
  }
  void FreeNode(Node* n) {
    n->level = -1;
    n->nextFree = m_free;
    m_free = n;
  }

  // ---- insertion helpers -----------------------------------------------------
  // The branch whose rectangle grows least to take the new one (ties: the
  // smaller area, then the earlier branch).
  static int32_t ChooseSubtree(const Rect& rect, const Node* node) {
    int32_t best = 0;
    ELEMREAL bestIncrease = 0, bestArea = 0;
    for (int32_t i = 0; i < node->count; ++i) {
      const Rect& r = node->branches[i].rect;
      ELEMREAL area = Area(r);
      ELEMREAL increase = Area(Rect::Cover(r, rect)) - area;
      if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
        best = i;
        bestIncrease = increase;
        bestArea = area;
      }
    }
    return best;
  }

  // Appends the branch when there is room (false); otherwise splits the node,
  // hands back the new node and answers true.
  bool AddEntry(const Branch& branch, Node* node, Node** newNode) {
    if (node->count < MAXNODES) {
      node->branches[node->count++] = branch;
      return false;
    }
    SplitFullNode(node, branch, newNode);
    return true;
  }

  bool InsertInto(const Branch& branch, Node* node, int32_t level, Node** newNode) {
    if (node->level > level) {
      int32_t i = ChooseSubtree(branch.rect, node);
      Node* other = nullptr;
      if (InsertInto(branch, node->branches[i].child, level, &other)) {
        node->branches[i].rect = CoverOf(node->branches[i].child);
        Branch added{CoverOf(other), other, DATA()};
        return AddEntry(added, node, newNode);
      }
      node->branches[i].rect = Rect::Cover(branch.rect, node->branches[i].rect);
      return false;
    }
    if (node->level == level) return AddEntry(branch, node, newNode);
    return false;
  }

  // Quadratic split of a full node plus one branch into two groups of at
  // least MINNODES branches each.
  void SplitFullNode(Node* node, const Branch& extra, Node** newNode) {
    constexpr int32_t total = MAXNODES + 1;
    Branch buffer[total];
    for (int32_t i = 0; i < MAXNODES; ++i) buffer[i] = node->branches[i];
    buffer[MAXNODES] = extra;
    Rect cover = buffer[0].rect;
    for (int32_t i = 1; i < total; ++i) cover = Rect::Cover(cover, buffer[i].rect);
    ELEMREAL coverArea = Area(cover);

    ELEMREAL area[total];
    int32_t group[total];
    for (int32_t i = 0; i < total; ++i) {
      area[i] = Area(buffer[i].rect);
      group[i] = -1;
    }
    int32_t count[2] = {0, 0};
    Rect groupCover[2] = {};
    ELEMREAL groupArea[2] = {0, 0};
    auto assign = [&](int32_t i, int32_t g) {
      group[i] = g;
      groupCover[g] = count[g] == 0 ? buffer[i].rect : Rect::Cover(buffer[i].rect, groupCover[g]);
      groupArea[g] = Area(groupCover[g]);
      ++count[g];
    };

    // Seeds: the pair that would waste the most area together.
    int32_t seed0 = 0, seed1 = 1;
    ELEMREAL worst = -coverArea - 1;
    for (int32_t i = 0; i < total - 1; ++i) {
      for (int32_t j = i + 1; j < total; ++j) {
        ELEMREAL waste = Area(Rect::Cover(buffer[i].rect, buffer[j].rect)) - area[i] - area[j];
        if (waste > worst) {
          worst = waste;
          seed0 = i;
          seed1 = j;
        }
      }
    }
    assign(seed0, 0);
    assign(seed1, 1);

    constexpr int32_t limit = total - MINNODES;
    while (count[0] + count[1] < total && count[0] < limit && count[1] < limit) {
      ELEMREAL biggest = -1;
      int32_t chosen = -1, chosenGroup = 0;
      for (int32_t i = 0; i < total; ++i) {
        if (group[i] >= 0) continue;
        ELEMREAL g0 = Area(Rect::Cover(buffer[i].rect, groupCover[0])) - groupArea[0];
        ELEMREAL g1 = Area(Rect::Cover(buffer[i].rect, groupCover[1])) - groupArea[1];
        ELEMREAL d = g1 - g0;
        int32_t g = d >= 0 ? 0 : 1;
        ELEMREAL diff = d >= 0 ? d : -d;
        if (diff > biggest || (diff == biggest && count[g] < count[chosenGroup])) {
          biggest = diff;
          chosen = i;
          chosenGroup = g;
        }
      }
      assign(chosen, chosenGroup);
    }
    if (count[0] + count[1] < total) {
      int32_t rest = count[0] >= limit ? 1 : 0;
      for (int32_t i = 0; i < total; ++i)
        if (group[i] < 0) assign(i, rest);
    }

    Node* other = AllocNode();
    other->level = node->level;
    node->count = 0;
    Node* unused = nullptr;
    for (int32_t i = 0; i < total; ++i) AddEntry(buffer[i], group[i] == 0 ? node : other, &unused);
    *newNode = other;
  }

  // ---- removal helper -------------------------------------------------------
  static void DisconnectBranch(Node* node, int32_t i) {
    node->branches[i] = node->branches[node->count - 1];
    --node->count;
  }

  // True when not found. Leaves match the entry only; inner nodes are searched
  // through the branches that overlap the rectangle.
  bool RemoveRect(const Rect& rect, DATA entry, Node* node, Node** orphans) {
    if (node->IsLeaf()) {
      for (int32_t i = 0; i < node->count; ++i) {
        if (node->branches[i].entry == entry) {
          DisconnectBranch(node, i);
          return false;
        }
      }
      return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
      if (!node->branches[i].rect.Overlaps(rect)) continue;
      Node* child = node->branches[i].child;
      if (RemoveRect(rect, entry, child, orphans)) continue;
      if (child->count >= MINNODES) {
        node->branches[i].rect = CoverOf(child);
      } else {
        child->nextFree = *orphans;
        *orphans = child;
        DisconnectBranch(node, i);
      }
      return false;
    }
    return true;
  }

  // ---- segment search -------------------------------------------------------
  bool SegmentNode(const Node* node, ELEMREAL x1, ELEMREAL y1, ELEMREAL x2, ELEMREAL y2, int32_t& found,
                   Callback callback, void* context) const {
    for (int32_t i = 0; i < node->count; ++i) {
      const Branch& br = node->branches[i];
      if (!Segment_MayMeetCover(x1, y1, x2, y2, br.rect.minX, br.rect.minY, br.rect.maxX, br.rect.maxY)) continue;
      if (node->IsLeaf()) {
        ++found;
        if (callback && !callback(br.entry, context)) return false;
      } else if (!SegmentNode(br.child, x1, y1, x2, y2, found, callback, context)) {
        return false;
      }
    }
    return true;
  }

  int32_t m_nodesPerBlock;
  Node** m_blocks = nullptr;
  int32_t m_blockCount = 0;
  int32_t m_nextInBlock = 0;
  Node* m_free = nullptr;
  Node* m_root = nullptr;
};
