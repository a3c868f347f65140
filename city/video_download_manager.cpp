/*
 * CVideoRequest is a set of fields behind one mutex, through which threads pass a play request and
 * its state. CVideoDownloadManager tracks a single download: StartDownload records it and asks the
 * downloader, and the reports that come back are matched to the record by URL before it is
 * cleared. Their effects reach the listener through Post, which runs them on the user-interface
 * thread. The manager's lock is never held while the downloader or the listener is called, which
 * avoids deadlock.
 */
#include "city/video_download_manager.h"

#include <utility>

#include "platform/thread/message_loop.h"

// ---- CVideoRequest ----

void CVideoRequest::Set(bool loop, std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry,
                        const CString& file, std::int32_t delay) {
  // All fields change under one lock, so a reader cannot see the new file with the old quad. The
  // result code is not touched; Reset is what returns it to kNotOpened.
  std::scoped_lock guard(m_lock);
  m_loop = loop;
  m_quadId = quadId;
  m_entry = entry;
  m_file = file;
  m_delay = delay;
  m_pending = true;
  m_opened = false;
  m_failed = false;
}

void CVideoRequest::Get(bool* loop, std::uint32_t* quadId, boost::shared_ptr<CQuadArea>* entry, CString* file) const {
  std::scoped_lock guard(m_lock);
  // Callers pass null for what they don't need. Values taken in one call belong to the same
  // request, which separate getter calls cannot promise.
  if (loop) *loop = m_loop;
  if (quadId) *quadId = m_quadId;
  if (entry) *entry = m_entry;
  if (file) *file = m_file;
}

void CVideoRequest::Reset() {
  std::scoped_lock guard(m_lock);
  m_pending = m_loop = m_opened = m_failed = false;
  m_delay = 0;
  m_quadId = 0;
  m_entry.reset();
  m_file.Empty();
  m_resultCode = kNotOpened;
}

bool CVideoRequest::IsPending() const {
  std::scoped_lock guard(m_lock);
  return m_pending;
}

void CVideoRequest::ClearPending() {
  std::scoped_lock guard(m_lock);
  // Only the flag is dropped; the quad, entry and file stay readable for whoever took the request.
  m_pending = false;
}

bool CVideoRequest::IsOpened() const {
  std::scoped_lock guard(m_lock);
  return m_opened;
}

void CVideoRequest::SetOpened(bool opened) {
  std::scoped_lock guard(m_lock);
  m_opened = opened;
}

bool CVideoRequest::IsFailed() const {
  std::scoped_lock guard(m_lock);
  return m_failed;
}

void CVideoRequest::SetFailed(bool failed) {
  std::scoped_lock guard(m_lock);
  m_failed = failed;
}

std::int32_t CVideoRequest::GetResultCode() const {
  std::scoped_lock guard(m_lock);
  return m_resultCode;
}

void CVideoRequest::SetResultCode(std::int32_t code) {
  std::scoped_lock guard(m_lock);
  m_resultCode = code;
}

void CVideoRequest::CountDown() {
  std::scoped_lock guard(m_lock);
  if (m_delay > 0) --m_delay;
}

std::int32_t CVideoRequest::GetDelay() const {
  std::scoped_lock guard(m_lock);
  return m_delay;
}

CString CVideoRequest::GetFile() const {
  std::scoped_lock guard(m_lock);
  return m_file;
}

// ---- CVideoDownloadManager ----

CVideoDownloadManager::CVideoDownloadManager(std::weak_ptr<CVideoDownloadListener> listener)
    : m_listener(std::move(listener)), m_userInterfaceThread(plat::GetCurrentThreadId()) {}

bool CVideoDownloadManager::RequestDownload(const CString& url) {
  // shared_from_this needs the manager to be owned by a boost::shared_ptr already, so a download
  // cannot be started from a constructor or on a stack object.
  return Vekra::CFileDownloader::GetInstance()->StartDownload(url, shared_from_this());
}

void CVideoDownloadManager::CancelUrl(const CString& url) { Vekra::CFileDownloader::GetInstance()->CancelDownload(url); }

