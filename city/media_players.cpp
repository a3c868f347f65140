/*
 * Plays video files into a Direct3D texture and audio files through a platform stream. Opening a
 * video builds a graph of stream and renderer, settles on a pixel format both accept, and connects
 * a sink that copies each frame into the texture. FrameMove then passes the stream's figures to
 * WatchFrames, which pauses and resumes playback around stalls, while OnGraphNotify handles end
 * and abort events. The video player's graph, state and counters are shared between threads under
 * m_lock, and the material manager is used under the frame lock. Neither player makes a stream
 * before its process-wide flag is set.
 */
#include "city/media_players.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "core/global_locks.h"
#include "engine/d3d_app.h"
#include "engine/material.h"
#include "engine/material_manager.h"

namespace {

std::atomic<bool> g_videoEnabled{false};
std::atomic<bool> g_audioEnabled{false};

constexpr HRESULT kVfwDuplicateName = 0x0004022D;
constexpr HRESULT kVfwPartialRender = 0x00040242;

// Rounds a size up for a texture: 640 gives 1024, 512 stays 512, and zero or a negative size gives
// 1. The bound at 2^30 keeps the shift from running over.
UINT PowerOfTwoAtLeast(LONG size) {
  UINT p = 1;
  while (static_cast<LONG>(p) < size && p < (1u << 30)) p <<= 1;
  return p;
}

// Manager 5 is shared with the user-interface thread, which holds the frame lock for its frame.
CCriticalSection& MaterialsLock() { return CGlobalLocks::GetInstance()->Section(CGlobalLocks::kFrame); }

// Null without a world. A renderer made with a null device can still be built, but SetMediaType
// then fails on it.
IDirect3DDevice8* WorldDevice() { return C3DWorld::HasInstance() ? C3DWorld::GetInstance()->GetDevice() : nullptr; }

}  // namespace

bool IsVideoEnabled() { return g_videoEnabled.load(); }
bool IsAudioEnabled() { return g_audioEnabled.load(); }

int VideoResultCode(HRESULT hr) {
  // HRESULT is signed, so it is cast to compare with codes whose top bit is set. Any value not
  // listed, success codes included, becomes 1.
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x80004004u: return 0;
    case 0x80070057u: return 2;
    case 0x8007000Eu: return 3;
    case 0x80004003u: return 4;
    case 0x80040217u: return 5;
    case 0x80040241u: return 6;
    case 0x80040218u: return 7;
    case 0x8004022Fu: return 8;
    case 0x80040216u: return 9;
    case 0x80040240u: return 10;
    case 0x80040265u: return 11;
    default: return 1;
  }
}

// ---- CTextureRenderer ----

CTextureRenderer::CTextureRenderer(IDirect3DDevice8* device) : m_device(device) {}

CTextureRenderer::~CTextureRenderer() { RemoveTexture(); }

// Id 0 means nothing is registered, which makes a repeated call harmless. Only the manager's entry
// goes; m_texture keeps its own reference to the material.
void CTextureRenderer::RemoveTexture() {
  if (m_textureId == 0) return;
  CSingleLock lock(&MaterialsLock(), TRUE);
  if (C3DMaterialManager* manager = GetScreenMaterialManager()) manager->Remove(m_textureId);
  m_textureId = 0;
}

// More than a test: an accepted type is remembered in m_pixelFormat, from which SetMediaType
// chooses the texture format. It therefore has to be called first.
HRESULT CTextureRenderer::CheckMediaType(const CVideoMediaType& type) {
  if (!type.videoInfo) return E_INVALIDARG;
  if (!type.majorVideo) return E_FAIL;
  switch (type.subtype) {
    case CVideoMediaType::Subtype::kRGB565: m_pixelFormat = kPixelRGB565; return S_OK;
    case CVideoMediaType::Subtype::kRGB555: m_pixelFormat = kPixelRGB555; return S_OK;
    case CVideoMediaType::Subtype::kYUY2: m_pixelFormat = kPixelYUY2; return S_OK;
    case CVideoMediaType::Subtype::kOther: break;
  }
  return E_FAIL;
}

