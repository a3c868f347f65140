// The video stream: FFmpeg decodes on one thread per open stream, converts each picture with
// libswscale into the chosen format and hands it to the sink when the stream clock reaches its
// presentation time. The stream clock is the wall clock while running, held while paused or
// stopped; the sound track is queued to the audio output and plays while the clock runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/media/audio_output.h"
#include "platform/media/decode.h"
#include "platform/media/media.h"
#include "platform/ui/window.h"

namespace plat {

using namespace media_detail;
using SteadyClock = std::chrono::steady_clock;

namespace {

// How long Close waits for a sink call in progress and for the thread to end.
constexpr auto kCloseWait = std::chrono::seconds(5);

enum class RunState { kStopped, kPaused, kRunning };

struct Event {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

LONG ToMs(double units) { return static_cast<LONG>(std::lround(units / 10'000.0)); }

}  // namespace

struct VideoStream::Shared {
  // Fixed once Open has succeeded.
  bool hasVideo = false;
  bool hasAudio = false;
  LONG width = 0;
  LONG height = 0;
  LONGLONG duration = 0;
  std::shared_ptr<AudioSource> audio;
  // Breaks FFmpeg's blocking reads.
  std::atomic<bool> abort{false};

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;
  bool threadDone = false;
  RunState state = RunState::kStopped;
  bool seekPending = false;
  LONGLONG seekTarget = 0;
  bool endOfStream = false;
  // The clock reads `clockBase` at `runStart` and moves with the wall clock while running.
  LONGLONG clockBase = 0;
  SteadyClock::time_point runStart{};
  // Changes on every run and seek, so the spacing of frames across a gap is not counted.
  unsigned clockEpoch = 0;
  bool connected = false;
  VideoPixelFormat format = VideoPixelFormat::kRGB565;
  HWND notify = nullptr;
  std::deque<Event> events;
  LONG framesDrawn = 0;
  double syncSum = 0;
  double spacingSum = 0;
  double spacingSquares = 0;
  LONG spacingCount = 0;

  // The sink runs outside the lock with `inSink` set; Connect and Close wait for it to clear.
  VideoSink sink;
  bool inSink = false;
  bool sinkClosed = false;
  std::thread thread;
  std::thread::id threadId;

  LONGLONG ClockAt(SteadyClock::time_point now) const {
    if (state != RunState::kRunning) return clockBase;
    return clockBase + std::chrono::duration_cast<std::chrono::nanoseconds>(now - runStart).count() / 100;
  }

  bool Interrupted() const { return quit || seekPending; }

  void HoldClock(RunState next) {
    if (state == RunState::kRunning) clockBase = ClockAt(SteadyClock::now());
    state = next;
    if (audio) audio->SetPaused(true);
  }

  void PostEvent(LONG code, LONG_PTR param1) {
    HWND target;
    {
      std::scoped_lock lock(mutex);
      events.push_back({code, param1, 0});
      target = notify;
    }
    if (target) PostMessageW(target, WM_GRAPHNOTIFY, 0, 0);
  }

  // Waits until the clock reaches `time`; false when a quit or a seek came first.
  bool WaitForClock(LONGLONG time) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (Interrupted()) return false;
      if (state == RunState::kRunning) {
        const LONGLONG now = ClockAt(SteadyClock::now());
        if (now >= time) return true;
        wake.wait_for(lock, std::chrono::nanoseconds((time - now) * 100));
      } else {
        wake.wait(lock);
      }
    }
  }

  // Waits for room in the sound queue for all of `frames`; false on quit or seek.
  bool WriteAudio(const std::vector<float>& samples) {
    const float* data = samples.data();
    std::size_t frames = samples.size() / kOutputChannels;
    for (;;) {
      const std::size_t n = audio->Write(data, frames);
      data += n * kOutputChannels;
      frames -= n;
      if (frames == 0) return true;
      std::unique_lock lock(mutex);
      if (Interrupted()) return false;
      wake.wait_for(lock, std::chrono::milliseconds(10));
      if (Interrupted()) return false;
    }
  }

  // Waits until the clock has passed `end` and the sound queue has played out.
  bool WaitForEnd(LONGLONG end) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (Interrupted()) return false;
      if (state == RunState::kRunning && ClockAt(SteadyClock::now()) >= end && (!audio || audio->Queued() == 0))
        return true;
      wake.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
};

namespace {

// The FFmpeg objects of one open stream; used only by its decode thread once that runs.
class Decoder {
public:
  using Shared = VideoStream::Shared;

