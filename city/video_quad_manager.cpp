/*
 * Shows videos, their state pictures and their buttons on page areas of city quads, and turns
 * clicks into play, pause and replay. A click event reaches DoPlayQAVideo, and starting an entry
 * fills one shared request, at once or after a download. FrameMove polls that request and hands it
 * to the play thread, whose outcome returns as a flag on the same request for a later poll, so the
 * play thread draws nothing itself. Entries on show sit in a weak tracked list. Init has to run
 * before a download can start, and nothing opens unless FrameMove keeps being called.
 */
#include "city/video_quad_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <boost/make_shared.hpp>

#include "city/city.h"
#include "city/media_players.h"
#include "city/quad_area_db.h"
#include "city/video_play_thread.h"
#include "city/world.h"
#include "core/hook_points.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"

namespace {

// Each callback is tested before use, so with hooks unset quads are simply not found and pictures
// are not built.
CVideoQuadHooks g_videoQuadHooks;
const CHookPointDeclaration g_videoQuadHookPoint("video quads: controller quads, page sizes and focus", [] {
  return g_videoQuadHooks.findQuad && g_videoQuadHooks.pageSize && g_videoQuadHooks.focus;
});

// A page rectangle's corners (page left and right) on the quad, placed as the page texture and
// the click mapping place the page: its column 0 at the quad's bottom-right corner, its last
// column at the bottom-left one (a city names the corners from behind the wall).
bool MapPageRectOnQuad(const CQuadArea& area, const CCityQuad& quad, std::uint32_t width, std::uint32_t height,
                       CVector3* bottomLeft, CVector3* bottomRight, CVector3* topLeft, CVector3* topRight) {
  return area.MapRectToQuad(width, height, quad.bottomLeft, quad.bottomRight, quad.topLeft, quad.topRight, bottomLeft,
                            bottomRight, topLeft, topRight);
}

// Texture ids of the pictures in material manager 0.
constexpr std::uint32_t kVideoPictureTextures[8] = {16, 38, 39, 40, 41, 42, 43, 44};
constexpr std::uint32_t kVideoProgressTexture = 43;
// Textures 44 to 48 are five frames; at the 0.2 seconds each that ShowLoading sets, one turn takes
// a second.
constexpr std::uint32_t kVideoAnimationFirst = 44;
constexpr std::uint32_t kVideoAnimationLast = 48;
// World units per texel for pictures drawn at their own size: 64 texels cover 0.08 units.
constexpr float kVideoTexelSize = 0.00125f;
// In page coordinates: the lower edge of the button row is kept from going past this.
constexpr float kVideoButtonRowLimit = 512.0f;

// Id 0 stands for no quad. Callers must expect null, also while no hook is set.
const CCityQuad* VideoFindQuad(std::uint32_t quadId) {
  if (quadId == 0 || !g_videoQuadHooks.findQuad) return nullptr;
  return g_videoQuadHooks.findQuad(quadId);
}

// Empty when the world, the manager or the texture is not there.
boost::shared_ptr<C3DMaterial> VideoPictureTexture(std::uint32_t id) {
  boost::shared_ptr<C3DMaterial> texture;
  if (!C3DWorld::HasInstance()) return texture;
  C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0);
  if (manager) (void)manager->GetShared(id, &texture);
  return texture;
}

// The size of a texture's top level; false without a texture.
bool VideoTextureSize(const C3DMaterial& material, float* width, float* height) {
  IDirect3DTexture8* texture = material.GetTexture();
  D3DSURFACE_DESC desc{};
  if (!texture || texture->GetLevelDesc(0, &desc) != D3D_OK) return false;
  *width = static_cast<float>(desc.Width);
  *height = static_cast<float>(desc.Height);
  return true;
}

CRenderQueue* VideoRenderQueue() { return C3DWorld::HasInstance() ? &C3DWorld::GetInstance()->GetRenderQueue() : nullptr; }

// Id 0 means not queued, so callers may remove without asking first. The key has to be the one the
// item was added with, which is why owners store both.
void VideoRemoveItem(std::uint32_t id, std::uint32_t key) {
  if (id == 0) return;
  if (CRenderQueue* queue = VideoRenderQueue()) (void)queue->RemoveItem(id, key);
}

// Returns 0 when there is no queue or no object, which VideoRemoveItem then takes as nothing to
// remove.
std::uint32_t VideoAddItem(const boost::shared_ptr<C3DVisibleEntity>& object, std::uint32_t key) {
  CRenderQueue* queue = VideoRenderQueue();
  return queue && object ? queue->AddItem(object, key) : 0;
}


// The horizontal direction between two points, with height ignored: from (0, 5, 0) to (3, 9, 4)
// gives (0.6, 0, 0.8). Points one above the other give a zero vector instead of a division by
// zero.
CVector3 VideoUnitXZ(const CVector3& from, const CVector3& to) {
  CVector3 d = to - from;
  d.y = 0;
  const float length = std::sqrt(d.x * d.x + d.z * d.z);
  if (length > 0) d *= 1.0f / length;
  return d;
}

void VideoSetCommonFlags(C3DObject& object, bool alpha) {
  namespace F = C3DObjectRenderFlags;
  object.SetSortBias(-0.25f);
  object.SetAlphaBlend(alpha);
  object.m_renderFlags |= F::kDepth;
  // With both cull flags cleared the picture is drawn whichever way its corners wind.
  object.m_renderFlags &= ~(F::kCullClockwise | F::kCullCounterClockwise | 0x40u | 0x80u);
}

