/*
 * Collects tracks into jukeboxes, downloads them step by step and plays the files that arrive.
 * StartAll restarts the jukeboxes, and each applied download report leads through AfterDownload to
 * the next request. When a jukebox gets its first file, it posts JukeBoxFileAvailable, and the
 * starter answers with PlayNext. From then on Tick counts the track's time down and asks for the
 * next one. The manager's map owns the jukeboxes, while the current one is held weakly, so tracks
 * can be added only after SelectJukeBox.
 */
#include "city/background_music.h"

#include <algorithm>
#include <utility>

#include <boost/make_shared.hpp>

#include "city/media_players.h"
#include "city/world.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "platform/thread/message_loop.h"

namespace Vekra {

// ---- CJukeBox ----

CJukeBox::CJukeBox(std::uint32_t id) : m_id(id), m_userInterfaceThread(plat::GetCurrentThreadId()) {}

// Clear cancels through a virtual call, which in a destructor resolves to this class's
// CancelDownload and not to an override.
CJukeBox::~CJukeBox() { Clear(); }

void CJukeBox::AddTrack(const CString& url, std::int32_t sortKey) {
  auto track = std::make_unique<CJukeBoxTrack>();
  track->url = url;
  track->sortKey = sortKey;
  // The index is the track's place in m_tracks, and m_playOrder refers to tracks by it. A track
  // added after SetPlayOrder(1) simply goes last until the order is set again.
  track->index = static_cast<std::int32_t>(m_tracks.size());
  m_playOrder.push_back(track->index);
  m_tracks.push_back(std::move(track));
}

void CJukeBox::SetPlayOrder(int mode) {
  if (mode == 0) {
    m_playOrder.clear();
    for (const auto& track : m_tracks) m_playOrder.push_back(track->index);
  } else if (mode == 1) {
    // The map sorts by key. Tracks 0 to 3 with keys 5, 0, 2, 5 give the order 2, 3, 1: track 0
    // lost key 5 to track 3 and is neither downloaded nor played in this order.
    std::map<std::int32_t, std::int32_t> keyed;  // a later track of a key replaces the earlier
    std::vector<std::int32_t> unkeyed;
    for (const auto& track : m_tracks) {
      if (track->sortKey != 0)
        keyed[track->sortKey] = track->index;
      else
        unkeyed.push_back(track->index);
    }
    m_playOrder.clear();
    for (const auto& [key, index] : keyed) m_playOrder.push_back(index);
    m_playOrder.insert(m_playOrder.end(), unkeyed.begin(), unkeyed.end());
  }
}

void CJukeBox::Restart() {
  // The reader that made the jukebox may run on a worker thread that is gone by the time the
  // downloads report; the thread that starts them is the one to hear them.
  m_userInterfaceThread = plat::GetCurrentThreadId();
  // localFile is left as it is: if the new download fails, ApplyFailed falls back on the file of
  // an earlier run.
  m_allDone = false;
  m_position = 0;
  m_availableCount = 0;
  m_doneCount = 0;
  for (auto& track : m_tracks) {
    track->done = false;
    track->downloading = false;
    track->hasFile = false;
  }
  DownloadNext();
}

bool CJukeBox::RequestDownload(const CString& url) {
  // shared_from_this needs a jukebox that a shared_ptr already owns, so one made on the stack
  // cannot request downloads.
  return CFileDownloader::GetInstance()->StartDownload(url, shared_from_this());
}

void CJukeBox::CancelDownload(const CString& url) { CFileDownloader::GetInstance()->CancelDownload(url); }

// Starts at most one new download per call. A track whose request is refused counts as done
// without a file, and the walk goes on to the next.
void CJukeBox::DownloadNext() {
  bool pending = false;
  for (const std::int32_t index : m_playOrder) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_tracks.size())) continue;
    CJukeBoxTrack& track = *m_tracks[static_cast<std::size_t>(index)];
    if (track.done) continue;
    if (track.downloading) {
      pending = true;
      continue;
    }
    if (RequestDownload(track.url)) {
      track.downloading = true;
      return;
    }
    track.done = true;
    ++m_doneCount;
  }
  // Reached when nothing in the play order is left to request. Tracks outside the order are not
  // marked done, so this line, not the check in AfterDownload, ends such a run.
  if (!pending) m_allDone = true;
}

