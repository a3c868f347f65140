// The client of the page-renderer host: the state machine over the worker thread that holds the
// host connection, restarts of that worker, and the forwarding of results and availability to one
// listener.
//
// No thread is ever killed. A worker told to stop that has not ended when Watch looks again is
// abandoned: its host connection is closed, so whatever it waits for fails at once and it ends by
// itself; a new worker may start meanwhile.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "webview/vekc_callback.h"

class CVekcThread;

class CVekcClient : public CTVekSingleton<CVekcClient>, public Vekra::CVekcCallback {
public:
  enum State : int {
    kNotStarted = 0,  // or restarting after the worker died
    kStarted = 1,     // the worker is connecting
    kReady = 2,       // the host answers and every session exists
    kUnavailable = 3,
    kStopping = 4,
    kStopped = 5,
    kClosed = 6,      // results, availability and restarts are ignored until Recheck
    kRechecking = 7,
  };

  CVekcClient();
  ~CVekcClient() override;
  CVekcClient(const CVekcClient&) = delete;
  CVekcClient& operator=(const CVekcClient&) = delete;

  // True when the worker accepted the start; the outcome arrives as an availability change.
  bool Start(int sessionCount, const std::wstring& profilePath, Vekra::CVekcCallback* listener);
  // E_FAIL in any state but kReady; E_INVALIDARG for slot 0 or past the sessions.
  [[nodiscard]] HRESULT Submit(int slotNumber, PageRequest* request);
  // A null host counts as empty.
  void SetProxy(const wchar_t* host, int port);
  void CancelLoads();
  void Stop();
  bool IsStopped();
  // Called periodically: restarts a worker that died, finishes a stop.
  void Watch();
  void Close();
  void Recheck();
  void Retry();
  bool IsThreadAlive();

  int state() const { return m_state.load(); }
  // The folder that holds vekc for its registration run: the program's folder unless set.
  void SetHostFolder(std::wstring folder);

  // From the worker.
  void OnPageLoaded(PageResult* result, PageRequest* request, int slotNumber) override;
  void OnAvailabilityChanged(bool available) override;

private:
  // The worker when it is alive and known, else null (forgetting a dead one).
  std::shared_ptr<CVekcThread> LiveThread();
  bool AliveLocked();
  void NotifyListener(bool available);
  void Restart();

  std::atomic<int> m_state{kNotStarted};
  std::mutex m_lock;  // everything below
  std::shared_ptr<CVekcThread> m_thread;
  std::shared_ptr<CVekcThread> m_stopping;  // told to quit, kept for Watch
  // Workers that did not end in time; they may still call back until the client goes.
  std::vector<std::shared_ptr<CVekcThread>> m_abandoned;
  HANDLE m_handle = nullptr;
  int m_sessionCount = 0;
  std::wstring m_profilePath;
  Vekra::CVekcCallback* m_listener = nullptr;
  std::wstring m_proxyHost;
  int m_proxyPort = 0;
  std::wstring m_hostFolder;
};