void VideoOnPlayQAVideo(Vekra::CHLEvent* event) {
  if (!event) return;
  std::int32_t quadId = 0, x = 0, y = 0, click = 0, playDefault = 0;
  // A request that lacks any of its five values is not acted on.
  if (!event->GetParamInt(L"QuadID", &quadId) || !event->GetParamInt(L"PosX", &x) ||
      !event->GetParamInt(L"PosY", &y) || !event->GetParamInt(L"Click", &click) ||
      !event->GetParamInt(L"PlayDefault", &playDefault))
    return;
  CVideoQuadManager::GetInstance()->DoPlayQAVideo(static_cast<std::uint32_t>(quadId), x, y, click, playDefault);
}

// Uses the world without a test, so callers check C3DWorld::HasInstance first.
CVideoGraphPlayer& VideoPlayer() { return C3DWorld::GetInstance()->GetVideoPlayer(); }

}  // namespace

void SetVideoQuadHooks(const CVideoQuadHooks& hooks) { g_videoQuadHooks = hooks; }

// ---- CVideoLoadingAnimation ----

CVideoLoadingAnimation::~CVideoLoadingAnimation() {
  if (m_pureId != 0 && VideoRenderQueue()) (void)VideoRenderQueue()->RemovePureItem(m_pureId);
  VideoRemoveItem(m_itemId, m_ownerKey);
}

HRESULT CVideoLoadingAnimation::PureFrameMove(float* elapsed, float* nextEvent) {
  if (elapsed && nextEvent) Update(*elapsed, nextEvent);
  return S_OK;
}

void CVideoLoadingAnimation::Update(float elapsed, float* nextEvent) {
  // A zero total time marks an animation that is not attached or has no frames. A zero frame time
  // must be turned away too, as the loop below would never end.
  if (m_totalTime == 0 || elapsed < 0 || m_frameTime == 0 || m_frames.empty()) return;
  const int before = m_frameIndex;
  m_accumulated += elapsed;
  // Several frames may pass in one long step. With a frame time of 0.2, 0.15 already gathered and
  // 0.3 elapsed, the index moves by two, 0.05 is left and the next event is due in 0.15.
  while (m_accumulated >= m_frameTime) {
    m_accumulated -= m_frameTime;
    if (++m_frameIndex >= static_cast<int>(m_frames.size())) m_frameIndex = 0;
  }
  *nextEvent = std::min(*nextEvent, m_frameTime - m_accumulated);
  if (m_frameIndex == before) return;
  // Target and frames are held weakly. If either is gone the texture stays as it is, though the
  // index has moved on.
  const boost::shared_ptr<C3DObject> target = m_target.lock();
  const boost::shared_ptr<C3DMaterial> texture = m_frames[static_cast<std::size_t>(m_frameIndex)].lock();
  if (!target || !texture) return;
  target->SetTexture(nullptr, 0);
  target->m_stage0 = texture;
}

void CVideoLoadingAnimation::AddFrame(const boost::shared_ptr<C3DMaterial>& texture) { m_frames.push_back(texture); }

void CVideoLoadingAnimation::Attach(const boost::shared_ptr<C3DObject>& object, std::uint32_t ownerKey,
                                    float frameTime) {
  // Cleared before the null test, so attaching nothing leaves the animation standing still.
  m_accumulated = 0;
  m_totalTime = 0;
  if (!object) return;
  // The old item is removed under its old key, so this must come before m_ownerKey is overwritten.
  VideoRemoveItem(m_itemId, m_ownerKey);
  m_itemId = 0;
  m_target = object;
  m_ownerKey = ownerKey;
  m_itemId = VideoAddItem(object, ownerKey);
  // Registered once; attaching again to another object reuses the same registration.
  if (m_pureId == 0 && VideoRenderQueue()) m_pureId = VideoRenderQueue()->AddPureItem(shared_from_this());
  m_frameTime = frameTime;
  m_frameIndex = 0;
  // Taken from the frame count at this moment: frames have to be added before attaching, otherwise
  // the total is 0 and Update does nothing.
  m_totalTime = frameTime * static_cast<float>(m_frames.size());
}

// The frames are kept, so the animation can be attached again without loading them. Ids are
// zeroed, which makes a second call harmless.
void CVideoLoadingAnimation::Detach() {
  if (m_pureId != 0 && VideoRenderQueue()) (void)VideoRenderQueue()->RemovePureItem(m_pureId);
  m_pureId = 0;
  VideoRemoveItem(m_itemId, m_ownerKey);
  m_itemId = 0;
  m_ownerKey = 0;
  m_target.reset();
}

// ---- CVideoProgressBar ----

void CVideoProgressBar::Init(const CVector3& normal, const CVector3& start, const CVector3& end,
                             const boost::shared_ptr<C3DMaterial>& texture, std::uint32_t ownerKey) {
  // Comes first because removing an earlier bar needs the key it was added with.
  Remove();
  m_normal = normal;
  m_start = start;
  m_end = end;
  m_texture = texture;
  m_ownerKey = ownerKey;
  m_direction = VideoUnitXZ(start, end);
  m_length = GetDistanceXZ(start, end);
  // Nothing is drawn yet: the bar appears with the first fraction that differs from 0.
  m_progress = 0;
}

