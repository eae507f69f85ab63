#include "net/outgoing_queue.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/sockets.h"
#include "net/network_layer.h"

namespace {

// Small sends share blocks of this size; a larger one gets its own.
constexpr size_t kBlock = 65536;

}  // namespace

OutgoingQueue& OutgoingQueue::operator=(OutgoingQueue&& other) noexcept {
  m_blocks = std::move(other.m_blocks);
  m_frontSent = std::exchange(other.m_frontSent, 0);
  m_size = std::exchange(other.m_size, 0);
  other.m_blocks.clear();
  return *this;
}

void OutgoingQueue::Append(const uint8_t* data, size_t length) {
  if (length == 0) return;
  m_size += length;
  if (!m_blocks.empty()) {
    Block& last = m_blocks.back();
    const size_t room = last.capacity() - last.size();
    const size_t n = std::min(room, length);
    last.insert(last.end(), data, data + n);
    data += n;
    length -= n;
  }
  if (length == 0) return;
  Block& block = m_blocks.emplace_back();
  block.reserve(std::max(length, kBlock));
  block.assign(data, data + length);
}

int64_t OutgoingQueue::SendNow(int handle) {
  const HostSockets* h = Network_Host();
  int64_t sent = 0;
  while (!m_blocks.empty()) {
    const Block& front = m_blocks.front();
    const int64_t n = h->Send(handle, front.data() + m_frontSent, front.size() - m_frontSent);
    if (n < 0 && h->LastError() != HOST_WSAEWOULDBLOCK) return -1;
    if (n <= 0) break;
    sent += n;
    m_size -= size_t(n);
    m_frontSent += size_t(n);
    if (m_frontSent == front.size()) {
      m_blocks.pop_front();
      m_frontSent = 0;
    }
  }
  return sent;
}

void OutgoingQueue::Clear() {
  m_blocks.clear();
  m_frontSent = 0;
  m_size = 0;
}
