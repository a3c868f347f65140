// CVideoQuadManager: the video entries of the city's quads. An idle video entry shows a still
// picture on its rectangle, a failed one a failure picture; a click plays it on the quad (a
// loading picture with an animation and, for downloads, a progress bar, then the live video
// texture), with play, pause and replay buttons as further entries below it. One video plays at a
// time. CVideoLoadingAnimation swaps the textures of the loading picture; CVideoProgressBar draws
// the download's progress.
//
// Everything here runs on the user-interface thread except OnVideoOpened (the play thread) and
// what the downloads reach: the request (locked) and SetProgress.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "city/video_download_manager.h"
#include "core/area_records.h"
#include "core/singleton.h"
#include "engine/entity.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

class C3DMaterial;
class C3DObject;
class CVideoPlayThread;
struct CCityQuad;

// The controller's focus, as the video quads follow it.
struct CVideoFocusState {
  const CCityQuad* settledQuad = nullptr;  // the quad whose focus handling has completed
  bool moving = false;                     // the movement flag of the user-movement record
  int movementMode = 0;                    // 5 and 6: the video quads follow the focus quad
};

// What the manager reads of the main controller and the page table, above this library.
struct CVideoQuadHooks {
  // The controller's quad table; null for an unknown id.
  std::function<const CCityQuad*(std::uint32_t quadId)> findQuad;
  // The quad's page size in pixels (rendered, else requested); false when the page has none.
  std::function<bool(const CCityQuad& quad, std::uint32_t* width, std::uint32_t* height)> pageSize;
  std::function<CVideoFocusState()> focus;
};
void SetVideoQuadHooks(const CVideoQuadHooks& hooks);

// Picture kinds: the still pictures (texture ids of material manager 0) and the video itself.
enum class VideoPicture : int {
  kLoadingBackground = 0,
  kIdle = 1,
  kFailed = 2,
  kPlayButton = 3,
  kPauseButton = 4,
  kReplayButton = 5,
  kFiller = 6,
  kLoadingAnimation = 7,
  kVideo = 8,
};

class CVideoLoadingAnimation : public C3DVisibleEntity,
                               public boost::enable_shared_from_this<CVideoLoadingAnimation> {
public:
  CVideoLoadingAnimation() = default;
  ~CVideoLoadingAnimation() override;

  HRESULT PureFrameMove(float* elapsed, float* nextEvent) override;
  // The pure-list step on a plain elapsed time.
  void Update(float elapsed, float* nextEvent);

  void AddFrame(const boost::shared_ptr<C3DMaterial>& texture);
  // Shows `object` under `ownerKey` and changes its texture every `frameTime` seconds. Null only
  // restarts the timing.
  void Attach(const boost::shared_ptr<C3DObject>& object, std::uint32_t ownerKey, float frameTime);
  void Detach();

  std::size_t GetFrameCount() const { return m_frames.size(); }
  int GetFrameIndex() const { return m_frameIndex; }
  float GetTotalTime() const { return m_totalTime; }
  std::uint32_t GetItemId() const { return m_itemId; }
  bool IsRegistered() const { return m_pureId != 0; }
  boost::shared_ptr<CVideoLoadingAnimation> GetShared() { return shared_from_this(); }

private:
  std::vector<boost::weak_ptr<C3DMaterial>> m_frames;
  int m_frameIndex = 0;
  float m_frameTime = 1.0f;
  float m_accumulated = 0.0f;
  float m_totalTime = 0.0f;
  boost::weak_ptr<C3DObject> m_target;
  std::uint32_t m_itemId = 0;
  std::uint32_t m_ownerKey = 0;
  std::uint32_t m_pureId = 0;
};

class CVideoProgressBar {
public:
  CVideoProgressBar() = default;
  ~CVideoProgressBar() { Remove(); }
  CVideoProgressBar(const CVideoProgressBar&) = delete;
  CVideoProgressBar& operator=(const CVideoProgressBar&) = delete;

  void Init(const CVector3& normal, const CVector3& start, const CVector3& end,
            const boost::shared_ptr<C3DMaterial>& texture, std::uint32_t ownerKey);
  // Draws the bar up to the fraction (at most 1) when it differs from the stored one.
  void SetProgress(float fraction);
  void Remove();

  float GetProgress() const { return m_progress; }
  float GetLength() const { return m_length; }
  std::uint32_t GetItemId() const { return m_itemId; }
  std::uint32_t GetOwnerKey() const { return m_ownerKey; }
  boost::shared_ptr<C3DObject> GetObject() const { return m_target.lock(); }

private:
  boost::weak_ptr<C3DObject> m_target;
  boost::weak_ptr<C3DMaterial> m_texture;
  std::uint32_t m_itemId = 0;
  std::uint32_t m_ownerKey = 0;
  float m_progress = 0.0f;
  float m_length = 0.0f;
  CVector3 m_direction, m_normal, m_start, m_end;
};

class CVideoQuadManager : public CTVekSingleton<CVideoQuadManager> {
public:
  static constexpr int kPlaying = 0;
  static constexpr int kLoading = 1;
  static constexpr int kIdle = 2;

  CVideoQuadManager();
  ~CVideoQuadManager() override;
  CVideoQuadManager(const CVideoQuadManager&) = delete;
  CVideoQuadManager& operator=(const CVideoQuadManager&) = delete;

