// The clock's test form: time stands still except when a sleep moves it on,
// or by a fixed step on every reading, and every sleep is recorded.
#pragma once
#include <vector>

#include "host/host_clock.h"

class CManualClock final : public IHostClock {
 public:
  explicit CManualClock(uint64_t start = 1000000, uint64_t stepPerRead = 0) : m_now(start), m_step(stepPerRead) {}
  uint64_t NowMicros() override {
    uint64_t now = m_now;
    m_now += m_step;
    return now;
  }
  void SleepMicros(uint64_t micros) override {
    m_sleeps.push_back(micros);
    m_now += micros;
  }
  void Advance(uint64_t micros) { m_now += micros; }
  const std::vector<uint64_t>& Sleeps() const { return m_sleeps; }

 private:
  uint64_t m_now;
  uint64_t m_step;
  std::vector<uint64_t> m_sleeps;
};