// Replaces the whole bar object for each new fraction instead of resizing it. An unchanged
// fraction costs nothing.
void CVideoProgressBar::SetProgress(float fraction) {
  if (fraction == m_progress) return;
  // The bar stays under the key it was made with: a redraw after a removal is still the city's.
  const std::uint32_t key = m_ownerKey;
  m_progress = fraction;
  Remove();
  m_ownerKey = key;
  const boost::shared_ptr<C3DMaterial> texture = m_texture.lock();
  // The old bar is already gone here, so a fraction of 0 or a lost texture leaves no bar on show.
  if (fraction == 0 || !texture || !C3DWorld::HasInstance()) return;
  // Fractions above 1 are drawn as a full bar. With a length of 2, a fraction of 0.25 puts the
  // right edge 0.5 from the start.
  const float p = std::min(fraction, 1.0f);
  const CVector3 right = m_start + m_direction * (m_length * p);
  // Lifts the bar off the wall, in front of the loading background, which sits at 0.004.
  const CVector3 lift = m_normal * 0.008f;
  // The start point is the upper left corner and the end point only gives the lower height, so the
  // two must differ in y for the bar to have any area.
  const CVector3 points[4] = {CVector3(m_start.x, m_end.y, m_start.z), m_start, CVector3(right.x, m_end.y, right.z),
                              right};
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  C3DVertexNDT1 vertices[4];
  for (int i = 0; i < 4; ++i) {
    const CVector3 p3 = points[i] + lift;
    vertices[i] = {p3.x, p3.y, p3.z, m_normal.x, m_normal.y, m_normal.z, 0xFFFFFFu, uv[i][0], uv[i][1]};
  }
  boost::shared_ptr<C3DObject> object(new C3DObject());
  (void)object->SetVerticesNormalDiffuseTex1(C3DWorld::GetInstance()->GetDevice(), vertices, 4, false, true);
  object->m_stage0 = texture;
  VideoSetCommonFlags(*object, false);
  m_itemId = VideoAddItem(object, m_ownerKey);
  m_target = object;
}

void CVideoProgressBar::Remove() {
  if (m_itemId != 0) {
    VideoRemoveItem(m_itemId, m_ownerKey);
    m_itemId = 0;
    m_ownerKey = 0;
  }
  m_target.reset();
}

// ---- CVideoQuadManager ----

class CVideoQuadManager::DownloadListener : public CVideoDownloadListener {
public:
  explicit DownloadListener(CVideoQuadManager* owner) : m_owner(owner) {}
  void PlayDownloadedVideo(std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry,
                           const CString& file) override {
    m_owner->OnVideoDownloaded(quadId, entry, file);
  }
  void OnDownloadFailed(const boost::shared_ptr<CQuadArea>& entry) override { m_owner->OnDownloadFailed(entry); }
  void SetDownloadProgress(float fraction) override { m_owner->SetProgress(fraction); }

private:
  // Not owned. The manager holds this listener and gives the download manager only a weak pointer
  // to it.
  CVideoQuadManager* m_owner;
};

CVideoQuadManager::CVideoQuadManager()
    : m_request(std::make_shared<CVideoRequest>()),
      m_loading(new CVideoLoadingAnimation()),
      m_progressBar(std::make_shared<CVideoProgressBar>()) {
  CEntryPictureSlot::SetRenderList({&VideoAddItem, &VideoRemoveItem});
  // The thread reaches only the request, which it keeps alive itself.
  std::weak_ptr<CVideoRequest> request = m_request;
  // The empty getter makes the thread drive the world's player.
  m_playThread = std::make_unique<CVideoPlayThread>(
      CVideoPlayThread::PlayerGetter(),
      [request](const std::wstring& file, bool success, int code) {
        const std::shared_ptr<CVideoRequest> held = request.lock();
        // The file is compared so that a late result for an earlier video does not mark the
        // request that has replaced it.
        if (!held || held->GetFile() != CString(file.c_str())) return;
        if (success) {
          held->SetOpened(true);
        } else {
          held->SetFailed(true);
          held->SetResultCode(code);
        }
      });
  // Without a thread the pointer is null; users test it, and a request then stays pending in
  // PollRequest.
  if (!m_playThread->Start()) m_playThread.reset();
}

// Whatever can bring new work is stopped first: the event listener, the download, then the play
// thread. The drawn items go last.
CVideoQuadManager::~CVideoQuadManager() {
  if (m_listening && Vekra::CHLEventsMgr::HasInstance())
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&VideoOnPlayQAVideo);
  if (m_downloads) m_downloads->CancelDownload();
  // The thread's destructor asks it to quit and waits for it.
  m_playThread.reset();
  if (m_loading) m_loading->Detach();
  RemoveDisplay();
}

void CVideoQuadManager::Init(std::uint32_t ownerKey) {
  m_ownerKey = ownerKey;
  // Kept in a member because the download manager holds it only weakly; a local one would be gone
  // on return.
  m_downloadListener = std::make_shared<DownloadListener>(this);
  m_downloads = boost::make_shared<CVideoDownloadManager>(std::weak_ptr<CVideoDownloadListener>(m_downloadListener));
  // A further Init with another key renews the downloads but does not register the event handler
  // twice.
  if (!m_listening) {
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&VideoOnPlayQAVideo, Vekra::PlayQAVideo);
    m_listening = true;
  }
}

// Null for a quad with no area id, an unknown id or no quad at all, so callers can pass a lookup
// result straight in.
CQuadAreaMgr* CVideoQuadManager::AreaManagerOf(const CCityQuad* quad) {
  if (!quad || quad->quadAreaId <= 0) return nullptr;
  CQuadAreaMgr* manager = nullptr;
  if (!CQuadAreaMgrDB::GetInstance()->GetManagers().Get(static_cast<unsigned>(quad->quadAreaId), manager))
    return nullptr;
  return manager;
}

std::vector<boost::shared_ptr<CQuadArea>> CVideoQuadManager::GetTrackedEntries() const {
  std::vector<boost::shared_ptr<CQuadArea>> entries;
  for (const auto& weak : m_tracked)
    if (auto entry = weak.lock()) entries.push_back(entry);
  return entries;
}

void CVideoQuadManager::Track(const boost::shared_ptr<CQuadArea>& entry) {
  if (entry && !IsTracked(entry)) m_tracked.push_back(entry);
}

// Drops expired entries while searching. The answer goes through a flag because the predicate's
// own result decides what is erased.
bool CVideoQuadManager::IsTracked(const boost::shared_ptr<CQuadArea>& entry) {
  bool found = false;
  std::erase_if(m_tracked, [&](const boost::weak_ptr<CQuadArea>& weak) {
    const auto held = weak.lock();
    if (held && held == entry) found = true;
    return !held;
  });
  return found;
}

