/*
 * Downloads whole files on worker threads and passes the outcome to listeners. StartDownload
 * creates a suspended worker, gives it the proxy and its work, records it as active and then lets
 * it run. OnIdle starts the cache check, a miss sends a request, and the request's completion
 * stores the bytes before Finish reports to the downloader. The downloader moves the entry to the
 * reap list and calls the listener; a later ReapThreads drops the worker once its thread has
 * ended. A worker's callback lock is taken before the downloader's lock, so worker methods must
 * not be called with the latter held.
 */
#include "net/file_downloader.h"

#include <vector>

#include "core/time_utils.h"
#include "net/request_ids.h"
#include "platform/thread/message_loop.h"

namespace Vekra {

// Progress is optional for listeners, so the default ignores it.
void CFileDownloaderCallback::OnDownloadProgress(ULONG, ULONG, ULONG, const CString&) {}

// ---- the worker ----

boost::shared_ptr<CFileDownloaderThread> CFileDownloaderThread::Create() {
  boost::shared_ptr<CFileDownloaderThread> thread(new CFileDownloaderThread());
  // The link to itself is weak because a shared one would keep the worker alive for good. The
  // constructor is private, which is why plain `new` is used above and not make_shared.
  thread->m_self = thread;
  thread->m_bAutoDelete = FALSE;
  return thread;
}

CFileDownloaderThread::~CFileDownloaderThread() = default;

bool CFileDownloaderThread::Begin() {
  // Taken before the thread exists, so the worker is held from the thread's first moment. Delete
  // releases it at the end; if no thread was created, it is released here.
  m_keepAlive = m_self.lock();
  if (!CreateThread(CREATE_SUSPENDED)) {
    m_keepAlive.reset();
    return false;
  }
  SetThreadPriority(THREAD_PRIORITY_NORMAL);
  // The thread is still suspended, so the count goes up before Delete can bring it down.
  ++s_running;
  return true;
}

void CFileDownloaderThread::Resume() { ResumeThread(); }

bool CFileDownloaderThread::Start(LONG id, const CString& url, CFDTCallback* callback) {
  if (m_state.load() != kIdle || !callback || url.IsEmpty()) return false;
  m_id = id;
  m_url = url;
  m_cache = CFileCacheMgr::GetInstance()->shared_from_this();
  {
    std::lock_guard lock(m_callbackLock);
    m_callback = callback;
  }
  // Set last, because this state is what tells OnIdle that the id, URL, cache and callback are in
  // place.
  m_state = kStarted;
  return true;
}

void CFileDownloaderThread::Stop() {
  // Set before waiting for the lock, so the worker can see it even while a report holds the lock.
  // When a listener cancels from inside its own report, the recursive lock lets the same thread
  // through.
  m_cancelled = true;
  // Waits for a report that is running, so that none reaches the downloader afterwards.
  std::lock_guard lock(m_callbackLock);
  m_callback = nullptr;
}

void CFileDownloaderThread::Cancel() {
  Stop();
  // The request belongs to the worker's thread: only the worker may end it.
  const boost::weak_ptr<CFileDownloaderThread> weak = m_self;
  // The task holds only a weak link, so it does nothing if the worker has gone by the time it
  // runs.
  plat::PostTask(m_nThreadID, [weak] {
    if (const auto self = weak.lock()) self->CancelOnOwnThread();
  });
}

void CFileDownloaderThread::SetProxy(const CString& proxy, bool isAutoConfig) {
  {
    std::lock_guard lock(m_proxyLock);
    m_proxy = proxy;
    m_proxyIsAutoConfig = isAutoConfig;
  }
  // The value is stored before the task is posted. If no request exists when the task runs, it
  // does nothing, and StartRequest picks the stored value up later.
  const boost::weak_ptr<CFileDownloaderThread> weak = m_self;
  plat::PostTask(m_nThreadID, [weak] {
    const auto self = weak.lock();
    if (!self || !self->m_request) return;
    std::lock_guard lock(self->m_proxyLock);
    self->m_request->SetProxy(self->m_proxy.GetString(), self->m_proxyIsAutoConfig);
  });
}

boost::shared_ptr<CSimpleRequestListenerFeedBack> CFileDownloaderThread::GetSharedListener() { return m_self.lock(); }

BOOL CFileDownloaderThread::OnIdle(LONG) {
  if (m_state.load() == kStarted) {
    if (m_cancelled.load()) {
      m_state = kDone;
    } else {
      m_state = kCheckingCache;
      CheckCache();
    }
  }
  // The steps that end a download only set kDone; the thread's message loop is ended here, on the
  // idle pass that follows.
  if (m_state.load() == kDone) plat::PostQuitMessage(0);
  // Otherwise the request's calls arrive as posted tasks, which wake the thread: nothing to poll.
  return FALSE;
}

int CFileDownloaderThread::ExitInstance() {
  m_request.reset();  // its transfers belong to this thread
  return CWinThread::ExitInstance();
}

void CFileDownloaderThread::Delete() {
  --s_running;
  // The last reference may be this one: nothing of the object is touched after it goes.
  const boost::shared_ptr<CFileDownloaderThread> self = std::move(m_keepAlive);
}

void CFileDownloaderThread::CancelOnOwnThread() {
  if (m_state.load() == kDownloading && m_request) {
    m_request->Cancel(m_requestId);
    // With the id at 0, a late completion or progress call for the cancelled request is ignored.
    m_requestId = 0;
  }
  m_state = kDone;
}

void CFileDownloaderThread::CheckCache() {
  CFileCacheInfo info;
  if (m_cache && m_cache->Lookup(m_url, info)) {
    const std::int64_t age = static_cast<std::int64_t>(GetTimeMs64()) - info.dbupdate_time;
    // An entry stamped in the future (the clock was set back) proves nothing: fetch it again.
    if (age >= 0 && age <= kFreshMs) {
      m_path = info.path;
      m_state = kFinishing;
      Finish();
      return;
    }
  }
  // Finish takes a non-empty path as success, so it must be empty until a store succeeds. An
  // expired copy is therefore not used as a fallback when the download fails.
  m_path.Empty();
  m_state = kCacheMiss;
  if (m_cancelled.load()) {
    m_state = kDone;
    return;
  }
  StartRequest();
}

void CFileDownloaderThread::StartRequest() {
  m_fromNetwork = true;
  m_requestId = 0;
  m_request = std::make_unique<CSimpleRequest>(GetSharedListener());
  {
    std::lock_guard lock(m_proxyLock);
    if (!m_proxy.IsEmpty()) m_request->SetProxy(m_proxy.GetString(), m_proxyIsAutoConfig);
  }
  const LONG requestId = NextRequestId();
  // The id and state are set before Send, so a call arriving while Send is still running already
  // matches.
  m_requestId = requestId;
  m_state = kDownloading;
  // A request that did not start gets no completion call, so the failure is reported here, with
  // m_result still E_FAIL and m_status still 0.
  if (m_request->Send(requestId, m_url.GetString(), nullptr, 0, nullptr) != requestId) {
    m_requestId = 0;
    m_state = kFinishing;
    Finish();
  }
}

void CFileDownloaderThread::OnSimpleConnectionCompleted(LONG requestId, LONG responseCode, HRESULT result,
                                                        std::unique_ptr<BYTE[]> body, ULONG length) {
  if (requestId == 0 || requestId != m_requestId) return;
  m_result = result;
  m_status = responseCode;
  // Checked before anything is stored, so a download cancelled by now leaves no file and makes no
  // report.
  if (m_cancelled.load()) {
    m_state = kDone;  // nobody wants the file any more
  } else if (SUCCEEDED(result) && body && length > 0) {
    m_completedAt = static_cast<std::int64_t>(GetTimeMs64());
    m_state = kStoring;
    StoreAndFinish(body.get(), length);
  } else {
    // Reached on a failed result and also on a successful one without any bytes. The path is still
    // empty, so Finish reports a failure.
    m_state = kFinishing;
    Finish();
  }
}

void CFileDownloaderThread::OnSimpleConnectionProgress(LONG requestId, ULONG progress, ULONG progressMax,
                                                       ULONG statusCode, const wchar_t* statusText) {
  if (requestId == 0 || requestId != m_requestId) return;
  std::lock_guard lock(m_callbackLock);
  if (m_callback) m_callback->OnProgress(m_url, m_id, progress, progressMax, statusCode, CString(statusText));
}

// When the store fails, the path stays empty and the listener hears of a failure, although the
// result and status passed along are those of the completed request.
void CFileDownloaderThread::StoreAndFinish(const BYTE* data, ULONG length) {
  CFileCacheInfo info;
  if (m_cache && m_cache->Store(data, length, m_url, m_completedAt, info)) {
    m_path = info.path;
  } else {
    m_fromNetwork = false;
  }
  m_state = kFinishing;
  Finish();
}

void CFileDownloaderThread::Finish() {
  {
    // Held for the whole report, so that Stop, called from another thread, returns only after the
    // listener has been served.
    std::lock_guard lock(m_callbackLock);
    if (m_callback) {
      if (!m_path.IsEmpty()) {
        m_callback->OnComplete(m_path, m_url, m_id, !m_fromNetwork);
      } else {
        m_callback->OnFailed(m_url, m_id, m_result, m_status);
      }
    }
  }
  m_state = kDone;
}

// ---- the downloader ----

CFileDownloader::~CFileDownloader() {
  {
    std::lock_guard lock(m_lock);
    // Active workers join those already waiting to be reaped, so the forced pass below reaches
    // both. The lock is given up first because ReapThreads takes it again and it is not recursive.
    for (auto& [url, data] : m_active) m_reap.push_back(data.thread);
    m_active.clear();
  }
  ReapThreads(true);
}

bool CFileDownloader::StartDownload(const CString& url, const boost::shared_ptr<CFileDownloaderCallback>& listener) {
  // Each start sweeps out workers that have ended, so finished ones do not pile up on the reap
  // list.
  ReapThreads(false);
  if (url.IsEmpty() || !listener) return false;
  {
    std::lock_guard lock(m_lock);
    if (m_active.count(url)) return false;
  }
  const boost::shared_ptr<CFileDownloaderThread> thread = CFileDownloaderThread::Create();
  if (!thread->Begin()) return false;
  LONG id = 0;
  CString proxy;
  bool isAutoConfig = false;
  {
    std::lock_guard lock(m_lock);
    id = ++m_counter;
    proxy = m_proxy;
    isAutoConfig = m_proxyIsAutoConfig;
  }
  // Outside the lock: a worker takes its own locks before this one, never after.
  thread->SetProxy(proxy, isAutoConfig);
  // The result needs no check: the worker is new and idle, the URL was found non-empty above and
  // the callback is this object.
  thread->Start(id, url, this);
  {
    // Entered before the worker runs, so that even its quickest report finds the download.
    std::lock_guard lock(m_lock);
    DownloadData& data = m_active[url];
    data.listener = listener;
    data.thread = thread;
    data.id = id;
  }
  thread->Resume();
  return true;
}

void CFileDownloader::CancelDownload(const CString& url) {
  boost::shared_ptr<CFileDownloaderThread> thread;
  {
    std::lock_guard lock(m_lock);
    const auto it = m_active.find(url);
    if (it == m_active.end()) return;
    thread = it->second.thread;
    // The entry leaves the active list before the worker is told, so a report arriving in the
    // meantime finds no download and the listener stays silent.
    m_reap.push_back(thread);
    m_active.erase(it);
  }
  // Outside the lock: the cancel waits for a report in progress, which takes the lock.
  thread->Cancel();
}

void CFileDownloader::CancelAll() {
  std::vector<boost::shared_ptr<CFileDownloaderThread>> threads;
  {
    std::lock_guard lock(m_lock);
    for (auto& [url, data] : m_active) {
      threads.push_back(data.thread);
      m_reap.push_back(data.thread);
    }
    m_active.clear();
  }
  for (const auto& thread : threads) thread->Cancel();
}

void CFileDownloader::ReapThreads(bool force) {
  std::vector<boost::shared_ptr<CFileDownloaderThread>> ended;  // let go of outside the lock
  std::vector<boost::shared_ptr<CFileDownloaderThread>> running;
  {
    std::lock_guard lock(m_lock);
    for (auto it = m_reap.begin(); it != m_reap.end();) {
      DWORD code = 0;
      // A handle whose exit code cannot be read counts as running, so without `force` that worker
      // stays on the list for a later pass.
      const bool hasEnded = plat::GetExitCodeThread((*it)->m_hThread, &code) && code != STILL_ACTIVE;
      if (hasEnded || force) {
        (hasEnded ? ended : running).push_back(*it);
        it = m_reap.erase(it);
      } else {
        ++it;
      }
    }
  }
  // A worker still running keeps itself alive and ends by itself; nothing waits for it.
  for (const auto& thread : running) thread->Stop();
}

void CFileDownloader::SetProxy(const wchar_t* proxy, bool isAutoConfig) {
  std::vector<boost::shared_ptr<CFileDownloaderThread>> threads;
  CString text(proxy);
  {
    std::lock_guard lock(m_lock);
    m_proxy = text;
    m_proxyIsAutoConfig = isAutoConfig;
    // The workers are copied out so that their own locks are taken only after this one is
    // released. The shared pointers keep them alive even if a download ends meanwhile.
    for (auto& [url, data] : m_active) threads.push_back(data.thread);
  }
  for (const auto& thread : threads) thread->SetProxy(text, isAutoConfig);
}

boost::shared_ptr<CFileDownloaderCallback> CFileDownloader::TakeEnded(const CString& url, LONG id) {
  std::lock_guard lock(m_lock);
  const auto it = m_active.find(url);
  // The id tells apart successive downloads of one URL: if download 5 was cancelled and the URL
  // started again as 6, a report carrying 5 is dropped and the entry of 6 stays.
  if (it == m_active.end() || it->second.id != id) return {};
  m_reap.push_back(it->second.thread);
  boost::shared_ptr<CFileDownloaderCallback> listener = it->second.listener.lock();
  // Removed before the listener is called, so that a new download of the same URL is not refused
  // as already running. This happens even when the listener no longer exists.
  m_active.erase(it);
  return listener;
}

void CFileDownloader::OnComplete(const CString& path, const CString& url, LONG id, bool) {
  if (const auto listener = TakeEnded(url, id)) listener->OnDownloadComplete(path, url);
}

void CFileDownloader::OnFailed(const CString& url, LONG id, HRESULT result, LONG status) {
  if (const auto listener = TakeEnded(url, id)) listener->OnDownloadFailed(url, result, status);
}

void CFileDownloader::OnProgress(const CString& url, LONG id, ULONG progress, ULONG progressMax, ULONG statusCode,
                                 const CString& statusText) {
  boost::shared_ptr<CFileDownloaderCallback> listener;
  {
    std::lock_guard lock(m_lock);
    const auto it = m_active.find(url);
    if (it == m_active.end() || it->second.id != id) return;
    listener = it->second.listener.lock();
  }
  // Called without the downloader's lock, because a listener may cancel its download from here and
  // CancelDownload takes that lock.
  if (listener) listener->OnDownloadProgress(progress, progressMax, statusCode, statusText);
}

}  // namespace Vekra