HRESULT CTextureRenderer::SetMediaType(const CVideoMediaType& type) {
  D3DFORMAT format;
  switch (m_pixelFormat) {
    case kPixelYUY2: format = D3DFMT_YUY2; break;
    // The pixels are copied unchanged, so the unused top bit of a 555 pixel lands in the texture's
    // alpha bit.
    case kPixelRGB555: format = D3DFMT_A1R5G5B5; break;
    case kPixelRGB565: format = D3DFMT_R5G6B5; break;
    default: return E_FAIL;
  }
  m_width = type.width;
  // A negative height, the bitmap convention for top-down rows, counts by its size only.
  m_height = type.height < 0 ? -type.height : type.height;
  // All three accepted formats take two bytes per pixel.
  m_sourcePitch = m_width * 2;
  // The texture is usually larger than the picture: 720 by 576 gets 1024 by 1024, and CopyFrame
  // fills only the picture's part.
  const UINT width = m_width < 2 ? 1 : PowerOfTwoAtLeast(m_width);
  const UINT height = PowerOfTwoAtLeast(m_height);

  // RemoveTexture takes this lock again on the same thread, so it has to remain a recursive one.
  CSingleLock lock(&MaterialsLock(), TRUE);
  RemoveTexture();
  m_texture.reset();
  m_textureWidth = width;
  m_textureHeight = height;
  C3DMaterialManager* manager = GetScreenMaterialManager();
  auto material = boost::make_shared<C3DMaterial>();
  // Registered before its texture exists. If a later step fails, m_textureId lets the next
  // SetMediaType or the destructor take the entry out again.
  if (manager != nullptr) m_textureId = manager->AddShared(material);
  m_texture = material;
  if (m_device == nullptr) return E_FAIL;
  const HRESULT hr = material->CreateTexture(m_device, width, height, format, true);
  if (FAILED(hr)) return hr;
  // A device may substitute another format; the frame copy writes only the requested ones.
  D3DSURFACE_DESC desc{};
  IDirect3DTexture8* texture = material->GetTexture();
  if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc)) || desc.Format != format) return E_FAIL;
  return S_OK;
}

bool CTextureRenderer::CopyFrame(const plat::VideoFrame& frame, LONG width, LONG height, int pixelFormat, BYTE* dest,
                                 INT destPitch) {
  const bool yuy2 = pixelFormat == kPixelYUY2;
  const plat::VideoPixelFormat expected = yuy2                           ? plat::VideoPixelFormat::kYUY2
                                          : pixelFormat == kPixelRGB555 ? plat::VideoPixelFormat::kRGB555
                                                                        : plat::VideoPixelFormat::kRGB565;
  const LONG rowBytes = width * 2;
  // A frame that does not match the agreed format and size exactly is refused before anything is
  // written. Both pitches must hold a full row, as each row is copied whole.
  if (frame.pixels == nullptr || dest == nullptr || frame.format != expected || frame.width != width ||
      frame.height != height || frame.pitch < rowBytes || destPitch < rowBytes)
    return false;
  for (LONG row = 0; row < height; ++row) {
    // YUY2 rows are written in reverse order, RGB rows in the order they arrive: with a height of
    // 4, YUY2 row 0 goes to row 3.
    const LONG target = yuy2 ? height - 1 - row : row;
    std::memcpy(dest + static_cast<std::size_t>(target) * destPitch,
                frame.pixels + static_cast<std::size_t>(row) * frame.pitch, static_cast<std::size_t>(rowBytes));
  }
  return true;
}

