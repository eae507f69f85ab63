// The bytes a stream accepted for sending that the OS had no room for yet,
// in order. They are kept in blocks of one size, so a long queue never
// moves what it holds: appending copies the new bytes once, sending takes
// them from the front. A block holds only bytes copied in, so it is not
// cleared first.
//
// Blocks a queue lets go are kept for the next queue that needs one (up to
// kOutgoingPoolBytes, each for kOutgoingPoolAge microseconds unused, on the
// runner's clock: the network pass gives back those kept longer, whether or
// not anything more is sent): a game that sends steadily to peers that read
// slowly writes to memory already touched, instead of paying the system for
// fresh pages each time. Each block is a mapping of its own, so a block
// given back leaves the process's resident memory at once: what a queue
// lets go is back with the system within kOutgoingPoolAge and a frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

constexpr size_t kOutgoingBlock = 65536;
constexpr size_t kOutgoingPoolBytes = 128u * 1024 * 1024;
constexpr int64_t kOutgoingPoolAge = 10000000;

class OutgoingQueue {
 public:
  OutgoingQueue() = default;
  ~OutgoingQueue() { Clear(); }
  // A queue moved away is empty. (The assignment gives nothing back: no
  // caller chains it.)
  OutgoingQueue(OutgoingQueue&& other) noexcept { *this = std::move(other); }
  void operator=(OutgoingQueue&& other) noexcept;
  OutgoingQueue(const OutgoingQueue&) = delete;
  OutgoingQueue& operator=(const OutgoingQueue&) = delete;

  void Append(const uint8_t* data, size_t length);
  // Sends from the front what the OS takes without waiting; the bytes sent,
  // or -1 when the connection is broken (the queue is then left as it was).
  int64_t SendNow(int handle);
  size_t Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  void Clear();

 private:
  struct Block {
    uint8_t* data;  // kOutgoingBlock bytes
    size_t used;
  };
  std::deque<Block> m_blocks;
  size_t m_frontSent = 0;  // bytes of the first block already gone
  size_t m_size = 0;       // bytes waiting in all
};

// The bytes of the blocks kept for reuse.
size_t OutgoingQueue_PoolBytes();
// Gives the blocks kept unused for kOutgoingPoolAge back to the system (the
// network pass, every frame).
void OutgoingQueue_TrimPool();
// Gives every kept block back to the system (shutdown, and measures that
// start cold).
void OutgoingQueue_ReleasePool();
