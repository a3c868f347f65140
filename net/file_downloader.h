// Whole files fetched by URL in the background: one worker thread per URL, which asks the file
// cache first and downloads only on a miss or when the cached copy is more than a day old, then
// stores the file and tells its listener the local path, or the failure.
//
// Listeners are called on the download's worker thread. The user-interface thread starts,
// cancels and reaps downloads and sets the proxy. No worker is ever waited for: a cancel is
// posted to the worker, which ends its own request, and at shutdown every worker is told to stop
// and left to end by itself once its transfer, if any, has ended. A worker keeps alive what it
// uses (itself, the file cache) and reaches the downloader only through a link the downloader
// cuts, so a worker still running after the downloader is gone does no harm.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "core/singleton.h"
#include "net/file_cache.h"
#include "net/simple_request.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/thread/win_thread.h"

namespace Vekra {

// What the users of downloads implement; held by their owners' shared pointers.
class CFileDownloaderCallback {
public:
  virtual ~CFileDownloaderCallback() = default;
  virtual void OnDownloadComplete(const CString& path, const CString& url) = 0;
  // The request's result (E_FAIL when none was made) and HTTP status (0 when none arrived).
  virtual void OnDownloadFailed(const CString& url, HRESULT result, LONG status) = 0;
  virtual void OnDownloadProgress(ULONG progress, ULONG progressMax, ULONG statusCode, const CString& statusText);
};

// How a worker reports to the downloader, on the worker's thread.
class CFDTCallback {
public:
  virtual ~CFDTCallback() = default;
  virtual void OnComplete(const CString& path, const CString& url, LONG id, bool fromCache) = 0;
  virtual void OnFailed(const CString& url, LONG id, HRESULT result, LONG status) = 0;
  virtual void OnProgress(const CString& url, LONG id, ULONG progress, ULONG progressMax, ULONG statusCode,
                          const CString& statusText) = 0;
};

class CFileDownloaderThread : public CWinThread, public CSimpleRequestListenerFeedBack {
public:
  enum State : LONG {
    kIdle = 0,
    kStarted = 1,
    kCheckingCache = 2,
    kCacheMiss = 3,
    kDownloading = 6,
    kStoring = 7,
    kFinishing = 8,
    kDone = 9,
  };
  // How long a cached copy stays fresh.
  static constexpr std::int64_t kFreshMs = 86'400'000;

  // A worker owned by shared pointers (its automatic deletion is off) that knows its own.
  static boost::shared_ptr<CFileDownloaderThread> Create();
  ~CFileDownloaderThread() override;

  // Starts the operating-system thread, held until Resume, so that it runs only once it has its
  // work. While it runs the worker keeps itself alive.
  bool Begin();
  void Resume();
  // Only in state 0, with a callback and a URL: takes the work and enters state 1.
  bool Start(LONG id, const CString& url, CFDTCallback* callback);
  // From any thread: the worker hears no more of its callback, stops at its next step and ends
  // its own request, if one runs. Nothing waits for it.
  void Cancel();
  // The same at shutdown, except that a running request is left to end by itself (the transfer
  // layer may already be gone at exit); the worker then ends without storing or reporting.
  void Stop();
  // Kept for the next request; reaches the current one too.
  void SetProxy(const CString& proxy, bool isAutoConfig);

  LONG GetState() const { return m_state.load(); }
  boost::shared_ptr<CSimpleRequestListenerFeedBack> GetSharedListener();
  // Workers whose thread has not ended yet, in the whole process.
  static LONG RunningThreads() { return s_running.load(); }

  BOOL InitInstance() override { return TRUE; }
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override;
  void Delete() override;

  void OnSimpleConnectionCompleted(LONG requestId, LONG responseCode, HRESULT result, std::unique_ptr<BYTE[]> body,
                                   ULONG length) override;
  void OnSimpleConnectionProgress(LONG requestId, ULONG progress, ULONG progressMax, ULONG statusCode,
                                  const wchar_t* statusText) override;

private:
  CFileDownloaderThread() = default;

  // These run on the worker's own thread.
  void CheckCache();
  void StartRequest();
  void StoreAndFinish(const BYTE* data, ULONG length);
  void Finish();
  void CancelOnOwnThread();
  void ApplyProxyToRequest();

  boost::weak_ptr<CFileDownloaderThread> m_self;
  // Set while the thread runs, released by the thread as it ends.
  boost::shared_ptr<CFileDownloaderThread> m_keepAlive;
  boost::shared_ptr<CFileCacheMgr> m_cache;

  // The link to the downloader, cut by Cancel; held while a report runs.
  std::recursive_mutex m_callbackLock;  // a listener may cancel its own download
  CFDTCallback* m_callback = nullptr;

  std::atomic<LONG> m_state{kIdle};
  std::atomic<bool> m_cancelled{false};
  LONG m_id = 0;
  CString m_url;

  // Touched only on the worker's thread.
  bool m_fromNetwork = false;
  CString m_path;
  std::unique_ptr<CSimpleRequest> m_request;
  LONG m_requestId = 0;
  HRESULT m_result = E_FAIL;
  LONG m_status = 0;
  std::int64_t m_completedAt = 0;

  std::mutex m_proxyLock;
  bool m_proxyIsAutoConfig = false;
  CString m_proxy;

  static inline std::atomic<LONG> s_running{0};
};

struct DownloadData {
  virtual ~DownloadData() = default;
  boost::weak_ptr<CFileDownloaderCallback> listener;
  boost::shared_ptr<CFileDownloaderThread> thread;
  LONG id = 0;
};

class CFileDownloader : public CTVekSingleton<CFileDownloader>, public CFDTCallback {
public:
  CFileDownloader() = default;
  // Tells every worker to stop and lets go of it without waiting.
  ~CFileDownloader() override;

  // False for an empty URL, without a listener, for a URL already being downloaded, or when no
  // worker could be started.
  bool StartDownload(const CString& url, const boost::shared_ptr<CFileDownloaderCallback>& listener);
  // The listener hears nothing more about the URL.
  void CancelDownload(const CString& url);
  void CancelAll();
  // Drops the workers that have ended; with `force` also those still running, which are told to
  // stop (Stop) and end by themselves.
  void ReapThreads(bool force);
  void ReapFinishedThreads() { ReapThreads(false); }
  // For every running download and every later one; a null text counts as empty.
  void SetProxy(const wchar_t* proxy, bool isAutoConfig);

  void OnComplete(const CString& path, const CString& url, LONG id, bool fromCache) override;
  void OnFailed(const CString& url, LONG id, HRESULT result, LONG status) override;
  void OnProgress(const CString& url, LONG id, ULONG progress, ULONG progressMax, ULONG statusCode,
                  const CString& statusText) override;

private:
  // Takes the download's entry off the active list (onto the reap list) when it is still the
  // one with this id, and answers its listener while that lives.
  boost::shared_ptr<CFileDownloaderCallback> TakeEnded(const CString& url, LONG id);

  mutable std::mutex m_lock;
  std::map<CString, DownloadData> m_active;
  std::list<boost::shared_ptr<CFileDownloaderThread>> m_reap;
  LONG m_counter = 0;
  bool m_proxyIsAutoConfig = false;
  CString m_proxy;
};

}  // namespace Vekra