HRESULT CTextureRenderer::DoRenderSample(const plat::VideoFrame& frame) {
  IDirect3DTexture8* texture = m_texture ? m_texture->GetTexture() : nullptr;
  if (texture == nullptr) return E_FAIL;
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
  const bool copied =
      CopyFrame(frame, m_width, m_height, m_pixelFormat, static_cast<BYTE*>(locked.pBits), locked.Pitch);
  // Unlocked before the copy's outcome is looked at, so a refused frame does not leave the texture
  // locked.
  if (FAILED(texture->UnlockRect(0))) return E_FAIL;
  if (!copied) return E_FAIL;
  CFrameRate* rate = CFrameRate::GetInstance();
  rate->WakeUp();
  // Topped up only below one second, so a steady run of frames does not add a second each time.
  if (rate->GetActiveTime() < 1.0f) rate->AddActiveTime(1.0f);
  return S_OK;
}

// ---- CVideoGraphPlayer ----

CVideoGraphPlayer::~CVideoGraphPlayer() {
  // Declared outside the block so that the graph is destroyed after the lock is released, for the
  // reason given in DropGraph.
  Graph old;
  {
    std::scoped_lock lock(m_lock);
    old = std::move(m_graph);
  }
}

void CVideoGraphPlayer::EnableVideo() { g_videoEnabled = true; }

CVideoGraphPlayer::Graph CVideoGraphPlayer::MakeGraph(HWND notifyWindow) const {
  Graph graph;
  graph.stream = std::make_unique<plat::VideoStream>();
  graph.renderer = std::make_shared<CTextureRenderer>(WorldDevice());
  graph.notify = notifyWindow;
  return graph;
}

// With video disabled the old graph is still dropped and the result is S_OK, so success does not
// mean that a graph exists; HasGraph tells.
HRESULT CVideoGraphPlayer::BuildGraph(HWND notifyWindow) {
  DropGraph();
  if (!IsVideoEnabled()) return S_OK;
  Graph graph = MakeGraph(notifyWindow);
  std::scoped_lock lock(m_lock);
  std::swap(m_graph, graph);
  return S_OK;
}

HRESULT CVideoGraphPlayer::ReleaseGraph() {
  DropGraph();
  return S_OK;
}

void CVideoGraphPlayer::DropGraph() {
  Graph old;
  {
    std::scoped_lock lock(m_lock);
    if (m_graph.stream) {
      // The window is detached first, so that it gets no notice of this stop.
      m_graph.stream->SetNotifyWindow(nullptr);
      (void)m_graph.stream->Stop();
      m_file.clear();
      m_state = kStopped;
    }
    old = std::move(m_graph);
  }
  // The old stream ends its decode thread outside the lock: its sink may be in a frame copy.
}

// Only the four listed results count as opened; any other, even another success code, is turned
// into a result code for the caller.
bool CVideoGraphPlayer::RenderFile(Graph& graph, const std::wstring& file, int* code,
                                   const std::atomic<bool>* cancel) {
  const HRESULT hr = graph.stream->Open(file, cancel);
  // The stream takes its notify window once open.
  if (SUCCEEDED(hr)) graph.stream->SetNotifyWindow(graph.notify);
  if (hr == S_OK || hr == kVfwDuplicateName || hr == kVfwPartialRender || hr == VFW_S_AUDIO_NOT_RENDERED) return true;
  *code = VideoResultCode(hr);
  return false;
}

