#include "platform/media/media.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "tests/platform/media/media_test_support.h"

namespace {

using namespace mediatest;
using plat::VideoPixelFormat;
using plat::VideoStream;
using Clock = std::chrono::steady_clock;

class VideoStreamTest : public testing::Test {
protected:
  void SetUp() override { UseSilentAudio(); }

  // Waits (without a window) for the next event; 0 when none came in time.
  static LONG WaitForEvent(VideoStream& stream, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + limit;
    LONG code = 0;
    while (!stream.GetEvent(&code)) {
      if (Clock::now() > deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code;
  }

  vektest::TempDir temp{"vek-media-"};
};

// The clip's top half is red and its bottom half blue. RGB rows come bottom-up and YUY2 rows
// top-down, so buffer row 60 is blue in RGB and red in YUY2, and the renderer's copy rules (RGB
// rows as they come, YUY2 rows reversed) put both the same way up in the texture.
TEST_F(VideoStreamTest, FramesComeInTheChosenFormatAndRowOrder) {
  struct Case {
    VideoPixelFormat format;
    bool bottomUp;
    Rgb row60;
    Rgb row180;
  };
  const Case cases[] = {
      {VideoPixelFormat::kRGB565, true, kBlue, kRed},
      {VideoPixelFormat::kRGB555, true, kBlue, kRed},
      {VideoPixelFormat::kYUY2, false, kRed, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    VideoStream stream;
    ASSERT_EQ(stream.Open(Fixture("clip_mute.mp4")), VFW_S_AUDIO_NOT_RENDERED);
    EXPECT_EQ(stream.Width(), 320);
    EXPECT_EQ(stream.Height(), 240);
    EXPECT_EQ(stream.Duration(), 2 * kSecond);
    const auto formats = stream.OutputFormats();
    EXPECT_NE(std::find(formats.begin(), formats.end(), c.format), formats.end());
    FrameLog log;
    ASSERT_EQ(stream.Connect(c.format, log.Sink()), S_OK);
    ASSERT_EQ(stream.Run(), S_OK);
    ASSERT_TRUE(log.WaitFor(1));
    ASSERT_EQ(stream.Close(), S_OK);

    const SeenFrame f = log.Frames().front();
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    EXPECT_EQ(f.pitch, 640);
    EXPECT_EQ(f.format, c.format);
    EXPECT_EQ(f.bottomUp, c.bottomUp);
    EXPECT_EQ(f.time, 0);
    const auto pixels = log.First();
    ASSERT_EQ(pixels.size(), 640u * 240u);
    EXPECT_TRUE(Near(BufferColor(pixels, f, 160, 60), c.row60)) << BufferColor(pixels, f, 160, 60);
    EXPECT_TRUE(Near(BufferColor(pixels, f, 160, 180), c.row180)) << BufferColor(pixels, f, 160, 180);
    if (c.format == VideoPixelFormat::kRGB565) {
      // Pure colours come out as the format's pure values, give or take the conversion.
      EXPECT_NEAR(Pixel16(pixels, f, 160, 60), 0x001F, 2);
      EXPECT_NEAR(Pixel16(pixels, f, 160, 180) >> 11, 0x1F, 1);
    }
  }
}

// 20 frames at 10 fps, paced to the clock, then one notification and the completion event; a
// seek to 0 plays the clip again.
TEST_F(VideoStreamTest, RunsToTheEndThenPlaysAgainAfterSeekToStart) {
  plat::MessageLoop loop;
  NotifyWindow window;
  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
  EXPECT_TRUE(stream.HasAudio());
  stream.SetNotifyWindow(window.hwnd());
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565, log.Sink()), S_OK);

  const auto start = Clock::now();
  ASSERT_EQ(stream.Run(), S_OK);
  ASSERT_TRUE(PumpUntil(loop, [&] { return window.notifications >= 1; }));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(seconds, 1.85);
  EXPECT_LT(seconds, 4.0);

  auto frames = log.Frames();
  ASSERT_EQ(frames.size(), 20u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].time, static_cast<LONGLONG>(i) * kSecond / 10);
  LONG code = 0;
  LONG_PTR param = -1;
  ASSERT_TRUE(stream.GetEvent(&code, &param));
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_FALSE(stream.GetEvent(&code));
  EXPECT_EQ(stream.FramesDrawn(), 20);
  EXPECT_EQ(stream.Position(), stream.Duration());
  // A healthy stream stays far below the player's stall threshold of 50 ms.
  EXPECT_LT(stream.Jitter(), 50);
  EXPECT_LT(stream.AverageSyncOffset(), 50);
  EXPECT_GE(stream.AverageSyncOffset(), 0);

