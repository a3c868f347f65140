// Background music of villages: the jukeboxes with their downloaded tracks, the music manager
// that knows the current jukebox, and the starter that plays one track after the other through
// the world's music player.
//
// The downloader reports on its worker threads; a jukebox hands each report to the
// user-interface thread (the thread that made it) and changes its tracks only there, so the
// player's reads need no lock. A report for a jukebox destroyed meanwhile is dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/singleton.h"
#include "net/file_downloader.h"
#include "platform/text/cstring.h"

class CAudioGraphPlayer;

namespace Vekra {

struct CJukeBoxTrack {
  CString url;
  std::int32_t sortKey = 0;
  std::int32_t index = 0;
  CString localFile;
  bool done = false;
  bool downloading = false;
  bool hasFile = false;
};

class CJukeBox : public CFileDownloaderCallback, public boost::enable_shared_from_this<CJukeBox> {
public:
  explicit CJukeBox(std::uint32_t id);
  ~CJukeBox() override;
  CJukeBox(const CJukeBox&) = delete;
  CJukeBox& operator=(const CJukeBox&) = delete;

  void AddTrack(const CString& url, std::int32_t sortKey);
  // 0: track order; 1: keyed tracks by key (the last added of a key), then the unkeyed ones.
  void SetPlayOrder(int mode);
  void Restart();
  void DownloadNext();
  // On a download thread or the user-interface thread.
  void OnDownloadComplete(const CString& path, const CString& url) override;
  void OnDownloadFailed(const CString& url, HRESULT result, LONG status) override;
  // The next track with a file in play order; false when there is none (without `wrap`, none
  // before the end).
  bool NextTrack(bool wrap, CString* localFile);
  // A file the player could not play: its track no longer counts as having one.
  void MarkUnplayable(const CString& localFile);
  void Clear();

  std::uint32_t GetId() const { return m_id; }
  const std::vector<std::unique_ptr<CJukeBoxTrack>>& GetTracks() const { return m_tracks; }
  const std::vector<std::int32_t>& GetPlayOrder() const { return m_playOrder; }
  std::int32_t GetPosition() const { return m_position; }
  std::int32_t GetAvailableCount() const { return m_availableCount; }
  std::int32_t GetDoneCount() const { return m_doneCount; }
  bool IsAllDone() const { return m_allDone; }

protected:
  // The downloader's side; tests answer these themselves.
  virtual bool RequestDownload(const CString& url);
  virtual void CancelDownload(const CString& url);

private:
  template <class Apply>
  void OnUserInterfaceThread(Apply apply);
  void ApplyComplete(const CString& path, const CString& url);
  void ApplyFailed(const CString& url);
  void AfterDownload();

  std::vector<std::unique_ptr<CJukeBoxTrack>> m_tracks;
  std::vector<std::int32_t> m_playOrder;
  std::uint32_t m_id;
  std::int32_t m_position = 0;
  std::int32_t m_availableCount = 0;
  std::int32_t m_doneCount = 0;
  bool m_allDone = false;
  DWORD m_userInterfaceThread;
};

class CMusicMgr : public CTVekSingleton<CMusicMgr> {
public:
  // Makes the jukeboxes that SelectJukeBox creates; tests give their own.
  using JukeBoxFactory = boost::shared_ptr<CJukeBox> (*)(std::uint32_t id);

  CMusicMgr() = default;
  ~CMusicMgr() override { Clear(); }

  void SelectJukeBox(std::uint32_t id);
  void RemoveJukeBox(std::uint32_t id);
  bool AddTrack(const CString& url, std::int32_t sortKey);
  void SetPlayOrder(int mode);
  void StartAll();
  bool GetCurrentJukeBox(boost::weak_ptr<CJukeBox>* out) const;
  void Clear();

  void SetJukeBoxFactory(JukeBoxFactory factory) { m_factory = factory; }
  std::size_t GetJukeBoxCount() const { return m_jukeBoxes.size(); }

private:
  std::map<std::uint32_t, boost::shared_ptr<CJukeBox>> m_jukeBoxes;
  boost::weak_ptr<CJukeBox> m_current;
  JukeBoxFactory m_factory = nullptr;
};

}  // namespace Vekra

class CJukeBoxStarter : public CTVekSingleton<CJukeBoxStarter> {
public:
  // Listens for "JukeBoxFileAvailable".
  CJukeBoxStarter();
  ~CJukeBoxStarter() override;

  void PlayNext();
  void Tick(float elapsed);
  void Stop();

  bool IsPlaying() const { return m_playing; }
  float GetTimeLeft() const { return m_timeLeft; }

private:
  float m_timeLeft = 0;
  bool m_playing = false;
};
