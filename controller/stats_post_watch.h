// The main controller's watch over the request that posts a packed statistics batch. While a
// request is watched, the per-frame check reports its end once, as the low-level event
// PostStatsFailed or PostStatsCompleted, and the watch goes idle.
#pragma once

#include "net/request_status.h"
#include "platform/base/base.h"

class CStatsPostWatch {
public:
  static constexpr LONG kWaiting = 4;
  static constexpr LONG kIdle = 8;

  // Starts watching; the request must outlive the watch or be dropped with Reset first.
  void Watch(const IRequestStatus* request);
  // Once per frame: nothing unless a request is watched and the state is kWaiting.
  void Check();
  void Reset();

  const IRequestStatus* GetRequest() const { return m_request; }
  LONG GetState() const { return m_state; }

private:
  const IRequestStatus* m_request = nullptr;
  LONG m_state = kIdle;
};
