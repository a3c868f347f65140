// The program-wide request number, from which every request takes its id, and the board of
// per-request progress records that the resource manager fills and the splash screen and the
// main view read.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "core/singleton.h"
#include "platform/base/base.h"

// The next request id: 1, 2, 3, ... in one run, from any thread, never the same twice.
LONG NextRequestId();

class CRequestState {
public:
  static constexpr LONG kCreated = 0;
  static constexpr LONG kSent = 1;
  static constexpr LONG kFirstBytes = 2;
  static constexpr LONG kReceiving = 3;
  static constexpr LONG kDone = 4;

  explicit CRequestState(LONG requestId) : m_requestId(requestId) {}
  virtual ~CRequestState() = default;
  CRequestState(const CRequestState&) = delete;
  CRequestState& operator=(const CRequestState&) = delete;

  LONG GetRequestId() const { return m_requestId; }
  ULONG GetExpected() const { return m_expected.load(std::memory_order_relaxed); }
  ULONG GetReceived() const { return m_received.load(std::memory_order_relaxed); }
  LONG GetState() const { return m_state.load(std::memory_order_relaxed); }
  void SetState(LONG state) { m_state.store(state, std::memory_order_relaxed); }

  // Both move a record that saw its first bytes on to receiving.
  void AddExpected(ULONG bytes);
  // The bytes received so far.
  ULONG AddReceived(ULONG bytes);
  // From 0 to 1: 1 once done; 0 while nothing was received or nothing is expected.
  float GetRatio() const;

private:
  void MarkReceiving();

  const LONG m_requestId;
  // Written on the user-interface thread, read by the splash screen's thread.
  std::atomic<ULONG> m_expected{0};
  std::atomic<ULONG> m_received{0};
  std::atomic<LONG> m_state{kCreated};
};

class RIdMgr : public CTVekSingleton<RIdMgr> {
public:
  // The record of the id, created (state 0, no bytes) when there is none; never null. It stays
  // valid until Remove of its id.
  CRequestState* GetState(LONG requestId);
  void Remove(LONG requestId);

private:
  std::mutex m_lock;
  std::map<LONG, CRequestState> m_states;
};
