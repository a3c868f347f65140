/*
 * Hands out request numbers and keeps per-request progress in atomics, with a locked map owning
 * the records.
 */
#include "net/request_ids.h"

namespace {
std::atomic<LONG> g_requestNumber{0};
}  // namespace

LONG NextRequestId() { return g_requestNumber.fetch_add(1, std::memory_order_relaxed) + 1; }

void CRequestState::MarkReceiving() {
  // Only state 2 moves on to 3; created, sent and done records keep their state.
  LONG expected = kFirstBytes;
  m_state.compare_exchange_strong(expected, kReceiving, std::memory_order_relaxed);
}

void CRequestState::AddExpected(ULONG bytes) {
  m_expected.fetch_add(bytes, std::memory_order_relaxed);
  MarkReceiving();
}

ULONG CRequestState::AddReceived(ULONG bytes) {
  const ULONG total = m_received.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  MarkReceiving();
  return total;
}

float CRequestState::GetRatio() const {
  if (GetState() == kDone) return 1.0f;
  const ULONG received = GetReceived();
  const ULONG expected = GetExpected();
  // Also keeps the division below from a zero divisor.
  if (received == 0 || expected == 0) return 0.0f;
  if (received >= expected) return 1.0f;
  return static_cast<float>(received) / static_cast<float>(expected);
}

CRequestState* RIdMgr::GetState(LONG requestId) {
  std::lock_guard lock(m_lock);
  // The record is built in place because it can't be copied, and map nodes keep their address as
  // others come and go.
  return &m_states.try_emplace(requestId, requestId).first->second;
}

void RIdMgr::Remove(LONG requestId) {
  std::lock_guard lock(m_lock);
  m_states.erase(requestId);
}