  // Nothing more arrives after the end.
  PumpUntil(loop, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(window.notifications, 1);
  EXPECT_EQ(log.Count(), 20u);

  ASSERT_EQ(stream.SeekTo(0), S_OK);
  ASSERT_TRUE(PumpUntil(loop, [&] { return window.notifications >= 2; }));
  ASSERT_TRUE(stream.GetEvent(&code));
  EXPECT_EQ(code, EC_COMPLETE);
  frames = log.Frames();
  ASSERT_EQ(frames.size(), 40u);
  EXPECT_EQ(frames[20].time, 0);
  EXPECT_EQ(frames[39].time, 19 * kSecond / 10);
  EXPECT_EQ(stream.FramesDrawn(), 40);
}

TEST_F(VideoStreamTest, PauseHoldsFramesAndKeepsCounters) {
  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565, log.Sink()), S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  ASSERT_TRUE(log.WaitFor(5));
  ASSERT_EQ(stream.Pause(), S_OK);
  EXPECT_FALSE(stream.IsRunning());
  // A frame already being handed over when the pause came may still land.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::size_t held = log.Count();
  const LONGLONG position = stream.Position();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(log.Count(), held);
  EXPECT_EQ(stream.FramesDrawn(), static_cast<LONG>(held));
  EXPECT_EQ(stream.Position(), position);

  ASSERT_EQ(stream.Run(), S_OK);
  EXPECT_EQ(WaitForEvent(stream), EC_COMPLETE);
  // No frame lost or shown twice across the pause, and the gap is not counted as jitter.
  const auto frames = log.Frames();
  ASSERT_EQ(frames.size(), 20u);
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].time, frames[i - 1].time);
  EXPECT_LT(stream.Jitter(), 50);
}