template <class Apply>
void CVideoDownloadManager::Post(Apply apply) {
  // The task captures a copy of the weak pointer and not `this`, so it may run after the manager
  // is gone.
  std::weak_ptr<CVideoDownloadListener> listener = m_listener;
  auto run = [listener, apply]() mutable {
    if (const std::shared_ptr<CVideoDownloadListener> target = listener.lock()) apply(*target);
  };
  // On the user-interface thread the effect runs before Post returns, so callers must have
  // released m_lock: the listener may call straight back into the manager.
  if (plat::GetCurrentThreadId() == m_userInterfaceThread) {
    run();
    return;
  }
  // Without a queue (the program is ending) the effect is dropped.
  (void)plat::PostTask(m_userInterfaceThread, std::move(run));
}

// The caller must hold m_lock. The byte counts are kept, so they can still be read after the
// download ends.
void CVideoDownloadManager::ClearLocked() {
  m_downloading = false;
  m_url.Empty();
  m_quadId = 0;
  m_entry.reset();
}

void CVideoDownloadManager::StartDownload(const CString& url, std::uint32_t quadId,
                                          const boost::shared_ptr<CQuadArea>& entry) {
  if (url.IsEmpty() || quadId == 0 || !entry) return;
  CancelDownload();
  {
    std::scoped_lock guard(m_lock);
    m_downloading = true;
    m_url = url;
    m_quadId = quadId;
    m_entry = entry;
    m_bytesDone = 0;
    m_bytesTotal = 0;
  }
  // Asked without the lock: the downloader reports under its own lock, and a report takes ours.
  if (RequestDownload(url)) return;
  // The lock was free during the request, so another download may have replaced this one; the
  // record is cleared only if it still holds the same entry and URL. The listener is not told of a
  // refused start.
  std::scoped_lock guard(m_lock);
  if (m_downloading && m_entry == entry && m_url == url) ClearLocked();
}

void CVideoDownloadManager::CancelDownload() {
  CString url;
  {
    std::scoped_lock guard(m_lock);
    if (!m_downloading) return;
    url = m_url;
    // The record is cleared before the downloader is asked to cancel, so a report arriving
    // meanwhile finds no download and is ignored.
    ClearLocked();
  }
  CancelUrl(url);
}

// Each report settles the record under the lock and hands its effect on after releasing it, so
// a listener may start the next download from the effect.
void CVideoDownloadManager::OnDownloadComplete(const CString& path, const CString& url) {
  boost::shared_ptr<CQuadArea> entry;
  std::uint32_t quadId = 0;
  {
    std::scoped_lock guard(m_lock);
    // Drops reports for a download that was cancelled or replaced; the URLs are compared without
    // regard to case.
    if (!m_downloading || m_url.CompareNoCase(url.GetString()) != 0) return;
    // Copied out first, because ClearLocked resets both fields.
    entry = m_entry;
    quadId = m_quadId;
    ClearLocked();
  }
  if (entry)
    Post([quadId, entry, path](CVideoDownloadListener& target) { target.PlayDownloadedVideo(quadId, entry, path); });
}

void CVideoDownloadManager::OnDownloadFailed(const CString& url, HRESULT /*result*/, LONG /*status*/) {
  boost::shared_ptr<CQuadArea> entry;
  {
    std::scoped_lock guard(m_lock);
    if (!m_downloading || m_url.CompareNoCase(url.GetString()) != 0) return;
    entry = m_entry;
    ClearLocked();
  }
  Post([entry](CVideoDownloadListener& target) { target.OnDownloadFailed(entry); });
}

void CVideoDownloadManager::OnDownloadProgress(ULONG progress, ULONG progressMax, ULONG /*statusCode*/,
                                               const CString& /*statusText*/) {
  {
    std::scoped_lock guard(m_lock);
    m_bytesDone = progress;
    m_bytesTotal = progressMax;
  }
  // A total of 0 gives no fraction and would divide by zero, so only the counts are stored.
  // Otherwise 50 of 200 bytes is passed on as 0.25.
  if (progressMax == 0) return;
  const float fraction = static_cast<float>(progress) / static_cast<float>(progressMax);
  Post([fraction](CVideoDownloadListener& target) { target.SetDownloadProgress(fraction); });
}

bool CVideoDownloadManager::IsDownloading() const {
  std::scoped_lock guard(m_lock);
  return m_downloading;
}

CString CVideoDownloadManager::GetUrl() const {
  std::scoped_lock guard(m_lock);
  return m_url;
}

ULONG CVideoDownloadManager::GetBytesDone() const {
  std::scoped_lock guard(m_lock);
  return m_bytesDone;
}

ULONG CVideoDownloadManager::GetBytesTotal() const {
  std::scoped_lock guard(m_lock);
  return m_bytesTotal;
}
