// The music stream: one file decoded on a thread of its own into the audio output's queue, which
// the output plays at its own pace.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/media/audio_output.h"
#include "platform/media/decode.h"
#include "platform/media/media.h"

namespace plat {

using namespace media_detail;

namespace {
// Longest time Stop waits for the decode thread before it detaches it.
constexpr auto kStopWait = std::chrono::seconds(5);
}  // namespace

// State shared by the stream and its decode thread, each holding a shared_ptr. `duration` and
// `source` are set before the thread starts and so are read without the lock; `mutex` guards the
// three flags.
struct AudioStream::Shared {
  LONGLONG duration = 0;
  std::shared_ptr<AudioSource> source;
  std::atomic<bool> abort{false};

  std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;
  bool decoded = false;
  bool threadDone = false;
  std::thread thread;

  // Queues `samples`, waiting for room; false when told to quit.
  bool Write(const std::vector<float>& samples) {
    const float* data = samples.data();
    std::size_t frames = samples.size() / kOutputChannels;
    for (;;) {
      // Of 1152 frames with room for 1000, `data` moves on 2000 floats and 152 frames stay for the
      // next round.
      const std::size_t n = source->Write(data, frames);
      data += n * kOutputChannels;
      frames -= n;
      if (frames == 0) return true;
      std::unique_lock lock(mutex);
      // The output does not signal `wake`, so room is polled every 10 ms; only Stop cuts the wait
      // short.
      if (wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return quit; })) return false;
    }
  }
};

namespace {

// Takes the input and the track by value, so both are closed before the caller reports
// `threadDone`.
void Decode(AudioStream::Shared& s, FormatPtr format, std::unique_ptr<AudioTrack> track) {
  PacketPtr packet(av_packet_alloc());
  std::vector<float> samples;
  bool more = packet != nullptr;
  while (more) {
    {
      std::scoped_lock lock(s.mutex);
      if (s.quit) return;
    }
    const int ret = av_read_frame(format.get(), packet.get());
    samples.clear();
    if (ret < 0) {
      // The end, or a read error: what was decoded still plays.
      track->Decode(nullptr, 0, samples);
      more = false;
    } else {
      // A resampler failure ends the decoding, but samples already in `samples` are still queued
      // below.
      if (packet->stream_index == track->StreamIndex() && !track->Decode(packet.get(), 0, samples)) more = false;
      av_packet_unref(packet.get());
    }
    if (!samples.empty() && !s.Write(samples)) return;
  }
  std::scoped_lock lock(s.mutex);
  // Set only when decoding ran out, not on a quit; from here IsPlaying depends on the queue alone.
  s.decoded = true;
}

}  // namespace

AudioStream::AudioStream() = default;
AudioStream::~AudioStream() { Stop(); }

HRESULT AudioStream::Play(const std::wstring& file) {
  Stop();
  auto shared = std::make_shared<Shared>();
  FormatPtr format;
  HRESULT hr = OpenInput(file, false, &shared->abort, format);
  if (FAILED(hr)) return hr;
  int index = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    // The first audio stream wins; discarding the others, cover pictures included, keeps the
    // demuxer from returning their packets.
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && index < 0)
      index = static_cast<int>(i);
    else
      format->streams[i]->discard = AVDISCARD_ALL;
  }
  if (index < 0) return VFW_E_UNSUPPORTED_STREAM;
  auto track = std::make_unique<AudioTrack>();
  hr = track->Open(format.get(), index);
  if (FAILED(hr)) return hr;

  shared->duration = InputDuration(format.get());
  // Without a container duration the stream's own is used: 441000 ticks of 1/44100 s become
  // 100,000,000 units, or 10 s.
  if (shared->duration == 0) {
    const AVStream* stream = format->streams[index];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      shared->duration =
          av_rescale_q(stream->duration, stream->time_base, AVRational{1, static_cast<int>(kMediaUnitsPerSecond)});
  }
  shared->source = AudioOutput::Attach();
  try {
    shared->thread = std::thread([shared, format = std::move(format), track = std::move(track)]() mutable {
      Decode(*shared, std::move(format), std::move(track));
      std::scoped_lock lock(shared->mutex);
      shared->threadDone = true;
      shared->wake.notify_all();
    });
  } catch (const std::system_error&) {
    // `m_shared` is not set yet, so Stop would never detach this source.
    AudioOutput::Detach(shared->source);
    return E_OUTOFMEMORY;
  }
  m_shared = std::move(shared);
  return S_OK;
}

void AudioStream::Stop() {
  if (!m_shared) return;
  Shared& s = *m_shared;
  // Set before the lock is taken: it ends a blocking read, while `quit` ends the wait in
  // Shared::Write.
  s.abort = true;
  bool done;
  {
    std::unique_lock lock(s.mutex);
    s.quit = true;
    s.wake.notify_all();
    done = s.wake.wait_for(lock, kStopWait, [&] { return s.threadDone; });
  }
  if (done)
    s.thread.join();
  else
    s.thread.detach();  // it holds its own share of the state and ends on its own
  AudioOutput::Detach(s.source);
  m_shared.reset();
}

LONGLONG AudioStream::Duration() const { return m_shared ? m_shared->duration : 0; }

LONGLONG AudioStream::Position() const {
  if (!m_shared) return 0;
  // Multiplies before dividing to keep fractions of a second: 24000 frames give 5,000,000 units.
  return static_cast<LONGLONG>(m_shared->source->FramesPlayed()) * kMediaUnitsPerSecond / kOutputRate;
}

bool AudioStream::IsPlaying() const {
  if (!m_shared) return false;
  {
    std::scoped_lock lock(m_shared->mutex);
    // An empty queue before this point may only mean that the decoder is behind.
    if (!m_shared->decoded) return true;
  }
  return m_shared->source->Queued() > 0;
}

}  // namespace plat
