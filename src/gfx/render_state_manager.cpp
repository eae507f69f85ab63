/*
 * Caches render and sampler states and sends the back end only those marked as changed. The
 * setters and Pop go through SetState, which compares the wanted value with the one last sent and
 * keeps one dirty bit per state; Flush passes the marked states to the sink and records them as
 * sent. Push and Pop save and restore wanted values only, so a restored state still waits for the
 * next flush. The summary word must be refreshed whenever dirty bits change, because it tells
 * others whether a flush has work.
 */
#include "gfx/render_state_manager.h"

#include <cstring>

#include "base/console.h"
#include "data/buffer.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "gfx/render_state.h"

CRenderStateManager g_RenderStateManager;

// Maps names to state numbers. The flag marks states whose stored integer holds the bits of a
// float, so a reader has to reinterpret the value rather than convert it.
const RenderStateKey g_RenderStateKeys[18] = {
    {"blendenable", 12, false},    {"ztestenable", 1, false},       {"zfunc", 9, false},
    {"zwriteenable", 4, false},    {"fogenable", 13, false},        {"fogcolor", 15, false},
    {"fogstart", 17, true},        {"fogend", 18, true},            {"cullmode", 8, false},
    {"srcblend", 6, false},        {"destblend", 7, false},         {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false}, {"sepalphaenable", 33, false},   {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false}, {"alphatestref", 10, false},     {"alphatestfunc", 11, false},
};

const RenderStateKey g_SamplerStateKeys[10] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"addressu", 2, false}, {"addressv", 3, false},
    {"mipfilter", 4, false}, {"mipmip", 5, true},     {"maxmip", 6, true},    {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

namespace {

// Floats share the integer arrays by their bit pattern: 1.0f is kept as 0x3F800000, not as 1.
int32_t FloatBits(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i;
}

// Defaults of render states 0 to 35; state 0 is kept by Reset.
const int32_t kRenderDefaults[CRenderStateManager::kRenderStates] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, FloatBits(0.0f),
    FloatBits(1.0f), 0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, -1, -1, 0, 5, 6,
};

const int32_t kSamplerDefaults[CRenderStateManager::kSamplerStatesPerStage] = {
    1, 1, 1, 1, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f), 16, 2,
};

// The receiver used while no other sink is set.
class BackEndSink final : public IRenderStateSink {
 public:
  void SetRenderState(int state, int value) override { Graphics_SetRenderState(state, value); }
  void SetSamplerState(int stage, int state, int value) override { Graphics_SetSamplerState(stage, state, value); }
};
BackEndSink g_backEndSink;

}  // namespace

CRenderStateManager::CRenderStateManager() { Reset(); }

// Marks every state as unsent, although wanted and sent values are equal, so the next flush can
// bring the back end in line. The saved stack is left alone.
void CRenderStateManager::Reset() {
  for (int n = 1; n < kRenderStates; ++n) render_[n] = sentRender_[n] = kRenderDefaults[n];
  // The remainder repeats the ten defaults for each of the eight stages.
  for (int i = 0; i < kSamplerStates; ++i) sampler_[i] = sentSampler_[i] = kSamplerDefaults[i % kSamplerStatesPerStage];
  renderDirty_ = (1ull << kRenderStates) - 1;
  samplerDirty_[0] = ~0ull;
  // The 80 sampler bits fill one word and the low 16 bits of the second.
  samplerDirty_[1] = (1ull << (kSamplerStates - 64)) - 1;
  UpdateSummary();
  GR_D3D_ResetShadowSettings();
}

// The unsigned cast turns a negative number into a huge one, so one comparison rejects both ends
// of the range.
int CRenderStateManager::GetRenderState(int n) const { return (unsigned)n < kRenderStates ? render_[n] : 0; }

void CRenderStateManager::SetRenderState(int n, int value) {
  if ((unsigned)n < kRenderStates) SetState(true, n, value);
}

int CRenderStateManager::GetSamplerState(int stage, int s) const {
  if ((unsigned)stage >= kSamplerStages || (unsigned)s >= kSamplerStatesPerStage) return 0;
  // The stages lie one after another: state 3 of stage 2 is at index 23.
  return sampler_[stage * kSamplerStatesPerStage + s];
}

