#include "net/outgoing_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/memory_manager.h"
#include "base/timing.h"
#include "host/sockets.h"
#include "net/network_layer.h"

namespace {

// Blocks let go, the most recently used last (the next taken: its pages are
// the likeliest still in the caches), each with the time it was let go.
struct Pool {
  std::mutex lock;  // queues of closing streams are let go on any thread that ends them
  std::vector<std::pair<uint8_t*, int64_t>> blocks;
};
// Made once and never destroyed: queues held by other statics may let go
// of their blocks as the program ends.
Pool& ThePool() {
  static Pool* p = new Pool;
  return *p;
}

int64_t NowMicros() { return int64_t(Timing_Time()); }

// Each block is a mapping of its own, not a block of the allocator: one
// given back is unmapped, and its pages leave the process at once, whatever
// the C heap keeps of what it frees (it keeps up to 64 MB at its end, and
// what lies between blocks in use).
uint8_t* MapBlock() {
  void* b = mmap(nullptr, kOutgoingBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (b == MAP_FAILED) MemoryManager::OutOfMemory(kOutgoingBlock);
  return static_cast<uint8_t*>(b);
}

void UnmapBlock(uint8_t* block) { munmap(block, kOutgoingBlock); }

// The blocks unused longest go back to the system, up to the one let go
// at `keepFrom` or later.
void TrimOld(Pool& p, int64_t keepFrom) {
  size_t old = 0;
  while (old < p.blocks.size() && p.blocks[old].second < keepFrom) ++old;
  for (size_t i = 0; i < old; ++i) UnmapBlock(p.blocks[i].first);
  p.blocks.erase(p.blocks.begin(), p.blocks.begin() + ptrdiff_t(old));
}

uint8_t* TakeBlock() {
  Pool& p = ThePool();
  {
    const std::lock_guard<std::mutex> hold(p.lock);
    if (!p.blocks.empty()) {
      uint8_t* b = p.blocks.back().first;
      p.blocks.pop_back();
      return b;
    }
  }
  return MapBlock();
}

void GiveBlock(uint8_t* block) {
  Pool& p = ThePool();
  const int64_t now = NowMicros();
  const std::lock_guard<std::mutex> hold(p.lock);
  TrimOld(p, now - kOutgoingPoolAge);
  if (p.blocks.size() * kOutgoingBlock >= kOutgoingPoolBytes) {
    UnmapBlock(block);
    return;
  }
  p.blocks.emplace_back(block, now);
}

}  // namespace

void OutgoingQueue::operator=(OutgoingQueue&& other) noexcept {
  if (this == &other) return;
  Clear();
  m_blocks = std::move(other.m_blocks);
  m_frontSent = std::exchange(other.m_frontSent, 0);
  m_size = std::exchange(other.m_size, 0);
  other.m_blocks.clear();
}

void OutgoingQueue::Append(const uint8_t* data, size_t length) {
  m_size += length;
  while (length > 0) {
    if (m_blocks.empty() || m_blocks.back().used == kOutgoingBlock) m_blocks.push_back({TakeBlock(), 0});
    Block& last = m_blocks.back();
    const size_t n = std::min(kOutgoingBlock - last.used, length);
    std::memcpy(last.data + last.used, data, n);
    last.used += n;
    data += n;
    length -= n;
  }
}

int64_t OutgoingQueue::SendNow(int handle) {
  const HostSockets* h = Network_Host();
  int64_t sent = 0;
  while (!m_blocks.empty()) {
    const Block& front = m_blocks.front();
    const int64_t n = h->Send(handle, front.data + m_frontSent, front.used - m_frontSent);
    if (n < 0 && h->LastError() != HOST_WSAEWOULDBLOCK) return -1;
    if (n <= 0) break;
    sent += n;
    m_size -= size_t(n);
    m_frontSent += size_t(n);
    if (m_frontSent == front.used) {
      GiveBlock(front.data);
      m_blocks.pop_front();
      m_frontSent = 0;
    }
  }
  return sent;
}

void OutgoingQueue::Clear() {
  for (const Block& b : m_blocks) GiveBlock(b.data);
  m_blocks.clear();
  m_frontSent = 0;
  m_size = 0;
}

size_t OutgoingQueue_PoolBytes() {
  Pool& p = ThePool();
  const std::lock_guard<std::mutex> hold(p.lock);
  return p.blocks.size() * kOutgoingBlock;
}

void OutgoingQueue_TrimPool() {
  Pool& p = ThePool();
  const int64_t now = NowMicros();
  const std::lock_guard<std::mutex> hold(p.lock);
  TrimOld(p, now - kOutgoingPoolAge);
}

void OutgoingQueue_ReleasePool() {
  Pool& p = ThePool();
  const std::lock_guard<std::mutex> hold(p.lock);
  for (const auto& b : p.blocks) UnmapBlock(b.first);
  p.blocks.clear();
}
