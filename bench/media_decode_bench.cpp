// Decoding and converting a 640 × 360, 30 fps, 10 s clip into RGB565 frames on one thread, the
// work of a video stream's decode thread without its pacing. The time must stay under a quarter
// of the clip's duration: the "ratio" counter, checked in the run itself.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/decode.h"
#include "platform/text/convert.h"

// Each timed pass does the whole job afresh: it opens the clip, picks the video stream, opens a
// decoder, then reads packets to the end and converts each decoded frame. Making the clip happens
// before timing starts, in a child process that is waited for. The slowest pass, not the average,
// is what gets judged.
extern char** environ;

namespace {

using namespace plat::media_detail;

// A file removed when the run ends.
struct TempFile {
  // Stays empty when the clip was not made, and the destructor then removes nothing.
  std::string path;
  ~TempFile() {
    if (!path.empty()) std::filesystem::remove(path);
  }
};

// The clip, made once per run with the ffmpeg program; empty when it could not be made.
const std::string& Clip() {
  // A function-local static runs the encoder on the first call only; its destructor removes the
  // file at normal program exit.
  static const TempFile clip{[] {
    const auto file = std::filesystem::temp_directory_path() / ("vek-media-bench-" + std::to_string(getpid()) + ".mp4");
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=640x360:rate=30:duration=10", "-c:v", "libx264", "-pix_fmt",
                                     "yuv420p", file.string()};
    // The spawn call wants a null-terminated array of mutable pointers. These point into the
    // strings of args, so args must not change or go away before the call.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A raw wait status of 1 does not count as a normal exit, so a spawn that fails, leaving this
    // value untouched, gives an empty path.
    int status = 1;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? file.string() : std::string();
  }()};
  return clip.path;
}

void BM_DecodeClipIntoRgb565(benchmark::State& state) {
  if (Clip().empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  double worst = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FormatPtr format;
    if (FAILED(OpenInput(plat::Utf8ToWide(Clip()), false, nullptr, format))) {
      state.SkipWithError("the clip does not open");
      return;
    }
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    CodecPtr codec;
    if (index < 0 || FAILED(OpenDecoder(format->streams[index], codec))) {
      state.SkipWithError("no video decoder");
      return;
    }
    const LONG width = format->streams[index]->codecpar->width;
    const LONG height = format->streams[index]->codecpar->height;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FrameConverter converter;
    // Reset in each pass, so the counter shows one pass's frames, about 300 for 10 s at 30 fps,
    // and not the sum of three.
    frames = 0;
    bool more = true;
    while (more) {
      const int read = av_read_frame(format.get(), packet.get());
      // End of file and a read error both end the loop, but only after this last round, which
      // sends a null packet. That puts the decoder into draining mode and brings out the frames it
      // still holds back for reordering.
      if (read < 0) more = false;
      if (read >= 0 && packet->stream_index != index) {
        av_packet_unref(packet.get());
        continue;
      }
      avcodec_send_packet(codec.get(), read < 0 ? nullptr : packet.get());
      av_packet_unref(packet.get());
      // One packet may yield no frame or several. Taking frames until the decoder has none left
      // also makes room for the next packet.
      while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
        if (!converter.Convert(frame.get(), width, height, plat::VideoPixelFormat::kRGB565)) {
          state.SkipWithError("a frame did not convert");
          return;
        }
        benchmark::DoNotOptimize(converter.Picture().data());
        ++frames;
        av_frame_unref(frame.get());
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double clipSeconds = static_cast<double>(InputDuration(format.get())) / plat::kMediaUnitsPerSecond;
    // A pass of 2 s over the 10 s clip gives 0.2; the limit of 0.25 is reached at 2.5 s.
    worst = std::max(worst, seconds / clipSeconds);
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["ratio"] = worst;
  if (worst > 0.25) state.SkipWithError("decoding takes more than a quarter of the clip's duration");
}
BENCHMARK(BM_DecodeClipIntoRgb565)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