// Takes down the pictures of one action kind; the player itself is not touched. Unless all is set,
// an active entry stays in the list, so it can still be put back to idle after its quad has been
// left.
void CVideoQuadManager::StopVideosByKey(std::int32_t kind, bool all) {
  std::erase_if(m_tracked, [&](const boost::weak_ptr<CQuadArea>& weak) {
    const auto entry = weak.lock();
    if (!entry) return true;
    if (entry->GetActionKind() != kind) return false;
    entry->GetPictureSlot().Remove();
    return all || !entry->IsActive();
  });
}

// Keeps to one active entry at a time: the others go back to idle and out of the list. With a null
// keep this applies to every active entry.
void CVideoQuadManager::ResetOtherActiveEntries(const boost::shared_ptr<CQuadArea>& keep) {
  std::erase_if(m_tracked, [&](const boost::weak_ptr<CQuadArea>& weak) {
    const auto entry = weak.lock();
    if (!entry) return true;
    if (entry == keep || !entry->IsActive()) return false;
    entry->GetPictureSlot().Remove();
    entry->SetState(kAreaStateIdle);
    return true;
  });
}

// ---- the request and the play thread ----

void CVideoQuadManager::OnVideoDownloaded(std::uint32_t quadId, const boost::shared_ptr<CQuadArea>& entry,
                                          const CString& file) {
  if (!m_request || file.IsEmpty() || quadId == 0 || !entry) return;
  // The delay is 0 as the file is already local, so the next poll can open it.
  m_request->Set(false, quadId, entry, file, 0);
}

void CVideoQuadManager::OnVideoOpened(const std::wstring& file, bool success, int code) {
  if (!m_request || m_request->GetFile() != CString(file.c_str())) return;
  if (success) {
    m_request->SetOpened(true);
  } else {
    m_request->SetFailed(true);
    m_request->SetResultCode(code);
  }
}

void CVideoQuadManager::SetProgress(float fraction) {
  if (!m_progressBar) return;
  // Only noted here; FrameMove draws it, so that frequent reports do not each rebuild the bar.
  m_progress = fraction;
  m_progressPending = true;
}

void CVideoQuadManager::OnDownloadFailed(const boost::shared_ptr<CQuadArea>& entry) {
  RemoveDisplay();
  if (entry) {
    entry->SetState(kAreaStateFailed);
    DrawEntryPicture(entry);
  }
  m_state = kIdle;
}

// Handles one stage of the request per call: opened, failed, or still waiting to be handed to the
// play thread.
void CVideoQuadManager::PollRequest(HWND notifyWindow) {
  if (!m_request || !(m_request->IsPending() || m_request->IsOpened() || m_request->IsFailed())) return;
  bool loop = false;
  std::uint32_t quadId = 0;
  boost::shared_ptr<CQuadArea> entry;
  CString file;
  m_request->Get(&loop, &quadId, &entry, &file);
  const CCityQuad* quad = VideoFindQuad(quadId);
  if (m_request->IsOpened()) {
    // Cleared before the display is built, so the same opening is not handled again by the next
    // poll.
    m_request->SetOpened(false);
    MarkPlaying(quad, entry);
    (void)ShowDisplay(quad, entry, VideoPicture::kVideo);
    m_request->ClearPending();
  } else if (m_request->IsFailed()) {
    StopVideo();
    MarkFailed(entry);
    m_request->Reset();
  } else {
    // PlayEntry gives an address a delay of 5 and a file 0. The request is handed over by the
    // first poll that finds 0 after counting down.
    m_request->CountDown();
    if (m_request->GetDelay() == 0 && m_playThread) {
      m_playThread->RequestPlay(notifyWindow, std::wstring(file.GetString()), loop);
      // Only the pending mark is cleared. The file must stay for the callback's comparison, and
      // the quad and entry for the poll that sees the outcome.
      m_request->ClearPending();
    }
  }
}

void CVideoQuadManager::FrameMove(HWND notifyWindow, const CCityQuad* focusQuad, float elapsed) {
  PollRequest(notifyWindow);
  if (g_videoQuadHooks.focus && focusQuad) {
    const CVideoFocusState focus = g_videoQuadHooks.focus();
    // The current quad follows the focus only once the movement has settled on it, and only if it
    // differs, so entries are not reloaded each frame.
    if (focus.settledQuad == focusQuad && !focus.moving && (focus.movementMode == 5 || focus.movementMode == 6) &&
        static_cast<std::uint32_t>(focusQuad->quadId) != m_currentQuadId)
      SetCurrentQuad(focusQuad);
  }
  if (m_state == kPlaying && C3DWorld::HasInstance()) {
    CVideoGraphPlayer& player = VideoPlayer();
    if (player.IsPaused()) {
      if (player.GetPauseCountdown() > 0) ShowLoadingOnce();
    } else {
      HideLoading();
      // Neither paused nor running means playback is over. RefreshEntries also sets m_state to
      // kIdle, which ends this check until the next video.
      if (!player.IsRunning()) RefreshEntries();
    }
  }
  if (m_progressPending && m_progressBar) {
    m_progressTimer += elapsed;
    // At most about one redraw a second, with the latest value. At 0.4 seconds a frame the third
    // frame reaches 1.2 and draws; the timer counts only while a report is pending.
    if (m_progressTimer > 1.0f) {
      m_progressTimer = 0;
      m_progressPending = false;
      m_progressBar->SetProgress(m_progress);
    }
  }
}

// Clears what is drawn and cancels the work, but leaves m_state, the entries' states and the
// request alone; callers set those themselves.
void CVideoQuadManager::StopVideo() {
  if (m_playThread) m_playThread->RequestStop();
  RemoveDisplay();
  if (m_downloads) m_downloads->CancelDownload();
  HideLoading();
}