  bool Allocated() const { return m_packet && m_frame; }

  FormatPtr format;
  int videoIndex = -1;
  CodecPtr video;
  AudioTrack audio;
  bool hasAudio = false;
  LONGLONG frameDuration = 400'000;

  void Run(Shared& s);

private:
  enum class Step { kMore, kEnd, kInterrupted, kError };

  Step ReadOne(Shared& s);
  Step Drain(Shared& s);
  Step DecodeVideo(Shared& s, const AVPacket* packet);
  Step ShowFrame(Shared& s, const AVFrame* frame);
  // Waits for the frame's time and takes the sink for it; the wall time of the hand-over, or none
  // on quit, seek, close or (with m_error set) a failed conversion.
  std::optional<SteadyClock::time_point> HandOver(Shared& s, const AVFrame* frame, LONGLONG time,
                                                  VideoPixelFormat& pixelFormat);
  Step DecodeAudio(Shared& s, const AVPacket* packet);
  bool Seek(Shared& s, LONGLONG target);

  PacketPtr m_packet{av_packet_alloc()};
  FramePtr m_frame{av_frame_alloc()};
  FrameConverter m_converter;
  std::vector<float> m_sound;
  LONGLONG m_skipUntil = 0;
  LONGLONG m_lastTime = -1;
  LONGLONG m_end = 0;
  LONGLONG m_previousShown = 0;
  SteadyClock::time_point m_previousWall{};
  unsigned m_previousEpoch = 0;
  bool m_havePrevious = false;
  HRESULT m_error = S_OK;
};

void Decoder::Run(Shared& s) {
  for (;;) {
    {
      std::unique_lock lock(s.mutex);
      s.wake.wait(lock, [&] { return s.quit || s.seekPending || (s.state == RunState::kRunning && !s.endOfStream); });
      if (s.quit) return;
      if (s.seekPending) {
        const LONGLONG target = s.seekTarget;
        s.seekPending = false;
        lock.unlock();
        if (!Seek(s, target)) {
          s.PostEvent(EC_ERRORABORT, E_FAIL);
          std::scoped_lock again(s.mutex);
          if (!s.seekPending) s.endOfStream = true;
        }
        continue;
      }
    }
    const Step step = ReadOne(s);
    if (step == Step::kMore || step == Step::kInterrupted) continue;
    if (step == Step::kEnd && !s.WaitForEnd(m_end)) continue;
    {
      std::scoped_lock lock(s.mutex);
      if (s.Interrupted()) continue;
      s.endOfStream = true;
    }
    if (step == Step::kEnd)
      s.PostEvent(EC_COMPLETE, 0);
    else
      s.PostEvent(EC_ERRORABORT, m_error);
  }
}

Decoder::Step Decoder::ReadOne(Shared& s) {
  av_packet_unref(m_packet.get());
  const int ret = av_read_frame(format.get(), m_packet.get());
  // A read that failed (a time-out, a broken connection) can show up as the end of the input.
  const bool readFailed = format->pb && format->pb->error < 0 && format->pb->error != AVERROR_EOF;
  if (ret == AVERROR_EOF && !readFailed) return Drain(s);
  if (ret < 0) {
    if (s.abort) return Step::kInterrupted;
    m_error = MapOpenError(readFailed ? format->pb->error : ret);
    return Step::kError;
  }
  if (m_packet->stream_index == videoIndex && video) return DecodeVideo(s, m_packet.get());
  if (hasAudio && m_packet->stream_index == audio.StreamIndex()) return DecodeAudio(s, m_packet.get());
  return Step::kMore;
}

Decoder::Step Decoder::Drain(Shared& s) {
  if (video) {
    const Step step = DecodeVideo(s, nullptr);
    if (step != Step::kMore) return step;
  }
  if (hasAudio) {
    const Step step = DecodeAudio(s, nullptr);
    if (step != Step::kMore) return step;
  }
  return Step::kEnd;
}

Decoder::Step Decoder::DecodeVideo(Shared& s, const AVPacket* packet) {
  int ret = avcodec_send_packet(video.get(), packet);
  if (ret < 0 && ret != AVERROR_EOF) {
    m_error = VFW_E_UNSUPPORTED_STREAM;
    return Step::kError;
  }
  for (;;) {
    ret = avcodec_receive_frame(video.get(), m_frame.get());
    if (ret == AVERROR(EAGAIN)) return Step::kMore;
    if (ret == AVERROR_EOF) return Step::kMore;
    if (ret < 0) {
      m_error = VFW_E_UNSUPPORTED_STREAM;
      return Step::kError;
    }
    const Step step = ShowFrame(s, m_frame.get());
    av_frame_unref(m_frame.get());
    if (step != Step::kMore) return step;
  }
}

Decoder::Step Decoder::ShowFrame(Shared& s, const AVFrame* frame) {
  const AVStream* stream = format->streams[videoIndex];
  LONGLONG time = frame->best_effort_timestamp != AV_NOPTS_VALUE
                      ? StreamTime(format.get(), stream, frame->best_effort_timestamp)
                      : (m_lastTime < 0 ? 0 : m_lastTime + frameDuration);
  m_lastTime = time;
  // After a seek, the pictures before the target are decoded only to reach it.
  if (time + frameDuration / 2 <= m_skipUntil) return Step::kMore;

  VideoPixelFormat pixelFormat;
  {
    std::scoped_lock lock(s.mutex);
    pixelFormat = s.format;
  }
  // The picture is checked against the negotiated size before anything is copied.
  if (!m_converter.Convert(frame, s.width, s.height, pixelFormat)) {
    m_error = VFW_E_UNSUPPORTED_STREAM;
    return Step::kError;
  }
  const auto wall = HandOver(s, frame, time, pixelFormat);
  if (!wall) return m_error == S_OK ? Step::kInterrupted : Step::kError;
  m_havePrevious = true;
  m_previousShown = time;
  m_previousWall = *wall;
  m_end = std::max(m_end, time + frameDuration);

  VideoFrame out;
  out.pixels = m_converter.Picture().data();
  out.width = s.width;
  out.height = s.height;
  out.pitch = s.width * 2;
  out.format = pixelFormat;
  out.bottomUp = pixelFormat != VideoPixelFormat::kYUY2;
  out.time = time;
  // Connect and Close wait while the sink runs, so it is read here without the lock.
  if (s.sink) s.sink(out);
  {
    std::scoped_lock lock(s.mutex);
    s.inSink = false;
  }
  s.wake.notify_all();
  return Step::kMore;
}

std::optional<SteadyClock::time_point> Decoder::HandOver(Shared& s, const AVFrame* frame, LONGLONG time,
                                                         VideoPixelFormat& pixelFormat) {
  m_error = S_OK;
  for (;;) {
    if (!s.WaitForClock(time)) return std::nullopt;
    std::unique_lock lock(s.mutex);
    if (s.Interrupted() || s.sinkClosed) return std::nullopt;
    // Paused again before the lock was taken: wait for the next run.
    if (s.state != RunState::kRunning) continue;
    // A new connection made while the frame waited asks for its own format.
    if (s.format != pixelFormat) {
      pixelFormat = s.format;
      lock.unlock();
      if (!m_converter.Convert(frame, s.width, s.height, pixelFormat)) {
        m_error = VFW_E_UNSUPPORTED_STREAM;
        return std::nullopt;
      }
      continue;
    }
    const auto wall = SteadyClock::now();
    ++s.framesDrawn;
    s.syncSum += static_cast<double>(std::max<LONGLONG>(0, s.ClockAt(wall) - time));
    if (m_havePrevious && m_previousEpoch == s.clockEpoch) {
      const double wallSpacing = std::chrono::duration<double, std::ratio<1, 10'000'000>>(wall - m_previousWall).count();
      const double deviation = wallSpacing - static_cast<double>(time - m_previousShown);
      s.spacingSum += deviation;
      s.spacingSquares += deviation * deviation;
      ++s.spacingCount;
    }
    m_previousEpoch = s.clockEpoch;
    s.inSink = true;
    return wall;
  }
}

Decoder::Step Decoder::DecodeAudio(Shared& s, const AVPacket* packet) {
  m_sound.clear();
  if (!audio.Decode(packet, m_skipUntil, m_sound)) {
    m_error = VFW_E_UNSUPPORTED_STREAM;
    return Step::kError;
  }
  if (m_sound.empty()) return Step::kMore;
  return s.WriteAudio(m_sound) ? Step::kMore : Step::kInterrupted;
}

bool Decoder::Seek(Shared& s, LONGLONG target) {
  std::int64_t ts = target / 10;  // microseconds
  if (format->start_time != AV_NOPTS_VALUE) ts += format->start_time;
  const int ret = av_seek_frame(format.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
  if (video) avcodec_flush_buffers(video.get());
  if (hasAudio) audio.Flush();
  if (s.audio) s.audio->Flush();
  m_skipUntil = target;
  m_lastTime = -1;
  m_end = target;
  return ret >= 0;
}

}  // namespace

VideoStream::VideoStream() = default;

VideoStream::~VideoStream() {
  if (!m_shared) return;
  if (std::this_thread::get_id() == m_shared->threadId) {
    // Destroyed from its own sink: the thread cannot be joined here; it ends after the call.
    m_shared->abort = true;
    {
      std::scoped_lock lock(m_shared->mutex);
      m_shared->quit = true;
      m_shared->sinkClosed = true;
    }
    m_shared->wake.notify_all();
    if (m_shared->audio) AudioOutput::Detach(m_shared->audio);
    m_shared->thread.detach();
    return;
  }
  (void)Close();
}

HRESULT VideoStream::Open(const std::wstring& fileOrUrl, const std::atomic<bool>* cancel) {
  if (m_shared) return VFW_E_WRONG_STATE;
  auto shared = std::make_shared<Shared>();
  auto decoder = std::make_unique<Decoder>();
  if (!decoder->Allocated()) return E_OUTOFMEMORY;
  HRESULT hr = OpenInput(fileOrUrl, true, cancel ? cancel : &shared->abort, decoder->format);
  if (FAILED(hr)) return hr;
  AVFormatContext* format = decoder->format.get();
  // From here on the stream's own flag breaks its reads: the caller's may not outlive the open.
  format->interrupt_callback.opaque = &shared->abort;

  int audioIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    // A cover picture is not a video.
    if (type == AVMEDIA_TYPE_VIDEO && decoder->videoIndex < 0 && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      decoder->videoIndex = static_cast<int>(i);
    else if (type == AVMEDIA_TYPE_AUDIO && audioIndex < 0)
      audioIndex = static_cast<int>(i);
    else
      stream->discard = AVDISCARD_ALL;
  }

  HRESULT result = S_OK;
  if (decoder->videoIndex >= 0) {
    const AVStream* stream = format->streams[decoder->videoIndex];
    hr = OpenDecoder(stream, decoder->video);
    if (FAILED(hr)) return hr;
    shared->hasVideo = true;
    shared->width = stream->codecpar->width;
    shared->height = stream->codecpar->height;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
      decoder->frameDuration = std::max<LONGLONG>(1, av_rescale(kMediaUnitsPerSecond, rate.den, rate.num));
  }
  if (audioIndex >= 0 && SUCCEEDED(decoder->audio.Open(format, audioIndex))) {
    decoder->hasAudio = true;
    shared->hasAudio = true;
  } else if (audioIndex >= 0) {
    format->streams[audioIndex]->discard = AVDISCARD_ALL;
  }
  if (!shared->hasVideo && !shared->hasAudio) return VFW_E_UNSUPPORTED_STREAM;
  if (!shared->hasVideo)
    result = VFW_S_VIDEO_NOT_RENDERED;
  else if (!shared->hasAudio)
    result = VFW_S_AUDIO_NOT_RENDERED;
  shared->duration = InputDuration(format);

  if (shared->hasAudio) {
    shared->audio = AudioOutput::Attach();
    shared->audio->SetPaused(true);
  }
  try {
    shared->thread = std::thread([shared, decoder = std::move(decoder)]() mutable {
      decoder->Run(*shared);
      // The FFmpeg objects go before the thread reports that it is done.
      decoder.reset();
      std::scoped_lock lock(shared->mutex);
      shared->threadDone = true;
      shared->wake.notify_all();
    });
  } catch (const std::system_error&) {
    if (shared->audio) AudioOutput::Detach(shared->audio);
    return E_OUTOFMEMORY;
  }
  shared->threadId = shared->thread.get_id();
  m_shared = std::move(shared);
  return result;
}

HRESULT VideoStream::Close() {
  if (!m_shared) return S_OK;
  Shared& s = *m_shared;
  if (std::this_thread::get_id() == s.threadId) return VFW_E_WRONG_STATE;
  s.abort = true;
  bool done;
  {
    std::unique_lock lock(s.mutex);
    s.quit = true;
    s.sinkClosed = true;
    s.wake.notify_all();
    // A sink call in progress ends before Close returns; none starts after the closed flag.
    done = s.wake.wait_for(lock, kCloseWait, [&] { return s.threadDone; });
  }
  if (done)
    s.thread.join();
  else
    s.thread.detach();  // it holds its own share of the state and ends on its own
  if (s.audio) AudioOutput::Detach(s.audio);
  m_shared.reset();
  return S_OK;
}

bool VideoStream::IsOpen() const { return m_shared != nullptr; }
bool VideoStream::HasVideo() const { return m_shared && m_shared->hasVideo; }
bool VideoStream::HasAudio() const { return m_shared && m_shared->hasAudio; }
LONG VideoStream::Width() const { return m_shared ? m_shared->width : 0; }
LONG VideoStream::Height() const { return m_shared ? m_shared->height : 0; }
LONGLONG VideoStream::Duration() const { return m_shared ? m_shared->duration : 0; }

std::vector<VideoPixelFormat> VideoStream::OutputFormats() const {
  if (!HasVideo()) return {};
  return {VideoPixelFormat::kRGB565, VideoPixelFormat::kRGB555, VideoPixelFormat::kYUY2};
}

HRESULT VideoStream::Connect(VideoPixelFormat format, VideoSink sink) {
  if (!HasVideo()) return VFW_E_NOT_CONNECTED;
  Shared& s = *m_shared;
  if (std::this_thread::get_id() == s.threadId) return VFW_E_WRONG_STATE;
  if (format != VideoPixelFormat::kRGB565 && format != VideoPixelFormat::kRGB555 && format != VideoPixelFormat::kYUY2)
    return E_INVALIDARG;
  std::unique_lock lock(s.mutex);
  if (s.state == RunState::kRunning) return VFW_E_WRONG_STATE;
  // A call begun before the pause finishes first; no other starts until the next run.
  s.wake.wait(lock, [&] { return !s.inSink; });
  s.sink = std::move(sink);
  s.format = format;
  s.connected = true;
  s.framesDrawn = 0;
  s.syncSum = 0;
  s.spacingSum = 0;
  s.spacingSquares = 0;
  s.spacingCount = 0;
  ++s.clockEpoch;
  return S_OK;
}

void VideoStream::SetNotifyWindow(HWND hwnd) {
  if (!m_shared) return;
  std::scoped_lock lock(m_shared->mutex);
  m_shared->notify = hwnd;
}

HRESULT VideoStream::Run() {
  if (!m_shared) return VFW_E_WRONG_STATE;
  Shared& s = *m_shared;
  {
    std::scoped_lock lock(s.mutex);
    if (s.hasVideo && !s.connected) return VFW_E_NOT_CONNECTED;
    if (s.state != RunState::kRunning) {
      s.state = RunState::kRunning;
      s.runStart = SteadyClock::now();
      ++s.clockEpoch;
      if (s.audio) s.audio->SetPaused(false);
    }
  }
  s.wake.notify_all();
  return S_OK;
}

HRESULT VideoStream::Pause() {
  if (!m_shared) return VFW_E_WRONG_STATE;
  {
    std::scoped_lock lock(m_shared->mutex);
    m_shared->HoldClock(RunState::kPaused);
  }
  m_shared->wake.notify_all();
  return S_OK;
}

HRESULT VideoStream::Stop() {
  if (!m_shared) return VFW_E_WRONG_STATE;
  {
    std::scoped_lock lock(m_shared->mutex);
    m_shared->HoldClock(RunState::kStopped);
  }
  m_shared->wake.notify_all();
  return S_OK;
}

HRESULT VideoStream::SeekTo(LONGLONG position) {
  if (!m_shared) return VFW_E_WRONG_STATE;
  Shared& s = *m_shared;
  position = std::max<LONGLONG>(0, position);
  if (s.duration > 0) position = std::min(position, s.duration);
  {
    std::scoped_lock lock(s.mutex);
    s.seekPending = true;
    s.seekTarget = position;
    s.endOfStream = false;
    s.clockBase = position;
    s.runStart = SteadyClock::now();
    ++s.clockEpoch;
  }
  s.wake.notify_all();
  return S_OK;
}

LONGLONG VideoStream::Position() const {
  if (!m_shared) return 0;
  std::scoped_lock lock(m_shared->mutex);
  LONGLONG position = std::max<LONGLONG>(0, m_shared->ClockAt(SteadyClock::now()));
  if (m_shared->duration > 0) position = std::min(position, m_shared->duration);
  return position;
}

bool VideoStream::IsRunning() const {
  if (!m_shared) return false;
  std::scoped_lock lock(m_shared->mutex);
  return m_shared->state == RunState::kRunning;
}

bool VideoStream::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2) {
  if (!m_shared) return false;
  std::scoped_lock lock(m_shared->mutex);
  if (m_shared->events.empty()) return false;
  const Event event = m_shared->events.front();
  m_shared->events.pop_front();
  if (code) *code = event.code;
  if (param1) *param1 = event.param1;
  if (param2) *param2 = event.param2;
  return true;
}

LONG VideoStream::FramesDrawn() const {
  if (!m_shared) return 0;
  std::scoped_lock lock(m_shared->mutex);
  return m_shared->framesDrawn;
}

LONG VideoStream::AverageSyncOffset() const {
  if (!m_shared) return 0;
  std::scoped_lock lock(m_shared->mutex);
  return m_shared->framesDrawn > 0 ? ToMs(m_shared->syncSum / m_shared->framesDrawn) : 0;
}

LONG VideoStream::Jitter() const {
  if (!m_shared) return 0;
  std::scoped_lock lock(m_shared->mutex);
  const Shared& s = *m_shared;
  if (s.spacingCount < 2) return 0;
  const double mean = s.spacingSum / s.spacingCount;
  const double variance = std::max(0.0, s.spacingSquares / s.spacingCount - mean * mean);
  return ToMs(std::sqrt(variance));
}

}  // namespace plat