template <class Apply>
void CJukeBox::OnUserInterfaceThread(Apply apply) {
  if (plat::GetCurrentThreadId() == m_userInterfaceThread) {
    apply(*this);
    return;
  }
  // A weak pointer, so that a queued report does not keep a removed jukebox alive.
  boost::weak_ptr<CJukeBox> weak = weak_from_this();
  // Without a queue (the program is ending) the report is dropped.
  (void)plat::PostTask(m_userInterfaceThread, [weak, apply]() mutable {
    // The locked pointer holds the jukebox for as long as the report is being applied.
    if (const boost::shared_ptr<CJukeBox> self = weak.lock()) apply(*self);
  });
}

void CJukeBox::OnDownloadComplete(const CString& path, const CString& url) {
  // Path and URL are captured by value, because the references may be gone when a posted task
  // runs.
  OnUserInterfaceThread([path, url](CJukeBox& box) { box.ApplyComplete(path, url); });
}

void CJukeBox::OnDownloadFailed(const CString& url, HRESULT /*result*/, LONG /*status*/) {
  OnUserInterfaceThread([url](CJukeBox& box) { box.ApplyFailed(url); });
}

void CJukeBox::ApplyComplete(const CString& path, const CString& url) {
  // Taken before the tracks change, so the event goes out only on the step from no file to some
  // file. Later files do not interrupt the track that is playing.
  const bool hadFile = std::any_of(m_tracks.begin(), m_tracks.end(), [](const auto& t) { return t->hasFile; });
  for (auto& track : m_tracks) {
    if (track->url != url) continue;
    // A repeated report of a track counts it once.
    if (!track->done) ++m_doneCount;
    // Both counts compare with the old hasFile, so they come before it is overwritten. A first
    // path adds one, the same report again adds nothing, and a later empty path takes one off.
    if (!track->hasFile && !path.IsEmpty()) ++m_availableCount;
    if (track->hasFile && path.IsEmpty() && m_availableCount > 0) --m_availableCount;
    track->localFile = path;
    track->hasFile = !path.IsEmpty();
    track->done = true;
    track->downloading = false;
  }
  AfterDownload();
  const bool hasFile = std::any_of(m_tracks.begin(), m_tracks.end(), [](const auto& t) { return t->hasFile; });
  if (!hadFile && hasFile) CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(JukeBoxFileAvailable), 0);
}

void CJukeBox::ApplyFailed(const CString& url) {
  for (auto& track : m_tracks) {
    if (track->url != url) continue;
    if (!track->done) ++m_doneCount;
    track->done = true;
    track->downloading = false;
    const bool hasFile = !track->localFile.IsEmpty();
    if (hasFile && !track->hasFile) ++m_availableCount;
    track->hasFile = hasFile;
  }
  AfterDownload();
}

void CJukeBox::AfterDownload() {
  if (std::all_of(m_tracks.begin(), m_tracks.end(), [](const auto& t) { return t->done; }))
    m_allDone = true;
  else
    DownloadNext();
}

bool CJukeBox::NextTrack(bool wrap, CString* localFile) {
  // m_position counts from 1, and 0 means before the first track. With the order {2, 0} and a file
  // only for track 0, a call from position 0 skips track 2 and returns track 0 at position 2.
  if (m_playOrder.empty() || m_tracks.empty()) return false;
  const auto count = static_cast<std::int32_t>(m_playOrder.size());
  // One pass over the play order at most: the position may start at 0, which a wrapping walk
  // never comes back to.
  for (std::int32_t step = 0; step < count; ++step) {
    if (m_position < count)
      ++m_position;
    else if (wrap)
      m_position = 1;
    else
      return false;
    const std::int32_t index = m_playOrder[static_cast<std::size_t>(m_position - 1)];
    if (index >= 0 && index < static_cast<std::int32_t>(m_tracks.size()) &&
        m_tracks[static_cast<std::size_t>(index)]->hasFile) {
      if (localFile != nullptr) *localFile = m_tracks[static_cast<std::size_t>(index)]->localFile;
      return true;
    }
  }
  return false;
}

void CJukeBox::MarkUnplayable(const CString& localFile) {
  for (auto& track : m_tracks) {
    if (!track->hasFile || track->localFile != localFile) continue;
    track->hasFile = false;
    if (m_availableCount > 0) --m_availableCount;
  }
}

void CJukeBox::Clear() {
  // The URLs are read from the tracks, so the cancelling has to come before the tracks are
  // destroyed.
  for (auto& track : m_tracks)
    if (track->downloading) CancelDownload(track->url);
  m_tracks.clear();
  m_playOrder.clear();
  m_position = 0;
  m_availableCount = 0;
  m_doneCount = 0;
  m_allDone = false;
}

