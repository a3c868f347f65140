/*
 * Mixes several queued float streams into one output and keeps them moving even without a sound
 * device. A producer attaches a source and writes frames into its ring; the output side pulls them
 * out through Mixer::Mix, which sums and clamps them. The pull comes from SDL's audio callback or,
 * when no real-time device can be opened, from a thread that paces itself by the clock. The first
 * attached source opens the output and the last detached one closes it.
 */
#include "platform/media/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace plat::media_detail {

namespace {

// One second of queue per source: enough to ride over a slow decode, small enough that a seek or
// a stop drops little.
constexpr std::size_t kQueueFrames = kOutputRate;
constexpr int kDeviceFrames = 1024;

// A ring of frames shared by a writing thread and the mixing thread, with every access under
// m_mutex. The queued frames start at m_head and wrap round, and m_queued never exceeds
// kQueueFrames. Copies move exactly two samples per frame, so kOutputChannels has to be 2.
class Source final : public AudioSource {
public:
  Source() : m_ring(kQueueFrames * kOutputChannels) {}

  std::size_t Write(const float* frames, std::size_t count) override {
    std::scoped_lock lock(m_mutex);
    // Takes only what fits and never blocks, so the caller must offer the remainder again later.
    // In a ring of 8 frames with head 6 and 1 queued, writing 3 fills slots 7, 0 and 1.
    const std::size_t n = std::min(count, kQueueFrames - m_queued);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t slot = (m_head + m_queued + i) % kQueueFrames;
      m_ring[slot * kOutputChannels] = frames[i * kOutputChannels];
      m_ring[slot * kOutputChannels + 1] = frames[i * kOutputChannels + 1];
    }
    m_queued += n;
    return n;
  }
  void SetPaused(bool paused) override {
    std::scoped_lock lock(m_mutex);
    m_paused = paused;
  }
  // Drops what is queued but leaves m_played and the pause state alone, so FramesPlayed does not
  // jump back on a seek.
  void Flush() override {
    std::scoped_lock lock(m_mutex);
    m_head = 0;
    m_queued = 0;
  }
  std::size_t Queued() const override {
    std::scoped_lock lock(m_mutex);
    return m_queued;
  }
  std::uint64_t FramesPlayed() const override {
    std::scoped_lock lock(m_mutex);
    return m_played;
  }

  // Adds up to `count` frames into `mix`; a paused or empty source adds nothing.
  void MixInto(float* mix, std::size_t count) {
    std::scoped_lock lock(m_mutex);
    if (m_paused) return;
    const std::size_t n = std::min(count, m_queued);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t slot = (m_head + i) % kQueueFrames;
      mix[i * kOutputChannels] += m_ring[slot * kOutputChannels];
      mix[i * kOutputChannels + 1] += m_ring[slot * kOutputChannels + 1];
    }
    m_head = (m_head + n) % kQueueFrames;
    m_queued -= n;
    // Counts only frames really handed to the mix, so the count stands still while the source is
    // paused or has run dry.
    m_played += n;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<float> m_ring;
  std::size_t m_head = 0;
  std::size_t m_queued = 0;
  std::uint64_t m_played = 0;
  bool m_paused = false;
};

class Mixer {
public:
  static Mixer& Instance() {
    // Never destroyed: sources may be detached by objects destroyed after static destruction.
    static Mixer* mixer = new Mixer;
    return *mixer;
  }

  std::shared_ptr<AudioSource> Attach() {
    std::scoped_lock life(m_lifeMutex);
    auto source = std::make_shared<Source>();
    {
      std::scoped_lock lock(m_mixMutex);
      m_sources.push_back(source);
    }
    // Reading the list without m_mixMutex is sound because it changes only under m_lifeMutex, held
    // here. The mix lock is already released, so a callback that starts during the opening can
    // take it.
    if (m_sources.size() == 1) OpenOutput();
    return source;
  }

  void Detach(const std::shared_ptr<AudioSource>& source) {
    std::scoped_lock life(m_lifeMutex);
    bool last = false;
    {
      std::scoped_lock lock(m_mixMutex);
      const auto it = std::find_if(m_sources.begin(), m_sources.end(),
                                   [&](const std::shared_ptr<Source>& s) { return s.get() == source.get(); });
      // An unknown or already detached source is ignored, so detaching twice cannot close the
      // output under the others.
      if (it == m_sources.end()) return;
      m_sources.erase(it);
      last = m_sources.empty();
    }
    // Closing waits for the device's callback, which takes the mix lock: never under it.
    if (last) CloseOutput();
  }