void CRenderStateManager::SetSamplerState(int stage, int s, int value) {
  if ((unsigned)stage >= kSamplerStages || (unsigned)s >= kSamplerStatesPerStage) return;
  SetState(false, stage * kSamplerStatesPerStage + s, value);
}

// Differs from GetSamplerState while a change waits for the flush.
int CRenderStateManager::GetSentSamplerState(int stage, int s) const {
  if ((unsigned)stage >= kSamplerStages || (unsigned)s >= kSamplerStatesPerStage) return 0;
  return sentSampler_[stage * kSamplerStatesPerStage + s];
}

void CRenderStateManager::SetState(bool render, int index, int value) {
  int32_t* current = render ? &render_[index] : &sampler_[index];
  const int32_t sent = render ? sentRender_[index] : sentSampler_[index];
  // Returning here leaves the dirty bit alone, so a mark made by Reset survives setting the same
  // value.
  if (*current == value) return;
  // Index 70 falls in word 1, bit 6.
  uint64_t& word = render ? renderDirty_ : samplerDirty_[index >> 6];
  uint64_t bit = 1ull << (index & 63);
  // With 0 last sent, setting 1 marks the state and setting 0 again clears the mark, so the flush
  // sends nothing for it.
  if (value == sent) word &= ~bit;
  else word |= bit;
  *current = value;
  UpdateSummary();
}

void CRenderStateManager::UpdateSummary() { summary_ = renderDirty_ | samplerDirty_[0] | samplerDirty_[1]; }

void CRenderStateManager::Flush() {
  IRenderStateSink* sink = sink_ ? sink_ : &g_backEndSink;
  if (renderDirty_) {
    for (int n = 0; n < kRenderStates; ++n) {
      if (renderDirty_ & (1ull << n)) {
        sink->SetRenderState(n, render_[n]);
        // Recording the value as sent is what lets SetState recognise a later return to it.
        sentRender_[n] = render_[n];
      }
    }
    renderDirty_ = 0;
  }
  if (samplerDirty_[0] | samplerDirty_[1]) {
    for (int i = 0; i < kSamplerStates; ++i) {
      if (samplerDirty_[i >> 6] & (1ull << (i & 63))) {
        // Undoes the flat index: 23 becomes stage 2, state 3.
        sink->SetSamplerState(i / kSamplerStatesPerStage, i % kSamplerStatesPerStage, sampler_[i]);
        sentSampler_[i] = sampler_[i];
      }
    }
    samplerDirty_[0] = samplerDirty_[1] = 0;
  }
  summary_ = 0;
}

void CRenderStateManager::FlushAll() {
  // Every sampler state is marked, not only stage 0's: the back end keeps its
  // own copies across a device reset, and resending all of them is as sound.
  renderDirty_ = (1ull << kRenderStates) - 1;
  samplerDirty_[0] = ~0ull;
  samplerDirty_[1] = (1ull << (kSamplerStates - 64)) - 1;
  UpdateSummary();
  Flush();
}

// At depth 32 nothing is saved, so the snapshots already held stay intact.
void CRenderStateManager::Push() {
  if (depth_ >= kStackSize) {
    ErrorConsole->Output("GPU state stack has run out of space\n");
    return;
  }
  // Render states come first and sampler states follow; Pop reads the snapshot in the same order.
  std::memcpy(stack_[depth_], render_, sizeof render_);
  std::memcpy(stack_[depth_] + kRenderStates, sampler_, sizeof sampler_);
  ++depth_;
}

void CRenderStateManager::Pop() {
  if (depth_ > 0) {
    --depth_;
  } else {
    ErrorConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    depth_ = 0;
  }
  const int32_t* snapshot = stack_[depth_];
  // Restoring through SetState marks only what differs from the sent values, so popping back to
  // them costs no back-end call.
  for (int n = 0; n < kRenderStates; ++n) SetState(true, n, snapshot[n]);
  for (int i = 0; i < kSamplerStates; ++i) SetState(false, i, snapshot[kRenderStates + i]);
}

void CRenderStateManager::WriteRenderStates(IBuffer* buffer) const {
  // (the debugger's reply, whose buffer grows: it takes these few bytes)
  if (buffer) (void)buffer->WriteBlock(render_ + 1, 4, kRenderStates - 1);
}

// Lets code that includes only render_state.h save the states without seeing the class.
void CRenderStateManager_Push() { g_RenderStateManager.Push(); }
