// The worker that holds the connection to the page-renderer host: the application object, one
// session per slot and one callback sink per session.
//
// The worker has a single-threaded apartment: it creates the host's objects and the sinks, and the
// host's LoadCompleted calls reach the sinks while it pumps its queue (it never sleeps without
// watching the queue). Other threads call the session proxies directly (Submit, StopAllSlots, the
// ping). Connecting, reconnecting and releasing always happen on the worker: asked from another
// thread, they are queued for its next pass. No lock is held across a call to the host, since the
// host may call back before it answers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread/win_thread.h"
#include "renderer_host/interface/interfaces.h"
#include "webview/vekc_callback.h"

class CVekcThread : public CWinThread {
public:
  enum State : int {
    kIdle = 0,        // not connected
    kConnecting = 1,
    kConnected = 2,   // no load known to run
    kLoading = 3,     // a load runs: the host is pinged once a second
    kReleasing = 4,   // always followed by kIdle
  };

  // Creates the thread suspended; the caller duplicates m_hThread and resumes it. `hostFolder` is
  // the folder that holds vekc, for its registration. Null when the thread cannot be made.
  static std::shared_ptr<CVekcThread> Create(std::wstring hostFolder);
  ~CVekcThread() override;

  // E_INVALIDARG for an empty path or a count below 1; otherwise the start is queued for the
  // worker.
  [[nodiscard]] HRESULT Configure(int sessionCount, const std::wstring& profilePath, Vekra::CVekcCallback* callback);
  // Runs on the caller's thread. E_INVALIDARG for slot 0 or past the sessions. A slot whose
  // session is still being opened keeps the request, and the worker starts it once the session
  // exists (or reports it lost with the connection).
  [[nodiscard]] HRESULT Submit(int slotNumber, const PageRequest* request);
  void SetProxy(const std::wstring& host, int port);
  // Queued for the worker.
  void EndSessions();
  void Reconnect();
  void Recheck();
  void StopAllSlots();
  bool AllSessionsAlive();
  void SetQuit();

  // The callback is not called again once this returns; a call under way is waited for.
  void DetachCallback();
  // Closes the connection to the host, so that calls waiting on it fail at once.
  void DisconnectHost();

  int state() const { return m_state.load(); }
  int slotCount() const;

  // For the sinks: the size asked of a slot (0 x 0 when unknown), and a finished load.
  void RequestedSize(int slotNumber, LONG& width, LONG& height) const;
  void Completion(std::int32_t httpResponse, HRESULT status, HBITMAP bitmap, int slotNumber, std::int32_t loadingId);

  // How long the registration run may take (5000 ms unless set).
  static void SetRegistrationTimeout(DWORD ms);
  // Workers of this process whose thread runs now, abandoned ones included.
  static int LiveWorkers();

protected:
  BOOL InitInstance() override;
  BOOL OnIdle(LONG lCount) override;
  int ExitInstance() override;
  void Delete() override;

private:
  struct SessionSlot {
    bool inUse = false;
    bool waiting = false;  // `request` waits for the session to be opened
    ICacheVekSession* session = nullptr;
    PageRequest request;
  };
  struct Connection {
    ICacheVekApp* app = nullptr;
    std::vector<ICacheVekSession*> sessions;
  };

  explicit CVekcThread(std::wstring hostFolder);

  bool OnWorker() const;
  void Wake();
  void ProcessStart();
  HRESULT Connect();
  void ReleaseAll();
  // Creates the session of `slotNumber` with its sink.
  HRESULT OpenSession(ICacheVekApp* app, int slotNumber, ICacheVekSession*& session);
  // Opens the next session of the connection; true while more remain. A failure ends the
  // connection.
  bool OpenNextSession();
  // Starts `request` on the slot's session; the host's answer to the load.
  HRESULT Load(int slotNumber, ICacheVekSession* session, const PageRequest& request);
  void ReportLostLoads();
  // The loads under way, by slot number; each slot is no longer in use.
  std::vector<std::pair<int, PageRequest>> TakeLoadsUnderWay();
  // Each load ends for the callback as failed without an HTTP answer, with the status.
  void ReportEnded(std::vector<std::pair<int, PageRequest>>& loads, HRESULT status);
  void DoReconnect();
  void DoRecheck();
  void DoEndSessions();
  void RegisterServer();
  // A reference to the application object, or null.
  ICacheVekApp* TakeApp() const;
  ICacheVekSession* TakeSession(int slotNumber) const;
  void NotifyAvailability(bool available);
  void NotifyPage(PageResult* result, PageRequest* request, int slotNumber);
  void EndThread();

  const std::wstring m_hostFolder;
  std::shared_ptr<CVekcThread> m_self;  // released as the thread ends

  mutable std::mutex m_slotLock;  // the slots, the application object, the pending start, the proxy
  ICacheVekApp* m_app = nullptr;
  std::vector<SessionSlot> m_slots;
  int m_openCount = 0;  // the slots, from the first, whose sessions exist
  int m_pendingCount = 0;
  std::wstring m_pendingPath;
  Vekra::CVekcCallback* m_pendingCallback = nullptr;
  bool m_startPending = false;
  int m_activeCount = 0;
  std::wstring m_activePath;
  Vekra::CVekcCallback* m_activeCallback = nullptr;
  std::wstring m_proxyHost;
  int m_proxyPort = 0;

  std::atomic<int> m_state{kIdle};
  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_reconnectAsked{false};
  std::atomic<bool> m_recheckAsked{false};
  std::atomic<bool> m_endAsked{false};
  std::int64_t m_lastCheck = 0;
  std::int64_t m_lastIdle = 0;

  // Callbacks under way, so that DetachCallback can wait for them.
  std::mutex m_callbackLock;
  std::condition_variable m_callbackDone;
  int m_callbacksRunning = 0;
  bool m_detached = false;

  bool m_comInitialized = false;
};