void CVideoQuadManager::Reset() {
  StopVideo();
  // Fresh ones, as a new manager has: the next place's videos show them again, and the old
  // animation's frames are not carried over.
  if (m_loading) m_loading->Detach();
  m_loading.reset(new CVideoLoadingAnimation());
  if (m_progressBar) m_progressBar->Remove();
  m_progressBar = std::make_shared<CVideoProgressBar>();
  m_progressPending = false;
  if (m_request) m_request->Reset();
  HideLoading();
  m_state = kIdle;
}

void CVideoQuadManager::Pause() {
  if (C3DWorld::HasInstance()) (void)VideoPlayer().Pause();
}
void CVideoQuadManager::Resume() {
  if (C3DWorld::HasInstance()) (void)VideoPlayer().Run();
}
void CVideoQuadManager::Replay() {
  if (C3DWorld::HasInstance()) (void)VideoPlayer().Restart();
}

void CVideoQuadManager::ControlVideo(const CString& file, bool stop, LONGLONG position) {
  if (!C3DWorld::HasInstance()) return;
  CVideoGraphPlayer& player = VideoPlayer();
  // A call that names a file other than the player's present one is ignored.
  if (CString(player.GetFile().c_str()) != file) return;
  if (stop) {
    (void)player.Stop();
  } else {
    (void)player.Pause();
    (void)player.SeekTo(position);
  }
}

// ---- entries and their pictures ----

void CVideoQuadManager::SetCurrentQuad(const CCityQuad* quad) {
  // Pictures on the quad being left come down, while an active video stays tracked. Also run for
  // the same quad, whose pictures are then drawn afresh below.
  if (m_currentQuadId != 0) StopVideosByKey(1, false);
  m_currentQuadId = quad ? static_cast<std::uint32_t>(quad->quadId) : 0;
  if (quad) LoadQuadEntries(*quad);
}

void CVideoQuadManager::LoadQuadEntries(const CCityQuad& quad) {
  CQuadAreaMgr* manager = AreaManagerOf(&quad);
  if (!manager) return;
  std::vector<boost::shared_ptr<CQuadArea>> entries;
  boost::shared_ptr<CQuadArea> walk;
  CTMap<CQuadArea>& areas = manager->GetAreas();
  for (bool more = areas.GetFirstShared(walk); more; more = areas.GetNextShared(walk))
    if (walk && walk->IsPlayable()) entries.push_back(walk);
  // The entries were collected first, so tracking and drawing do not run inside the map's own
  // walk.
  for (const auto& entry : entries) {
    Track(entry);
    // An active entry is shown through the shared display, so it gets no picture of its own.
    if (!entry->IsActive()) {
      entry->SetQuadId(static_cast<std::uint32_t>(quad.quadId));
      DrawEntryPicture(entry);
    }
  }
}

void CVideoQuadManager::DrawEntryPicture(const boost::shared_ptr<CQuadArea>& entry) {
  if (!entry) return;
  const CCityQuad* quad = VideoFindQuad(entry->GetQuadId());
  if (!quad) return;
  VideoPicture kind;
  // A control's action kind is used directly as its picture number and so as index into the
  // texture table: kind 3 gives texture 40, kind 4 gives 41, 5 gives 42 and 6 gives 43. New kinds
  // have to keep to this numbering.
  if (entry->IsControl()) kind = static_cast<VideoPicture>(entry->GetActionKind());
  else if (entry->GetState() == kAreaStateIdle) kind = VideoPicture::kIdle;
  else if (entry->GetState() == kAreaStateFailed) kind = VideoPicture::kFailed;
  else {
    // In the remaining states, such as loading or playing, the shared display covers the area and
    // a picture here would overlap it.
    entry->GetPictureSlot().Remove();
    return;
  }
  boost::shared_ptr<C3DObject> object(new C3DObject());
  if (BuildPicture(*object, quad, entry, kind)) entry->GetPictureSlot().Set(m_ownerKey, object);
}

bool CVideoQuadManager::BuildPicture(C3DObject& object, const CCityQuad* quad,
                                     const boost::shared_ptr<CQuadArea>& entry, VideoPicture kind) {
  if (!quad || !entry || entry->GetShapeIndex() != 1 || !entry->GetShape() || !g_videoQuadHooks.pageSize)
    return false;
  std::uint32_t width = 0, height = 0;
  if (!g_videoQuadHooks.pageSize(*quad, &width, &height) || width == 0 || height == 0) return false;
  CVector3 corners[4];  // bottom left, top left, bottom right, top right
  // The arguments go in as bottom left, bottom right, top left, top right, while the array keeps
  // the order noted above, hence indices 0, 2, 1, 3.
  if (!MapPageRectOnQuad(*entry, *quad, width, height, &corners[0], &corners[2], &corners[1], &corners[3]))
    return false;
  return BuildQuadGeometry(object, quad, kind, corners);
}