bool CVideoGraphPlayer::ConnectTextureRenderer(Graph& graph, int* code) {
  *code = kVideoResultNotOpened;
  if (!graph.stream || !graph.stream->HasVideo()) return false;
  CTextureRenderer& renderer = *graph.renderer;
  // Formats are tried in the stream's order until one connects. A failed try may leave a texture
  // behind, which the next SetMediaType replaces.
  for (plat::VideoPixelFormat format : graph.stream->OutputFormats()) {
    CVideoMediaType type;
    type.width = graph.stream->Width();
    type.height = graph.stream->Height();
    type.subtype = format == plat::VideoPixelFormat::kYUY2     ? CVideoMediaType::Subtype::kYUY2
                   : format == plat::VideoPixelFormat::kRGB555 ? CVideoMediaType::Subtype::kRGB555
                                                               : CVideoMediaType::Subtype::kRGB565;
    if (FAILED(renderer.CheckMediaType(type)) || FAILED(renderer.SetMediaType(type))) continue;
    // The sink keeps the renderer alive for as long as the stream may call it.
    std::shared_ptr<CTextureRenderer> kept = graph.renderer;
    // A frame that cannot be drawn is dropped and playback goes on.
    if (SUCCEEDED(graph.stream->Connect(format, [kept](const plat::VideoFrame& frame) {
          (void)kept->DoRenderSample(frame);
        })))
      return true;
  }
  return false;
}

// `code` starts as kVideoResultNotOpened and is not changed on success, so success shows in the
// return value alone.
bool CVideoGraphPlayer::Open(HWND notifyWindow, const std::wstring& file, bool loop, int* code,
                             const std::atomic<bool>* cancel) {
  int ignored = kVideoResultNotOpened;
  if (code == nullptr) code = &ignored;
  *code = kVideoResultNotOpened;
  DropGraph();
  if (!IsVideoEnabled()) return false;
  // The frame-rate governor is made here, on the caller's thread: the decode thread's frames wake
  // it, and a singleton's first use must not happen on two threads at once.
  (void)CFrameRate::GetInstance();
  // Built outside the lock, so the user-interface thread's frame never waits for a network probe.
  Graph graph = MakeGraph(notifyWindow);
  if (!RenderFile(graph, file, code, cancel) || !ConnectTextureRenderer(graph, code)) return false;
  // Declared before the lock and so destroyed after it is released. It catches a graph that
  // another thread put in place while this one was being built.
  Graph old;
  std::scoped_lock lock(m_lock);
  old = std::exchange(m_graph, std::move(graph));
  m_file = file;
  m_loop = loop;
  m_pauseCountdown = 0;
  m_stallCount = 0;
  m_stallTime = 0;
  m_lastFramesDrawn = 0;
  if (FAILED(m_graph.stream->Run())) return false;
  m_state = kRunning;
  return true;
}

// The stream stays in place for a later Run. File and state are reset whatever the stream answers.
HRESULT CVideoGraphPlayer::Stop() {
  std::scoped_lock lock(m_lock);
  if (!m_graph.stream) return S_OK;
  const HRESULT hr = m_graph.stream->Stop();
  m_file.clear();
  m_state = kStopped;
  return hr;
}

// The caller must hold m_lock. Clearing the countdown sets a requested pause apart from a
// buffering pause: WatchFrames resumes only while the countdown is above 0.
HRESULT CVideoGraphPlayer::PauseLocked() {
  if (!m_graph.stream) return S_OK;
  m_pauseCountdown = 0;
  const HRESULT hr = m_graph.stream->Pause();
  if (SUCCEEDED(hr)) m_state = kPaused;
  return hr;
}

HRESULT CVideoGraphPlayer::Pause() {
  std::scoped_lock lock(m_lock);
  return PauseLocked();
}

HRESULT CVideoGraphPlayer::Run() {
  std::scoped_lock lock(m_lock);
  if (!m_graph.stream) return S_OK;
  m_pauseCountdown = 0;
  const HRESULT hr = m_graph.stream->Run();
  if (SUCCEEDED(hr)) m_state = kRunning;
  return hr;
}

// Returns the outcome of the seek; a failed Run shows only in the state, which then stays as it
// was.
HRESULT CVideoGraphPlayer::Restart() {
  std::scoped_lock lock(m_lock);
  if (!m_graph.stream || !m_graph.stream->IsOpen()) return S_OK;
  m_pauseCountdown = 0;
  HRESULT hr = m_graph.stream->SeekTo(0);
  if (m_state != kRunning && SUCCEEDED(m_graph.stream->Run())) m_state = kRunning;
  return hr;
}

