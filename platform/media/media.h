// Media playback for the scene: a video decoded into frames on a thread of its own, and music
// files played with their duration; both sound through one shared audio output.
//
// Backend: FFmpeg (libavformat, libavcodec, libswscale, libswresample) and one SDL2 audio device.
// Without a usable audio device (no sound server, SDL_AUDIODRIVER=dummy) the output is a silent
// sink that consumes samples at the real rate, so durations and pacing stay the same.
//
// Implemented: local files and http/https URLs (nothing else; other schemes are refused before
// anything is opened), output frames in RGB565, RGB555 or YUY2 at the stream's own size, run,
// pause, stop, seeking, graph events to a notify window, the renderer's counters.
// Not implemented: volume, scaling, several video streams of one file, loop playback (the caller
// seeks to 0 on completion).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/base/messages.h"

// Results of opening a media file, as the video player's result-code table expects them.
inline constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = 0x00040257;
inline constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = 0x00040258;
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
inline constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = static_cast<HRESULT>(0x80040241u);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);

// Graph event codes. A user abort comes from closing a video window, which the streams here do
// not have: it is never raised, only handled by callers.
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;

// Posted to the notify window (no parameters) for every new graph event.
inline constexpr UINT WM_GRAPHNOTIFY = WM_APP + 1;

namespace plat {

// Positions and durations are in units of 100 ns.
inline constexpr LONGLONG kMediaUnitsPerSecond = 10'000'000;

// The renderer's own numbering of the formats it accepts.
enum class VideoPixelFormat { kYUY2 = 1, kRGB555 = 2, kRGB565 = 3 };

// One decoded picture. Rows are packed: pitch = width × 2 bytes for every format. RGB565 and
// RGB555 rows come bottom-up (the first row is the picture's bottom), YUY2 rows top-down, as the
// system's decoders deliver them; the renderer's copy rules turn both the same way up.
struct VideoFrame {
  const BYTE* pixels = nullptr;
  LONG width = 0;
  LONG height = 0;
  LONG pitch = 0;
  VideoPixelFormat format = VideoPixelFormat::kRGB565;
  bool bottomUp = false;
  LONGLONG time = 0;  // presentation time from the stream's start
};

// Called on the stream's decode thread for each frame when its presentation time has come. The
// pixels are valid only during the call. The sink must not close or destroy its stream.
using VideoSink = std::function<void(const VideoFrame&)>;

// A video file or URL decoded on a thread of its own. Control calls come from any one thread;
// the sink runs on the decode thread.
class VideoStream {
public:
  VideoStream();
  ~VideoStream();
  VideoStream(const VideoStream&) = delete;
  VideoStream& operator=(const VideoStream&) = delete;

  // Opens a local path or an http/https URL and starts the (stopped) decode thread; blocks while
  // the input is probed (a network read gives up after 10 s). S_OK, or
  // VFW_S_AUDIO_NOT_RENDERED when there is no sound to play, or VFW_S_VIDEO_NOT_RENDERED when
  // there is no video (the sound alone can then run); a failure code leaves the stream closed:
  // VFW_E_CANNOT_LOAD_SOURCE_FILTER (missing file, unreachable URL, refused scheme),
  // VFW_E_UNKNOWN_FILE_TYPE, VFW_E_UNSUPPORTED_STREAM, E_OUTOFMEMORY; VFW_E_WRONG_STATE when
  // already open. `cancel`, when given, breaks the opening's blocking reads once set (a network
  // source that stalls).
  [[nodiscard]] HRESULT Open(const std::wstring& fileOrUrl, const std::atomic<bool>* cancel = nullptr);
  // Stops and ends the decode thread; no sink call starts afterwards, and one in progress is
  // waited for (at most 5 s, after which the thread is left to end on its own). Refused with
  // VFW_E_WRONG_STATE when called from the sink.
  HRESULT Close();
  bool IsOpen() const;

  bool HasVideo() const;
  bool HasAudio() const;
  LONG Width() const;
  LONG Height() const;
  LONGLONG Duration() const;
  // The formats the frames can be converted into, most preferred first.
  std::vector<VideoPixelFormat> OutputFormats() const;

  // Chooses the output format and the sink, while stopped or paused (VFW_E_WRONG_STATE while
  // running). Resets the counters.
  HRESULT Connect(VideoPixelFormat format, VideoSink sink);
  // The window that receives WM_GRAPHNOTIFY for each new event; null for none.
  void SetNotifyWindow(HWND hwnd);

  // A stream with video needs Connect first (VFW_E_NOT_CONNECTED). Stop keeps the position, as
  // pause does; frames wait until the next Run.
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  // Absolute position, clamped to the stream; the next frame shown is the one at that time. After
  // completion a seek lets a running stream play again.
  HRESULT SeekTo(LONGLONG position);
  LONGLONG Position() const;
  bool IsRunning() const;

  // Takes the oldest event without waiting; false when none is left. `param1` of an error abort
  // is the failure code.
  bool GetEvent(LONG* code, LONG_PTR* param1 = nullptr, LONG_PTR* param2 = nullptr);

  // The renderer's counters since Connect: frames handed to the sink, the average delay of a
  // frame behind its presentation time (ms), and the standard deviation of the frame spacing
  // from the stream's own spacing (ms).
  LONG FramesDrawn() const;
  LONG AverageSyncOffset() const;
  LONG Jitter() const;

  struct Shared;

private:
  std::shared_ptr<Shared> m_shared;
};

// A music file played once from its start through the audio output.
class AudioStream {
public:
  AudioStream();
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Stops what plays, opens a local file (MP3 and whatever the decoders know) and starts playing
  // it. The duration is known when this returns. A file that cannot be played plays nothing and
  // reports duration 0; the result is then the failure code of VideoStream::Open.
  [[nodiscard]] HRESULT Play(const std::wstring& file);
  void Stop();
  // 0 when nothing is open.
  LONGLONG Duration() const;
  // How much of the file the output has played.
  LONGLONG Position() const;
  // True until the last sample has been played or Stop.
  bool IsPlaying() const;

  struct Shared;

private:
  std::shared_ptr<Shared> m_shared;
};

}  // namespace plat
