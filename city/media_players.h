// The world's two media players on the platform's media streams: the video graph player with its
// texture renderer, which copies every decoded frame into a texture of material manager 5, and
// the music player that plays one downloaded file at a time.
//
// The platform stream stands in for the filter graph: opening it is rendering the file, and the
// renderer's media-type negotiation picks the first of the stream's output formats that the
// renderer accepts and can make a texture of. Both players build nothing until the application
// enables video or audio.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "platform/d3d8/d3d8.h"
#include "platform/media/media.h"

class C3DMaterial;

// Result codes of opening a video (the out-parameter of CVideoGraphPlayer::Open).
inline constexpr int kVideoResultNotOpened = 12;
// The code of a failed rendering result.
int VideoResultCode(HRESULT hr);

// The negotiated description of a video connection.
struct CVideoMediaType {
  bool videoInfo = true;  // the format block is a video-info header
  bool majorVideo = true;
  // The subtype; an unknown one is refused.
  enum class Subtype { kRGB565, kRGB555, kYUY2, kOther } subtype = Subtype::kRGB565;
  LONG width = 0;
  LONG height = 0;  // negative for a top-down picture
};

class CTextureRenderer {
public:
  static constexpr int kPixelYUY2 = 1;
  static constexpr int kPixelRGB555 = 2;
  static constexpr int kPixelRGB565 = 3;
  static constexpr int kPixelNone = 4;

  // `device` makes the texture; null makes none (SetMediaType fails).
  explicit CTextureRenderer(IDirect3DDevice8* device);
  // Removes its texture from material manager 5.
  ~CTextureRenderer();
  CTextureRenderer(const CTextureRenderer&) = delete;
  CTextureRenderer& operator=(const CTextureRenderer&) = delete;

  HRESULT CheckMediaType(const CVideoMediaType& type);
  HRESULT SetMediaType(const CVideoMediaType& type);
  // On the stream's decode thread: copies one frame into level 0 of the texture.
  HRESULT DoRenderSample(const plat::VideoFrame& frame);

  // Copies the rows of a frame into a locked level: RGB rows in their own order, YUY2 rows
  // reversed. False, with nothing written, when the frame is not `width` × `height` in `format`
  // or its rows are shorter than width × 2 bytes.
  static bool CopyFrame(const plat::VideoFrame& frame, LONG width, LONG height, int pixelFormat, BYTE* dest,
                        INT destPitch);

  LONG GetVideoWidth() const { return m_width; }
  LONG GetVideoHeight() const { return m_height; }
  int GetPixelFormat() const { return m_pixelFormat; }
  std::uint32_t GetTextureId() const { return m_textureId; }
  const boost::shared_ptr<C3DMaterial>& GetTexture() const { return m_texture; }
  UINT GetTextureWidth() const { return m_textureWidth; }
  UINT GetTextureHeight() const { return m_textureHeight; }

private:
  void RemoveTexture();

  IDirect3DDevice8* m_device;
  LONG m_width = 0;
  LONG m_height = 0;
  LONG m_sourcePitch = 0;
  boost::shared_ptr<C3DMaterial> m_texture;
  std::uint32_t m_textureId = 0;
  UINT m_textureWidth = 0;
  UINT m_textureHeight = 0;
  int m_pixelFormat = kPixelNone;
};

class CVideoGraphPlayer {
public:
  static constexpr int kRunning = 0;
  static constexpr int kPaused = 1;
  static constexpr int kStopped = 2;

  CVideoGraphPlayer() = default;
  virtual ~CVideoGraphPlayer();
  CVideoGraphPlayer(const CVideoGraphPlayer&) = delete;
  CVideoGraphPlayer& operator=(const CVideoGraphPlayer&) = delete;

  static void EnableVideo();

