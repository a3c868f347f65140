// The process's one audio output: an SDL2 device (or, without one, a silent sink that consumes
// samples at the real rate) mixing every attached source. The device opens with the first source
// and closes with the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat::media_detail {

inline constexpr int kOutputRate = 48000;
inline constexpr int kOutputChannels = 2;

// One producer's queue of interleaved float stereo frames at kOutputRate.
class AudioSource {
public:
  virtual ~AudioSource() = default;
  // Queues as many of `count` frames as fit; returns how many did (never blocks).
  virtual std::size_t Write(const float* frames, std::size_t count) = 0;
  // A paused source keeps its queue and its position.
  virtual void SetPaused(bool paused) = 0;
  // Drops the queued frames (after a seek).
  virtual void Flush() = 0;
  virtual std::size_t Queued() const = 0;
  // Frames the output has taken from this source.
  virtual std::uint64_t FramesPlayed() const = 0;
};

class AudioOutput {
public:
  // A new source, mixed from now on; opens the output when it is the first.
  static std::shared_ptr<AudioSource> Attach();
  // Stops mixing the source; closes the output after the last one.
  static void Detach(const std::shared_ptr<AudioSource>& source);
  // True while the output is the silent sink (for tests and logs).
  static bool IsSilentSink();
};

}  // namespace plat::media_detail