bool CVideoQuadManager::BuildQuadGeometry(C3DObject& object, const CCityQuad* quad, VideoPicture kind,
                                          const CVector3 corners[4]) {
  if (!quad || !C3DWorld::HasInstance()) return false;
  object.SetSortBias(-0.25f);
  // The animation stands twice as far off the wall as the background it is drawn over, so the two
  // do not share a plane.
  const CVector3 offset = quad->normal * (kind == VideoPicture::kLoadingAnimation ? 0.008f : 0.004f);
  boost::shared_ptr<C3DMaterial> texture;
  float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  bool alpha = true;
  if (kind == VideoPicture::kVideo) {
    const std::shared_ptr<CTextureRenderer> renderer = VideoPlayer().GetRenderer();
    if (!renderer || !renderer->GetTexture() || renderer->GetTextureWidth() == 0 ||
        renderer->GetTextureHeight() == 0)
      return false;
    texture = renderer->GetTexture();
    // The texture can be larger than the video, and only the part holding the picture is mapped. A
    // 640 by 480 video in a 1024 by 512 texture gives u = 0.625 and v = 0.9375.
    const float u = static_cast<float>(renderer->GetVideoWidth()) / static_cast<float>(renderer->GetTextureWidth());
    const float v = static_cast<float>(renderer->GetVideoHeight()) / static_cast<float>(renderer->GetTextureHeight());
    const float video[4][2] = {{0, 0}, {0, v}, {u, 0}, {u, v}};
    std::copy(&video[0][0], &video[0][0] + 8, &uv[0][0]);
    alpha = false;
  } else {
    texture = VideoPictureTexture(kVideoPictureTextures[static_cast<int>(kind)]);
    if (!texture) return false;
    if (kind == VideoPicture::kFailed || kind == VideoPicture::kLoadingAnimation) {
      const float flipped[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
      std::copy(&flipped[0][0], &flipped[0][0] + 8, &uv[0][0]);
    }
    // The loading background is opaque like the video; the other pictures are blended.
    alpha = kind != VideoPicture::kLoadingBackground;
  }
  CVector3 points[4] = {corners[0] + offset, corners[1] + offset, corners[2] + offset, corners[3] + offset};
  // These kinds keep the texture's own size, centred in the area, instead of being stretched over
  // it.
  if (kind == VideoPicture::kIdle || kind == VideoPicture::kFailed || kind == VideoPicture::kLoadingAnimation) {
    float tw = 0, th = 0;
    if (!VideoTextureSize(*texture, &tw, &th)) return false;
    const CVector3 u = VideoUnitXZ(corners[0], corners[2]);
    // The margin on each side. An area 0.5 wide with a texture of 256 texels, which is 0.32 units,
    // leaves 0.09 left and right. If the area is smaller than the picture the margin is negative
    // and the picture reaches beyond it.
    const float m = (GetDistanceXZ(corners[0], corners[2]) - tw * kVideoTexelSize) / 2;
    // Heights are compared by y alone, so the quad is taken to be upright.
    const float n = ((corners[1].y - corners[0].y) - th * kVideoTexelSize) / 2;
    points[0] += u * m;
    points[1] += u * m;
    points[2] -= u * m;
    points[3] -= u * m;
    points[0].y += n;
    points[2].y += n;
    points[1].y -= n;
    points[3].y -= n;
  }
  C3DVertexNDT1 vertices[4];
  for (int i = 0; i < 4; ++i)
    vertices[i] = {points[i].x, points[i].y,  points[i].z, quad->normal.x, quad->normal.y, quad->normal.z,
                   0xFFFFFFu,   uv[i][0],     uv[i][1]};
  (void)object.SetVerticesNormalDiffuseTex1(C3DWorld::GetInstance()->GetDevice(), vertices, 4, false, true);
  object.SetTexture(nullptr, 0);
  object.m_stage0 = texture;
  VideoSetCommonFlags(object, alpha);
  return true;
}

// ---- playing ----

void CVideoQuadManager::PlayEntry(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry,
                                  const CString& file) {
  CQuadAreaSource source;
  if (!entry || !entry->GetSource(1, &source)) return;
  const bool loop = entry->GetLoop() != 0;
  // Has to come before the new work is set up, since it cancels the running download and removes
  // the old display.
  StopVideo();
  const std::uint32_t quadId = quad ? static_cast<std::uint32_t>(quad->quadId) : 0;
  if (!file.IsEmpty()) {
    m_request->Set(loop, quadId, entry, file, 0);
    MarkLoading(quad, entry);
  } else {
    if (source.url.IsEmpty()) return;
    if (entry->GetDownloadFirst() != 0) {
      // The request is filled only when the finished file arrives in OnVideoDownloaded; until then
      // PollRequest gets nothing new from here.
      if (m_downloads) m_downloads->StartDownload(source.url, quadId, entry);
    } else {
      m_request->Set(loop, quadId, entry, source.url, 5);
    }
    // Marked before the background is shown: if that cannot be built, ShowDisplay marks the entry
    // failed, and a later MarkLoading would overwrite this.
    MarkLoading(quad, entry);
  }
  (void)ShowDisplay(quad, entry, VideoPicture::kLoadingBackground);
}

void CVideoQuadManager::MarkLoading(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry) {
  ResetOtherActiveEntries(entry);
  if (entry) {
    entry->SetQuadId(quad ? static_cast<std::uint32_t>(quad->quadId) : 0);
    // Set before SetCurrentQuad, which redraws the quad's entries according to their state and
    // would otherwise bring back the idle picture.
    entry->SetState(kAreaStateLoading);
    entry->GetPictureSlot().Remove();
  }
  m_state = kLoading;
  SetCurrentQuad(quad);
}

void CVideoQuadManager::MarkPlaying(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry) {
  ResetOtherActiveEntries(entry);
  if (entry) {
    entry->SetQuadId(quad ? static_cast<std::uint32_t>(quad->quadId) : 0);
    entry->SetState(kAreaStatePlaying);
    entry->GetPictureSlot().Remove();
  }
  m_state = kPlaying;
  SetCurrentQuad(quad);
  // Comes last because the buttons are chosen by the entry's state. The null quad leaves them on
  // the quad they were placed on.
  ShowControls(nullptr, entry);
}

void CVideoQuadManager::MarkFailed(const boost::shared_ptr<CQuadArea>& entry) {
  RemoveDisplay();
  if (entry) {
    // The state comes first, as DrawEntryPicture selects the failure picture by it.
    entry->SetState(kAreaStateFailed);
    DrawEntryPicture(entry);
  }
  m_state = kIdle;
}

// Uses one display object for both loading background and video, so the video replaces the
// background in place. If the picture cannot be built the entry is marked failed, the display is
// removed and false is returned.
bool CVideoQuadManager::ShowDisplay(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry,
                                    VideoPicture kind) {
  boost::shared_ptr<C3DObject> display = m_display.lock();
  if (!display || m_displayItemId == 0) {
    display.reset(new C3DObject());
    m_displayItemId = VideoAddItem(display, m_ownerKey);
    m_display = display;
  }
  if (!BuildPicture(*display, quad, entry, kind)) {
    MarkFailed(entry);
    return false;
  }
  if (kind == VideoPicture::kVideo) DropLoading();
  else ShowLoading(quad, entry);
  return true;
}

void CVideoQuadManager::ShowLoading(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry) {
  if (!m_loading) m_loading.reset(new CVideoLoadingAnimation());
  boost::shared_ptr<C3DObject> object(new C3DObject());
  if (BuildPicture(*object, quad, entry, VideoPicture::kLoadingAnimation)) {
    // Loaded once per animation object; textures that are not found are left out and the turn gets
    // shorter.
    if (m_loading->GetFrameCount() == 0)
      for (std::uint32_t id = kVideoAnimationFirst; id <= kVideoAnimationLast; ++id)
        if (const auto texture = VideoPictureTexture(id)) m_loading->AddFrame(texture);
    m_loading->Attach(object, m_ownerKey, 0.2f);
  }
  ShowProgressBar(quad, entry);
}

void CVideoQuadManager::ShowLoadingOnce() {
  // FrameMove calls this on every frame of such a pause; the flag keeps the objects from being
  // rebuilt each time.
  if (m_loadingShown) return;
  m_loadingShown = true;
  bool loop = false;
  std::uint32_t quadId = 0;
  boost::shared_ptr<CQuadArea> entry;
  CString file;
  // The request still names the video being played, since handing it over cleared only its pending
  // mark.
  m_request->Get(&loop, &quadId, &entry, &file);
  ShowLoading(VideoFindQuad(quadId), entry);
}

void CVideoQuadManager::HideLoading() {
  // Acts only on what ShowLoadingOnce put up. The loading picture made by ShowDisplay does not set
  // the flag and stays until the display changes.
  if (!m_loadingShown) return;
  m_loadingShown = false;
  DropLoading();
}

void CVideoQuadManager::DropLoading() {
  if (!m_loading) return;
  m_loading->Detach();
  // Gone with its bar: later download reports have nothing to draw over the video.
  m_progressBar.reset();
}

void CVideoQuadManager::RemoveDisplay() {
  if (m_displayItemId != 0) {
    VideoRemoveItem(m_displayItemId, m_ownerKey);
    m_displayItemId = 0;
  }
  DropLoading();
}

void CVideoQuadManager::ShowProgressBar(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& entry) {
  if (!quad || !entry || !g_videoQuadHooks.pageSize) return;
  std::uint32_t width = 0, height = 0;
  if (!g_videoQuadHooks.pageSize(*quad, &width, &height) || width == 0 || height == 0) return;
  CVector3 bl, br, tl, tr;
  if (!MapPageRectOnQuad(*entry, *quad, width, height, &bl, &br, &tl, &tr))
    return;
  const CVector3 inward = VideoUnitXZ(bl, br) * 0.005f;
  CVector3 start = bl + inward, end = br - inward;
  // The start is raised by 0.025 and the end by 0.005, so over a level bottom edge the bar is 0.02
  // high, with its start as the upper edge.
  start.y += 0.025f;
  end.y += 0.005f;
  // A report still waiting from an earlier video must not be drawn on the new bar.
  m_progressTimer = 0;
  m_progressPending = false;
  if (m_progressBar) m_progressBar->Remove();
  m_progressBar = std::make_shared<CVideoProgressBar>();
  m_progressBar->Init(quad->normal, start, end, VideoPictureTexture(kVideoProgressTexture), m_ownerKey);
}

// ---- controls ----

void CVideoQuadManager::ShowControls(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& video) {
  // A given quad moves the controls there; null keeps them where they are and only rebuilds them
  // for the video's state.
  if (quad) {
    // Pictures come down before the areas are removed, because the tracked list holds the entries
    // only weakly.
    for (std::int32_t kind : {4, 3, 5, 6}) StopVideosByKey(kind, true);
    if (CQuadAreaMgr* old = AreaManagerOf(VideoFindQuad(m_controlQuadId))) old->RemoveControlAreas();
    m_controlQuadId = static_cast<std::uint32_t>(quad->quadId);
  }
  const CCityQuad* control = VideoFindQuad(m_controlQuadId);
  if (!control) return;
  if (CQuadAreaMgr* areas = AreaManagerOf(control)) areas->RemoveControlAreas();
  if (!video) return;
  std::uint32_t first;
  std::int32_t firstKind;
  // Idle and paused videos get the play button, a playing one the pause button. In other states,
  // loading among them, the old controls are gone and no new ones are added.
  switch (video->GetState()) {
    case kAreaStateIdle:
    case kAreaStatePaused:
      first = 40;
      firstKind = 3;
      break;
    case kAreaStatePlaying:
      first = 41;
      firstKind = 4;
      break;
    default:
      return;
  }
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!video->GetShape() || !video->GetShape()->GetCorners(x1, y1, x2, y2)) return;
  const boost::shared_ptr<C3DMaterial> button = VideoPictureTexture(first);
  const boost::shared_ptr<C3DMaterial> replay = VideoPictureTexture(42);
  float bw = 0, bh = 0, rw = 0, rh = 0;
  if (!button || !replay || !VideoTextureSize(*button, &bw, &bh) || !VideoTextureSize(*replay, &rw, &rh)) return;
  const float left = std::min(x1, x2), right = std::max(x1, x2);
  const float c = (left + right) / 2;
  // The row starts at the area's larger y and is pushed up if it would reach the limit: at 500
  // with buttons 32 high it would end at 532, so it starts at 480.
  float t = std::max(y1, y2);
  if (t + bh >= kVideoButtonRowLimit) t = kVideoButtonRowLimit - bh;
  const int top = static_cast<int>(t), bottom = static_cast<int>(t + bh);
  // The two buttons meet at the centre and kind 6 fills the rest of the row. For an area from 100
  // to 300 with buttons 32 wide: filler 100 to 168, button 168 to 200, replay 200 to 232, filler
  // 232 to 300.
  AddControlEntry(video, firstKind, static_cast<int>(c - bw), static_cast<int>(c), top, bottom);
  AddControlEntry(video, 6, static_cast<int>(left), static_cast<int>(c - bw), top, bottom);
  AddControlEntry(video, 5, static_cast<int>(c), static_cast<int>(c + rw), top, bottom);
  AddControlEntry(video, 6, static_cast<int>(c + rw), static_cast<int>(right), top, bottom);
}