  // Once, from the main controller: the city's render-list key, the download manager and the
  // listener of "PlayQAVideo".
  void Init(std::uint32_t ownerKey);
  void DoPlayQAVideo(std::uint32_t quadId, int x, int y, int click, int playDefault);
  void FrameMove(HWND notifyWindow, const CCityQuad* focusQuad, float elapsed);
  void StopVideo();
  void Reset();

  // From the download manager (on this thread) and the play thread.
  void OnVideoDownloaded(std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry, const CString& file);
  void OnDownloadFailed(const boost::shared_ptr<CQuadArea>& entry);
  void SetProgress(float fraction);
  void OnVideoOpened(const std::wstring& file, bool success, int code);

  // The world's player.
  void Pause();
  void Resume();
  void Replay();
  // Acts on the playing file only: stops it, or pauses it at `position` (100 ns units).
  void ControlVideo(const CString& file, bool stop, LONGLONG position);

  // The tracked entries: by kind (1, 3 to 6), the other active ones, and queries.
  void StopVideosByKey(std::int32_t kind, bool all);
  void RemoveTrackedEntries(std::int32_t kind, bool force) { StopVideosByKey(kind, force); }
  void ResetOtherActiveEntries(const boost::shared_ptr<CQuadArea>& entry);
  bool IsTracked(const boost::shared_ptr<CQuadArea>& entry);
  static bool IsEntryActive(const boost::shared_ptr<CQuadArea>& entry) { return entry && entry->IsActive(); }

  // Parts of the frame, callable on their own.
  void PollRequest(HWND notifyWindow);
  void SetCurrentQuad(const CCityQuad* quad);
  void LoadQuadEntries(const CCityQuad& quad);
  void DrawEntryPicture(const boost::shared_ptr<CQuadArea>& entry);
  bool BuildPicture(C3DObject& object, const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry,
                    VideoPicture kind);
  bool BuildQuadGeometry(C3DObject& object, const CCityQuad* quad, VideoPicture kind, const CVector3 corners[4]);
  void PlayEntry(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry, const CString& file);
  void MarkLoading(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry);
  void MarkPlaying(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry);
  void MarkFailed(const boost::shared_ptr<CQuadArea>& entry);
  bool ShowDisplay(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry, VideoPicture kind);
  void ShowLoading(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry);
  void ShowLoadingOnce();
  void HideLoading();
  void DropLoading();
  void RemoveDisplay();
  void ShowProgressBar(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry);
  void ShowControls(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& video);
  void AddControlEntry(const boost::shared_ptr<CQuadArea>& video, std::int32_t kind, int left, int right, int top,
                       int bottom);
  void ControlAction(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& control);
  void RefreshEntries();

  // The same operations under their other names.
  void PlayDownloadedVideo(std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry, const CString& file) {
    OnVideoDownloaded(quadId, entry, file);
  }
  void StopOtherVideos(const boost::shared_ptr<CQuadArea>& entry) { ResetOtherActiveEntries(entry); }
  bool HasVideoEntry(const boost::shared_ptr<CQuadArea>& entry) { return IsTracked(entry); }
  void SetDownloadProgress(float fraction) { SetProgress(fraction); }
  void HideScreen() { DropLoading(); }
  void HideScreenIfShown() { HideLoading(); }

  int GetState() const { return m_state; }
  std::uint32_t GetCurrentQuadId() const { return m_currentQuadId; }
  std::uint32_t GetOwnerKey() const { return m_ownerKey; }
  std::uint32_t GetDisplayItemId() const { return m_displayItemId; }
  boost::shared_ptr<C3DObject> GetDisplayObject() const { return m_display.lock(); }
  bool IsLoadingShown() const { return m_loadingShown; }
  float GetProgress() const { return m_progress; }
  bool IsProgressPending() const { return m_progressPending; }
  const std::shared_ptr<CVideoRequest>& GetRequest() const { return m_request; }
  const boost::shared_ptr<CVideoLoadingAnimation>& GetLoadingAnimation() const { return m_loading; }
  const std::shared_ptr<CVideoProgressBar>& GetProgressBar() const { return m_progressBar; }
  const boost::shared_ptr<CVideoDownloadManager>& GetDownloadManager() const { return m_downloads; }
  CVideoPlayThread* GetPlayThread() const { return m_playThread.get(); }
  std::vector<boost::shared_ptr<CQuadArea>> GetTrackedEntries() const;

private:
  class DownloadListener;

  void Track(const boost::shared_ptr<CQuadArea>& entry);
  // The quad's area manager; null without one.
  static CQuadAreaMgr* AreaManagerOf(const CCityQuad* quad);

  boost::weak_ptr<C3DObject> m_display;
  std::uint32_t m_displayItemId = 0;
  std::uint32_t m_currentQuadId = 0;
  std::uint32_t m_ownerKey = 0;
  boost::shared_ptr<CVideoDownloadManager> m_downloads;
  std::shared_ptr<DownloadListener> m_downloadListener;
  std::vector<boost::weak_ptr<CQuadArea>> m_tracked;
  int m_state = kIdle;
  // Written by the download threads' reports; read each frame.
  std::atomic<bool> m_progressPending{false};
  std::atomic<float> m_progress{0.0f};
  float m_progressTimer = 0.0f;
  std::shared_ptr<CVideoRequest> m_request;
  std::uint32_t m_controlQuadId = 0;  // the quad whose control buttons are shown
  boost::shared_ptr<CVideoLoadingAnimation> m_loading;
  std::shared_ptr<CVideoProgressBar> m_progressBar;
  std::unique_ptr<CVideoPlayThread> m_playThread;
  bool m_loadingShown = false;
  bool m_listening = false;
};