HRESULT CVideoGraphPlayer::SeekTo(LONGLONG position) {
  std::scoped_lock lock(m_lock);
  if (!m_graph.stream || !m_graph.stream->IsOpen()) return E_FAIL;
  return m_graph.stream->SeekTo(position);
}

HRESULT CVideoGraphPlayer::PauseForBuffering() { return PauseLocked(); }

// Like PauseForBuffering, this runs inside WatchFrames with m_lock already held, so it takes no
// lock and leaves the state to its caller.
HRESULT CVideoGraphPlayer::ResumeAfterBuffering() {
  if (!m_graph.stream) return S_OK;
  return m_graph.stream->Run();
}

void CVideoGraphPlayer::SetState(int state) {
  std::scoped_lock lock(m_lock);
  m_state = state;
}

// Returns the length of a buffering pause when one starts in this call, otherwise -1. While paused
// it only runs the countdown; while running it looks for a stall.
float CVideoGraphPlayer::WatchFrames(LONG framesDrawn, LONG jitter, float elapsed) {
  std::scoped_lock lock(m_lock);
  m_framesDrawn = framesDrawn;
  m_jitter = jitter;
  if (m_state == kPaused && m_pauseCountdown > 0) {
    // Reaching exactly 0 ends the pause too; otherwise it would never end.
    if (elapsed >= m_pauseCountdown) {
      m_pauseCountdown = 0;
      if (SUCCEEDED(ResumeAfterBuffering())) m_state = kRunning;
      return -1;
    }
    m_pauseCountdown -= elapsed;
  }
  if (m_state != kRunning) return -1;
  if (framesDrawn != m_lastFramesDrawn) {
    m_lastFramesDrawn = framesDrawn;
    m_stallTime = 0;
  } else {
    // The cap keeps one long gap between calls from passing for a stall: a gap of 3 seconds adds
    // just 0.1, so it takes about ten calls without a new frame.
    m_stallTime += std::min(elapsed, 0.1f);
  }
  // Either sign is enough: more than one second without a new frame, or jitter above 50.
  if (m_stallTime <= 1.0f && jitter <= 50) return -1;
  m_stallTime = 0;
  m_lastFramesDrawn = 0;
  m_pauseCountdown = 0;
  if (SUCCEEDED(PauseForBuffering())) m_state = kPaused;
  ++m_stallCount;
  // Set after PauseForBuffering, which clears the countdown. Pauses grow with each stall up to the
  // limit: a first pause of 2, a factor of 1 and a longest of 5 give 2, then 4, then 5 instead of
  // 6. The first pause is not capped.
  m_pauseCountdown = m_stallCount == 1
                         ? m_firstPause
                         : std::min(m_firstPause + m_pauseFactor * m_firstPause * static_cast<float>(m_stallCount - 1),
                                    m_longestPause);
  return m_pauseCountdown;
}

HRESULT CVideoGraphPlayer::FrameMove(IDirect3DDevice8* /*device*/, float elapsed) {
  LONG frames = 0;
  LONG jitter = 0;
  {
    // The block ends before WatchFrames, which takes m_lock itself.
    std::scoped_lock lock(m_lock);
    if (!m_graph.renderer || !m_graph.stream || !m_graph.stream->IsOpen()) return S_OK;
    frames = m_graph.stream->FramesDrawn();
    m_averageSyncOffset = m_graph.stream->AverageSyncOffset();
    jitter = m_graph.stream->Jitter();
  }
  (void)WatchFrames(frames, jitter, elapsed);
  return S_OK;
}