void CVideoQuadManager::AddControlEntry(const boost::shared_ptr<CQuadArea>& video, std::int32_t kind, int left,
                                        int right, int top, int bottom) {
  const CCityQuad* control = VideoFindQuad(m_controlQuadId);
  CQuadAreaMgr* manager = AreaManagerOf(control);
  if (!manager) return;
  wchar_t text[64];
  // The text order is left, top, right, bottom, unlike the order of the parameters.
  std::swprintf(text, 64, L"%d,%d,%d,%d", left, top, right, bottom);
  boost::shared_ptr<CQuadArea> entry;
  if (!manager->AddAreaByIndex(L"", L"", 1, text, kind, 0, 0, entry) || !entry) return;
  // Needed before drawing, since DrawEntryPicture finds the quad through this id.
  entry->SetQuadId(m_controlQuadId);
  entry->SetLink(video);
  Track(entry);
  DrawEntryPicture(entry);
}

void CVideoQuadManager::ControlAction(const CCityQuad* quad, const boost::shared_ptr<CQuadArea>& control) {
  if (!control) return;
  // Read at the start, because rebuilding the controls below removes the clicked area. Without a
  // linked video the player is still driven, but no entry changes.
  const boost::shared_ptr<CQuadArea> video = control->GetLink();
  switch (control->GetActionKind()) {
    case 3:
      // A player that still counts as running continues from where it stands; otherwise the video
      // starts from the beginning.
      if (C3DWorld::HasInstance() && VideoPlayer().IsRunning()) Resume();
      else Replay();
      if (video) MarkPlaying(quad, video);
      break;
    case 4:
      Pause();
      if (video) {
        video->SetState(kAreaStatePaused);
        ShowControls(nullptr, video);
      }
      break;
    case 5:
      Replay();
      if (video) MarkPlaying(quad, video);
      break;
    case 6:
      // The filler does not touch the player and only rebuilds the controls.
      if (video) ShowControls(nullptr, video);
      break;
    default:
      break;
  }
}