// ---- CMusicMgr ----

void CMusicMgr::SelectJukeBox(std::uint32_t id) {
  // Id 0 picks the jukebox with the lowest id and creates none, so with an empty map there is no
  // current jukebox afterwards.
  m_current.reset();
  if (const auto found = m_jukeBoxes.find(id); found != m_jukeBoxes.end()) {
    m_current = found->second;
    return;
  }
  if (id == 0) {
    if (!m_jukeBoxes.empty()) m_current = m_jukeBoxes.begin()->second;
    return;
  }
  boost::shared_ptr<CJukeBox> box = m_factory ? m_factory(id) : boost::make_shared<CJukeBox>(id);
  m_jukeBoxes[id] = box;
  m_current = box;
}

void CMusicMgr::RemoveJukeBox(std::uint32_t id) {
  // Without the reset, a jukebox that someone still holds would stay current after leaving the
  // map.
  if (const boost::shared_ptr<CJukeBox> current = m_current.lock(); current && current->GetId() == id)
    m_current.reset();
  m_jukeBoxes.erase(id);
}

bool CMusicMgr::AddTrack(const CString& url, std::int32_t sortKey) {
  const boost::shared_ptr<CJukeBox> current = m_current.lock();
  if (!current) return false;
  current->AddTrack(url, sortKey);
  return true;
}

void CMusicMgr::SetPlayOrder(int mode) {
  if (const boost::shared_ptr<CJukeBox> current = m_current.lock()) current->SetPlayOrder(mode);
}

void CMusicMgr::StartAll() {
  for (auto& [id, box] : m_jukeBoxes) box->Restart();
}

bool CMusicMgr::GetCurrentJukeBox(boost::weak_ptr<CJukeBox>* out) const {
  if (m_current.expired()) return false;
  if (out != nullptr) *out = m_current;
  return true;
}

void CMusicMgr::Clear() {
  m_current.reset();
  m_jukeBoxes.clear();
}

}  // namespace Vekra

// ---- CJukeBoxStarter ----

namespace {

void OnJukeBoxFileAvailable(Vekra::CHLEvent* /*event*/) { CJukeBoxStarter::GetInstance()->PlayNext(); }

CAudioGraphPlayer& MusicPlayer() { return C3DWorld::GetInstance()->GetAudioPlayer(); }

}  // namespace

CJukeBoxStarter::CJukeBoxStarter() {
  Vekra::CHLEventsMgr::GetInstance()->AddListener(&OnJukeBoxFileAvailable, Vekra::JukeBoxFileAvailable);
}

CJukeBoxStarter::~CJukeBoxStarter() {
  if (Vekra::CHLEventsMgr::HasInstance()) Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&OnJukeBoxFileAvailable);
}

void CJukeBoxStarter::PlayNext() {
  boost::weak_ptr<Vekra::CJukeBox> weak;
  if (!Vekra::CMusicMgr::GetInstance()->GetCurrentJukeBox(&weak)) return;
  const boost::shared_ptr<Vekra::CJukeBox> box = weak.lock();
  if (!box) return;
  // Without sound nothing can play, and the tracks keep their files for when it can.
  if (!IsAudioEnabled()) {
    m_playing = false;
    return;
  }
  CAudioGraphPlayer& player = MusicPlayer();
  CString file;
  // Wrapping makes the music repeat. The loop ends because each file that fails loses its hasFile
  // mark, until NextTrack finds none.
  while (box->NextTrack(true, &file)) {
    player.Stop();
    if (player.Play(file.GetString())) {
      m_timeLeft = player.GetDuration();
      m_playing = true;
      return;
    }
    // A file that cannot be played is skipped from now on, so a jukebox whose files all fail
    // falls silent instead of trying again every frame.
    box->MarkUnplayable(file);
  }
  m_playing = false;
}

void CJukeBoxStarter::Tick(float elapsed) {
  if (!m_playing) return;
  // With 0.5 left and 0.016 elapsed, 0.484 remains. Once the rest is no larger than the elapsed
  // time the next track starts, and the difference is not carried over.
  if (m_timeLeft > elapsed)
    m_timeLeft -= elapsed;
  else
    PlayNext();
}

void CJukeBoxStarter::Stop() {
  // The jukebox keeps its position, so a later PlayNext goes on with the following track.
  MusicPlayer().Stop();
  m_playing = false;
}