void CVideoGraphPlayer::OnGraphNotify() {
  std::scoped_lock lock(m_lock);
  if (!m_graph.stream) return;
  LONG code = 0;
  // Empties the event queue, since one notice may stand for several events. An abort ends the loop
  // early and leaves later events queued.
  while (m_graph.stream && m_graph.stream->GetEvent(&code)) {
    if (code == EC_COMPLETE) {
      (void)m_graph.stream->Stop();
      if (m_loop) {
        (void)m_graph.stream->SeekTo(0);
        if (SUCCEEDED(m_graph.stream->Run())) m_state = kRunning;
      } else {
        m_state = kStopped;
      }
    } else if (code == EC_USERABORT || code == EC_ERRORABORT) {
      (void)m_graph.stream->Stop();
      m_state = kStopped;
      return;
    }
  }
}

bool CVideoGraphPlayer::IsRunning() const { return GetState() == kRunning; }
bool CVideoGraphPlayer::IsPaused() const { return GetState() == kPaused; }

int CVideoGraphPlayer::GetState() const {
  std::scoped_lock lock(m_lock);
  return m_state;
}

float CVideoGraphPlayer::GetPauseCountdown() const {
  std::scoped_lock lock(m_lock);
  return m_pauseCountdown;
}

int CVideoGraphPlayer::GetStallCount() const {
  std::scoped_lock lock(m_lock);
  return m_stallCount;
}

std::wstring CVideoGraphPlayer::GetFile() const {
  std::scoped_lock lock(m_lock);
  return m_file;
}

bool CVideoGraphPlayer::HasGraph() const {
  std::scoped_lock lock(m_lock);
  return m_graph.stream != nullptr;
}

std::shared_ptr<CTextureRenderer> CVideoGraphPlayer::GetRenderer() const {
  std::scoped_lock lock(m_lock);
  return m_graph.renderer;
}

std::array<float, 3> CVideoGraphPlayer::GetBufferingTimes() const {
  std::scoped_lock lock(m_lock);
  return {m_firstPause, m_longestPause, m_pauseFactor};
}

// The pauses are in the unit of the `elapsed` given to WatchFrames, and new values count from the
// next stall on.
void CVideoGraphPlayer::SetBufferingTimes(int firstPause, int longestPause, int factor) {
  std::scoped_lock lock(m_lock);
  m_firstPause = static_cast<float>(firstPause);
  m_longestPause = static_cast<float>(longestPause);
  m_pauseFactor = static_cast<float>(factor);
}

// ---- CAudioGraphPlayer ----

CAudioGraphPlayer::CAudioGraphPlayer() = default;

void CAudioGraphPlayer::EnableAudio() { g_audioEnabled = true; }

HRESULT CAudioGraphPlayer::BuildEmptyGraph() {
  ResetGraph();
  return S_OK;
}

HRESULT CAudioGraphPlayer::ReleaseGraph() {
  ReleaseAll();
  return S_OK;
}

// Without the audio flag m_graph stays null, which Play reports as failure and Stop and
// GetDuration accept.
void CAudioGraphPlayer::ResetGraph() {
  ReleaseAll();
  m_playing = false;
  m_file.clear();
  if (IsAudioEnabled()) m_graph = std::make_unique<plat::AudioStream>();
}

void CAudioGraphPlayer::ReleaseAll() { m_graph.reset(); }

bool CAudioGraphPlayer::Play(const std::wstring& file) {
  // Refused before ResetGraph, so a disabled player leaves a sound that is already playing alone.
  if (!m_enabled) return false;
  ResetGraph();
  if (!m_graph) return false;
  m_file = file;
  if (FAILED(m_graph->Play(file))) return false;
  m_playing = true;
  return true;
}

void CAudioGraphPlayer::Stop() {
  if (!m_graph) return;
  m_graph->Stop();
  m_file.clear();
  m_playing = false;
}

float CAudioGraphPlayer::GetDuration() const {
  if (!m_graph) return 0;
  const LONGLONG duration = m_graph->Duration();
  if (duration == 0) return 0;
  // The duration counts 100-nanosecond units: 25000000 becomes 2500 whole milliseconds, then 2.5
  // seconds. Dividing as integers first drops anything below a millisecond.
  return static_cast<float>(duration / 10000) * 0.001f;
}
