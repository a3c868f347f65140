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
  // No pause before the connection: it waits itself for a frame already in the sink.
  ASSERT_EQ(stream.Pause(), S_OK);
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