// A seek lands on the frame at the target, even between key frames (one every 10 frames).
TEST_F(VideoStreamTest, SeekShowsTheFrameAtTheTarget) {
  struct Case {
    LONGLONG target;
    LONGLONG first;
    std::size_t count;
  };
  const Case cases[] = {
      {kSecond, kSecond, 10},
      {kSecond * 55 / 100, kSecond * 6 / 10, 14},
      {0, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    VideoStream stream;
    ASSERT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
    FrameLog log;
    ASSERT_EQ(stream.Connect(VideoPixelFormat::kYUY2, log.Sink()), S_OK);
    ASSERT_EQ(stream.Pause(), S_OK);
    ASSERT_EQ(stream.SeekTo(c.target), S_OK);
    EXPECT_EQ(stream.Position(), c.target);
    ASSERT_EQ(stream.Run(), S_OK);
    EXPECT_EQ(WaitForEvent(stream), EC_COMPLETE);
    const auto frames = log.Frames();
    ASSERT_EQ(frames.size(), c.count);
    EXPECT_EQ(frames.front().time, c.first);
  }
}

// Writes `bytes` under the temp folder and returns the path.
std::wstring Write(const vektest::TempDir& temp, const std::string& name, const std::string& bytes) {
  vektest::WriteFile(temp / name, bytes);
  return plat::Utf8ToWide((temp / name).string());
}

std::string RandomBytes(std::size_t n) {
  std::mt19937 random(1234);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

TEST_F(VideoStreamTest, OpenReportsTheResultCodeOfEachFailure) {
  const std::string clip = vektest::ReadFile(vektest::FixturePath("media/clip.mp4"));
  const std::string path = vektest::FixturePath("media/clip.mp4").string();
  // The video's sample entry names a codec nobody decodes.
  std::string unknownCodec = clip;
  const auto stsd = unknownCodec.find("stsd");
  ASSERT_NE(stsd, std::string::npos);
  const auto avc1 = unknownCodec.find("avc1", stsd);
  ASSERT_NE(avc1, std::string::npos);
  unknownCodec.replace(avc1, 4, "zzzz");

  struct Case {
    std::wstring name;
    HRESULT expected;
  };
  const Case cases[] = {
      {Fixture("clip.mp4"), S_OK},
      {Fixture("clip_mute.mp4"), VFW_S_AUDIO_NOT_RENDERED},
      {Fixture("tone.mp3"), VFW_S_VIDEO_NOT_RENDERED},
      {Fixture("missing.mp4"), VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {temp.path().wstring(), VFW_E_CANNOT_LOAD_SOURCE_FILTER},  // a folder
      {L"", VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {Write(temp, "noise.mp4", RandomBytes(64 * 1024)), VFW_E_UNKNOWN_FILE_TYPE},
      {Write(temp, "empty.mp4", ""), VFW_E_UNKNOWN_FILE_TYPE},
      {Write(temp, "codec.mp4", unknownCodec), VFW_E_UNSUPPORTED_STREAM},
      // A playlist names further files; it is not a container that is played.
      {Write(temp, "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nfile:" + path + "\n#EXT-X-ENDLIST\n"),
       VFW_E_UNKNOWN_FILE_TYPE},
      // Schemes other than http and https are refused before anything is opened.
      {L"file:" + plat::Utf8ToWide(path), VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {L"concat:" + plat::Utf8ToWide(path) + L"|" + plat::Utf8ToWide(path), VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {L"subfile,,start,0,end,0,,:" + plat::Utf8ToWide(path), VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {L"pipe:0", VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {L"data:video/mp4;base64,AAAA", VFW_E_CANNOT_LOAD_SOURCE_FILTER},
      {L"ftp://127.0.0.1/clip.mp4", VFW_E_CANNOT_LOAD_SOURCE_FILTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8(c.name));
    VideoStream stream;
    EXPECT_EQ(stream.Open(c.name), c.expected);
    EXPECT_EQ(stream.IsOpen(), SUCCEEDED(c.expected));
    if (stream.IsOpen()) {
      EXPECT_EQ(stream.Open(c.name), VFW_E_WRONG_STATE);
    }
  }
}

// The sound alone runs when there is no picture, and completes like a video.
TEST_F(VideoStreamTest, SoundOnlyFileRunsWithoutASink) {
  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("tone.mp3")), VFW_S_VIDEO_NOT_RENDERED);
  EXPECT_FALSE(stream.HasVideo());
  EXPECT_TRUE(stream.HasAudio());
  EXPECT_TRUE(stream.OutputFormats().empty());
  EXPECT_EQ(stream.Connect(VideoPixelFormat::kRGB565, [](const plat::VideoFrame&) {}), VFW_E_NOT_CONNECTED);
  const auto start = Clock::now();
  ASSERT_EQ(stream.Run(), S_OK);
  EXPECT_EQ(WaitForEvent(stream), EC_COMPLETE);
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 1.8);
}

TEST_F(VideoStreamTest, ControlCallsKeepTheirOrder) {
  VideoStream closed;
  EXPECT_EQ(closed.Run(), VFW_E_WRONG_STATE);
  EXPECT_EQ(closed.Connect(VideoPixelFormat::kRGB565, {}), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(closed.Close(), S_OK);

  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("clip_mute.mp4")), VFW_S_AUDIO_NOT_RENDERED);
  EXPECT_EQ(stream.Run(), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(stream.Connect(static_cast<VideoPixelFormat>(7), {}), E_INVALIDARG);
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565, log.Sink()), S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  EXPECT_EQ(stream.Connect(VideoPixelFormat::kYUY2, log.Sink()), VFW_E_WRONG_STATE);
  ASSERT_TRUE(log.WaitFor(2));
  // A new connection while paused starts the counters again.
  ASSERT_EQ(stream.Pause(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  FrameLog second;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kYUY2, second.Sink()), S_OK);
  EXPECT_EQ(stream.FramesDrawn(), 0);
  ASSERT_EQ(stream.Run(), S_OK);
  ASSERT_TRUE(second.WaitFor(1));
  EXPECT_EQ(second.Frames().front().format, VideoPixelFormat::kYUY2);
}

// A clip cut short ends with completion or an error abort, never with a partial frame.
TEST_F(VideoStreamTest, TruncatedClipEnds) {
  const std::string clip = vektest::ReadFile(vektest::FixturePath("media/clip.mp4"));
  VideoStream stream;
  ASSERT_TRUE(SUCCEEDED(stream.Open(Write(temp, "half.mp4", clip.substr(0, clip.size() / 2)))));
  FrameLog log;
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565, log.Sink()), S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  const LONG code = WaitForEvent(stream);
  EXPECT_TRUE(code == EC_COMPLETE || code == EC_ERRORABORT) << code;
  EXPECT_LT(log.Count(), 20u);
  for (const auto& f : log.Frames()) EXPECT_EQ(f.pitch * f.height, 640 * 240);
}

TEST_F(VideoStreamTest, CloseFromTheSinkIsRefusedAndCloseEndsTheSink) {
  VideoStream stream;
  ASSERT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
  std::atomic<HRESULT> fromSink{S_OK};
  std::atomic<int> calls{0};
  ASSERT_EQ(stream.Connect(VideoPixelFormat::kRGB565,
                           [&](const plat::VideoFrame&) {
                             if (++calls == 2) fromSink = stream.Close();
                           }),
            S_OK);
  ASSERT_EQ(stream.Run(), S_OK);
  while (calls < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(fromSink.load(), VFW_E_WRONG_STATE);
  EXPECT_TRUE(stream.IsOpen());

  const auto start = Clock::now();
  EXPECT_EQ(stream.Close(), S_OK);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
  EXPECT_FALSE(stream.IsOpen());
  const int after = calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(calls.load(), after);
  EXPECT_EQ(stream.Position(), 0);
  // The object can open again.
  EXPECT_EQ(stream.Open(Fixture("clip.mp4")), S_OK);
}

// Two streams opened, run and closed on four threads at once.
TEST_F(VideoStreamTest, StreamsOnSeveralThreadsAtOnce) {
  std::atomic<int> failures{0};
  std::atomic<int> frames{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        VideoStream a, b;
        if (a.Open(Fixture("clip.mp4")) != S_OK || b.Open(Fixture("clip_mute.mp4")) != VFW_S_AUDIO_NOT_RENDERED) {
          ++failures;
          continue;
        }
        auto sink = [&](const plat::VideoFrame&) { ++frames; };
        if (a.Connect(VideoPixelFormat::kRGB565, sink) != S_OK || b.Connect(VideoPixelFormat::kYUY2, sink) != S_OK)
          ++failures;
        a.Run();
        b.Run();
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 40 * t));
        if (round == 0) b.SeekTo(kSecond);
        a.Close();
        // `b` closes in its destructor.
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(frames.load(), 0);
}

}  // namespace