void CVideoQuadManager::RefreshEntries() {
  // Works on a copy, as ShowControls and the erase below change m_tracked during the loop.
  const std::vector<boost::weak_ptr<CQuadArea>> tracked = m_tracked;
  for (const auto& weak : tracked) {
    const auto entry = weak.lock();
    if (!entry || !entry->IsActive()) continue;
    entry->GetPictureSlot().Remove();
    // Set before ShowControls, so that the play button replaces the pause button.
    entry->SetState(kAreaStateIdle);
    if (entry->GetQuadId() == m_currentQuadId) {
      ShowControls(nullptr, entry);
      DrawEntryPicture(entry);
    } else {
      // A video that ended on a quad since left gets no picture; its entry is just forgotten.
      std::erase_if(m_tracked, [&](const boost::weak_ptr<CQuadArea>& w) { return w.lock() == entry; });
    }
  }
  std::erase_if(m_tracked, [](const boost::weak_ptr<CQuadArea>& w) { return w.expired(); });
  m_state = kIdle;
}

// ---- "PlayQAVideo" ----

void CVideoQuadManager::DoPlayQAVideo(std::uint32_t quadId, int x, int y, int click, int playDefault) {
  const CCityQuad* quad = VideoFindQuad(quadId);
  CQuadAreaMgr* manager = AreaManagerOf(quad);
  if (!quad || !manager) return;
  boost::shared_ptr<CQuadArea> entry;
  // The default area ignores the position. Otherwise negative coordinates are turned away before
  // the cast, which would turn -1 into 4294967295.
  const bool found = playDefault != 0
                         ? manager->GetDefaultVideoArea(entry)
                         : (x >= 0 && y >= 0 &&
                            manager->FindAreaAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), entry));
  if (!found || !entry) return;
  entry->SetQuadId(quadId);
  if (entry->IsControl()) {
    // Controls and failed entries react only to a click value of 1, while a video below starts
    // whatever the value is.
    if (click == 1) ControlAction(quad, entry);
    return;
  }
  if (entry->GetState() == kAreaStateFailed) {
    if (click == 1) {
      Vekra::CHLWebviewOpenFromLookupEvent help;
      help.SetLookupUrl(L"VideoFAQ");
      Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&help);
      // Back to idle once the help was opened, so the next request on this entry plays it again.
      entry->SetState(kAreaStateIdle);
      DrawEntryPicture(entry);
    }
    return;
  }
  // A request on the video that is already active is ignored, so it does not start over.
  if (entry->GetActionKind() == 1 && (m_state == kIdle || !entry->IsActive())) {
    PlayEntry(quad, entry, L"");
    // While the entry is loading this adds no buttons, but it makes this quad the control quad.
    // MarkPlaying later passes a null quad and relies on that.
    ShowControls(quad, entry);
  }
}