  // Releases the current graph and, with video enabled, builds an empty one whose events go to
  // `notifyWindow`.
  virtual HRESULT BuildGraph(HWND notifyWindow);
  virtual HRESULT ReleaseGraph();
  // On the play thread: a new graph for the file, rendered, connected to a new texture renderer
  // and running. `code` gets the result code of a failure. `cancel`, once set, breaks an opening
  // that waits on the network.
  virtual bool Open(HWND notifyWindow, const std::wstring& file, bool loop, int* code,
                    const std::atomic<bool>* cancel = nullptr);
  virtual HRESULT Stop();
  HRESULT Pause();
  HRESULT Run();
  HRESULT Restart();
  HRESULT SeekTo(LONGLONG position);
  // The buffering watch, every frame on the user-interface thread.
  virtual HRESULT FrameMove(IDirect3DDevice8* device, float elapsed);
  // The graph's events, when the notify window got WM_GRAPHNOTIFY.
  void OnGraphNotify();

  bool IsRunning() const;
  bool IsPaused() const;
  int GetState() const;
  float GetPauseCountdown() const;
  int GetStallCount() const;
  std::wstring GetFile() const;
  bool HasGraph() const;
  // The renderer of the current graph; it stays usable while held.
  std::shared_ptr<CTextureRenderer> GetRenderer() const;

  void SetBufferingTimes(int firstPause, int longestPause, int factor);
  // The first pause, the longest and the factor, as set.
  std::array<float, 3> GetBufferingTimes() const;
  // The stall rule on the renderer's counters, without a graph (the buffering watch reads them
  // from the stream); returns the new pause countdown when it paused, else a negative value.
  float WatchFrames(LONG framesDrawn, LONG jitter, float elapsed);

protected:
  // How a stall pauses the graph and leaves the pause; tests without a graph record them.
  virtual HRESULT PauseForBuffering();
  virtual HRESULT ResumeAfterBuffering();
  void SetState(int state);

private:
  struct Graph {
    std::unique_ptr<plat::VideoStream> stream;
    std::shared_ptr<CTextureRenderer> renderer;
    HWND notify = nullptr;
  };
  Graph MakeGraph(HWND notifyWindow) const;
  void DropGraph();
  static bool RenderFile(Graph& graph, const std::wstring& file, int* code, const std::atomic<bool>* cancel);
  static bool ConnectTextureRenderer(Graph& graph, int* code);
  HRESULT PauseLocked();

  mutable std::recursive_mutex m_lock;
  Graph m_graph;
  std::wstring m_file;
  bool m_loop = false;
  int m_state = kStopped;
  LONG m_framesDrawn = 0;
  LONG m_averageSyncOffset = 0;
  LONG m_jitter = 0;
  float m_pauseCountdown = 0;
  float m_stallTime = 0;
  float m_firstPause = 7.5f;
  float m_longestPause = 30.0f;
  float m_pauseFactor = 2.0f;
  int m_stallCount = 0;
  LONG m_lastFramesDrawn = 0;
};

class CAudioGraphPlayer {
public:
  CAudioGraphPlayer();
  virtual ~CAudioGraphPlayer() = default;
  CAudioGraphPlayer(const CAudioGraphPlayer&) = delete;
  CAudioGraphPlayer& operator=(const CAudioGraphPlayer&) = delete;

  static void EnableAudio();

  // The world's device hooks: a fresh empty graph, and releasing it.
  virtual HRESULT BuildEmptyGraph();
  virtual HRESULT ReleaseGraph();

  void ResetGraph();
  void ReleaseAll();
  // Plays the file from its start; false when it cannot be played (nothing plays then).
  virtual bool Play(const std::wstring& file);
  virtual void Stop();
  // Seconds; 0 without a graph or a stream.
  virtual float GetDuration() const;

  bool HasGraph() const { return m_graph != nullptr; }
  bool IsPlaying() const { return m_playing; }
  const std::wstring& GetFile() const { return m_file; }

private:
  std::unique_ptr<plat::AudioStream> m_graph;
  std::wstring m_file;
  bool m_enabled = true;
  bool m_playing = false;
};

// Whether the application has enabled video and music.
bool IsVideoEnabled();
bool IsAudioEnabled();
