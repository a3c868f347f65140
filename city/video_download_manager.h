// CVideoRequest, the hand-over of a play request between the per-frame code, the downloads and
// the play thread; CVideoDownloadManager, which downloads a video that is played from a local
// file and tells the video quad manager when it has arrived, failed or progressed.
//
// The downloader reports on its worker threads. The download manager updates its own record
// under its lock and hands every effect on the quads to the user-interface thread (the thread
// that made it), holding its listener by weak pointer: a listener gone meanwhile hears nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/area_records.h"
#include "net/file_downloader.h"
#include "platform/text/cstring.h"

class CVideoRequest {
public:
  static constexpr std::int32_t kNotOpened = 12;

  void Set(bool loop, std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry, const CString& file,
           std::int32_t delay);
  void Get(bool* loop, std::uint32_t* quadId, boost::shared_ptr<CQuadArea>* entry, CString* file) const;
  void Reset();
  bool IsPending() const;
  void ClearPending();
  bool IsOpened() const;
  void SetOpened(bool opened);
  bool IsFailed() const;
  void SetFailed(bool failed);
  std::int32_t GetResultCode() const;
  void SetResultCode(std::int32_t code);
  // The delay minus one, not below 0.
  void CountDown();
  std::int32_t GetDelay() const;
  CString GetFile() const;

private:
  mutable std::mutex m_lock;
  bool m_pending = false;
  bool m_loop = false;
  bool m_opened = false;
  bool m_failed = false;
  std::int32_t m_delay = 0;
  std::uint32_t m_quadId = 0;
  boost::shared_ptr<CQuadArea> m_entry;
  CString m_file;
  std::int32_t m_resultCode = kNotOpened;
};

// What the download manager tells the video quad manager, on the user-interface thread.
class CVideoDownloadListener {
public:
  virtual ~CVideoDownloadListener() = default;
  virtual void PlayDownloadedVideo(std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry,
                                   const CString& file) = 0;
  virtual void OnDownloadFailed(const boost::shared_ptr<CQuadArea>& entry) = 0;
  virtual void SetDownloadProgress(float fraction) = 0;
};

class CVideoDownloadManager : public Vekra::CFileDownloaderCallback,
                              public boost::enable_shared_from_this<CVideoDownloadManager> {
public:
  explicit CVideoDownloadManager(std::weak_ptr<CVideoDownloadListener> listener);
  ~CVideoDownloadManager() override = default;
  CVideoDownloadManager(const CVideoDownloadManager&) = delete;
  CVideoDownloadManager& operator=(const CVideoDownloadManager&) = delete;

  // Nothing for an empty URL, quad 0 or no entry; a running download is cancelled first.
  void StartDownload(const CString& url, std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry);
  void CancelDownload();

  void OnDownloadComplete(const CString& path, const CString& url) override;
  void OnDownloadFailed(const CString& url, HRESULT result, LONG status) override;
  void OnDownloadProgress(ULONG progress, ULONG progressMax, ULONG statusCode, const CString& statusText) override;

  bool IsDownloading() const;
  CString GetUrl() const;
  ULONG GetBytesDone() const;
  ULONG GetBytesTotal() const;

protected:
  // The downloader's side; tests answer these themselves.
  virtual bool RequestDownload(const CString& url);
  virtual void CancelUrl(const CString& url);

private:
  template <class Apply>
  void Post(Apply apply);
  void ClearLocked();

  std::weak_ptr<CVideoDownloadListener> m_listener;
  DWORD m_userInterfaceThread;
  mutable std::mutex m_lock;
  CString m_url;
  bool m_downloading = false;
  std::uint32_t m_quadId = 0;
  boost::shared_ptr<CQuadArea> m_entry;
  ULONG m_bytesDone = 0;
  ULONG m_bytesTotal = 0;
};