  bool IsSilentSink() {
    std::scoped_lock life(m_lifeMutex);
    // The thread is joinable from OpenOutput until CloseOutput joins it, so this tells which kind
    // of output is running.
    return m_sinkThread.joinable();
  }

private:
  void Mix(float* out, std::size_t frames) {
    std::fill(out, out + frames * kOutputChannels, 0.0f);
    std::scoped_lock lock(m_mixMutex);
    for (const auto& source : m_sources) source->MixInto(out, frames);
    // Sums can leave the valid range: 0.8 and 0.5 add up to 1.3, which becomes 1.0.
    for (std::size_t i = 0; i < frames * kOutputChannels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  }

  static void DeviceCallback(void* self, Uint8* stream, int bytes) {
    // The size arrives in bytes: 8192 bytes of two-channel 32-bit floats are 1024 frames.
    const std::size_t frames = static_cast<std::size_t>(bytes) / (sizeof(float) * kOutputChannels);
    static_cast<Mixer*>(self)->Mix(reinterpret_cast<float*>(stream), frames);
  }

  void OpenOutput() {
    if (OpenDevice()) return;
    m_sinkStop = false;
    m_sinkThread = std::thread([this] { RunSilentSink(); });
  }

  bool OpenDevice() {
    // The dummy and file drivers do not play in real time; the silent sink does.
    const char* asked = std::getenv("SDL_AUDIODRIVER");
    if (asked && (std::string_view(asked) == "dummy" || std::string_view(asked) == "disk")) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // The variable tells only what was asked for, so the driver SDL really started is checked too.
    // Each failure after the init gives the subsystem back.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::string_view(driver) == "dummy" || std::string_view(driver) == "disk") {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    want.samples = kDeviceFrames;
    want.callback = &Mixer::DeviceCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The final 0 allows no format changes, so SDL converts where needed and the callback keeps
    // getting the floats, rate and channels asked for.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
  }

  void CloseOutput() {
    if (m_device != 0) {
      SDL_CloseAudioDevice(m_device);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      m_device = 0;
    }
    if (m_sinkThread.joinable()) {
      {
        // Setting the flag under the mutex keeps the sink from missing the wake-up between its
        // check and its wait. The join may have to wait for a running Mix, so m_mixMutex must not
        // be held here.
        std::scoped_lock lock(m_sinkMutex);
        m_sinkStop = true;
      }
      m_sinkWake.notify_all();
      m_sinkThread.join();
    }
  }

  // Takes from the sources exactly as many frames as the time since the start asks for.
  void RunSilentSink() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::uint64_t taken = 0;
    std::vector<float> scratch;
    // SDL's file driver asked for with its file: the mix goes there as it is played (interleaved
    // 32-bit floats at the output's rate), so what was heard can be read back.
    std::FILE* file = nullptr;
    if (const char* asked = std::getenv("SDL_AUDIODRIVER"); asked && std::string_view(asked) == "disk")
      if (const char* path = std::getenv("SDL_DISKAUDIOFILE"); path && *path) file = std::fopen(path, "ab");
    std::unique_lock lock(m_sinkMutex);
    while (!m_sinkStop) {
      m_sinkWake.wait_for(lock, std::chrono::milliseconds(10));
      if (m_sinkStop) break;
      const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      // Reckoned from the start and not from the last pass, so late wake-ups are made up for. At
      // 48000 frames a second, 10 ms gives 480 due; if the next pass comes at 25 ms, 1200 are due
      // and 720 are taken.
      const std::uint64_t due = static_cast<std::uint64_t>(elapsed) * kOutputRate / 1'000'000'000ULL;
      if (due <= taken) continue;
      const std::size_t frames = static_cast<std::size_t>(due - taken);
      scratch.resize(frames * kOutputChannels);
      // Mixing and file writing run unlocked so that CloseOutput can set the stop flag meanwhile;
      // the loop condition then sees it even though the notification found nobody waiting.
      lock.unlock();
      Mix(scratch.data(), frames);
      if (file) {
        (void)std::fwrite(scratch.data(), sizeof(float), scratch.size(), file);
        (void)std::fflush(file);
      }
      lock.lock();
      taken = due;
    }
    if (file) (void)std::fclose(file);
  }

  // Lock order is m_lifeMutex, then m_mixMutex, then a source's own mutex. The mixing threads
  // never take m_lifeMutex, which is why it can be held while they are being stopped.
  std::mutex m_lifeMutex;  // opening and closing
  std::mutex m_mixMutex;   // the source list
  std::vector<std::shared_ptr<Source>> m_sources;
  SDL_AudioDeviceID m_device = 0;
  std::thread m_sinkThread;
  std::mutex m_sinkMutex;
  std::condition_variable m_sinkWake;
  bool m_sinkStop = false;
};

}  // namespace

std::shared_ptr<AudioSource> AudioOutput::Attach() { return Mixer::Instance().Attach(); }
void AudioOutput::Detach(const std::shared_ptr<AudioSource>& source) { Mixer::Instance().Detach(source); }
bool AudioOutput::IsSilentSink() { return Mixer::Instance().IsSilentSink(); }

}  // namespace plat::media_detail
